#pragma once

#include "sources/moduleexports.h"

// Snapshots: the versioned JSON that tolvane-exports --json writes (docs/snapshot-format.md).

inline constexpr int kSnapshotVersion = 1;

struct Snapshot
{
    std::vector<ModuleExports> modules;
    bool release = false; // of a folder, however many modules it holds
};

// Reads a snapshot. False on bad content, with error saying where (a JSON path such as
// "modules[0].exports[12].ordinal") and what.
bool readSnapshot(QByteArrayView bytes, Snapshot *snapshot, QString *error);

QByteArray writeSnapshot(const Snapshot &snapshot);
