/*
 * Builds JSON in one buffer that is emptied into m_put whenever the next write would not fit. Each
 * writing method asks room() for the most bytes it may need, writes through the returned pointer,
 * and passes its end to done(), which sets m_used. The m_open stack holds the unclosed brackets
 * and decides commas, line ends and indents. A caller announces each value with key() or element()
 * and matches each begin with end().
 */
#include "encoding/jsonwriter.h"

#include "encoding/latin1.h"

#include <charconv>
#include <cstring>

namespace {

// Larger than the 6 * 16 KiB a string segment may need, so ordinary strings never make the buffer
// grow.
constexpr qsizetype kBlockSize = 256 * 1024;
// Strings are escaped in segments, so that a name of many MiB never needs room for six times
// its size.
constexpr qsizetype kSegment = 16 * 1024;

char hexDigit(uint value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

} // namespace

JsonWriter::JsonWriter(Style style, JsonPieces put) : m_style(style), m_put(std::move(put))
{
    m_bytes.resize(kBlockSize);
    for (uint c = 0; c < 0x20; ++c)
        m_needsEscape[c] = true;
    m_needsEscape['"'] = m_needsEscape['\\'] = true;
    // The tables are indexed by code point, so 0x80 to 0x9f here mean U+0080 to U+009F, not UTF-8
    // bytes.
    if (style.visibleControls)
        for (uint c = 0x7f; c < 0xa0; ++c)
            m_needsEscape[c] = true;
    m_short['"'] = '"';
    m_short['\\'] = '\\';
    m_short['\n'] = 'n';
    m_short['\t'] = 't';
    m_short['\r'] = 'r';
    if (!style.visibleControls) {
        m_short['\b'] = 'b';
        m_short['\f'] = 'f';
    }
}

JsonWriter::~JsonWriter()
{
    // This calls m_put, so whatever it refers to must outlive the writer.
    flush();
}

char *JsonWriter::room(qsizetype n)
{
    // Flushing comes first, so growing has nothing to preserve: a raw() of 300 KiB empties the
    // buffer, then enlarges it to 300 KiB. The pointer holds only until the next room() call.
    if (m_bytes.size() - m_used < n) {
        flush();
        if (m_bytes.size() < n)
            m_bytes.resize(n);
    }
    return m_bytes.data() + m_used;
}

void JsonWriter::flush()
{
    if (m_used)
        m_put(QByteArrayView(m_bytes.constData(), m_used));
    m_used = 0;
}

void JsonWriter::raw(QByteArrayView bytes)
{
    char *at = room(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(at, bytes.data(), size_t(bytes.size()));
    done(at + bytes.size());
}

void JsonWriter::newLine(size_t depth)
{
    // At depth 2 with an indent of 4 this is 1 + 8 = 9 bytes.
    const qsizetype n = 1 + qsizetype(m_style.indent) * qsizetype(depth);
    char *at = room(n);
    *at = '\n';
    std::memset(at + 1, ' ', size_t(n - 1));
    done(at + n);
}

void JsonWriter::begin(char bracket, bool oneLine)
{
    raw(QByteArrayView(&bracket, 1));
    m_open.push_back({bracket == '{' ? '}' : ']', oneLine, false});
}

void JsonWriter::end()
{
    // Needs an open bracket. Popping before newLine() puts the closing bracket at its parent's
    // depth.
    const Open open = m_open.back();
    m_open.pop_back();
    if (!open.oneLine && (open.filled || !m_style.emptyOnOneLine))
        newLine(m_open.size());
    raw(QByteArrayView(&open.closing, 1));
}

void JsonWriter::element()
{
    Open &open = m_open.back();
    if (open.oneLine) {
        if (open.filled)
            raw(", ");
    } else {
        if (open.filled)
            raw(",");
        newLine(m_open.size());
    }
    open.filled = true;
}

void JsonWriter::key(QByteArrayView name)
{
    element();
    // The 4 are two quotes, the colon and the space. The name is copied unescaped, so it must hold
    // nothing that needs escaping.
    char *at = room(name.size() + 4);
    *at++ = '"';
    std::memcpy(at, name.data(), size_t(name.size()));
    at += name.size();
    *at++ = '"';
    *at++ = ':';
    *at++ = ' ';
    done(at);
}

void JsonWriter::number(qint64 value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
    char *at = room(24);
    done(std::to_chars(at, at + 24, value).ptr);
}

void JsonWriter::unsignedNumber(quint64 value)
{
    char *at = room(24);
    done(std::to_chars(at, at + 24, value).ptr);
}

// c as an escape: its short form where the style has one, else \u00XX; at most 6 bytes.
char *JsonWriter::escape(char *out, uint c) const
{
    *out++ = '\\';
    if (const char letter = m_short[c]) {
        *out++ = letter;
        return out;
    }
    for (const char e : {'u', '0', '0', hexDigit(c >> 4), hexDigit(c & 0xf)})
        *out++ = e;
    return out;
}

void JsonWriter::latin1(QByteArrayView text)
{
    raw("\"");
    for (qsizetype from = 0; from < text.size(); from += kSegment) {
        const QByteArrayView segment = text.sliced(from, qMin(kSegment, text.size() - from));
        char *out = room(6 * segment.size());
        // The runs between escapes go through the one encoder.
        qsizetype run = 0;
        for (qsizetype i = 0; i < segment.size(); ++i) {
            const uchar c = uchar(segment[i]);
            if (m_needsEscape[c]) {
                // The pending run goes out before the escape, and the next run starts past c: a"b
                // is written as a, then \", then b.
                out = escape(latin1ToUtf8(out, segment.sliced(run, i - run)), c);
                run = i + 1;
            }
        }
        done(latin1ToUtf8(out, segment.sliced(run)));
    }
    raw("\"");
}

void JsonWriter::utf8(QByteArrayView text)
{
    raw("\"");
    for (qsizetype from = 0; from < text.size();) {
        // A segment never ends inside a sequence: it stops short of a continuation byte.
        qsizetype to = qMin(from + kSegment, text.size());
        while (to < text.size() && (uchar(text[to]) & 0xc0) == 0x80)
            ++to;
        char *out = room(6 * (to - from));
        for (qsizetype i = from; i < to; ++i) {
            const uchar c = uchar(text[i]);
            if (c < 0x80 && m_needsEscape[c]) {
                out = escape(out, c);
            } else if (c == 0xc2 && i + 1 < to && uchar(text[i + 1]) >= 0x80 &&
                       m_needsEscape[uchar(text[i + 1])]) {
                // A C1 control, which JSON leaves raw; a lone 0xc2 before ASCII stays.
                out = escape(out, uchar(text[++i]));
            } else {
                *out++ = char(c);
            }
        }
        done(out);
        from = to;
    }
    raw("\"");
}

// A surrogate pair as its UTF-8, a lone surrogate as an escape, as QJsonDocument writes them.
void JsonWriter::string(const QString &text)
{
    raw("\"");
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t *const stop = end - p > kSegment ? p + kSegment : end;
        char *out = room(6 * (stop - p) + 4);
        // p can end one past stop, when a high surrogate closes the segment and takes its low half
        // from beyond it; the next segment then starts after the pair.
        while (p < stop) {
            const char16_t c = *p++;
            if (c < 0x100 && m_needsEscape[c]) {
                out = escape(out, c);
            } else if (c < 0x80) {
                *out++ = char(c);
            } else if (c < 0x800) {
                *out++ = char(0xc0 | c >> 6);
                *out++ = char(0x80 | (c & 0x3f));
            } else if (QChar::isHighSurrogate(c) && p != end && QChar::isLowSurrogate(*p)) {
                // For example, d83d de00 gives U+1F600, written f0 9f 98 80.
                const char32_t u = QChar::surrogateToUcs4(c, *p++);
                *out++ = char(0xf0 | u >> 18);
                *out++ = char(0x80 | (u >> 12 & 0x3f));
                *out++ = char(0x80 | (u >> 6 & 0x3f));
                *out++ = char(0x80 | (u & 0x3f));
            } else if (QChar::isSurrogate(c)) {
                *out++ = '\\';
                *out++ = 'u';
                for (int shift = 12; shift >= 0; shift -= 4)
                    *out++ = hexDigit(c >> shift & 0xf);
            } else {
                *out++ = char(0xe0 | c >> 12);
                *out++ = char(0x80 | (c >> 6 & 0x3f));
                *out++ = char(0x80 | (c & 0x3f));
            }
        }
        done(out);
    }
    raw("\"");
}
