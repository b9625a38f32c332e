#include "gui/namefinder.h"

#include <algorithm>
#include <array>

namespace {

// Names are Latin-1, so most characters fold through a table.
const std::array<char16_t, 256> &latin1Folds()
{
    static const std::array<char16_t, 256> folds = [] {
        std::array<char16_t, 256> f{};
        for (int c = 0; c < 256; ++c)
            f[c] = QChar(c).toCaseFolded().unicode();
        return f;
    }();
    return folds;
}

void appendFolded(QStringView text, QChar *&out)
{
    const std::array<char16_t, 256> &folds = latin1Folds();
    for (const QChar c : text)
        *out++ = c.unicode() < 256 ? QChar(folds[c.unicode()]) : c.toCaseFolded();
}

} // namespace

QString foldedForFinding(QStringView text)
{
    QString folded(text.size(), Qt::Uninitialized);
    QChar *out = folded.data();
    appendFolded(text, out);
    return folded;
}

NameFinder::NameFinder(const QStringList &names)
{
    qsizetype total = 0;
    for (const QString &name : names)
        total += name.size() + 1;
    m_folded = QString(total, Qt::Uninitialized);
    m_starts.clear();
    m_starts.reserve(size_t(names.size()) + 1);
    QChar *out = m_folded.data();
    for (const QString &name : names) {
        m_starts.push_back(out - m_folded.constData());
        appendFolded(name, out);
        *out++ = QChar(0);
    }
    m_starts.push_back(total);
}

void NameFinder::markMatches(const QString &text, std::vector<char> &matched) const
{
    const size_t count = m_starts.size() - 1;
    matched.resize(std::max(matched.size(), count));
    if (text.isEmpty()) {
        std::fill_n(matched.begin(), count, char(1));
        return;
    }
    const QString folded = foldedForFinding(text);
    // No name holds a NUL, so a match never runs from one name into the next.
    if (folded.contains(QChar(0)))
        return;
    // Qt searches for one character with vector instructions and for longer texts by
    // Boyer-Moore; after a match the search goes on from the next name.
    const QStringView all(m_folded);
    size_t name = 0;
    qsizetype from = 0;
    while ((from = all.indexOf(folded, from)) >= 0) {
        while (m_starts[name + 1] <= from)
            ++name;
        matched[name] = 1;
        from = m_starts[++name];
    }
}
