#include "platform/systemerror.h"

#include <cstring>

namespace {

#ifndef _WIN32
// GNU's strerror_r returns its text, which need not be in the buffer; POSIX's fills the
// buffer and returns 0.
[[maybe_unused]] const char *textOf(const char *text, const char *)
{
    return text;
}

[[maybe_unused]] const char *textOf(int result, const char *buffer)
{
    return result == 0 ? buffer : nullptr;
}
#endif

} // namespace

QString systemErrorText(int number)
{
    char buffer[256] = {};
#ifdef _WIN32
    const char *text = strerror_s(buffer, sizeof buffer, number) == 0 ? buffer : nullptr;
#else
    const char *text = textOf(strerror_r(number, buffer, sizeof buffer), buffer);
#endif
    if (!text)
        return QStringLiteral("Unknown error %1").arg(number);
    return QString::fromLocal8Bit(text);
}
