#include "readers/snapshot.h"

#include "encoding/jsonwriter.h"
#include "platform/folders.h"
#include "readers/bytescan.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <QSet>
#include <QtAlgorithms>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr char kFormat[] = "tolvane-exports";

// ---- Writing -------------------------------------------------------------------------------

bool isUtf8(QByteArrayView bytes)
{
    // Invalid sequences decode to U+FFFD, which encodes to other bytes.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

const char *limitName(ReadLimit limit)
{
    switch (limit) {
    case ReadLimit::None:
        break;
    case ReadLimit::Names:
        return "names";
    case ReadLimit::NameBytes:
        return "name_bytes";
    case ReadLimit::Memory:
        return "memory";
    }
    return nullptr;
}

const char *loadErrorName(pe::LoadError error)
{
    using pe::LoadError;
    switch (error) {
    case LoadError::None:
        break;
    case LoadError::CannotOpen:
        return "cannot_open";
    case LoadError::IsFolder:
        return "is_folder";
    case LoadError::NotRegularFile:
        return "not_regular_file";
    case LoadError::EmptyFile:
        return "empty_file";
    case LoadError::NoMz:
        return "no_mz";
    case LoadError::NoPeSignature:
        return "no_pe_signature";
    case LoadError::UnknownMagic:
        return "unknown_magic";
    case LoadError::OptionalHeaderTooShort:
        return "optional_header_too_short";
    case LoadError::SectionTableOutside:
        return "section_table_outside";
    case LoadError::ChangedWhileRead:
        return "changed_while_read";
    }
    return nullptr;
}

// Two spaces a level, each export on a line of its own.
class Writer
{
public:
    Writer(JsonWriter *json, SnapshotForm form)
        : json(*json), baseline(form == SnapshotForm::Baseline)
    {
    }

    // Bytes under key, or under key + "_hex" when they are not UTF-8.
    void bytesMember(const char *key, const QByteArray &bytes)
    {
        if (isUtf8(bytes)) {
            json.key(key);
            json.utf8(bytes);
        } else {
            json.key(QByteArray(key) + "_hex");
            json.latin1(bytes.toHex());
        }
    }

    void summary(const ImageSummary &s)
    {
        json.beginObject();
        if (const char *error = loadErrorName(s.loadError.error)) {
            json.key("load_error");
            json.latin1(error);
            if (s.loadError.systemError) {
                json.key("system_error");
                json.unsignedNumber(quint32(s.loadError.systemError));
            }
        }
        // An image that did not map has none of these, unless something set them anyway.
        const bool mapped = s.mapped();
        if (mapped || !s.moduleName.isEmpty())
            bytesMember("module_name", s.moduleName);
        for (const auto &[key, value] : {std::pair{"characteristics", quint64(s.characteristics)},
                                         {"number_of_sections", quint64(s.numberOfSections)},
                                         {"size_of_image", s.sizeOfImage}})
            if (mapped || value) {
                json.key(key);
                json.unsignedNumber(value);
            }
        if (s.md5) {
            json.key("md5");
            json.utf8(*s.md5);
        }
        json.end();
    }

    void exportLine(const QByteArray &name, const ExportDetail &d, bool forwardingDefault)
    {
        json.element();
        json.beginLineObject();
        json.key("name");
        json.latin1(name);
        if (d.ordinal) {
            json.key("ordinal");
            json.unsignedNumber(*d.ordinal);
        }
        if (d.rva && !baseline) {
            json.key("rva");
            json.unsignedNumber(*d.rva);
        }
        if (d.forwarder) {
            json.key("forwarder");
            json.latin1(*d.forwarder);
        }
        for (const auto &[key, set] : {std::pair{"data", d.data}, {"unnamed", d.unnamed}})
            if (set) {
                json.key(key);
                json.boolean(true);
            }
        if (d.forwardingKnown != forwardingDefault) {
            json.key("forwarding_known");
            json.boolean(d.forwardingKnown);
        }
        json.end();
    }

    // path: the module's, or for a baseline of one module, its file name.
    void module(const ModuleExports &m, const QByteArray &path)
    {
        json.element();
        json.beginObject();
        bytesMember("path", path);
        if (m.dllName) {
            json.key("dll_name");
            json.latin1(*m.dllName);
        }
        if (m.machine) {
            json.key("machine");
            json.unsignedNumber(*m.machine);
        }
        if (m.summary && !baseline) {
            json.key("summary");
            summary(*m.summary);
        }
        if (const char *limit = limitName(m.read.stoppedAt)) {
            json.key("stopped_at");
            json.latin1(limit);
        }
        if (!m.damage.isEmpty()) {
            json.key("damage");
            json.utf8(m.damage.toUtf8());
        }
        // The more common value is the module's, so that only the others say theirs.
        const size_t count = qMin(m.names.size(), m.details.size());
        size_t known = 0;
        for (size_t i = 0; i < count; ++i)
            known += m.details[i].forwardingKnown;
        const bool forwardingDefault = known * 2 >= count;
        json.key("forwarding_known");
        json.boolean(forwardingDefault);
        json.key("exports");
        json.beginArray();
        if (baseline) {
            // Byte order, which no locale changes; a repeated name keeps its place among its
            // namesakes, which pair with the other side's in order.
            std::vector<size_t> order(count);
            for (size_t i = 0; i < count; ++i)
                order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return QByteArrayView(m.names[a]) < QByteArrayView(m.names[b]);
            });
            for (const size_t i : order)
                exportLine(m.names[i], m.details[i], forwardingDefault);
        } else {
            for (size_t i = 0; i < count; ++i)
                exportLine(m.names[i], m.details[i], forwardingDefault);
        }
        json.end();
        json.end();
    }

private:
    JsonWriter &json;
    const bool baseline;
};

// ---- Reading -------------------------------------------------------------------------------

// The document read in place: strings and numbers are decoded over their own bytes, so the
// reader needs no memory of its own (whose null start UBSan flags). Unlike RapidJSON's own
// in-place stream it never reads or writes past the end, whatever sequence the end cuts.
// It writes only bytes that change, and not the NUL that ends each string (the handler
// takes lengths), so that a copy-on-write mapping of the file stays shared but for the
// pages whose strings hold escapes.
struct InPlaceStream
{
    using Ch = char;
    InPlaceStream(char *begin, size_t size) : src(begin), head(begin), end(begin + size) {}
    Ch Peek() const { return src == end ? '\0' : *src; }
    Ch Take() { return src == end ? '\0' : *src++; }
    size_t Tell() const { return size_t(src - head); }
    Ch *PutBegin()
    {
        nul = nullptr;
        return dst = src;
    }
    void Put(Ch c)
    {
        if (Q_UNLIKELY(nul)) {
            *nul = '\0'; // a NUL that an escape gave, since more follows
            nul = nullptr;
        }
        if (Q_UNLIKELY(dst == end))
            return;
        if (*dst != c) {
            if (c == '\0')
                nul = dst;
            else
                *dst = c;
        }
        ++dst;
    }
    size_t PutEnd(Ch *begin) { return size_t(dst - begin); }
    void Flush() {}

    char *src, *dst = nullptr, *head, *end;
    char *nul = nullptr; // where the last NUL put goes, unless it ended the string
};

// Strings are not checked for UTF-8 as they are read: each value's reader checks what it
// keeps, and any other string makes the document refused anyway.
constexpr unsigned kParseFlags =
    rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;

} // namespace

// The reader copies a stream where it must know where a number began, as it does its own.
template <> struct rapidjson::StreamTraits<InPlaceStream>
{
    enum { copyOptimization = 1 };
};

// Blanks, in one loop over the bytes rather than through a copy of the stream.
template <> inline void rapidjson::SkipWhitespace(InPlaceStream &is)
{
    char *p = is.src;
    while (p != is.end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
        ++p;
    is.src = p;
}

// The run of a string up to its next '"', '\\' or control byte, which the reader would
// otherwise take and put a byte at a time: scanned eight bytes at a time, and moved only
// once an escape has shifted the string. The reader's own loop then takes the byte it
// stops at, as before.
template <>
template <>
inline void rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>>::ScanCopyUnescapedString(
    InPlaceStream &is, InPlaceStream &os)
{
    const char *const begin = is.src;
    const char *p = begin;
    for (; is.end - p >= 8; p += 8) {
        const quint64 w = bytescan::word(p);
        const quint64 stops =
            bytescan::equal(w, '"') | bytescan::equal(w, '\\') | bytescan::below(w, 0x20);
        if (stops) {
            p += qCountTrailingZeroBits(stops) / 8;
            break;
        }
    }
    while (p != is.end && *p != '"' && *p != '\\' && uchar(*p) >= 0x20)
        ++p;
    const size_t length = size_t(p - begin);
    if (!length)
        return;
    if (os.nul) {
        *os.nul = '\0'; // as Put writes it before what follows
        os.nul = nullptr;
    }
    if (os.dst != is.src)
        std::memmove(os.dst, is.src, length);
    is.src += length;
    os.dst += length;
}

namespace {

// The objects of a snapshot, each with the keys it may hold.
enum class Where { Top, Modules, Module, Summary, Exports, Export };

namespace top {
enum Key { Format, Version, Release, Modules };
const char *const keys[] = {"format", "version", "release", "modules"};
// What a tolvane-diff --json document holds instead.
const char *const comparisonKeys[] = {"first", "second", "first_only", "digests_equal"};
} // namespace top
namespace mod {
enum Key { Path, PathHex, DllName, Machine, Summary, StoppedAt, Damage, ForwardingKnown, Exports };
const char *const keys[] = {"path",       "path_hex", "dll_name",         "machine", "summary",
                            "stopped_at", "damage",   "forwarding_known", "exports"};
} // namespace mod
namespace sum {
enum Key {
    LoadError,
    SystemError,
    ModuleName,
    ModuleNameHex,
    Characteristics,
    NumberOfSections,
    SizeOfImage,
    Md5
};
const char *const keys[] = {
    "load_error",      "system_error",       "module_name",   "module_name_hex",
    "characteristics", "number_of_sections", "size_of_image", "md5"};
} // namespace sum
namespace exp {
enum Key { Name, Ordinal, Rva, Forwarder, Data, Unnamed, ForwardingKnown };
const char *const keys[] = {"name",    "ordinal",         "rva", "forwarder", "data",
                            "unnamed", "forwarding_known"};
} // namespace exp

template <size_t n> int keyIndex(const char *const (&keys)[n], const char *text, size_t length)
{
    for (size_t i = 0; i < n; ++i)
        if (std::strlen(keys[i]) == length && std::memcmp(keys[i], text, length) == 0)
            return int(i);
    return -1;
}

struct Frame
{
    Where where;
    int key = -1;      // of an object: the member whose value is being read
    quint32 seen = 0;  // of an object: the members given, a bit for each key
    quint64 count = 0; // of an array: the elements begun
};

enum class ValueType { Null, Bool, Number, String, Object, Array };

struct Value
{
    ValueType type;
    const char *text = nullptr; // of a number or a string
    size_t length = 0;
    bool flag = false; // of a boolean
    QByteArrayView bytes() const { return QByteArrayView(text, qsizetype(length)); }
};

QString kindOf(const Value &v)
{
    switch (v.type) {
    case ValueType::Null:
        return QStringLiteral("null");
    case ValueType::Bool:
        return QStringLiteral("a boolean");
    case ValueType::Number:
        return QStringLiteral("a number");
    case ValueType::String:
        return QStringLiteral("a string");
    case ValueType::Object:
        return QStringLiteral("an object");
    case ValueType::Array:
        return QStringLiteral("an array");
    }
    return {};
}

// Text quoted as JSON writes it, cut short, for a message on one line.
QString quotedUtf8(QByteArrayView bytes)
{
    constexpr qsizetype kShown = 60;
    QByteArray json;
    JsonWriter(JsonWriter::kSnapshot, [&](QByteArrayView piece) {
        json.append(piece.data(), piece.size());
    }).utf8(bytes.first(qMin(bytes.size(), kShown)));
    if (bytes.size() > kShown)
        json.insert(json.size() - 1, "...");
    return QString::fromUtf8(json);
}

QString quotedLatin1(QByteArrayView bytes)
{
    return quotedUtf8(QString::fromLatin1(bytes).toUtf8());
}

enum class Whole { Yes, NotWhole, Outside };

// A JSON number's text as a whole number from 0 to max.
Whole wholeNumber(QByteArrayView text, quint64 max, quint64 *value)
{
    // Up to 19 digits alone, as every ordinal and address is, fit in 64 bits: one pass.
    if (!text.isEmpty() && text.size() <= 19) {
        quint64 digits = 0;
        qsizetype i = 0;
        for (; i < text.size(); ++i) {
            const unsigned digit = unsigned(uchar(text[i])) - '0';
            if (digit > 9)
                break;
            digits = digits * 10 + digit;
        }
        if (i == text.size()) {
            *value = digits;
            return digits <= max ? Whole::Yes : Whole::Outside;
        }
    }
    for (const char c : text)
        if (c == '.' || c == 'e' || c == 'E')
            return Whole::NotWhole;
    if (text.startsWith('-')) {
        for (const char c : text.sliced(1))
            if (c != '0')
                return Whole::Outside;
        *value = 0;
        return Whole::Yes;
    }
    const std::from_chars_result end =
        std::from_chars(text.data(), text.data() + text.size(), *value);
    return end.ec == std::errc() && *value <= max ? Whole::Yes : Whole::Outside;
}

enum class Failure { None, Content, Version, NotSnapshot };

// RapidJSON's events, checked as they come and put straight into the snapshot.
class Handler
{
public:
    // The names are copied into blocks of their own, which the document's size bounds;
    // they take about half of a big document.
    Handler(Snapshot *snapshot, ImageDetails details, size_t size)
        : m_snapshot(snapshot), m_details(details),
          m_names(nullptr, qMin(size + 1, NameBlocks::kBlockSize))
    {
        m_names.expect(size / 2);
    }

    std::shared_ptr<const void> storage() const { return m_names.storage(); }
    // The first module's details were skipped, as of one module alone, and the document
    // turned out to be a release.
    bool detailsMissing() const { return m_detailsSkipped && m_snapshot->release; }

    // What is wrong, in the order it is told: a document that is no snapshot, one of
    // another version, then the first fault of its content.
    QString error() const
    {
        if (m_notSnapshot.isEmpty() && !m_formatSeen && m_comparisonKeys == 0xf)
            return comparisonMessage();
        if (!m_notSnapshot.isEmpty())
            return m_notSnapshot;
        if (!m_version.isEmpty())
            return m_version;
        return m_content;
    }
    // A fault found by the JSON reader itself, at the given line and column.
    void syntaxError(const QString &where, const QString &what)
    {
        const QString at = path();
        if (m_content.isEmpty())
            m_content = (at.isEmpty() ? QString() : at + QStringLiteral(": ")) +
                        QStringLiteral("bad JSON at ") + where + QStringLiteral(": ") + what;
    }

    // Each event goes on after a fault, skipping, until the fault decides what is said.
    bool Null() { return go(value({ValueType::Null})); }
    bool Bool(bool b) { return go(value({ValueType::Bool, nullptr, 0, b})); }
    bool RawNumber(const char *text, rapidjson::SizeType length, bool)
    {
        return go(value({ValueType::Number, text, length}));
    }
    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        return go(value({ValueType::String, text, length}));
    }
    bool StartObject() { return go(begin(ValueType::Object)); }
    bool StartArray() { return go(begin(ValueType::Array)); }
    bool Key(const char *text, rapidjson::SizeType length, bool) { return go(key(text, length)); }
    bool EndObject(rapidjson::SizeType) { return go(end()); }
    bool EndArray(rapidjson::SizeType) { return go(end()); }
    // With kParseNumbersAsStringsFlag every number comes as RawNumber.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }

private:
    static QString comparisonMessage()
    {
        return QStringLiteral("a tolvane-diff --json comparison, not a snapshot (tolvane-exports "
                              "--json writes one)");
    }

    // The JSON path of the value being read, such as "modules[0].exports[12].ordinal".
    QString path() const
    {
        QString at;
        for (const Frame &frame : m_frames) {
            switch (frame.where) {
            case Where::Modules:
            case Where::Exports:
                if (frame.count)
                    at += QLatin1Char('[') + QString::number(frame.count - 1) + QLatin1Char(']');
                break;
            default:
                if (frame.key >= 0) {
                    if (!at.isEmpty())
                        at += QLatin1Char('.');
                    at += QLatin1String(keyName(frame.where, frame.key));
                }
            }
        }
        return at;
    }

    static const char *keyName(Where where, int key)
    {
        switch (where) {
        case Where::Top:
            return top::keys[key];
        case Where::Module:
            return mod::keys[key];
        case Where::Summary:
            return sum::keys[key];
        case Where::Export:
            return exp::keys[key];
        default:
            return "";
        }
    }

    bool go(bool) const { return !m_stop; }

    // Records a fault, and returns false. The reader stops once nothing that may follow
    // would be told before it; until then the rest is skipped, but for the keys that say
    // whether this is a snapshot of this version.
    bool fail(Failure kind, const QString &what, bool withPath = true)
    {
        QString message = what;
        if (withPath) {
            const QString at = path();
            if (!at.isEmpty())
                message = at + QStringLiteral(": ") + what;
        }
        QString *slot = kind == Failure::NotSnapshot ? &m_notSnapshot
                        : kind == Failure::Version   ? &m_version
                                                     : &m_content;
        if (slot->isEmpty())
            *slot = message;
        if (kind == Failure::NotSnapshot ||
            (m_formatOk && (kind == Failure::Version || m_versionOk))) {
            m_stop = true;
            return false;
        }
        m_skipping = true;
        if (!m_frames.empty())
            m_frames.resize(1);
        if (m_depth > 1)
            m_skipTo = 1;
        return false;
    }

    bool typeError(const Value &v, const char *expected)
    {
        return fail(
            Failure::Content,
            QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), kindOf(v)));
    }

    // A member's value is complete.
    void done()
    {
        if (!m_frames.empty() && m_frames.back().where != Where::Modules &&
            m_frames.back().where != Where::Exports)
            m_frames.back().key = -1;
    }

    bool begin(ValueType type)
    {
        if (++m_depth > kMaxJsonDepth) {
            const QString message =
                QStringLiteral("nested deeper than %1 levels").arg(kMaxJsonDepth);
            if (m_content.isEmpty())
                m_content = path().isEmpty() ? message : path() + QStringLiteral(": ") + message;
            m_stop = true;
            return false;
        }
        if (m_skipTo)
            return true;
        if (m_frames.empty()) {
            if (type != ValueType::Object)
                return fail(Failure::NotSnapshot,
                            QStringLiteral("not a snapshot: an array, not a JSON object"));
            m_frames.push_back({Where::Top});
            return true;
        }
        const Value v{type};
        Frame &parent = m_frames.back();
        switch (parent.where) {
        case Where::Modules:
            if (type != ValueType::Object)
                return startElement(parent) && typeError(v, "an object");
            if (m_snapshot->modules.size() == kMaxSnapshotModules)
                return startElement(parent) &&
                       fail(Failure::Content,
                            QStringLiteral("more than %1 modules").arg(kMaxSnapshotModules));
            startElement(parent);
            m_snapshot->modules.emplace_back();
            m_names.setNames(&m_snapshot->modules.back().names);
            m_module = ModuleState();
            m_frames.push_back({Where::Module});
            return true;
        case Where::Exports:
            startElement(parent);
            if (type != ValueType::Object)
                return typeError(v, "an object");
            m_export = ExportState();
            m_frames.push_back({Where::Export});
            return true;
        default:
            return value(v);
        }
    }

    bool startElement(Frame &array)
    {
        ++array.count;
        return true;
    }

    // Skips the value about to begin, whatever it holds.
    bool skipValue(const Value &v)
    {
        if (v.type == ValueType::Object || v.type == ValueType::Array)
            m_skipTo = m_depth - 1;
        else
            done();
        return true;
    }

    bool end()
    {
        --m_depth;
        if (m_skipTo) {
            if (m_depth == m_skipTo) {
                m_skipTo = 0;
                done();
            }
            return true;
        }
        if (m_frames.empty())
            return true;
        const Frame frame = m_frames.back();
        bool ok = true;
        switch (frame.where) {
        case Where::Top:
            ok = endTop(frame);
            break;
        case Where::Module:
            ok = endModule(frame);
            break;
        case Where::Summary:
            ok = endSummary(frame);
            break;
        case Where::Export:
            ok = endExport(frame);
            break;
        case Where::Modules:
        case Where::Exports:
            break;
        }
        if (!ok)
            return false;
        m_frames.pop_back();
        done();
        return true;
    }

    bool key(const char *text, size_t length)
    {
        if (m_skipTo)
            return true;
        Frame &frame = m_frames.back();
        int index = -1;
        switch (frame.where) {
        case Where::Top:
            index = keyIndex(top::keys, text, length);
            if (const int c = keyIndex(top::comparisonKeys, text, length); c >= 0)
                m_comparisonKeys |= 1u << c;
            break;
        case Where::Module:
            index = keyIndex(mod::keys, text, length);
            break;
        case Where::Summary:
            index = keyIndex(sum::keys, text, length);
            break;
        case Where::Export:
            index = keyIndex(exp::keys, text, length);
            break;
        case Where::Modules:
        case Where::Exports:
            break;
        }
        if (index < 0) {
            frame.key = -1;
            m_skipNext = true;
            return m_skipping ||
                   fail(
                       Failure::Content,
                       QStringLiteral("unknown key %1").arg(quotedUtf8({text, qsizetype(length)})));
        }
        frame.key = index;
        if (m_skipping &&
            !(frame.where == Where::Top && (index == top::Format || index == top::Version))) {
            m_skipNext = true;
            return true;
        }
        m_skipNext = false;
        if (frame.seen & (1u << index))
            return fail(Failure::Content, QStringLiteral("given twice"));
        frame.seen |= 1u << index;
        return true;
    }

    bool value(const Value &v)
    {
        if (m_skipTo)
            return true;
        if (m_frames.empty())
            return fail(Failure::NotSnapshot,
                        QStringLiteral("not a snapshot: %1, not a JSON object").arg(kindOf(v)));
        Frame &frame = m_frames.back();
        if (m_skipNext) {
            m_skipNext = false;
            return skipValue(v);
        }
        if (frame.where == Where::Modules || frame.where == Where::Exports) {
            startElement(frame);
            return typeError(v, "an object");
        }
        bool ok = true;
        switch (frame.where) {
        case Where::Top:
            ok = topValue(frame.key, v);
            break;
        case Where::Module:
            ok = moduleValue(frame.key, v);
            break;
        case Where::Summary:
            ok = summaryValue(frame.key, v);
            break;
        case Where::Export:
            ok = exportValue(frame.key, v);
            break;
        default:
            break;
        }
        if (ok && v.type != ValueType::Object && v.type != ValueType::Array)
            done();
        return ok;
    }

    // ---- Values of each kind, read into what they describe

    bool whole(const Value &v, quint64 max, quint64 *out)
    {
        if (v.type != ValueType::Number)
            return typeError(v, "a whole number");
        const Whole whole = wholeNumber(v.bytes(), max, out);
        if (whole == Whole::Yes)
            return true;
        const QString shown = shownNumber(v);
        return fail(Failure::Content,
                    whole == Whole::NotWhole
                        ? QStringLiteral("%1 is not a whole number").arg(shown)
                        : QStringLiteral("%1 is outside 0-%2").arg(shown).arg(max));
    }

    static QString shownNumber(const Value &v)
    {
        constexpr qsizetype kShown = 40;
        return QString::fromLatin1(v.bytes().first(qMin(qsizetype(v.length), kShown))) +
               (qsizetype(v.length) > kShown ? QStringLiteral("...") : QString());
    }

    bool boolean(const Value &v, bool *out)
    {
        if (v.type != ValueType::Bool)
            return typeError(v, "true or false");
        *out = v.flag;
        return true;
    }

    // A string that is no export name (a path, a DLL name, a forwarder), bounded as one
    // name is: the file's limit alone would let one path take gigabytes in its copies.
    bool withinNameBound(size_t bytes)
    {
        if (bytes < kMaxNameBytes)
            return true;
        return fail(Failure::Content, QStringLiteral("%1 bytes long; at most %2, as for a name")
                                          .arg(bytes)
                                          .arg(kMaxNameBytes - 1));
    }

    // A string of bytes, each written as its Latin-1 character: a copy of its own.
    bool latin1(const Value &v, QByteArray *out)
    {
        QByteArray view;
        if (!latin1View(v, &view) || !withinNameBound(size_t(view.size())))
            return false;
        *out = QByteArray(view.constData(), view.size());
        return true;
    }

    // A name as latin1 reads it, decoded over its own bytes in the document: a view into
    // it, which lasts as long as the reading, where a copy took an allocation.
    bool latin1View(const Value &v, QByteArray *out)
    {
        if (v.type != ValueType::String)
            return typeError(v, "a string");
        char *text = const_cast<char *>(v.text); // into the reader's own copy of the document
        const uchar *s = reinterpret_cast<const uchar *>(v.text);
        size_t i = 0;
        // Eight bytes at a time while none is a NUL or above 0x7f, as nearly every name is.
        for (; i + 8 <= v.length; i += 8)
            if (bytescan::notAsciiOrNul(bytescan::word(s + i)))
                break;
        while (i < v.length && s[i] && s[i] < 0x80)
            ++i;
        size_t n = i;
        for (; i < v.length; ++i) {
            if (s[i] == 0)
                return fail(Failure::Content, QStringLiteral("holds a NUL character"));
            if (s[i] < 0x80) {
                text[n++] = char(s[i]);
            } else if ((s[i] == 0xc2 || s[i] == 0xc3) && i + 1 < v.length &&
                       (s[i + 1] & 0xc0) == 0x80) {
                text[n++] = char((s[i] & 0x1f) << 6 | (s[i + 1] & 0x3f));
                ++i;
            } else if (!isUtf8(QByteArrayView(v.text + i, qsizetype(v.length - i)))) {
                // What came before i was whole characters, so the rest decides.
                return fail(Failure::Content, QStringLiteral("not UTF-8"));
            } else {
                return fail(Failure::Content,
                            QStringLiteral("a character above U+00FF (each character stands "
                                           "for one byte, as Latin-1 has it)"));
            }
        }
        *out = QByteArray::fromRawData(text, qsizetype(n));
        return true;
    }

    // A path: UTF-8 text, without NUL.
    bool utf8Bytes(const Value &v, QByteArray *out)
    {
        if (v.type != ValueType::String)
            return typeError(v, "a string");
        if (!withinNameBound(v.length))
            return false;
        if (!isUtf8(v.bytes()))
            return fail(Failure::Content, QStringLiteral("not UTF-8 (other bytes are given as "
                                                         "hex digits, under the key's _hex form)"));
        if (std::memchr(v.text, 0, v.length))
            return fail(Failure::Content, QStringLiteral("holds a NUL character"));
        *out = QByteArray(v.text, qsizetype(v.length));
        return true;
    }

    bool hexBytes(const Value &v, QByteArray *out)
    {
        if (v.type != ValueType::String)
            return typeError(v, "a string");
        if (!withinNameBound(v.length / 2))
            return false;
        const bool even = v.length % 2 == 0;
        bool digits = true;
        for (const char c : v.bytes())
            digits = digits &&
                     ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        if (!even || !digits)
            return fail(Failure::Content,
                        QStringLiteral("expected pairs of hex digits, one for each byte"));
        QByteArray bytes = QByteArray::fromHex(v.bytes().toByteArray());
        if (bytes.contains('\0'))
            return fail(Failure::Content, QStringLiteral("holds a NUL byte"));
        *out = std::move(bytes);
        return true;
    }

    // One of two keys holding the same bytes, as text or as hex.
    bool oneOf(const Frame &frame, int text, int hex, const char *textKey)
    {
        if ((frame.seen & (1u << text)) && (frame.seen & (1u << hex)))
            return fail(Failure::Content,
                        QStringLiteral("given beside \"%1\"; one of the two holds the bytes")
                            .arg(QLatin1String(textKey)));
        return true;
    }

    bool topValue(int key, const Value &v)
    {
        switch (key) {
        case top::Format:
            m_formatSeen = true;
            if (v.type == ValueType::String && v.bytes() == QByteArrayView(kFormat)) {
                m_formatOk = true;
                return true;
            }
            return fail(Failure::NotSnapshot,
                        QStringLiteral("not a snapshot: its \"format\" is %1, not \"%2\"")
                            .arg(v.type == ValueType::String ? quotedUtf8(v.bytes()) : kindOf(v),
                                 QLatin1String(kFormat)),
                        false);
        case top::Version: {
            const QString wanted =
                QStringLiteral("this program reads version %1").arg(kSnapshotVersion);
            if (v.type != ValueType::Number)
                return fail(Failure::Version,
                            QStringLiteral("version: %1; %2").arg(kindOf(v), wanted), false);
            quint64 version = 0;
            if (wholeNumber(v.bytes(), quint64(-1), &version) != Whole::Yes ||
                version != quint64(kSnapshotVersion)) {
                const QString shown =
                    QString::fromLatin1(v.bytes().first(qsizetype(qMin<size_t>(v.length, 40))));
                return fail(Failure::Version, QStringLiteral("version %1; %2").arg(shown, wanted),
                            false);
            }
            m_versionOk = true;
            return true;
        }
        case top::Release:
            m_releaseKnown = boolean(v, &m_snapshot->release);
            return m_releaseKnown;
        case top::Modules:
            if (v.type != ValueType::Array)
                return typeError(v, "an array");
            m_frames.push_back({Where::Modules});
            return true;
        }
        return true;
    }

    bool moduleValue(int key, const Value &v)
    {
        ModuleExports &m = m_snapshot->modules.back();
        switch (key) {
        case mod::Path:
            return oneOf(m_frames.back(), mod::Path, mod::PathHex, "path_hex") &&
                   utf8Bytes(v, &m.path);
        case mod::PathHex:
            return oneOf(m_frames.back(), mod::Path, mod::PathHex, "path") && hexBytes(v, &m.path);
        case mod::DllName:
            return latin1(v, &m.dllName.emplace());
        case mod::Machine: {
            quint64 machine = 0;
            if (!whole(v, 0xffff, &machine))
                return false;
            m.machine = quint16(machine);
            return true;
        }
        case mod::Summary:
            if (v.type != ValueType::Object)
                return typeError(v, "an object");
            m.summary.emplace();
            m_frames.push_back({Where::Summary});
            return true;
        case mod::StoppedAt: {
            if (v.type != ValueType::String)
                return typeError(v, "a string");
            for (const ReadLimit limit :
                 {ReadLimit::Names, ReadLimit::NameBytes, ReadLimit::Memory})
                if (v.bytes() == QByteArrayView(limitName(limit))) {
                    m.read.stoppedAt = limit;
                    return true;
                }
            return fail(Failure::Content,
                        QStringLiteral("%1 is not \"names\", \"name_bytes\" or \"memory\"")
                            .arg(quotedUtf8(v.bytes())));
        }
        case mod::Damage:
            if (v.type != ValueType::String)
                return typeError(v, "a string");
            if (!withinNameBound(v.length))
                return false;
            if (!isUtf8(v.bytes()))
                return fail(Failure::Content, QStringLiteral("not UTF-8"));
            m.damage = QString::fromUtf8(v.bytes());
            return true;
        case mod::ForwardingKnown:
            return boolean(v, &m_module.forwardingDefault);
        case mod::Exports:
            if (v.type != ValueType::Array)
                return typeError(v, "an array");
            m_frames.push_back({Where::Exports});
            return true;
        }
        return true;
    }

    bool summaryValue(int key, const Value &v)
    {
        ImageSummary &s = *m_snapshot->modules.back().summary;
        quint64 number = 0;
        switch (key) {
        case sum::LoadError:
            if (v.type != ValueType::String)
                return typeError(v, "a string");
            for (int e = int(pe::LoadError::CannotOpen); e <= int(pe::LoadError::ChangedWhileRead);
                 ++e)
                if (v.bytes() == QByteArrayView(loadErrorName(pe::LoadError(e)))) {
                    s.loadError.error = pe::LoadError(e);
                    return true;
                }
            return fail(Failure::Content, QStringLiteral("%1 is not a reason an image does not map")
                                              .arg(quotedUtf8(v.bytes())));
        case sum::SystemError:
            if (!whole(v, 0x7fffffff, &number))
                return false;
            s.loadError.systemError = int(number);
            return true;
        case sum::ModuleName:
            return oneOf(m_frames.back(), sum::ModuleName, sum::ModuleNameHex, "module_name_hex") &&
                   utf8Bytes(v, &s.moduleName);
        case sum::ModuleNameHex:
            return oneOf(m_frames.back(), sum::ModuleName, sum::ModuleNameHex, "module_name") &&
                   hexBytes(v, &s.moduleName);
        case sum::Characteristics:
            if (!whole(v, 0xffffffff, &number))
                return false;
            s.characteristics = quint32(number);
            return true;
        case sum::NumberOfSections:
            if (!whole(v, 0xffffffff, &number))
                return false;
            s.numberOfSections = quint32(number);
            return true;
        case sum::SizeOfImage:
            return whole(v, quint64(-1), &s.sizeOfImage);
        case sum::Md5: {
            if (v.type != ValueType::String)
                return typeError(v, "a string");
            bool hex = v.length == 32;
            for (const char c : v.bytes())
                hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
            if (!hex)
                return fail(Failure::Content, QStringLiteral("%1 is not 32 lower-case hex digits")
                                                  .arg(quotedUtf8(v.bytes())));
            s.md5 = v.bytes().toByteArray();
            return true;
        }
        }
        return true;
    }

    bool exportValue(int key, const Value &v)
    {
        ExportDetail &d = m_export.detail;
        quint64 number = 0;
        switch (key) {
        case exp::Name:
            return latin1View(v, &m_export.name);
        case exp::Ordinal:
            if (!whole(v, 0xffffffff, &number))
                return false;
            d.ordinal = quint32(number);
            return true;
        case exp::Rva:
            if (!whole(v, 0xffffffff, &number))
                return false;
            d.rva = quint32(number);
            return true;
        case exp::Forwarder:
            return latin1(v, &d.forwarder.emplace());
        case exp::Data:
            return boolean(v, &d.data);
        case exp::Unnamed:
            return boolean(v, &d.unnamed);
        case exp::ForwardingKnown:
            m_export.forwardingGiven = true;
            return boolean(v, &d.forwardingKnown);
        }
        return true;
    }

    // ---- Ends of objects: what each must hold, and what follows from it

    bool need(const Frame &frame, int key, const char *what)
    {
        if (frame.seen & (1u << key))
            return true;
        return fail(Failure::Content, QStringLiteral("no %1").arg(QLatin1String(what)));
    }

    bool endTop(const Frame &frame)
    {
        if (!m_formatSeen)
            return fail(Failure::NotSnapshot,
                        m_comparisonKeys == 0xf
                            ? comparisonMessage()
                            : QStringLiteral("not a snapshot: it has no \"format\" (a "
                                             "snapshot's is \"%1\")")
                                  .arg(QLatin1String(kFormat)),
                        false);
        if (m_skipping)
            return true;
        if (!need(frame, top::Version, "\"version\"") ||
            !need(frame, top::Release, "\"release\"") || !need(frame, top::Modules, "\"modules\""))
            return false;
        const size_t count = m_snapshot->modules.size();
        if (!m_snapshot->release && count != 1) {
            m_snapshot->release = true;
            m_snapshot->warning =
                QStringLiteral("\"release\" is false, but it holds %1 modules; read as a release")
                    .arg(count);
        }
        return true;
    }

    bool endSummary(const Frame &frame)
    {
        const ImageSummary &s = *m_snapshot->modules.back().summary;
        if (!s.mapped())
            return true;
        const bool named = frame.seen & (1u << sum::ModuleName | 1u << sum::ModuleNameHex);
        return (named || fail(Failure::Content,
                              QStringLiteral("no \"module_name\" (or \"module_name_hex\")"))) &&
               need(frame, sum::Characteristics, "\"characteristics\"") &&
               need(frame, sum::NumberOfSections, "\"number_of_sections\"") &&
               need(frame, sum::SizeOfImage, "\"size_of_image\"");
    }

    bool endExport(const Frame &frame)
    {
        if (!need(frame, exp::Name, "\"name\""))
            return false;
        const ExportDetail &d = m_export.detail;
        if (d.unnamed) {
            if (!d.ordinal)
                return fail(Failure::Content,
                            QStringLiteral("an unnamed export without its ordinal"));
            const QByteArray expected = "ordinal_" + QByteArray::number(*d.ordinal);
            if (m_export.name != expected) {
                m_frames.back().key = exp::Name;
                return fail(
                    Failure::Content,
                    QStringLiteral("an unnamed export is named %1 after its ordinal, not %2")
                        .arg(quotedLatin1(expected), quotedLatin1(m_export.name)));
            }
        }
        ModuleExports &m = m_snapshot->modules.back();
        // The image reader's limits, at which it stops taking names.
        if (m.names.size() == kMaxExportNames)
            m_module.cut = ReadLimit::Names;
        else if (m_module.cut == ReadLimit::None &&
                 m_module.nameBytes + quint64(m_export.name.size()) + 1 > kMaxNameBytes)
            m_module.cut = ReadLimit::NameBytes;
        if (m_module.cut != ReadLimit::None)
            return true;
        if (m_exports == kMaxSnapshotExports)
            return fail(
                Failure::Content,
                QStringLiteral("more than %1 exports in all modules").arg(kMaxSnapshotExports));
        ++m_exports;
        m_module.nameBytes += quint64(m_export.name.size()) + 1;
        if (!m_names.take(m_export.name.constData(), m_export.name.size()))
            throw std::bad_alloc();
        // A release's modules are compared with their details, whatever was asked; a
        // document that says it is none may still hold several, and is then read again.
        if (m_details == ImageDetails::Skipped && m_releaseKnown && !m_snapshot->release &&
            m_snapshot->modules.size() == 1) {
            m_detailsSkipped = true;
            return true;
        }
        if (!m_export.forwardingGiven)
            m_module.defaulted.push_back(quint32(m.details.size()));
        m.details.push_back(d);
        return true;
    }

    bool endModule(const Frame &frame)
    {
        ModuleExports &m = m_snapshot->modules.back();
        if (!(frame.seen & (1u << mod::Path | 1u << mod::PathHex)))
            return fail(Failure::Content, QStringLiteral("no \"path\" (or \"path_hex\")"));
        if (!need(frame, mod::Exports, "\"exports\""))
            return false;
        for (const quint32 i : m_module.defaulted)
            m.details[i].forwardingKnown = m_module.forwardingDefault;
        m_module.defaulted = {};
        if (m_module.cut != ReadLimit::None)
            m.read.stoppedAt = m_module.cut;
        if (m_paths.contains(m.path)) {
            m_frames.back().key = frame.seen & (1u << mod::Path) ? mod::Path : mod::PathHex;
            return fail(Failure::Content,
                        QStringLiteral("two modules under one path %1").arg(quotedUtf8(m.path)));
        }
        m_paths.insert(m.path);
        return true;
    }

    struct ModuleState
    {
        bool forwardingDefault = false;
        std::vector<quint32> defaulted; // exports that take forwardingDefault
        quint64 nameBytes = 0;          // as the image reader counts them, NULs included
        ReadLimit cut = ReadLimit::None;
    };
    struct ExportState
    {
        QByteArray name;
        ExportDetail detail;
        bool forwardingGiven = false;
    };

    Snapshot *m_snapshot;
    std::vector<Frame> m_frames;
    int m_depth = 0;
    int m_skipTo = 0;        // while skipping a value: the depth at which it ends
    bool m_skipNext = false; // the coming value is skipped (of an unknown key, or after a fault)
    bool m_skipping = false; // after a fault: only "format" and "version" are still read
    bool m_stop = false;     // nothing that follows could change what is said
    ImageDetails m_details;
    NameBlocks m_names;            // into the module being read
    bool m_releaseKnown = false;   // "release" was read, before the modules that it tells of
    bool m_detailsSkipped = false; // of one module alone, as a module is compared
    bool m_formatSeen = false, m_formatOk = false, m_versionOk = false;
    quint32 m_comparisonKeys = 0;
    QString m_notSnapshot, m_version, m_content;
    ModuleState m_module;
    ExportState m_export;
    quint64 m_exports = 0;
    QSet<QByteArray> m_paths;
};

// Where an offset lies, for people.
QString lineAndColumn(QByteArrayView bytes, size_t offset)
{
    const qsizetype end = qMin(qsizetype(offset), bytes.size());
    const QByteArrayView before = bytes.first(end);
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    return QStringLiteral("line %1, column %2")
        .arg(before.count('\n') + 1)
        .arg(end - lineStart + 1);
}

} // namespace

Outcome readSnapshot(QByteArrayView bytes, Snapshot *snapshot, ImageDetails details)
{
    QByteArray copy;
    try {
        copy = bytes.toByteArray();
    } catch (const std::bad_alloc &) {
        *snapshot = Snapshot();
        return {QStringLiteral("not enough memory to read it")};
    }
    InPlaceRead read = readSnapshotInPlace(bytes, copy.data(), snapshot, details);
    // With every detail, over a fresh copy once this reading's is released.
    if (!read.readAgain)
        return {std::move(read.error)};
    copy = QByteArray();
    return readSnapshot(bytes, snapshot, ImageDetails::Read);
}

InPlaceRead readSnapshotInPlace(QByteArrayView bytes, char *copy, Snapshot *snapshot,
                                ImageDetails details)
{
    *snapshot = Snapshot();
    InPlaceRead read;
    const qsizetype bom = bytes.startsWith("\xef\xbb\xbf") ? 3 : 0;
    const QByteArrayView json = bytes.sliced(bom);
    Handler handler(snapshot, details, size_t(json.size()));
    bool syntax = false;
    try {
        InPlaceStream stream(copy + bom, size_t(json.size()));
        rapidjson::Reader reader;
        const rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, handler);
        if (result.IsError() && result.Code() != rapidjson::kParseErrorTermination) {
            QString what = QString::fromLatin1(rapidjson::GetParseError_En(result.Code()));
            what[0] = what[0].toLower();
            if (what.endsWith(QLatin1Char('.')))
                what.chop(1);
            handler.syntaxError(lineAndColumn(bytes, result.Offset() + size_t(bom)), what);
            syntax = true;
        } else if (!result.IsError() && stream.Tell() < size_t(json.size())) {
            // A NUL byte ends the input early.
            syntax = true;
            handler.syntaxError(lineAndColumn(bytes, stream.Tell() + size_t(bom)),
                                QStringLiteral("a NUL byte after the document"));
        }
    } catch (const std::bad_alloc &) {
        *snapshot = Snapshot();
        read.error = QStringLiteral("not enough memory to read it");
        return read;
    }
    read.error = handler.error();
    if (read.error.isEmpty() && handler.detailsMissing()) {
        *snapshot = Snapshot();
        read.readAgain = true;
        return read;
    }
    if (read.error.isEmpty()) {
        for (ModuleExports &module : snapshot->modules)
            module.storage = handler.storage();
        return read;
    }
    *snapshot = Snapshot();
    read.placeLost = syntax && copy == bytes.data();
    return read;
}

QByteArray writeSnapshot(const Snapshot &snapshot, SnapshotForm form)
{
    qsizetype estimate = 256;
    for (const ModuleExports &m : snapshot.modules) {
        estimate += 512 + m.path.size() + qsizetype(m.names.size()) * 80;
        for (const QByteArray &name : m.names)
            estimate += name.size();
    }
    QByteArray out;
    out.reserve(estimate);
    {
        JsonWriter json(JsonWriter::kSnapshot,
                        [&](QByteArrayView piece) { out.append(piece.data(), piece.size()); });
        json.beginObject();
        json.key("format");
        json.latin1(kFormat);
        json.key("version");
        json.number(kSnapshotVersion);
        // As the reader takes it: other than one module is a release.
        json.key("release");
        const bool release = snapshot.release || snapshot.modules.size() != 1;
        json.boolean(release);
        json.key("modules");
        json.beginArray();
        Writer writer(&json, form);
        // A release's paths are below its folder already; one file's is where it lay.
        const bool fileName = form == SnapshotForm::Baseline && !release;
        for (const ModuleExports &m : snapshot.modules)
            writer.module(m, fileName ? fileNameOfPath(m.path) : m.path);
        json.end();
        json.end();
        json.raw("\n");
    }
    return out;
}
