#include "cli/console.h"

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#endif

namespace {

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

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
bool writeConsole(HANDLE console, const QString &text, QString *error)
{
    const wchar_t *next = reinterpret_cast<const wchar_t *>(text.utf16());
    qsizetype left = text.size();
    while (left > 0) {
        DWORD chunk = DWORD(std::min<qsizetype>(left, 16384));
        if (chunk < left && QChar::isHighSurrogate(next[chunk - 1]))
            --chunk;
        DWORD written = 0;
        if (!WriteConsoleW(console, next, chunk, &written, nullptr) || written == 0)
            return fail(error, qt_error_string(int(GetLastError())));
        next += written;
        left -= written;
    }
    return true;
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

bool writeStream(std::FILE *stream, const QByteArray &utf8, QString *error)
{
#ifdef Q_OS_WIN
    if (const HANDLE console = consoleOf(stream)) {
        // What the C stream holds goes first, so that the order stays.
        errno = 0;
        if (std::fflush(stream) != 0)
            return fail(error, QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
        return writeConsole(console, QString::fromUtf8(utf8), error);
    }
#endif
    errno = 0;
    if (std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream) == size_t(utf8.size()) &&
        std::fflush(stream) == 0)
        return true;
    return fail(error, QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
}
