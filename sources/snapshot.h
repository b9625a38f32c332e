#pragma once

#include "sources/moduleexports.h"

// Snapshots: the versioned JSON that tolvane-exports --json writes (docs/snapshot-format.md).

inline constexpr int kSnapshotVersion = 1;

// The most modules one snapshot may hold, and the most exports in all of them: far above
// any release (a folder of system DLLs holds some thousands of modules and some hundred
// thousand exports), and a bound on what a hostile one makes us allocate. Past either the
// snapshot is refused; each module's own exports stop at the image reader's limits.
inline constexpr quint32 kMaxSnapshotModules = 1u << 16;
inline constexpr quint64 kMaxSnapshotExports = quint64(4) << 20;

struct Snapshot
{
    std::vector<ModuleExports> modules;
    bool release = false; // of a folder, however many modules it holds
};

// Reads a snapshot. False on bad content, with error saying where (a JSON path such as
// "modules[0].exports[12].ordinal") and what. The details of a release's modules are read
// whatever details says.
bool readSnapshot(QByteArrayView bytes, Snapshot *snapshot, QString *error,
                  ImageDetails details = ImageDetails::Read);
// readSnapshot over copy, a writable copy of bytes (such as a private mapping of the file),
// which it decodes in place: it writes only where strings hold escapes or other than ASCII.
bool readSnapshotInPlace(QByteArrayView bytes, char *copy, Snapshot *snapshot, QString *error,
                         ImageDetails details = ImageDetails::Read);

QByteArray writeSnapshot(const Snapshot &snapshot);
