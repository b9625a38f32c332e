#pragma once

#include "model/moduleexports.h"
#include "platform/outcome.h"

#include <utility>

// Snapshots: the versioned JSON that tolvane-exports --json writes (docs/snapshot-format.md).

inline constexpr int kSnapshotVersion = 1;

// The deepest nesting of JSON that a snapshot may have; a real one needs five levels.
inline constexpr int kMaxJsonDepth = 16;

// The most modules one snapshot may hold, and the most exports in all of them: far above
// any release (a folder of system DLLs holds some thousands of modules and some hundred
// thousand exports), and a bound on what a hostile one makes us allocate. Past either the
// snapshot is refused; each module's own exports stop at the image reader's limits.
inline constexpr quint32 kMaxSnapshotModules = 1u << 16;
inline constexpr quint64 kMaxSnapshotExports = quint64(4) << 20;

// A snapshot is read as what it holds: a release when it says so (a folder, however many
// modules it holds) or when it holds other than one module, whatever its "release" says.
struct Snapshot
{
    Snapshot() = default;
    Snapshot(std::vector<ModuleExports> modules, bool release)
        : modules(std::move(modules)), release(release)
    {
    }

    std::vector<ModuleExports> modules;
    bool release = false;
    // What the document said that does not hold, as a warning for people: a "release" of
    // false beside other than one module. Empty when nothing; never written.
    QString warning;
};

// Reads a snapshot. On bad content, says where (a JSON path such as
// "modules[0].exports[12].ordinal") and what. The details of a release's modules are read
// whatever details says.
Outcome readSnapshot(QByteArrayView bytes, Snapshot *snapshot,
                     ImageDetails details = ImageDetails::Read);

// What readSnapshotInPlace says: why the snapshot could not be read, as readSnapshot says
// it, or that the bytes are to be read again, as they were, with readSnapshot.
struct InPlaceRead
{
    QString error;
    bool readAgain = false; // with no error: see readSnapshotInPlace
    // A syntax error was found in bytes that the decoding wrote over, so its line and column
    // may be off: read the bytes again for its place.
    bool placeLost = false;

    bool ok() const { return error.isEmpty() && !readAgain; }
};

// readSnapshot over copy, a writable copy of bytes or bytes' own memory, which it decodes in
// place: it writes only where strings hold escapes or other than ASCII. What it wrote over
// cannot be read a second time, so where readSnapshot reads again (names alone were asked
// for, and a document that said it was no release held several modules, which are compared
// with their details) it reads nothing and says readAgain, with no error.
[[nodiscard]] InPlaceRead readSnapshotInPlace(QByteArrayView bytes, char *copy, Snapshot *snapshot,
                                              ImageDetails details = ImageDetails::Read);

// What a snapshot keeps. A baseline, kept in a repository and reviewed as a diff, holds only
// what importers see (names, ordinals, forwarders, the data flag, the DLL's name and
// machine), its exports sorted by name in byte order, and no summary, address or path
// outside the release (one module's path is its file name), so that a rebuild that changes
// only code gives the same bytes. It is a snapshot of the same version: what it leaves out
// is unknown to whatever reads it.
enum class SnapshotForm { Full, Baseline };

// Writes "release" as the reader takes it: true also for other than one module.
QByteArray writeSnapshot(const Snapshot &snapshot, SnapshotForm form = SnapshotForm::Full);
