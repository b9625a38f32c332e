#pragma once

#include "compare/comparison.h"

// Two releases (folders, or lists of several modules) compared module by module.

enum class ModuleStatus { Unchanged, Changed, Removed, Added };

struct ModuleComparison
{
    QByteArray path; // the first release's, or the second's for an added module
    ModuleStatus status = ModuleStatus::Unchanged;
    // The module in each release, null where it has none; they live as long as the releases.
    const ModuleExports *first = nullptr, *second = nullptr;
    // What changed, as for two modules: a removed module's names all in firstOnly, an added
    // one's in secondOnly; nothing for an unchanged one.
    ExportComparison exports;
};

struct ReleaseComparison
{
    std::vector<ModuleComparison> modules; // by path, as bytes
    // Paths that another of the same release equals but for letter case, with which release
    // (0 or 1) holds them; such a path is paired only with its exact match.
    std::vector<std::pair<int, QByteArray>> caseClashes;
};

// Pairs the modules by path, letter case ignored as Windows ignores it (caseKey; an exact
// match first), and compares the pairs on the program's thread pool.
ReleaseComparison
compareReleases(const ExportSource &first, const ExportSource &second,
                OrdinalAndForwarderChanges changes = OrdinalAndForwarderChanges::Listed);
