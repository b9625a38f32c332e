#include "gui/namefinder.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr char16_t kMicro = 0xb5, kMu = 0x3bc;

// Latin-1 folds to Latin-1 but for the micro sign, which folds to Greek mu: either is kept
// as the micro sign's byte. Any other character, which no name holds, becomes a NUL, which
// nothing matches.
char foldedByte(char16_t folded)
{
    return folded < 256 ? char(folded) : folded == kMu ? char(kMicro) : '\0';
}

const std::array<char, 256> &latin1Folds()
{
    static const std::array<char, 256> folds = [] {
        std::array<char, 256> f{};
        for (int c = 0; c < 256; ++c)
            f[size_t(c)] = foldedByte(QChar(c).toCaseFolded().unicode());
        return f;
    }();
    return folds;
}

char folded(QChar c)
{
    return c.unicode() < 256 ? latin1Folds()[c.unicode()] : foldedByte(c.toCaseFolded().unicode());
}

} // namespace

NameFinder::NameFinder(const QStringList &names)
{
    size_t total = 0;
    for (const QString &name : names)
        total += size_t(name.size()) + 1;
    m_folded.resize(total);
    m_starts.clear();
    m_starts.reserve(size_t(names.size()) + 1);
    char *out = m_folded.data();
    for (const QString &name : names) {
        m_starts.push_back(size_t(out - m_folded.data()));
        out = std::transform(name.begin(), name.end(), out, folded);
        *out++ = '\0';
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
    std::string needle(size_t(text.size()), '\0');
    std::transform(text.begin(), text.end(), needle.begin(), folded);
    // A NUL is in no name, so a match never runs from one name into the next; a text
    // that holds one (or a character no name can hold) is in none.
    if (needle.find('\0') != std::string::npos)
        return;
    // After a match the search goes on from the next name.
    const std::string_view all(m_folded);
    size_t name = 0;
    for (size_t from = 0; (from = all.find(needle, from)) != std::string_view::npos;) {
        while (m_starts[name + 1] <= from)
            ++name;
        matched[name] = 1;
        from = m_starts[++name];
    }
}
