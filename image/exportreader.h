#pragma once

#include "image/loadedimage.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct ExportNameList;

// Limits on what one image may make us do. Real DLLs stay far below them: linkers emit at
// most 65,535 exports, and even long template names add up to a few MiB.
//  - Every table (export directory, names, ordinals, functions) is used only when it lies
//    wholly inside the mapping, so NumberOfNames and NumberOfFunctions, and with them the
//    marker array and both loops, are bounded by the file's size. A directory outside it
//    yields no names; a bad name table skips the named pass; a bad function table, or an
//    ordinal table that the unnamed pass needs and cannot use, skips the unnamed pass.
//  - A name RVA that translates to nothing, or a name with no NUL inside the mapping, is
//    skipped; an ordinal entry at or past NumberOfFunctions marks nothing.
//  - At most kMaxExportNames names are taken from one image; reading stops there.
//  - At most kMaxNameBytes bytes of names are examined (and so copied) per image, since
//    name RVAs may all point at one long string; reading stops there. 32 MiB is twice what
//    65,535 names of 256 bytes take, and bounds what the rest does with one image's names:
//    the dialog holds them as UTF-16 (64 MiB, shared by both lists that show a name), Log to
//    File writes each twice (at most 128 MiB, UTF-8 taking two bytes for a byte above 127).
//    Worst cases, each tested: 200,000 RVAs of one 60,000-byte name give 559 copies; 2^20
//    RVAs of a one-byte name give 2^20 names, each two list items.
//  - When memory runs out for a copy or the marker array, reading stops with what it has.
//  - Forwarder strings are bounded like names (a NUL inside the mapping, and at most
//    kMaxNameBytes examined per image), counted apart from the names so that the names
//    read stay the same whether details are asked for or not. Past that bound an export
//    still counts as forwarded, with an empty target.
// At every limit the table still counts as read, and what was skipped is kept as TableDamage.
inline constexpr quint32 kMaxExportNames = 1u << 20;
inline constexpr quint64 kMaxNameBytes = quint64(32) << 20;

// So one read of a file of fileSize bytes allocates at most this much: the entry array,
// the copies with the allocator's own overhead on each (32 bytes is generous), and one
// marker byte per function slot, of which the file holds at most a quarter as many.
constexpr quint64 readMemoryBound(quint64 fileSize)
{
    return quint64(kMaxExportNames) * (16 + 32) + kMaxNameBytes + fileSize / 4;
}

enum class ExportTable { Read, Missing };

// The limit at which reading stopped, so that callers can tell a cut table from a short one.
enum class ReadLimit { None, Names, NameBytes, Memory };

// What a damaged table made reading skip, so that callers can tell it from a short one.
struct TableDamage
{
    TableFault directory = TableFault::None; // nothing read
    TableFault names = TableFault::None;     // no named exports read
    TableFault ordinals = TableFault::None;  // the name-ordinal table
    TableFault functions = TableFault::None; // no unnamed exports, no ordinals
    quint32 namesOutside = 0;                // names skipped: their RVA or their end lies outside
    quint32 ordinalsPastTable = 0; // names read whose ordinal entry is past NumberOfFunctions
    bool any() const
    {
        return directory != TableFault::None || names != TableFault::None ||
               ordinals != TableFault::None || functions != TableFault::None || namesOutside ||
               ordinalsPastTable;
    }
};

// What the export table says of one export beside its name.
struct ExportDetail
{
    std::optional<quint32> ordinal; // function-table index + Base; none when the name's
                                    // ordinal entry points past the function table
    std::optional<quint32> rva;     // the function table's entry; none where no address is known
    // The target ("DLL.name" or "DLL.#N") when rva lies inside the export directory.
    std::optional<QByteArray> forwarder;
    // A variable rather than a function: its section is not executable (or the list says DATA).
    bool data = false;
    bool unnamed = false; // exported by ordinal only, under the name "ordinal_N" that lists give it
    // Whether forwarder says if it is forwarded: an image tells it for each export whose
    // function slot it read, an import library never.
    bool forwardingKnown = false;
};
// One detail for each name a read appends, in the same order.
using ExportDetails = std::vector<ExportDetail>;

// Where a read puts the names it takes: the dialog's ExportNameList, or storage a caller
// sizes and holds as it likes.
class ExportNameSink
{
public:
    virtual ~ExportNameSink() = default;
    // Room for count more names, of which a table promises that many; false when memory ran
    // out. count is bounded by the file's size and by kMaxExportNames.
    virtual bool reserve(quint64 count) = 0;
    // Copies length bytes of name (a NUL follows them); false when memory ran out.
    virtual bool take(const char *name, qsizetype length) = 0;
};

// Which function slots that no name refers to a read lists, each as "ordinal_N": the one rule
// on which the window's reading and the programs' part.
enum class UnnamedSlots {
    Every, // the programs': every nonzero one
    // The window's: none at all unless the table has fewer names than function slots, so that
    // two names of one slot hide an unnamed slot.
    WhenNamesAreFewer,
};

// Appends the export names of a mapped image: named exports in name-table order, then
// "ordinal_N" for the nonzero function slots that no name refers to, as unnamed says; and,
// when details is given, what the table says of each beside it.
ExportTable readExportTable(const pe::LOADED_IMAGE *image, ExportNameSink *names,
                            ReadLimit *stoppedAt = nullptr, ExportDetails *details = nullptr,
                            TableDamage *damage = nullptr,
                            UnnamedSlots unnamed = UnnamedSlots::Every);

// What the export directory says of the DLL itself: its Name, of which at most
// kMaxDllNameBytes are looked at, and its ordinal Base. Each is none when the image has no
// export directory or it lies outside the file, and the name also when it ends in no NUL
// within the mapping or the bound.
inline constexpr quint64 kMaxDllNameBytes = quint64(1) << 16;
struct ExportDirectoryIdentity
{
    std::optional<QByteArray> dllName;
    std::optional<quint32> ordinalBase;
};
ExportDirectoryIdentity readExportDirectoryIdentity(const pe::LOADED_IMAGE *image);

enum class ExportRead { Read, Unloadable, NoExports };

struct ExportReadOutcome
{
    ExportRead status = ExportRead::Read;
    pe::LoadFailure loadError; // why the image was Unloadable
    ReadLimit stoppedAt = ReadLimit::None;
    TableDamage damage;
    bool managed = false;              // NoExports, and the image has .NET's header: an assembly
    std::optional<QByteArray> dllName; // the export directory's name; read with details only
    std::optional<quint16> machine;    // of an image that mapped
    bool ok() const { return status == ExportRead::Read; }
};

// Opens the image at path (as pe::openForReading takes it) as access says, reads its export
// names into a sink of the caller's as readExportTable does, and releases it again. A file
// that changes while it is read is Unloadable (pe::ReadFailure says why), and what the sink
// took of it is to be dropped.
ExportReadOutcome readExports(const char *path, ExportNameSink *names,
                              ExportDetails *details = nullptr, pe::Access access = pe::Access::Map,
                              UnnamedSlots unnamed = UnnamedSlots::Every);
// The same of an image that the caller loaded and releases: a file that changed while it was
// read is Unloadable, as there.
ExportReadOutcome readLoadedExports(const pe::LOADED_IMAGE *image, ExportNameSink *names,
                                    ExportDetails *details = nullptr,
                                    UnnamedSlots unnamed = UnnamedSlots::Every);
// The window's reading: readExports into its list, mapped, with UnnamedSlots::WhenNamesAreFewer.
ExportReadOutcome readExports(const char *path, ExportNameList *list,
                              ExportDetails *details = nullptr);
ExportRead readExportNamesFromFile(const char *path, ExportNameList *list);

// Why a read failed, for people: the system's reason ("No such file or directory"), "is a
// folder", "not a regular file", "not a PE image (no MZ)", "no export directory", "no export
// directory: a .NET assembly"; empty for a read that succeeded.
QString failureReason(const ExportReadOutcome &outcome);
QString failureReason(const pe::LoadFailure &failure);
// What a limit cut, for people; empty for ReadLimit::None.
QString limitDescription(ReadLimit limit);
// What a damaged table made reading skip, for people; empty when nothing was.
QString damageDescription(const TableDamage &damage);
