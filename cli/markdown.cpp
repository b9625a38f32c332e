#include "cli/markdown.h"

#include "platform/console.h"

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
