#pragma once

#include "compare/run.h"

// Two releases (folders, or lists of several modules) compared module by module.

// Pairs the modules by path, letter case ignored as Windows ignores it (caseKey; an exact
// match first), and compares the pairs on the program's thread pool.
ReleaseComparison
compareReleases(const ExportSource &first, const ExportSource &second,
                OrdinalAndForwarderChanges changes = OrdinalAndForwarderChanges::Listed);
