#include "cli/jsonreport.h"

#include "cli/arguments.h"
#include "demangle/demangle.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

char hexDigit(uint value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

// The document's bytes, written through a pointer into room made beforehand (appending to a
// QByteArray byte by byte took a third of the time) and handed on whenever a block fills.
class Output
{
public:
    explicit Output(const OutputPieces &put) : m_put(put) { m_bytes.resize(kBlockSize); }
    ~Output() { flush(); }

    // Room for at least n more bytes, to be given back to done().
    char *room(qsizetype n)
    {
        if (m_bytes.size() - m_used < n) {
            flush();
            if (m_bytes.size() < n)
                m_bytes.resize(n);
        }
        return m_bytes.data() + m_used;
    }
    void done(const char *end) { m_used = end - m_bytes.constData(); }
    void put(QByteArrayView text)
    {
        char *at = room(text.size());
        std::memcpy(at, text.data(), size_t(text.size()));
        done(at + text.size());
    }
    void put(char c)
    {
        char *at = room(1);
        *at = c;
        done(at + 1);
    }

private:
    static constexpr qsizetype kBlockSize = 256 * 1024;
    void flush()
    {
        if (m_used)
            m_put(QByteArrayView(m_bytes.constData(), m_used));
        m_used = 0;
    }

    const OutputPieces &m_put;
    QByteArray m_bytes; // its size is the room made; m_used of it are written
    qsizetype m_used = 0;
};

// A character below 0x80 as QJsonDocument writes it in a string; at most 6 bytes.
char *putAscii(char *out, char16_t c)
{
    static const char kShort[] = "btn\0fr"; // escapes of 0x08 .. 0x0d, where there is one
    if (c == '"' || c == '\\') {
        *out++ = '\\';
        *out++ = char(c);
    } else if (c >= 0x20) {
        *out++ = char(c);
    } else if (c >= 0x08 && c <= 0x0d && kShort[c - 0x08]) {
        *out++ = '\\';
        *out++ = kShort[c - 0x08];
    } else {
        for (const char e : {'\\', 'u', '0', '0', hexDigit(c >> 4), hexDigit(c & 0xf)})
            *out++ = e;
    }
    return out;
}

// A string of Latin-1 characters, each byte one, as a JSON string in UTF-8.
void putLatin1(Output *output, QByteArrayView text)
{
    output->put('"');
    // In segments, so that a name of many MiB never needs room for six times its size.
    constexpr qsizetype kSegment = 16 * 1024;
    for (qsizetype from = 0; from < text.size(); from += kSegment) {
        const QByteArrayView segment = text.sliced(from, qMin(kSegment, text.size() - from));
        char *out = output->room(6 * segment.size());
        // Most names need no escape and no second byte: those are copied whole.
        const auto plain = [](char byte) {
            const uchar c = uchar(byte);
            return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
        };
        if (std::all_of(segment.begin(), segment.end(), plain)) {
            std::memcpy(out, segment.data(), size_t(segment.size()));
            out += segment.size();
        } else {
            for (const char byte : segment) {
                const uchar c = uchar(byte);
                if (c < 0x80) {
                    out = putAscii(out, c);
                } else {
                    *out++ = char(0xc0 | c >> 6);
                    *out++ = char(0x80 | (c & 0x3f));
                }
            }
        }
        output->done(out);
    }
    output->put('"');
}

// Any string: a surrogate pair as its UTF-8, a lone surrogate as an escape.
void putString(Output *output, const QString &text)
{
    char *out = output->room(6 * text.size() + 2);
    *out++ = '"';
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            out = putAscii(out, c);
        } else if (c < 0x800) {
            *out++ = char(0xc0 | c >> 6);
            *out++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && p != end && QChar::isLowSurrogate(*p)) {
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
    *out++ = '"';
    output->done(out);
}

// Objects and arrays laid out as QJsonDocument::Indented does: "{", each member on a line of
// its own four spaces deeper, commas after all but the last, the closing bracket on a line at
// the opening one's depth; an empty one is the bracket, a line end, the closing bracket.
class JsonWriter
{
public:
    explicit JsonWriter(Output *out) : m_out(out) {}

    void begin(char bracket)
    {
        m_out->put(bracket);
        m_out->put('\n');
        m_filled.push_back(false);
    }
    void end(char bracket)
    {
        const bool filled = m_filled.back();
        m_filled.pop_back();
        if (filled)
            m_out->put('\n');
        indent();
        m_out->put(bracket);
    }
    // Before each element of an array.
    void element()
    {
        if (m_filled.back())
            m_out->put(",\n");
        m_filled.back() = true;
        indent();
    }
    // Before each member's value, keys in alphabetical order.
    void key(const char *name)
    {
        element();
        m_out->put('"');
        m_out->put(name);
        m_out->put("\": ");
    }
    void number(qint64 value)
    {
        char digits[24];
        const int length =
            std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
        m_out->put(QByteArrayView(digits, length));
    }
    void boolean(bool value) { m_out->put(value ? "true" : "false"); }
    void null() { m_out->put("null"); }
    void latin1(QByteArrayView text) { putLatin1(m_out, text); }
    void string(const QString &text) { putString(m_out, text); }

private:
    void indent()
    {
        const qsizetype n = 4 * qsizetype(m_filled.size());
        char *at = m_out->room(n);
        std::memset(at, ' ', size_t(n));
        m_out->done(at + n);
    }

    Output *m_out;
    std::vector<bool> m_filled; // whether each open object or array has a member yet
};

// The demangled form of every name the document shows, in the order it shows them: the
// pool's threads demangle the names ahead while the document is written. Each list's start
// among them.
struct Readable
{
    size_t firstOnly = 0, forwarders = 0, ordinals = 0, secondOnly = 0;
    std::optional<DemanglingInBackground> names;

    Readable(const ModuleExports &a, const ModuleExports &b, const ModuleMatch &match)
    {
        std::vector<QByteArrayView> all;
        all.reserve(match.firstOnly.size() + match.secondOnly.size() +
                    match.forwarderChanged.size() + match.ordinalChanged.size());
        for (const quint32 i : match.firstOnly)
            all.push_back(listedName(a, i));
        forwarders = all.size();
        for (const auto &change : match.forwarderChanged)
            all.push_back(listedName(a, change.first));
        ordinals = all.size();
        for (const auto &change : match.ordinalChanged)
            all.push_back(listedName(a, change.first));
        secondOnly = all.size();
        for (const quint32 i : match.secondOnly)
            all.push_back(listedName(b, i));
        names.emplace(std::move(all));
    }
    const std::optional<QByteArrayView> &at(size_t i) { return names->at(i); }
};

void demangledMember(JsonWriter &json, const std::optional<QByteArrayView> &readable)
{
    if (readable) {
        json.key("demangled");
        json.latin1(*readable);
    }
}

void forwarderValue(JsonWriter &json, const std::optional<QByteArray> &target)
{
    if (target)
        json.latin1(*target);
    else
        json.null();
}

void namesJson(JsonWriter &json, const ModuleExports &module, const std::vector<quint32> &at,
               Readable &readable, size_t start)
{
    json.begin('[');
    const bool detailed = module.details.size() == module.names.size();
    for (size_t k = 0; k < at.size(); ++k) {
        json.element();
        json.begin('{');
        demangledMember(json, readable.at(start + k));
        const ExportDetail *detail = detailed ? &module.details[at[k]] : nullptr;
        if (detail && detail->forwarder) {
            json.key("forwarder");
            forwarderValue(json, detail->forwarder);
        }
        json.key("name");
        json.latin1(listedName(module, at[k]));
        if (detail && detail->ordinal) {
            json.key("ordinal");
            json.number(*detail->ordinal);
        }
        json.end('}');
    }
    json.end(']');
}

// Names both sides export, with what each is in the first and in the second.
template <class Value>
void changesJson(JsonWriter &json, const ModuleExports &first,
                 const std::vector<std::pair<quint32, quint32>> &changes, Readable &readable,
                 size_t start, Value &&value)
{
    json.begin('[');
    for (size_t k = 0; k < changes.size(); ++k) {
        json.element();
        json.begin('{');
        demangledMember(json, readable.at(start + k));
        json.key("first");
        value(changes[k].first, true);
        json.key("name");
        json.latin1(listedName(first, changes[k].first));
        json.key("second");
        value(changes[k].second, false);
        json.end('}');
    }
    json.end(']');
}

// What is known of one side; a fact that its kind of list cannot give is left out.
void sideJson(JsonWriter &json, const JsonSide &side)
{
    const std::optional<ImageSummary> &summary = side.module->summary;
    const bool mapped = summary && summary->mapped();
    json.begin('{');
    if (mapped) {
        json.key("characteristics");
        json.number(summary->characteristics);
    }
    json.key("damaged");
    json.boolean(!side.module->damage.isEmpty());
    if (mapped && summary->md5) {
        json.key("md5");
        json.latin1(*summary->md5);
    }
    if (mapped) {
        json.key("module_name");
        json.string(shownPath(summary->moduleName));
        json.key("number_of_sections");
        json.number(summary->numberOfSections);
    }
    json.key("path");
    json.string(shownPath(side.path));
    if (mapped) {
        json.key("size_of_image");
        json.number(qint64(summary->sizeOfImage));
    }
    json.key("stopped_at_limit");
    json.boolean(side.module->read.stoppedAt != ReadLimit::None);
    json.end('}');
}

const std::optional<QByteArray> &md5Of(const JsonSide &side)
{
    static const std::optional<QByteArray> none;
    const std::optional<ImageSummary> &summary = side.module->summary;
    return summary ? summary->md5 : none;
}

} // namespace

void jsonReport(const JsonSide &first, const JsonSide &second, const ModuleMatch &match,
                const OutputPieces &put)
{
    const ModuleExports &a = *first.module, &b = *second.module;
    Readable readable(a, b, match);
    Output out(put);
    JsonWriter json(&out);
    json.begin('{');
    // Equal only as far as both digests are known.
    if (md5Of(first) && md5Of(second)) {
        json.key("digests_equal");
        json.boolean(*md5Of(first) == *md5Of(second));
    }
    json.key("first");
    sideJson(json, first);
    json.key("first_only");
    namesJson(json, a, match.firstOnly, readable, readable.firstOnly);
    json.key("forwarder_changed");
    changesJson(json, a, match.forwarderChanged, readable, readable.forwarders,
                [&](quint32 i, bool inFirst) {
                    forwarderValue(json, (inFirst ? a : b).details[i].forwarder);
                });
    json.key("ordinal_changed");
    changesJson(
        json, a, match.ordinalChanged, readable, readable.ordinals,
        [&](quint32 i, bool inFirst) { json.number(*(inFirst ? a : b).details[i].ordinal); });
    json.key("second");
    sideJson(json, second);
    json.key("second_only");
    namesJson(json, b, match.secondOnly, readable, readable.secondOnly);
    json.end('}');
    out.put('\n');
}

QByteArray jsonReport(const JsonSide &first, const JsonSide &second, const ModuleMatch &match)
{
    QByteArray document;
    jsonReport(first, second, match, [&](QByteArrayView piece) { document.append(piece); });
    return document;
}
