/*
 * Carries paths between the command line, the system and the screen. Off Windows, argumentBytes
 * undoes what programArguments did, so the two must keep to one encoding: changing one alone
 * breaks paths with bytes above 0x7f. shownPath is for display and relies on printableCharacter to
 * tell text from bytes to escape.
 */
#include "platform/arguments.h"

#include <QCoreApplication>

QStringList programArguments(int argc, char **argv)
{
#ifdef Q_OS_WIN
    // Needs a QCoreApplication to exist already: without one Qt warns and gives an empty list.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return QCoreApplication::arguments();
#else
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    return arguments;
#endif
}

QByteArray argumentBytes(const QString &argument)
{
#ifdef Q_OS_WIN
    return argument.toUtf8();
#else
    return argument.toLatin1();
#endif
}

QStringList helpOptionNames()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("?"), QStringLiteral("h"), QStringLiteral("help")};
#else
    return {QStringLiteral("h"), QStringLiteral("help")};
#endif
}

namespace {

// The length of the printable UTF-8 character at data[0], or 0 when none starts there.
qsizetype printableCharacter(const uchar *data, qsizetype size)
{
    const uchar lead = data[0];
    qsizetype length;
    char32_t code, least;
    // least is the smallest code that needs this length, so that overlong forms are refused: c0 af
    // gives 0x2f, below 0x80.
    if (lead < 0x80)
        length = 1, code = lead, least = 0;
    else if ((lead & 0xe0) == 0xc0)
        length = 2, code = lead & 0x1f, least = 0x80;
    else if ((lead & 0xf0) == 0xe0)
        length = 3, code = lead & 0x0f, least = 0x800;
    else if ((lead & 0xf8) == 0xf0)
        length = 4, code = lead & 0x07, least = 0x10000;
    else
        return 0;
    if (length > size)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((data[i] & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (data[i] & 0x3f);
    }
    const bool valid = code >= least && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    const bool control = code < 0x20 || (code >= 0x7f && code < 0xa0);
    return valid && !control ? length : 0;
}

} // namespace

QString shownPath(const QByteArray &path)
{
    const auto *data = reinterpret_cast<const uchar *>(path.constData());
    const qsizetype size = path.size();
    QString shown;
    bool escaped = false;
    qsizetype i = 0;
    while (i < size) {
        qsizetype text = i;
        while (text < size) {
            const qsizetype length = printableCharacter(data + text, size - text);
            if (length == 0)
                break;
            text += length;
        }
        if (text > i) {
            // A quote closes the run, stands escaped and opens it again: it's becomes 'it'\''s'.
            QString run = QString::fromUtf8(path.constData() + i, text - i);
            shown += QLatin1Char('\'') + run.replace(QLatin1Char('\''), QLatin1String("'\\''")) +
                     QLatin1Char('\'');
            i = text;
            continue;
        }
        shown += QLatin1String("$'");
        // Takes at least one byte, since the text run before it was empty, so the outer loop
        // always moves on.
        for (; i < size && printableCharacter(data + i, size - i) == 0; ++i)
            shown += QStringLiteral("\\%1").arg(uint(data[i]), 3, 8, QLatin1Char('0'));
        shown += QLatin1Char('\'');
        escaped = true;
    }
    // With nothing escaped the quoted form is dropped, so a path with spaces or quotes comes back
    // bare.
    return escaped ? shown : QString::fromUtf8(path);
}
