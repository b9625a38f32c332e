#pragma once

#include "image/exportreader.h"
#include "image/loadedimage.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Limits on what one image's import tables may make us do, beside the export reader's.
// Real images import from at most a few hundred DLLs and a few thousand functions.
//  - Each descriptor array and each lookup table is walked only while it lies inside the
//    mapping, so every loop is bounded by the file's size; a table that runs off its end
//    is read up to there and counted as damage.
//  - At most kMaxImportedModules DLLs and kMaxImportedFunctions functions are taken from
//    one image, however many descriptors share one lookup table; reading stops there.
//  - DLL and function names are bounded like export names: a NUL inside the mapping, and
//    at most kMaxNameBytes examined per image, however many entries point at one string.
//  - When memory runs out, reading stops with what it has.
inline constexpr quint32 kMaxImportedModules = 1u << 16;
inline constexpr quint32 kMaxImportedFunctions = kMaxExportNames;

// One function an image imports: by name (with the loader's hint) or by ordinal.
struct ImportedFunction
{
    std::optional<QByteArray> name; // none when imported by ordinal
    quint16 hint = 0;
    quint16 ordinal = 0; // when name is none
};

// One DLL an image imports from, as one descriptor names it.
struct ImportedModule
{
    QByteArray dllName;
    bool delayLoad = false; // from the delay-load table: missing only at first call
    std::vector<ImportedFunction> functions;
};

enum class ImportLimit { None, Modules, Functions, NameBytes, Memory };

// What damaged import tables made reading skip.
struct ImportDamage
{
    TableFault directory = TableFault::None;      // the import descriptors: nothing read
    TableFault delayDirectory = TableFault::None; // the delay-load descriptors likewise
    quint32 unterminated = 0;  // descriptor arrays or lookup tables that run off the file
    quint32 namesOutside = 0;  // DLL or function names whose RVA or end lies outside
    quint32 tablesOutside = 0; // lookup tables whose RVA translates to nothing
    // Of the above: a descriptor array ran off the file, or a DLL's name could not be read,
    // so the image may import from DLLs that modules lacks.
    bool dllsMissed = false;
    bool any() const
    {
        return directory != TableFault::None || delayDirectory != TableFault::None ||
               unterminated || namesOutside || tablesOutside;
    }
};

// Appends what the import and delay-load tables of a mapped image name, in table order,
// the ordinary imports first.
void readImportTables(const pe::LOADED_IMAGE *image, std::vector<ImportedModule> *modules,
                      ImportLimit *stoppedAt = nullptr, ImportDamage *damage = nullptr);

struct ImportReadOutcome
{
    bool mapped = false;
    pe::LoadFailure loadError; // why the image did not map
    ImportLimit stoppedAt = ImportLimit::None;
    ImportDamage damage;
    quint16 machine = 0; // of an image that mapped
    bool ok() const { return mapped; }
};

// Maps (or, as access says, reads) the image at path (as pe::openForReading takes it), reads
// its imports and releases it. A file that changes while it is read did not map (its
// loadError says so), and what modules took of it is to be dropped.
ImportReadOutcome readImports(const char *path, std::vector<ImportedModule> *modules,
                              pe::Access access = pe::Access::Map);

// For people: what a limit cut, and what damage made reading skip; empty when nothing.
QString importLimitDescription(ImportLimit limit);
QString importDamageDescription(const ImportDamage &damage);
