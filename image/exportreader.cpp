#include "image/exportreader.h"

#include "image/exportnamelist.h"
#include "image/loadedimage.h"
#include "image/peformat.h"
#include "image/tablebytes.h"
#include "platform/systemerror.h"

#include <QStringList>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

using pe::LOADED_IMAGE;

namespace {

using pe::bytesLeft;
using pe::le32;

// Whether rva lies in [start, start + size), which may reach past 2^32.
bool inRange(quint32 rva, quint32 start, quint32 size)
{
    // The sum is taken in 64 bits: a start of 0xfffff000 with size 0x2000 ends at 0x100001000,
    // where 32 bits would wrap to 0x1000 and reject the whole range.
    return rva >= start && quint64(rva) < quint64(start) + size;
}

// Where one image's export tables lie, for the details of each export.
struct Tables
{
    pe::DataDirectory directory; // the export directory's own range, home of forwarders
    quint32 base = 0;
    const uchar *functions = nullptr; // null unless it lies wholly inside the mapping
    // Zero whenever functions is null, so a check of an index against it also covers the missing
    // table.
    quint32 functionCount = 0;
    const uchar *ordinals = nullptr; // the name-ordinal table, likewise
};

// The dialog's list, which grows as its own rules say.
class ListSink : public ExportNameSink
{
public:
    explicit ListSink(ExportNameList *list) : m_list(list) {}
    bool reserve(quint64) override { return true; }
    // The length is dropped because appendName copies up to the NUL. Both callers of Reader's
    // append pass terminated text: a string found in the mapping or the snprintf buffer.
    bool take(const char *name, qsizetype) override { return appendName(m_list, name) != nullptr; }

private:
    ExportNameList *m_list;
};

// A function-table index that no export has, for a name whose ordinal entry is unusable.
constexpr quint32 kNoFunction = 0xffffffff;

// The state of one read, shared by both passes. It enforces the limits on names and bytes, records
// why reading stopped, and keeps the details in step with the names: one detail is added for each
// name the sink takes.
class Reader
{
public:
    Reader(const LOADED_IMAGE *image, ExportNameSink *names, ExportDetails *details)
        : m_image(image), m_names(names), m_details(details)
    {
    }

    Tables tables;
    TableDamage damage;

    ReadLimit stoppedAt() const { return m_stoppedAt; }
    void stopAt(ReadLimit limit) { m_stoppedAt = limit; }

    // Room for at most count details, so that they grow in one step; false when memory
    // ran out.
    bool reserve(quint64 count)
    {
        // The count comes from the image's headers and is only an upper bound: 10 functions and 7
        // names ask for 17, though fewer may be appended. Capping it stops a huge count from
        // reserving more than could ever be taken.
        count = qMin<quint64>(count, kMaxExportNames);
        try {
            // Counted on top of the current size, since the caller's details may already hold
            // entries.
            if (m_details)
                m_details->reserve(m_details->size() + count);
            if (m_names->reserve(count))
                return true;
        } catch (const std::bad_alloc &) {
        }
        // Reached both when the sink refuses and when an allocation throws.
        stopAt(ReadLimit::Memory);
        return false;
    }

    // Each returns false when reading must stop. function is the export's index in the
    // function table, or kNoFunction.
    bool appendNameAt(quint32 rva, quint32 function)
    {
        const BoundedString name = stringAt(rva, &m_nameBytes);
        if (name.text) {
            if (!append(name.text, name.length, function))
                return false;
            // Only a name that is read goes without its ordinal; a skipped one is said apart.
            if (function != kNoFunction && damage.functions == TableFault::None &&
                function >= tables.functionCount)
                ++damage.ordinalsPastTable;
            return true;
        }
        // No text can mean three things. An RVA that leads nowhere, or a string that runs to the
        // end of the mapping without a NUL, is counted and skipped, and reading goes on. If the
        // byte limit is used up instead, the failed scan has brought m_nameBytes up to
        // kMaxNameBytes, and reading stops.
        if (!name.translated || m_nameBytes < kMaxNameBytes) {
            ++damage.namesOutside;
            return true;
        }
        stopAt(ReadLimit::NameBytes);
        return false;
    }

    bool append(const char *name, qsizetype length, quint32 function, bool unnamed = false)
    {
        // Tested before a name is added, so an image with exactly kMaxExportNames exports is read
        // to the end without reporting a limit; one more name triggers it.
        if (m_taken == kMaxExportNames) {
            stopAt(ReadLimit::Names);
            return false;
        }
        if (m_details) {
            try {
                // The detail goes in before the name: if this throws, the sink has not seen the
                // name, and if the sink refuses, the detail can be popped again. The other order
                // would leave a name without its detail.
                m_details->push_back(detailOf(function));
                m_details->back().unnamed = unnamed;
            } catch (const std::bad_alloc &) {
                stopAt(ReadLimit::Memory);
                return false;
            }
        }
        if (!m_names->take(name, length)) {
            if (m_details)
                m_details->pop_back();
            stopAt(ReadLimit::Memory);
            return false;
        }
        ++m_taken;
        return true;
    }

private:
    ExportDetail detailOf(quint32 function)
    {
        ExportDetail detail;
        // A name whose function index is unusable keeps a default detail and is still listed.
        if (!tables.functions || function >= tables.functionCount)
            return detail;
        // The ordinal is the table index plus the directory's base: with base 1, index 4 is
        // ordinal 5.
        detail.ordinal = quint32(function + tables.base);
        const quint32 rva = le32(tables.functions + quint64(function) * 4);
        detail.rva = rva;
        // Set as soon as the slot is read, so an empty forwarder then means the export is not
        // forwarded or its target could not be read.
        detail.forwardingKnown = true;
        // In the PE format, a function RVA inside the export directory's own range points to the
        // text of a forwarder and not to code or data.
        if (inRange(rva, tables.directory.rva, tables.directory.size)) {
            detail.forwarder = forwarderAt(rva);
        } else {
            // An export counts as data when its section lacks the execute flag. With no section to
            // ask, it is not called data.
            const std::optional<quint32> section = pe::SectionCharacteristics(m_image, rva);
            detail.data = section && !(*section & pe::kSectionMemExecute);
        }
        return detail;
    }

    QByteArray forwarderAt(quint32 rva)
    {
        // Forwarders draw on a byte count of their own, so long ones neither use up the room for
        // names nor stop the read; past the limit they just come back empty. The QByteArray is a
        // deep copy and outlives the mapping.
        const BoundedString target = stringAt(rva, &m_forwarderBytes);
        return target.text ? QByteArray(target.text, target.length) : QByteArray();
    }

    // A view into the mapped image, not a copy, so it must not outlive the mapping.
    struct BoundedString
    {
        const char *text = nullptr; // null when there is none to take
        qsizetype length = 0;
        bool translated = false; // whether the RVA led into the mapping at all
    };

    // The NUL-terminated string at rva, looking at no more than kMaxNameBytes less what
    // spent holds, to which it adds what it looked at.
    BoundedString stringAt(quint32 rva, quint64 *spent) const
    {
        BoundedString string;
        const uchar *start = pe::ImageRvaToVa(m_image, rva);
        if (!start)
            return string;
        string.translated = true;
        // Bounded by both the mapping and what is left of the limit: with 10 bytes left to spend
        // and 50 in the mapping, 10 are looked at. If they hold no NUL, all 10 are charged, while
        // a found name of 4 characters costs 5. Charging failed scans too keeps many RVAs to
        // unterminated text from costing unlimited time.
        const quint64 scan = qMin(bytesLeft(m_image, start), kMaxNameBytes - *spent);
        const qint64 length = pe::stringLength(m_image, start, scan);
        if (length < 0) {
            *spent += scan;
            return string;
        }
        string.text = reinterpret_cast<const char *>(start);
        string.length = qsizetype(length);
        *spent += quint64(string.length) + 1;
        return string;
    }

    const LOADED_IMAGE *m_image;
    ExportNameSink *m_names;
    ExportDetails *m_details;
    quint32 m_taken = 0;
    quint64 m_nameBytes = 0;
    quint64 m_forwarderBytes = 0;
    ReadLimit m_stoppedAt = ReadLimit::None;
};

// The unnamed pass: "ordinal_N" for every nonzero function slot that no name refers to.
void appendUnnamed(Reader &reader, quint32 nameCount)
{
    const Tables &t = reader.tables;
    // One zeroed flag byte per function slot. readTable calls this only with a function table and
    // more functions than names, so the count is at least 1 and a null result does mean that
    // memory ran out.
    const std::unique_ptr<uchar, decltype(&std::free)> named(
        static_cast<uchar *>(std::calloc(t.functionCount, 1)), std::free);
    if (!named) {
        reader.stopAt(ReadLimit::Memory);
        return;
    }
    for (quint32 i = 0; i < nameCount; ++i) {
        const quint16 index = qFromLittleEndian<quint16>(t.ordinals + quint64(i) * 2);
        // An ordinal entry past the table names no slot here and would write outside the flags.
        if (index < t.functionCount)
            named.get()[index] = 1;
    }
    char buffer[sizeof "ordinal_4294967295"];
    for (quint32 i = 0; i < t.functionCount; ++i) {
        // A zero RVA marks a gap in the ordinal range, not an export.
        if (named.get()[i] || le32(t.functions + quint64(i) * 4) == 0)
            continue;
        // With base 5, slot 2 becomes "ordinal_7". The sum is cut to 32 bits, so it has at most
        // ten digits and fits the buffer. The buffer is reused on the next turn, so a sink has to
        // copy what it keeps.
        const int length =
            std::snprintf(buffer, sizeof buffer, "ordinal_%u", unsigned(quint32(i + t.base)));
        if (!reader.append(buffer, length, i, true))
            return;
    }
}

void readTable(const LOADED_IMAGE *image, pe::DataDirectory directoryEntry, UnnamedSlots unnamed,
               Reader &reader)
{
    TableDamage &damage = reader.damage;
    const uchar *directory =
        pe::tableAt(image, directoryEntry.rva, pe::kExportDirectorySize, &damage.directory);
    if (!directory)
        return;
    const quint32 functionCount = le32(directory + pe::kExportNumberOfFunctions);
    const quint32 nameCount = le32(directory + pe::kExportNumberOfNames);
    Tables &t = reader.tables;
    t.directory = directoryEntry;
    t.base = le32(directory + pe::kExportBase);
    TableFault fault;
    t.functions = pe::tableAt(image, le32(directory + pe::kExportAddressOfFunctions),
                              quint64(functionCount) * 4, &fault);
    t.functionCount = t.functions ? functionCount : 0;
    if (functionCount)
        damage.functions = fault;
    if (nameCount) {
        t.ordinals = pe::tableAt(image, le32(directory + pe::kExportAddressOfNameOrdinals),
                                 quint64(nameCount) * 2, &damage.ordinals);
    }
    const uchar *names = pe::tableAt(image, le32(directory + pe::kExportAddressOfNames),
                                     quint64(nameCount) * 4, &fault);
    if (nameCount)
        damage.names = fault;
    // Both tables lie in the mapping, so this is bounded by the file's size too.
    if (!reader.reserve((names ? quint64(nameCount) : 0) +
                        (nameCount < functionCount ? t.functionCount : 0)))
        return;
    if (names) {
        for (quint32 i = 0; i < nameCount; ++i) {
            const quint32 function =
                t.ordinals ? qFromLittleEndian<quint16>(t.ordinals + quint64(i) * 2) : kNoFunction;
            if (!reader.appendNameAt(le32(names + quint64(i) * 4), function))
                return;
        }
    }
    if (unnamed == UnnamedSlots::WhenNamesAreFewer && nameCount >= functionCount)
        return;
    if (t.functions && (!nameCount || t.ordinals))
        appendUnnamed(reader, nameCount);
}

} // namespace

namespace {

ExportTable readTableInto(const LOADED_IMAGE *image, ExportNameSink *names, UnnamedSlots unnamed,
                          ReadLimit *stoppedAt, ExportDetails *details, TableDamage *damage)
{
    const pe::DataDirectory directory = pe::dataDirectory(image, pe::kDataDirectoryExport);
    if (directory.rva == 0)
        return ExportTable::Missing;
    Reader reader(image, names, details);
    readTable(image, directory, unnamed, reader);
    if (stoppedAt)
        *stoppedAt = reader.stoppedAt();
    if (damage)
        *damage = reader.damage;
    return ExportTable::Read;
}

ExportReadOutcome readLoaded(const LOADED_IMAGE &image, ExportNameSink *names, UnnamedSlots unnamed,
                             ExportDetails *details)
{
    ExportReadOutcome outcome;
    if (readTableInto(&image, names, unnamed, &outcome.stoppedAt, details, &outcome.damage) ==
        ExportTable::Missing) {
        outcome.status = ExportRead::NoExports;
        outcome.managed = pe::dataDirectory(&image, pe::kDataDirectoryClr).rva != 0;
    } else if (details) {
        outcome.dllName = readExportDirectoryIdentity(&image).dllName;
    }
    outcome.machine = pe::Machine(&image);
    // What was read of a file that changed meanwhile need not belong together.
    if (const pe::LoadFailure changed = pe::ReadFailure(&image);
        changed.error != pe::LoadError::None) {
        outcome = ExportReadOutcome();
        outcome.status = ExportRead::Unloadable;
        outcome.loadError = changed;
    }
    return outcome;
}

ExportReadOutcome readFile(const char *path, ExportNameSink *names, UnnamedSlots unnamed,
                           ExportDetails *details, pe::Access access)
{
    pe::Image held;
    ExportReadOutcome outcome;
    if (!held.load(path, access, &outcome.loadError)) {
        outcome.status = ExportRead::Unloadable;
        return outcome;
    }
    return readLoaded(*held.get(), names, unnamed, details);
}

} // namespace

ExportDirectoryIdentity readExportDirectoryIdentity(const LOADED_IMAGE *image)
{
    ExportDirectoryIdentity identity;
    const pe::DataDirectory entry = pe::dataDirectory(image, pe::kDataDirectoryExport);
    TableFault fault;
    const uchar *directory =
        entry.rva ? pe::tableAt(image, entry.rva, pe::kExportDirectorySize, &fault) : nullptr;
    if (!directory)
        return identity;
    identity.ordinalBase = le32(directory + pe::kExportBase);
    const uchar *name = pe::ImageRvaToVa(image, le32(directory + pe::kExportName));
    const qint64 length = name ? pe::stringLength(image, name, kMaxDllNameBytes) : -1;
    if (length >= 0)
        identity.dllName = QByteArray(reinterpret_cast<const char *>(name), qsizetype(length));
    return identity;
}

ExportTable readExportTable(const LOADED_IMAGE *image, ExportNameSink *names, ReadLimit *stoppedAt,
                            ExportDetails *details, TableDamage *damage, UnnamedSlots unnamed)
{
    return readTableInto(image, names, unnamed, stoppedAt, details, damage);
}

ExportReadOutcome readExports(const char *path, ExportNameSink *names, ExportDetails *details,
                              pe::Access access, UnnamedSlots unnamed)
{
    return readFile(path, names, unnamed, details, access);
}

ExportReadOutcome readLoadedExports(const LOADED_IMAGE *image, ExportNameSink *names,
                                    ExportDetails *details, UnnamedSlots unnamed)
{
    return readLoaded(*image, names, unnamed, details);
}

ExportReadOutcome readExports(const char *path, ExportNameList *list, ExportDetails *details)
{
    ListSink sink(list);
    return readExports(path, &sink, details, pe::Access::Map, UnnamedSlots::WhenNamesAreFewer);
}

ExportRead readExportNamesFromFile(const char *path, ExportNameList *list)
{
    return readExports(path, list).status;
}

QString failureReason(const pe::LoadFailure &failure)
{
    using pe::LoadError;
    const auto notPe = [](const char *check) {
        return QStringLiteral("not a PE image (%1)").arg(QLatin1String(check));
    };
    switch (failure.error) {
    case LoadError::None:
        return {};
    case LoadError::CannotOpen:
        return systemErrorText(failure.systemError);
    case LoadError::IsFolder:
        return QStringLiteral("is a folder");
    case LoadError::NotRegularFile:
        return QStringLiteral("not a regular file");
    case LoadError::EmptyFile:
        return notPe("empty file");
    case LoadError::NoMz:
        return notPe("no MZ");
    case LoadError::NoPeSignature:
        return notPe("no PE signature");
    case LoadError::UnknownMagic:
        return notPe("unknown optional-header magic");
    case LoadError::OptionalHeaderTooShort:
        return notPe("optional header too short");
    case LoadError::SectionTableOutside:
        return notPe("section table outside the file");
    case LoadError::ChangedWhileRead:
        return QStringLiteral("changed while it was read");
    }
    return {};
}

QString failureReason(const ExportReadOutcome &outcome)
{
    switch (outcome.status) {
    case ExportRead::Read:
        return {};
    case ExportRead::Unloadable:
        return failureReason(outcome.loadError);
    case ExportRead::NoExports:
        return outcome.managed ? QStringLiteral("no export directory: a .NET assembly")
                               : QStringLiteral("no export directory");
    }
    return {};
}

QString limitDescription(ReadLimit limit)
{
    switch (limit) {
    case ReadLimit::None:
        return {};
    case ReadLimit::Names:
        return QStringLiteral("reading stopped at the limit of %1 names").arg(kMaxExportNames);
    case ReadLimit::NameBytes:
        // The shift turns bytes into whole MiB.
        return QStringLiteral("reading stopped at the limit of %1 MiB of names")
            .arg(kMaxNameBytes >> 20);
    case ReadLimit::Memory:
        return QStringLiteral("reading stopped: out of memory");
    }
    return {};
}

QString damageDescription(const TableDamage &damage)
{
    QStringList parts;
    // Tables are grouped by fault so that those with the same one share a clause: names and
    // ordinals both past the end give "the name table and the name-ordinal table lie outside the
    // file". With three, a comma joins the first two.
    for (const auto &[fault, where] : {std::pair{TableFault::InNoSection, "in no section"},
                                       {TableFault::OutsideFile, "outside the file"}}) {
        QStringList tables;
        for (const auto &[place, what] : {std::pair{damage.directory, "the export directory"},
                                          {damage.names, "the name table"},
                                          {damage.ordinals, "the name-ordinal table"},
                                          {damage.functions, "the function table"}})
            if (place == fault)
                tables << QLatin1String(what);
        if (tables.size() == 1)
            parts << tables[0] + QStringLiteral(" lies ") + QLatin1String(where);
        else if (!tables.isEmpty())
            parts << QStringList(tables.mid(0, tables.size() - 1)).join(QStringLiteral(", ")) +
                         QStringLiteral(" and ") + tables.last() + QStringLiteral(" lie ") +
                         QLatin1String(where);
    }
    if (damage.namesOutside)
        parts << (damage.namesOutside == 1
                      ? QStringLiteral("1 name lies outside the file")
                      : QStringLiteral("%1 names lie outside the file").arg(damage.namesOutside));
    if (damage.ordinalsPastTable)
        parts << (damage.ordinalsPastTable == 1
                      ? QStringLiteral("1 ordinal entry points past the function table")
                      : QStringLiteral("%1 ordinal entries point past the function table")
                            .arg(damage.ordinalsPastTable));
    // Empty when nothing was damaged, so the prefix below never stands alone.
    if (parts.isEmpty())
        return {};
    return QStringLiteral("export table damaged, read in part: ") +
           parts.join(QStringLiteral("; "));
}
