#include "cli/markdown.h"

#include "platform/console.h"

#include <algorithm>
#include <numeric>

namespace {

// The longest run of backquotes in text.
qsizetype longestBackquoteRun(const QString &text)
{
    qsizetype longest = 0, run = 0;
    for (const QChar c : text) {
        run = c == QLatin1Char('`') ? run + 1 : 0;
        longest = qMax(longest, run);
    }
    return longest;
}

} // namespace

QString markdownText(const QString &text)
{
    const QString shown = terminalText(text);
    QString escaped;
    escaped.reserve(shown.size() + 8);
    qsizetype i = 0;
    // Leading spaces would be dropped or make an indented code block; a leading "-", "+" or
    // "=", or digits and "." or ")", a list or a heading's underline.
    for (; i < shown.size() && shown[i] == QLatin1Char(' '); ++i)
        escaped += QLatin1String("&#32;");
    if (i < shown.size() && QStringLiteral("-+=").contains(shown[i]))
        escaped += QLatin1Char('\\');
    qsizetype digits = i;
    while (digits < shown.size() && shown[digits].isDigit() && shown[digits].unicode() < 0x80)
        ++digits;
    for (; i < shown.size(); ++i) {
        const QChar c = shown[i];
        // GitHub links "http://..." and "www...." by themselves, with the backslashes after
        // them (a mail address it links as the text it is).
        const bool link =
            (c == QLatin1Char(':') && QStringView(shown).sliced(i + 1).startsWith(u"//")) ||
            (c == QLatin1Char('.') && i >= 3 &&
             QStringView(shown).sliced(i - 3, 3).compare(u"www", Qt::CaseInsensitive) == 0);
        if (QStringLiteral("\\`*_[]<>&|~#!").contains(c) || link ||
            (i == digits && digits > 0 && (c == QLatin1Char('.') || c == QLatin1Char(')'))))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

QString markdownHtml(const QString &text)
{
    return terminalText(text).toHtmlEscaped();
}

QString markdownCode(const QString &text)
{
    const QString shown = terminalText(text);
    const QString fence(longestBackquoteRun(shown) + 1, QLatin1Char('`'));
    // A backquote at either end would join the fence; one space inside each end is dropped.
    const bool padded = shown.startsWith(QLatin1Char('`')) || shown.endsWith(QLatin1Char('`')) ||
                        (shown.startsWith(QLatin1Char(' ')) && shown.endsWith(QLatin1Char(' ')));
    const QString pad = padded ? QStringLiteral(" ") : QString();
    return fence + pad + shown + pad + fence;
}

QString markdownCodeBlock(const QStringList &lines)
{
    QString body;
    qsizetype longest = 0;
    for (const QString &line : lines) {
        const QString shown = terminalText(line);
        longest = qMax(longest, longestBackquoteRun(shown));
        body += shown + QLatin1Char('\n');
    }
    const QString fence(qMax<qsizetype>(3, longest + 1), QLatin1Char('`'));
    return fence + QLatin1Char('\n') + body + fence + QLatin1Char('\n');
}

namespace {

// Of each need, a share of room: in order of need, each takes what it needs or an equal
// share of what is left, whichever is less.
std::vector<qint64> fairShares(const std::vector<qint64> &needs, qint64 room)
{
    std::vector<size_t> order(needs.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return needs[a] < needs[b]; });
    std::vector<qint64> shares(needs.size());
    qint64 left = qint64(needs.size());
    for (const size_t i : order) {
        shares[i] = std::min(needs[i], room / left--);
        room -= shares[i];
    }
    return shares;
}

} // namespace

QByteArray markdownMoreLine(quint64 left)
{
    return "... and " + QByteArray::number(left) + " more\n";
}

void FittedMarkdown::text(const QByteArray &bytes)
{
    m_texts.back() += bytes;
}

void FittedMarkdown::startModule()
{
    ++m_modules;
}

void FittedMarkdown::codeBlock(const QStringList &lines)
{
    List list;
    list.code = true;
    addList(std::move(list), lines);
}

void FittedMarkdown::items(const QStringList &lines)
{
    addList(List(), lines);
}

void FittedMarkdown::addList(List list, const QStringList &lines)
{
    list.module = m_modules;
    list.lines.reserve(size_t(lines.size()));
    list.bytesBefore.reserve(size_t(lines.size()) + 1);
    list.runBefore.reserve(size_t(lines.size()) + 1);
    list.bytesBefore.push_back(0);
    list.runBefore.push_back(0);
    for (const QString &line : lines) {
        const QString shown = list.code ? terminalText(line) : QStringLiteral("- ") + line;
        QByteArray &written = list.lines.emplace_back(shown.toUtf8() + '\n');
        list.bytesBefore.push_back(list.bytesBefore.back() + written.size());
        list.runBefore.push_back(
            std::max(list.runBefore.back(), list.code ? longestBackquoteRun(shown) : 0));
    }
    m_lists.push_back(std::move(list));
    m_texts.emplace_back();
}

qint64 FittedMarkdown::List::cost(size_t shown) const
{
    // Each fence with its line end.
    const qint64 fences = code ? 2 * (std::max<qint64>(3, runBefore[shown] + 1) + 1) : 0;
    const qint64 block = fences + bytesBefore[shown];
    if (shown == size())
        return block;
    const qint64 more = markdownMoreLine(size() - shown).size();
    return shown == 0 ? more : block + 1 + more;
}

size_t FittedMarkdown::List::mostShown(qint64 extra) const
{
    const qint64 limit = cost(0) + extra;
    if (cost(size()) <= limit)
        return size();
    // Short of all, a line shown costs at least the digit of N it may save, so the cost grows
    // with the lines shown and the first that does not fit ends the search.
    size_t shown = 0;
    while (shown + 1 < size() && cost(shown + 1) <= limit)
        ++shown;
    return shown;
}

void FittedMarkdown::List::write(size_t shown, QByteArray *out) const
{
    if (shown > 0 || shown == size()) {
        const QByteArray fence(std::max<qsizetype>(3, runBefore[shown] + 1), '`');
        if (code)
            *out += fence + '\n';
        for (size_t i = 0; i < shown; ++i)
            *out += lines[i];
        if (code)
            *out += fence + '\n';
    }
    if (shown < size())
        *out += (shown > 0 ? "\n" : "") + markdownMoreLine(size() - shown);
}

qint64 FittedMarkdown::sizeOf(const std::vector<size_t> &shown) const
{
    qint64 size = 0;
    for (const QByteArray &text : m_texts)
        size += text.size();
    for (size_t i = 0; i < m_lists.size(); ++i)
        size += m_lists[i].cost(shown[i]);
    return size;
}

// How many lines of each list are shown.
std::vector<size_t> FittedMarkdown::cutToFit(qint64 budget) const
{
    std::vector<size_t> shown(m_lists.size());
    for (size_t i = 0; i < m_lists.size(); ++i)
        shown[i] = m_lists[i].size();
    if (sizeOf(shown) <= budget)
        return shown;
    std::fill(shown.begin(), shown.end(), 0);
    qint64 room = budget - sizeOf(shown);
    if (room <= 0)
        return shown;
    // What each list needs beyond its "... and N more" to be shown whole; one of a few short
    // lines needs less than that line, and is shown whole first.
    std::vector<qint64> needs(m_lists.size());
    std::vector<qint64> moduleNeeds(m_modules + 1);
    for (size_t i = 0; i < m_lists.size(); ++i) {
        const List &list = m_lists[i];
        needs[i] = list.cost(list.size()) - list.cost(0);
        if (needs[i] <= 0) {
            shown[i] = list.size();
            room -= needs[i];
            needs[i] = 0;
        }
        moduleNeeds[list.module] += needs[i];
    }
    const std::vector<qint64> moduleShares = fairShares(moduleNeeds, room);
    std::vector<qint64> used(m_lists.size());
    for (size_t first = 0; first < m_lists.size();) {
        const size_t module = m_lists[first].module;
        size_t end = first;
        while (end < m_lists.size() && m_lists[end].module == module)
            ++end;
        const std::vector<qint64> shares = fairShares(
            std::vector<qint64>(needs.begin() + qsizetype(first), needs.begin() + qsizetype(end)),
            moduleShares[module]);
        for (size_t i = first; i < end; ++i) {
            if (needs[i] == 0)
                continue;
            shown[i] = m_lists[i].mostShown(shares[i - first]);
            used[i] = m_lists[i].cost(shown[i]) - m_lists[i].cost(0);
            room -= used[i];
        }
        first = end;
    }
    // What the shares left over, to the lists still cut, in order.
    for (size_t i = 0; i < m_lists.size() && room > 0; ++i) {
        if (shown[i] == m_lists[i].size())
            continue;
        shown[i] = m_lists[i].mostShown(used[i] + room);
        room -= m_lists[i].cost(shown[i]) - m_lists[i].cost(0) - used[i];
    }
    return shown;
}

QByteArray FittedMarkdown::written(qint64 budget) const
{
    const std::vector<size_t> shown = cutToFit(budget);
    QByteArray out;
    out.reserve(qsizetype(sizeOf(shown)));
    for (size_t i = 0; i < m_lists.size(); ++i) {
        out += m_texts[i];
        m_lists[i].write(shown[i], &out);
    }
    out += m_texts.back();
    return out;
}
