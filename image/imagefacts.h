#pragma once

#include "image/importreader.h"
#include "image/loadedimage.h"

#include <QByteArray>

#include <optional>
#include <vector>

// Limits on the walk of the resource tree to the version resource. Real trees have three
// levels (type, name, language) and a root of a few dozen types.
//  - The walk goes exactly kResourceLevels deep, as the loader's does: the type RT_VERSION
//    among the root's ID entries, then the first entry of each level below. An entry that
//    leads to data above the last level, or to a directory at it, ends the walk with no
//    version, so a tree whose entries point back at a directory above cannot loop.
//  - A directory is used only when it and all its entries lie wholly inside the mapping, so
//    each is bounded by the file's size; at most kMaxResourceEntries entries are looked at
//    in one walk, past which the version is unknown.
//  - The data entry, VS_VERSIONINFO's header and key, and VS_FIXEDFILEINFO must all lie
//    inside the mapping and inside the sizes the entry and the structure give; nothing else
//    of the resource (its strings, its children) is read.
inline constexpr int kResourceLevels = 3;
inline constexpr quint32 kMaxResourceEntries = 1u << 12;

// A version of four 16-bit parts, most significant first, as VS_FIXEDFILEINFO holds it.
struct FourPartVersion
{
    quint32 high = 0; // the ...VersionMS field: the first two parts
    quint32 low = 0;  // the ...VersionLS field: the last two
    quint16 part(int i) const { return quint16((i < 2 ? high : low) >> (i % 2 ? 0 : 16)); }
    QByteArray text() const; // "10.0.18362.1350"
    quint64 value() const { return quint64(high) << 32 | low; }
    friend bool operator==(FourPartVersion a, FourPartVersion b) { return a.value() == b.value(); }
    friend bool operator!=(FourPartVersion a, FourPartVersion b) { return !(a == b); }
    friend bool operator<(FourPartVersion a, FourPartVersion b) { return a.value() < b.value(); }
};

// The optional header's MajorSubsystemVersion and MinorSubsystemVersion: the oldest Windows
// that loads the image.
struct SubsystemVersion
{
    quint16 majorVersion = 0;
    quint16 minorVersion = 0;
    QByteArray text() const; // "6.1"
    quint32 value() const { return quint32(majorVersion) << 16 | minorVersion; }
    friend bool operator==(SubsystemVersion a, SubsystemVersion b)
    {
        return a.value() == b.value();
    }
    friend bool operator!=(SubsystemVersion a, SubsystemVersion b) { return !(a == b); }
    friend bool operator<(SubsystemVersion a, SubsystemVersion b) { return a.value() < b.value(); }
};

// A DllCharacteristics bit that hardens an image.
enum class Hardening : quint16 {
    HighEntropyVa = 0x20, // PE32+ only
    DynamicBase = 0x40,
    ForceIntegrity = 0x80,
    NxCompatible = 0x100,
    ControlFlowGuard = 0x4000,
};
inline constexpr Hardening kHardeningBits[] = {Hardening::DynamicBase, Hardening::HighEntropyVa,
                                               Hardening::NxCompatible, Hardening::ControlFlowGuard,
                                               Hardening::ForceIntegrity};

// A DLL the image imports from, as the import or delay-load table names it.
struct ImportedDll
{
    QByteArray name;
    bool delayLoad = false;
    friend bool operator==(const ImportedDll &a, const ImportedDll &b)
    {
        return a.name == b.name && a.delayLoad == b.delayLoad;
    }
};

// What an image says of itself beyond its export names. Every fact is none when the image
// does not have it, or it lies outside the file or past a limit: never a guess.
struct ImageFacts
{
    std::optional<quint16> machine; // the COFF header's Machine
    std::optional<bool> pe32Plus;
    std::optional<QByteArray> dllName;             // the export directory's Name
    std::optional<quint32> ordinalBase;            // the export directory's Base
    std::optional<FourPartVersion> fileVersion;    // from the version resource
    std::optional<FourPartVersion> productVersion; // likewise
    std::optional<quint16> dllCharacteristics;
    std::optional<quint16> subsystem;
    std::optional<SubsystemVersion> subsystemVersion;
    // In table order, the ordinary imports first; none when a table could not be read whole
    // (see importedDllsOf).
    std::optional<std::vector<ImportedDll>> importedDlls;

    // Whether the bit is set; none when DllCharacteristics is unknown, and for HighEntropyVa
    // in an image that is not PE32+, where the bit means nothing.
    std::optional<bool> hardened(Hardening bit) const;
};

// Reads the facts of an image that loaded: the export directory's through
// readExportDirectoryIdentity, the imported DLLs through readImportTables.
ImageFacts readImageFacts(const pe::LOADED_IMAGE *image);

// The DLLs that readImportTables took, in its order; none unless it read every descriptor:
// a directory outside the file, a descriptor array that runs off it, a DLL name it could not
// read, or a limit that stopped it leave DLLs out. Damage to the lookup tables does not.
std::optional<std::vector<ImportedDll>> importedDllsOf(const std::vector<ImportedModule> &modules,
                                                       ImportLimit stoppedAt,
                                                       const ImportDamage &damage);

struct ImageFactsOutcome
{
    pe::LoadFailure loadError; // why the image did not load; facts are all none then
    ImageFacts facts;
    bool ok() const { return loadError.error == pe::LoadError::None; }
};

// Loads the image at path (as pe::openForReading takes it) as access says, reads its facts
// and releases it. A file that changes while it is read did not load (loadError says so).
ImageFactsOutcome readImageFacts(const char *path, pe::Access access = pe::Access::Map);
