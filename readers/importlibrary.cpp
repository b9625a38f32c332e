#include "readers/importlibrary.h"

#include <QSet>

#include <string_view>
#include <unordered_map>

namespace {

// More DLLs than any real import library names (a merged one holds a few hundred); each
// module costs far more than the member that names it.
constexpr quint64 kMaxModules = 1u << 16;

constexpr quint64 kMemberHeaderSize = 60;
constexpr quint64 kCoffHeaderSize = 20;
constexpr quint64 kSectionHeaderSize = 40;
constexpr quint64 kSymbolSize = 18;
constexpr quint64 kRelocationSize = 10;
constexpr quint64 kShortImportHeaderSize = 20;
constexpr quint64 kImportDescriptorSize = 20;
constexpr quint32 kDescriptorName = 12; // the RVA of the DLL's name

constexpr quint8 kExternal = 2; // IMAGE_SYM_CLASS_EXTERNAL
constexpr quint32 kUninitializedData = 0x80;

quint16 u16(QByteArrayView b, quint64 at)
{
    return quint16(uchar(b[qsizetype(at)]) | uchar(b[qsizetype(at + 1)]) << 8);
}

quint32 u32(QByteArrayView b, quint64 at)
{
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

bool fits(quint64 offset, quint64 size, quint64 total)
{
    return offset <= total && size <= total - offset;
}

// The bytes up to the first NUL at or after at, or nothing if there is none before end.
std::optional<QByteArrayView> cString(QByteArrayView b, quint64 at)
{
    if (at >= quint64(b.size()))
        return std::nullopt;
    const QByteArrayView rest = b.sliced(qsizetype(at));
    const qsizetype nul = rest.indexOf('\0');
    if (nul < 0)
        return std::nullopt;
    return rest.first(nul);
}

bool is64Bit(quint16 machine)
{
    switch (machine) {
    case 0x8664: // AMD64
    case 0xaa64: // ARM64
    case 0xa641: // ARM64EC
    case 0xa64e: // ARM64X
    case 0x0200: // IA64
    case 0x5064: // RISCV64
        return true;
    default:
        return false;
    }
}

// Machines whose objects are read as COFF; other members (ELF, bitcode, text) are not
// import objects at all.
bool isCoffMachine(quint16 machine)
{
    switch (machine) {
    case 0x014c: // I386
    case 0x8664:
    case 0x01c0: // ARM
    case 0x01c2: // THUMB
    case 0x01c4: // ARMNT
    case 0xaa64:
    case 0xa641:
    case 0xa64e:
    case 0x0200:
    case 0x5032: // RISCV32
    case 0x5064:
        return true;
    default:
        return false;
    }
}

struct Section
{
    QByteArrayView name; // the short name, NULs trimmed
    QByteArrayView data;
    quint64 relocationsAt = 0;
    quint32 relocationCount = 0;
};

struct Symbol
{
    QByteArrayView name;
    quint32 value = 0;
    qint16 section = 0; // 1-based; 0 undefined
    quint8 storageClass = 0;
};

// A COFF object's tables, each checked to lie inside its member.
class CoffObject
{
public:
    QByteArrayView bytes;
    quint16 machine = 0;
    std::vector<Section> sections;

    // Reads the header and section table; false with why on a table outside the member.
    bool read(QByteArrayView member, QString *why)
    {
        bytes = member;
        const quint64 size = quint64(member.size());
        if (size < kCoffHeaderSize) {
            *why = QStringLiteral("its COFF header runs past its end");
            return false;
        }
        machine = u16(member, 0);
        const quint64 count = u16(member, 2);
        symbolsAt = u32(member, 8);
        symbolCount = u32(member, 12);
        const quint64 table = kCoffHeaderSize + u16(member, 16);
        if (!fits(table, count * kSectionHeaderSize, size)) {
            *why = QStringLiteral("its section table lies outside it");
            return false;
        }
        sections.reserve(count);
        for (quint64 i = 0; i < count; ++i) {
            const quint64 at = table + i * kSectionHeaderSize;
            Section s;
            s.name = member.sliced(qsizetype(at), 8);
            const qsizetype nul = s.name.indexOf('\0');
            if (nul >= 0)
                s.name = s.name.first(nul);
            const quint64 rawSize = u32(member, at + 16);
            const quint64 rawAt = u32(member, at + 20);
            s.relocationsAt = u32(member, at + 24);
            s.relocationCount = u16(member, at + 32);
            const bool hasData = !(u32(member, at + 36) & kUninitializedData) && rawSize > 0;
            if (hasData) {
                if (!fits(rawAt, rawSize, size)) {
                    *why = QStringLiteral("its section %1 (%2) lies outside it")
                               .arg(i + 1)
                               .arg(QString::fromLatin1(s.name));
                    return false;
                }
                s.data = member.sliced(qsizetype(rawAt), qsizetype(rawSize));
            }
            if (!fits(s.relocationsAt, s.relocationCount * kRelocationSize, size)) {
                *why = QStringLiteral("the relocation table of its section %1 (%2) lies outside it")
                           .arg(i + 1)
                           .arg(QString::fromLatin1(s.name));
                return false;
            }
            sections.push_back(s);
        }
        return true;
    }

    // Checks the symbol and string tables, which only import objects are read through.
    bool readSymbols(QString *why)
    {
        const quint64 size = quint64(bytes.size());
        if (!fits(symbolsAt, quint64(symbolCount) * kSymbolSize, size)) {
            *why = QStringLiteral("its symbol table lies outside it");
            return false;
        }
        stringsAt = symbolsAt + quint64(symbolCount) * kSymbolSize;
        stringsSize = 0;
        if (fits(stringsAt, 4, size)) {
            stringsSize = u32(bytes, stringsAt);
            if (!fits(stringsAt, stringsSize, size)) {
                *why = QStringLiteral("its string table runs past its end");
                return false;
            }
        }
        return true;
    }

    const Section *section(std::string_view name) const
    {
        for (const Section &s : sections)
            if (std::string_view(s.name.data(), size_t(s.name.size())) == name)
                return &s;
        return nullptr;
    }

    bool hasIdata() const
    {
        for (const Section &s : sections)
            if (s.name.startsWith(".idata$"))
                return true;
        return false;
    }

    int indexOf(const Section *s) const { return int(s - sections.data()) + 1; }

    std::optional<Symbol> symbol(quint64 index, QString *why) const
    {
        if (index >= symbolCount) {
            *why = QStringLiteral("a relocation refers to symbol %1 of %2")
                       .arg(index)
                       .arg(symbolCount);
            return std::nullopt;
        }
        const quint64 at = symbolsAt + index * kSymbolSize;
        Symbol s;
        if (u32(bytes, at) == 0) {
            const quint64 offset = u32(bytes, at + 4);
            const std::optional<QByteArrayView> name =
                offset >= 4 && offset < stringsSize
                    ? cString(bytes.sliced(qsizetype(stringsAt), qsizetype(stringsSize)), offset)
                    : std::nullopt;
            if (!name) {
                *why = QStringLiteral("the name of symbol %1 lies outside its string table")
                           .arg(index);
                return std::nullopt;
            }
            s.name = *name;
        } else {
            s.name = bytes.sliced(qsizetype(at), 8);
            const qsizetype nul = s.name.indexOf('\0');
            if (nul >= 0)
                s.name = s.name.first(nul);
        }
        s.value = u32(bytes, at + 8);
        s.section = qint16(u16(bytes, at + 12));
        s.storageClass = quint8(bytes[qsizetype(at + 16)]);
        return s;
    }

    // The symbol index of the relocation at offset in s, if any.
    std::optional<quint32> relocationAt(const Section &s, quint32 offset) const
    {
        for (quint32 i = 0; i < s.relocationCount; ++i) {
            const quint64 at = s.relocationsAt + quint64(i) * kRelocationSize;
            if (u32(bytes, at) == offset)
                return u32(bytes, at + 4);
        }
        return std::nullopt;
    }

    // The first external symbol defined in s: what other members link to.
    std::optional<Symbol> firstDefinedIn(const Section &s, QString *why) const
    {
        const int number = indexOf(&s);
        for (quint64 i = 0; i < symbolCount; ++i) {
            const quint64 at = symbolsAt + i * kSymbolSize;
            if (qint16(u16(bytes, at + 12)) == number &&
                quint8(bytes[qsizetype(at + 16)]) == kExternal)
                return symbol(i, why);
            i += quint8(bytes[qsizetype(at + 17)]); // auxiliary records
        }
        return std::nullopt;
    }

    const Section *sectionOf(const Symbol &s) const
    {
        return s.section >= 1 && quint64(s.section) <= sections.size()
                   ? &sections[size_t(s.section - 1)]
                   : nullptr;
    }

private:
    quint64 symbolsAt = 0;
    quint32 symbolCount = 0;
    quint64 stringsAt = 0;
    quint64 stringsSize = 0;
};

std::string_view view(QByteArrayView b)
{
    return std::string_view(b.data(), size_t(b.size()));
}

struct Member
{
    QByteArrayView name; // as the archive gives it, for messages
    QByteArrayView data;
    quint64 index = 0; // 1-based, among the members that are not archive tables
};

// Walks an ar archive's members, resolving GNU, MSVC and BSD names.
class Archive
{
public:
    explicit Archive(QByteArrayView bytes) : bytes(bytes), at(8) {}

    // The next member that is not a symbol or long-name table; false at the end or with why.
    bool next(Member *member, bool *atEnd, QString *why)
    {
        for (;;) {
            if (at & 1)
                ++at; // members start at even offsets
            if (at >= quint64(bytes.size())) {
                *atEnd = true;
                return true;
            }
            *atEnd = false;
            const QString label = QStringLiteral("member %1").arg(index + 1);
            QByteArrayView name;
            QByteArrayView data;
            if (!take(label, &name, &data, why))
                return false;
            if (isSymbolTable(name))
                continue;
            if (name == "//") {
                longNames = data;
                continue;
            }
            const bool bsd = name.startsWith("#1/");
            if (bsd) {
                if (!takeBsdName(label, &name, &data, why))
                    return false;
                if (name.startsWith("__.SYMDEF"))
                    continue; // BSD's symbol table
            }
            ++index;
            if (!bsd && !resolveName(label, &name, why))
                return false;
            member->name = name;
            member->data = data;
            member->index = index;
            return true;
        }
    }

private:
    // The member at `at`: its name field without the padding, and its data; `at` moves
    // past it.
    bool take(const QString &label, QByteArrayView *name, QByteArrayView *data, QString *why)
    {
        const quint64 size = quint64(bytes.size());
        if (!fits(at, kMemberHeaderSize, size)) {
            *why = QStringLiteral("%1: its header runs past the end of the archive").arg(label);
            return false;
        }
        const QByteArrayView header = bytes.sliced(qsizetype(at), qsizetype(kMemberHeaderSize));
        std::optional<quint64> dataSize;
        if (header.sliced(58, 2) == "`\n")
            dataSize = decimal(header.sliced(48, 10));
        if (!dataSize) {
            *why = QStringLiteral("%1: its header is not a valid ar member header").arg(label);
            return false;
        }
        const quint64 dataAt = at + kMemberHeaderSize;
        if (!fits(dataAt, *dataSize, size)) {
            *why = QStringLiteral("%1: its size %2 runs past the end of the archive")
                       .arg(label)
                       .arg(*dataSize);
            return false;
        }
        *data = bytes.sliced(qsizetype(dataAt), qsizetype(*dataSize));
        at = dataAt + *dataSize;
        *name = header.first(16);
        while (name->endsWith(' '))
            name->chop(1);
        return true;
    }

    static bool isSymbolTable(QByteArrayView name)
    {
        return name == "/" || name == "/SYM64/" || name == "__.SYMDEF" ||
               name == "__.SYMDEF SORTED" || name == "/<ECSYMBOLS>/" || name == "/<HYBRIDMAP>/";
    }

    // BSD's "#1/length": the name leads the data.
    static bool takeBsdName(const QString &label, QByteArrayView *name, QByteArrayView *data,
                            QString *why)
    {
        const std::optional<quint64> length = decimal(name->sliced(3));
        if (!length || *length > quint64(data->size())) {
            *why = QStringLiteral("%1: its BSD name runs past its end").arg(label);
            return false;
        }
        *name = data->first(qsizetype(*length));
        *data = data->sliced(qsizetype(*length));
        const qsizetype nul = name->indexOf('\0');
        if (nul >= 0)
            *name = name->first(nul);
        return true;
    }

    // GNU's and MSVC's names: "/offset" into the long-name table, or the name and a '/'.
    bool resolveName(const QString &label, QByteArrayView *name, QString *why) const
    {
        if (name->size() > 1 && name->startsWith('/')) {
            const std::optional<quint64> offset = decimal(name->sliced(1));
            if (!offset || *offset >= quint64(longNames.size())) {
                *why =
                    QStringLiteral("%1: its long name lies outside the long-name table").arg(label);
                return false;
            }
            *name = longNames.sliced(qsizetype(*offset));
            // GNU ends a long name with "/\n", MSVC with a NUL.
            qsizetype end = 0;
            while (end < name->size() && (*name)[end] != '\n' && (*name)[end] != '\0')
                ++end;
            *name = name->first(end);
            if (name->endsWith('/'))
                name->chop(1);
        } else if (name->endsWith('/')) {
            name->chop(1);
        }
        return true;
    }

    // A right-padded decimal field, as ar writes sizes and long-name offsets.
    static std::optional<quint64> decimal(QByteArrayView field)
    {
        while (field.endsWith(' '))
            field.chop(1);
        if (field.isEmpty() || field.size() > 19)
            return std::nullopt;
        quint64 value = 0;
        for (char c : field) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + quint64(c - '0');
        }
        return value;
    }

    QByteArrayView bytes;
    quint64 at;
    quint64 index = 0;
    QByteArrayView longNames;
};

QString labelOf(const Member &m)
{
    return m.name.isEmpty()
               ? QStringLiteral("member %1").arg(m.index)
               : QStringLiteral("member %1 (%2)").arg(m.index).arg(QString::fromLatin1(m.name));
}

enum class MemberKind { ShortImport, Coff, Other };

MemberKind kindOf(QByteArrayView data)
{
    if (data.size() >= 4 && u16(data, 0) == 0 && u16(data, 2) == 0xffff)
        // Version 0 is a short import; later versions are big or anonymous objects.
        return data.size() >= 6 && u16(data, 4) == 0 ? MemberKind::ShortImport : MemberKind::Other;
    if (data.size() >= 2 && isCoffMachine(u16(data, 0)))
        return MemberKind::Coff;
    return MemberKind::Other;
}

// The import named by one member, before it is added to its DLL's module.
struct Import
{
    QByteArrayView dll;
    quint16 machine = 0;
    QByteArray name;
    ExportDetail detail;
};

Import byOrdinal(QByteArrayView dll, quint16 machine, quint32 ordinal, bool data)
{
    Import i;
    i.dll = dll;
    i.machine = machine;
    i.name = QByteArray("ordinal_") + QByteArray::number(ordinal);
    i.detail.ordinal = ordinal;
    i.detail.unnamed = true;
    i.detail.data = data;
    return i;
}

// The name a short import is exported under, as its name type (1 to 4) derives it from its
// symbol; nullopt with why.
std::optional<QByteArrayView> exportedName(int nameType, QByteArrayView strings,
                                           QByteArrayView symbol, QByteArrayView dll, QString *why)
{
    QByteArrayView name = symbol;
    switch (nameType) {
    case 1: // the symbol name as is
        break;
    case 2: // no prefix
    case 3: // undecorated
        if (!name.isEmpty() && (name[0] == '?' || name[0] == '@' || name[0] == '_'))
            name = name.sliced(1);
        if (nameType == 3) {
            const qsizetype at = name.indexOf('@');
            if (at >= 0)
                name = name.first(at);
        }
        break;
    case 4: { // the name to export as follows the DLL's
        const std::optional<QByteArrayView> exportAs =
            cString(strings, quint64(symbol.size()) + 1 + quint64(dll.size()) + 1);
        if (!exportAs) {
            *why = QStringLiteral("its export name runs past its data");
            return std::nullopt;
        }
        name = *exportAs;
        break;
    }
    default:
        *why = QStringLiteral("its name type %1 is unknown").arg(nameType);
        return std::nullopt;
    }
    if (name.isEmpty()) {
        *why = QStringLiteral("it imports an empty name");
        return std::nullopt;
    }
    return name;
}

bool readShortImport(QByteArrayView data, Import *import, QString *why)
{
    if (quint64(data.size()) < kShortImportHeaderSize) {
        *why = QStringLiteral("its short import header runs past its end");
        return false;
    }
    const quint16 machine = u16(data, 6);
    const quint64 sizeOfData = u32(data, 12);
    const quint16 ordinalOrHint = u16(data, 16);
    const quint16 type = u16(data, 18);
    if (sizeOfData > quint64(data.size()) - kShortImportHeaderSize) {
        *why = QStringLiteral("its SizeOfData %1 runs past its end").arg(sizeOfData);
        return false;
    }
    const QByteArrayView strings =
        data.sliced(qsizetype(kShortImportHeaderSize), qsizetype(sizeOfData));
    const std::optional<QByteArrayView> symbol = cString(strings, 0);
    const std::optional<QByteArrayView> dll =
        symbol ? cString(strings, quint64(symbol->size()) + 1) : std::nullopt;
    if (!dll) {
        *why = QStringLiteral("its symbol and DLL names run past its data");
        return false;
    }
    const bool isData = (type & 3) != 0; // data or const
    const int nameType = (type >> 2) & 7;
    if (nameType == 0) {
        *import = byOrdinal(*dll, machine, ordinalOrHint, isData);
        return true;
    }
    const std::optional<QByteArrayView> name = exportedName(nameType, strings, *symbol, *dll, why);
    if (!name)
        return false;
    import->dll = *dll;
    import->machine = machine;
    import->name = name->toByteArray();
    import->detail = ExportDetail();
    import->detail.data = isData;
    return true;
}

// What GNU-style import members link to: a head member's symbol names the tail symbol at
// the DLL's name, which a tail member defines.
struct GnuLinks
{
    std::unordered_map<std::string_view, std::string_view> headToName;
    std::unordered_map<std::string_view, QByteArrayView> nameToDll;
};

// Records what a head (.idata$2) or tail (.idata$7 without relocations) member defines.
bool noteLinks(const CoffObject &object, GnuLinks *links, QString *why)
{
    if (const Section *head = object.section(".idata$2")) {
        const std::optional<Symbol> defined = object.firstDefinedIn(*head, why);
        if (!why->isEmpty())
            return false;
        const std::optional<quint32> ref = object.relocationAt(*head, kDescriptorName);
        if (!defined || !ref)
            return true;
        const std::optional<Symbol> target = object.symbol(*ref, why);
        if (!target)
            return false;
        if (target->section == 0) // defined by a tail member
            links->headToName.emplace(view(defined->name), view(target->name));
        return true;
    }
    const Section *tail = object.section(".idata$7");
    if (!tail || tail->relocationCount != 0)
        return true;
    const std::optional<Symbol> defined = object.firstDefinedIn(*tail, why);
    if (!why->isEmpty())
        return false;
    if (!defined)
        return true;
    const std::optional<QByteArrayView> dll = cString(tail->data, defined->value);
    if (!dll || dll->isEmpty()) {
        *why = QStringLiteral("the DLL name in its .idata$7 runs past the section");
        return false;
    }
    links->nameToDll.emplace(view(defined->name), *dll);
    return true;
}

// The DLL that an import member's .idata$7 leads to: its head, whose symbol names the
// tail that holds the DLL's name.
std::optional<QByteArrayView> linkedDll(const CoffObject &object, const Section &link,
                                        const GnuLinks &links, QString *why)
{
    const std::optional<quint32> headRef = object.relocationAt(link, 0);
    if (!headRef) {
        *why = QStringLiteral("its .idata$7 has no relocation at its start");
        return std::nullopt;
    }
    const std::optional<Symbol> head = object.symbol(*headRef, why);
    if (!head)
        return std::nullopt;
    const auto name = links.headToName.find(view(head->name));
    const auto dll =
        name == links.headToName.end() ? links.nameToDll.end() : links.nameToDll.find(name->second);
    if (dll == links.nameToDll.end()) {
        *why = QStringLiteral("no member names the DLL that its head %1 leads to")
                   .arg(QString::fromLatin1(head->name));
        return std::nullopt;
    }
    return dll->second;
}

// The name in the hint/name entry that a lookup entry (low, its first 32 bits) relocates to.
std::optional<QByteArrayView> hintName(const CoffObject &object, const Section &entries,
                                       quint32 low, QString *why)
{
    const std::optional<quint32> nameRef = object.relocationAt(entries, 0);
    if (!nameRef) {
        *why = QStringLiteral("its import lookup entry has neither an ordinal nor a relocation "
                              "to a hint/name entry");
        return std::nullopt;
    }
    const std::optional<Symbol> target = object.symbol(*nameRef, why);
    if (!target)
        return std::nullopt;
    const Section *section = object.sectionOf(*target);
    if (!section) {
        *why = QStringLiteral("its hint/name entry is in no section of it");
        return std::nullopt;
    }
    // The entry holds the addend to the symbol.
    const quint64 at = quint64(target->value) + low + 2;
    const std::optional<QByteArrayView> imported = cString(section->data, at);
    if (!imported || imported->isEmpty()) {
        *why = at >= quint64(section->data.size()) || !imported
                   ? QStringLiteral("its hint/name entry runs past its section")
                   : QStringLiteral("it imports an empty name");
        return std::nullopt;
    }
    return imported;
}

// An import member: .idata$7 linking to its DLL's head, and a lookup entry in .idata$4 or
// .idata$5. nullopt with why empty: not such a member.
std::optional<Import> readGnuImport(const CoffObject &object, const GnuLinks &links, QString *why)
{
    const Section *link = object.section(".idata$7");
    const Section *entries = object.section(".idata$4");
    if (!entries || entries->data.isEmpty())
        entries = object.section(".idata$5");
    if (!link || link->relocationCount == 0 || object.section(".idata$2") || !entries ||
        entries->data.isEmpty())
        return std::nullopt;
    const std::optional<QByteArrayView> dll = linkedDll(object, *link, links, why);
    if (!dll)
        return std::nullopt;
    const bool wide = is64Bit(object.machine);
    const quint64 entrySize = wide ? 8 : 4;
    if (quint64(entries->data.size()) < entrySize) {
        *why = QStringLiteral("its import lookup entry is shorter than %1 bytes").arg(entrySize);
        return std::nullopt;
    }
    const quint32 low = u32(entries->data, 0);
    const quint32 high = wide ? u32(entries->data, 4) : 0;
    const bool byOrdinalFlag = wide ? (high & 0x80000000u) != 0 : (low & 0x80000000u) != 0;
    // No thunk: the export is a variable.
    const Section *text = object.section(".text");
    const bool isData = !text || text->data.isEmpty();
    if (byOrdinalFlag)
        return byOrdinal(*dll, object.machine, low & 0xffff, isData);
    const std::optional<QByteArrayView> imported = hintName(object, *entries, low, why);
    if (!imported)
        return std::nullopt;
    Import i;
    i.dll = *dll;
    i.machine = object.machine;
    i.name = imported->toByteArray();
    i.detail.data = isData;
    return i;
}

// The DLL that a head member's import descriptor names through its Name field: a string of
// its own, as LLVM's and Microsoft's tools write it, or a tail member's, as GNU's do. A
// DLL without exports has a head and nothing else that names it. nullopt with why empty:
// not a head.
std::optional<QByteArrayView> readHead(const CoffObject &object, const GnuLinks &links,
                                       QString *why)
{
    const Section *head = object.section(".idata$2");
    // A delay-load library's head has an empty one.
    if (!head || head->data.isEmpty())
        return std::nullopt;
    if (quint64(head->data.size()) < kImportDescriptorSize) {
        *why = QStringLiteral("its import descriptor is shorter than %1 bytes")
                   .arg(kImportDescriptorSize);
        return std::nullopt;
    }
    const std::optional<quint32> ref = object.relocationAt(*head, kDescriptorName);
    if (!ref) {
        *why = QStringLiteral("its import descriptor has no relocation to its DLL's name");
        return std::nullopt;
    }
    const std::optional<Symbol> target = object.symbol(*ref, why);
    if (!target)
        return std::nullopt;
    if (target->section == 0) {
        const auto dll = links.nameToDll.find(view(target->name));
        if (dll == links.nameToDll.end()) {
            *why = QStringLiteral("no member defines %1, its DLL's name")
                       .arg(QString::fromLatin1(target->name));
            return std::nullopt;
        }
        return dll->second;
    }
    const Section *names = object.sectionOf(*target);
    if (!names) {
        *why = QStringLiteral("its DLL's name is in no section of it");
        return std::nullopt;
    }
    // The field holds the addend to the symbol.
    const quint64 at = quint64(target->value) + u32(head->data, kDescriptorName);
    const std::optional<QByteArrayView> dll = cString(names->data, at);
    if (!dll || dll->isEmpty()) {
        *why = !dll ? QStringLiteral("its DLL's name runs past its section")
                    : QStringLiteral("its DLL's name is empty");
        return std::nullopt;
    }
    return dll;
}

struct ModuleBuilder
{
    ModuleExports module;
    QSet<QByteArray> seen;
    quint64 nameBytes = 0;
};

class Modules
{
public:
    // The module of dll, made the first time dll is named; null past the limit, with why.
    ModuleBuilder *of(QByteArrayView dll, quint16 machine, QString *why)
    {
        auto found = index.find(view(dll));
        if (found == index.end()) {
            if (builders.size() >= kMaxModules) {
                *why = QStringLiteral("it names more than %1 DLLs").arg(kMaxModules);
                return nullptr;
            }
            ModuleBuilder b;
            b.module.dllName = dll.toByteArray();
            b.module.machine = machine;
            builders.push_back(std::move(b));
            found = index.emplace(view(dll), builders.size() - 1).first;
        }
        return &builders[found->second];
    }

    bool add(const Import &import, QString *why)
    {
        ModuleBuilder *module = of(import.dll, import.machine, why);
        if (!module)
            return false;
        ModuleBuilder &b = *module;
        if (b.module.read.stoppedAt != ReadLimit::None || b.seen.contains(import.name))
            return true;
        if (b.module.names.size() >= kMaxExportNames) {
            b.module.read.stoppedAt = ReadLimit::Names;
            return true;
        }
        if (quint64(import.name.size()) > kMaxNameBytes - b.nameBytes) {
            b.module.read.stoppedAt = ReadLimit::NameBytes;
            return true;
        }
        b.nameBytes += quint64(import.name.size());
        b.seen.insert(import.name);
        b.module.names.push_back(import.name);
        b.module.details.push_back(import.detail);
        return true;
    }

    std::vector<ModuleBuilder> builders;

private:
    std::unordered_map<std::string_view, size_t> index;
};

// Calls visit for each member in order; visit gives what is wrong with its member, or
// nothing. False, with error naming the member, when the archive or a member is bad.
template <class Visit> bool forEachMember(QByteArrayView bytes, QString *error, Visit &&visit)
{
    for (Archive archive(bytes);;) {
        Member member;
        bool atEnd = false;
        if (!archive.next(&member, &atEnd, error))
            return false;
        if (atEnd)
            return true;
        if (const QString why = visit(member); !why.isEmpty()) {
            *error = QStringLiteral("%1: %2").arg(labelOf(member), why);
            return false;
        }
    }
}

// The first pass over one member: the links that a head or tail member defines.
QString noteMemberLinks(const Member &member, GnuLinks *links)
{
    QString why;
    if (kindOf(member.data) != MemberKind::Coff)
        return why;
    CoffObject object;
    if (object.read(member.data, &why) && object.hasIdata() && object.readSymbols(&why))
        noteLinks(object, links, &why);
    return why;
}

// The second pass over one member: the import it holds, or its DLL's head, added to found;
// a member of neither kind is counted as skipped.
QString addMember(const Member &member, const GnuLinks &links, Modules *found,
                  quint64 *skippedMembers)
{
    QString why;
    std::optional<Import> import;
    switch (kindOf(member.data)) {
    case MemberKind::ShortImport:
        import.emplace();
        if (!readShortImport(member.data, &*import, &why))
            import.reset();
        break;
    case MemberKind::Coff: {
        CoffObject object;
        object.read(member.data, &why); // checked in the first pass
        if (!object.hasIdata()) {
            ++*skippedMembers;
            return why;
        }
        object.readSymbols(&why);
        if (why.isEmpty()) {
            if (const std::optional<QByteArrayView> dll = readHead(object, links, &why))
                found->of(*dll, object.machine, &why);
        }
        if (why.isEmpty())
            import = readGnuImport(object, links, &why);
        break;
    }
    case MemberKind::Other:
        ++*skippedMembers;
        return why;
    }
    if (why.isEmpty() && import)
        found->add(*import, &why);
    return why;
}

} // namespace

Outcome readImportLibrary(QByteArrayView bytes, std::vector<ModuleExports> *modules,
                          quint64 *skippedMembers)
{
    modules->clear();
    *skippedMembers = 0;
    Outcome outcome;
    if (!bytes.startsWith("!<arch>\n"))
        return {QStringLiteral("not an ar archive")};
    // First pass: the head and tail members that GNU-style imports reach their DLL through,
    // which may follow the imports.
    GnuLinks links;
    if (!forEachMember(bytes, &outcome.error,
                       [&](const Member &member) { return noteMemberLinks(member, &links); }))
        return outcome;
    Modules found;
    if (!forEachMember(bytes, &outcome.error, [&](const Member &member) {
            return addMember(member, links, &found, skippedMembers);
        }))
        return outcome;
    modules->reserve(found.builders.size());
    for (ModuleBuilder &b : found.builders) {
        // A module's path inside the archive: its DLL's name, which names one module only.
        b.module.path = *b.module.dllName;
        modules->push_back(std::move(b.module));
    }
    return outcome;
}
