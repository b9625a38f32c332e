/*
 * Widens Latin-1 to UTF-8, with a plain copy when isAscii() finds no byte that would change.
 */
#include "encoding/latin1.h"

#include <cstring>

bool isAscii(QByteArrayView text)
{
    // Eight at a time.
    quint64 any = 0;
    qsizetype i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        quint64 word;
        std::memcpy(&word, text.data() + i, 8);
        any |= word;
    }
    for (; i < text.size(); ++i)
        any |= uchar(text[i]);
    // OR keeps every high bit seen, so one test of the eight top bits covers the whole text.
    return (any & 0x8080808080808080ull) == 0;
}

char *latin1ToUtf8(char *out, QByteArrayView text)
{
    if (isAscii(text)) {
        if (!text.isEmpty())
            std::memcpy(out, text.data(), size_t(text.size()));
        return out + text.size();
    }
    // 0xe9 becomes c3 a9.
    for (const char byte : text) {
        const uchar c = uchar(byte);
        if (c < 0x80) {
            *out++ = char(c);
        } else {
            *out++ = char(0xc0 | c >> 6);
            *out++ = char(0x80 | (c & 0x3f));
        }
    }
    return out;
}
