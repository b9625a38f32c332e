#include "platform/console.h"

#include "platform/arguments.h"
#include "platform/systemerror.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
// The console behind the stream, or null when it is a pipe, a file or nothing.
HANDLE consoleOf(std::FILE *stream)
{
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode;
    if (handle == INVALID_HANDLE_VALUE || !handle || !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

// WriteConsoleW may take fewer characters than given; a surrogate pair is never split.
Outcome writeConsole(HANDLE console, const QString &text)
{
    const wchar_t *next = reinterpret_cast<const wchar_t *>(text.utf16());
    qsizetype left = text.size();
    while (left > 0) {
        DWORD chunk = DWORD(std::min<qsizetype>(left, 16384));
        if (chunk < left && QChar::isHighSurrogate(next[chunk - 1]))
            --chunk;
        DWORD written = 0;
        if (!WriteConsoleW(console, next, chunk, &written, nullptr) || written == 0)
            return {qt_error_string(int(GetLastError()))};
        next += written;
        left -= written;
    }
    return {};
}
#endif

} // namespace

bool isConsole(std::FILE *stream)
{
#ifdef Q_OS_WIN
    return consoleOf(stream) != nullptr;
#else
    Q_UNUSED(stream);
    return false;
#endif
}

void writeBytesUnchanged(std::FILE *stream)
{
#ifdef Q_OS_WIN
    _setmode(_fileno(stream), _O_BINARY);
#else
    Q_UNUSED(stream);
#endif
}

Outcome writeStream(std::FILE *stream, const QByteArray &utf8)
{
#ifdef Q_OS_WIN
    if (const HANDLE console = consoleOf(stream)) {
        // What the C stream holds goes first, so that the order stays.
        errno = 0;
        if (std::fflush(stream) != 0)
            return {systemErrorText(errno ? errno : EIO)};
        return writeConsole(console, QString::fromUtf8(utf8));
    }
#endif
    errno = 0;
    if (std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream) == size_t(utf8.size()) &&
        std::fflush(stream) == 0)
        return {};
    return {systemErrorText(errno ? errno : EIO)};
}

bool isTerminal(std::FILE *stream)
{
#ifdef Q_OS_WIN
    // _isatty also holds for NUL and other character devices; a console is the terminal.
    return isConsole(stream);
#else
    return ::isatty(fileno(stream)) == 1;
#endif
}

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

} // namespace

QString terminalText(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isControl(c.unicode()); }))
        return text;
    return shownPath(text.toUtf8());
}

QByteArray terminalJson(QByteArray json)
{
    // Outside its strings a JSON document is printable ASCII, so every such byte is a
    // string's character.
    QByteArray shown;
    qsizetype from = 0;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const uchar c = uchar(json[i]);
        const bool c1 = c == 0xc2 && i + 1 < json.size() && uchar(json[i + 1]) >= 0x80 &&
                        uchar(json[i + 1]) < 0xa0;
        if (c != 0x7f && !c1)
            continue;
        const uint code = c1 ? uchar(json[i + 1]) : c;
        shown += QByteArrayView(json).sliced(from, i - from);
        shown += "\\u00" + QByteArray::number(code, 16);
        i += c1 ? 1 : 0;
        from = i + 1;
    }
    if (from == 0)
        return json;
    shown += QByteArrayView(json).sliced(from);
    return shown;
}

QByteArray terminalLines(const QByteArray &bytes)
{
    QByteArray shown;
    shown.reserve(bytes.size());
    for (qsizetype from = 0; from < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', from);
        const bool ended = end >= 0;
        if (!ended)
            end = bytes.size();
        shown += shownPath(bytes.sliced(from, end - from)).toUtf8();
        if (ended)
            shown += '\n';
        from = end + 1;
    }
    return shown;
}
