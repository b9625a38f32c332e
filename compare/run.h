#pragma once

#include "compare/comparison.h"
#include "model/moduleexports.h"

#include <QByteArray>

#include <utility>
#include <vector>

// What a run of tolvane-diff found, as each of its reports (text, JSON, Markdown) walks it:
// two modules compared, or two releases compared module by module. Names are indices into
// the modules the run points to, never copies, so a run is valid while its sides are.

enum class ModuleStatus { Unchanged, Changed, Removed, Added };
// "unchanged", "changed", "removed", "added", as every report names a status.
const char *statusName(ModuleStatus status);

// A module and its counterpart on the other side.
struct ModuleComparison
{
    QByteArray path; // the first release's, or the second's for an added module
    ModuleStatus status = ModuleStatus::Unchanged;
    // The module on each side, null where a release has none.
    const ModuleExports *first = nullptr, *second = nullptr;
    // What changed: of a removed module every name in firstOnly, of an added one in
    // secondOnly; nothing for an unchanged one.
    ModuleMatch match;
};

struct ReleaseComparison
{
    std::vector<ModuleComparison> modules; // by path, as bytes
    // Paths that another of the same release equals but for letter case, with which release
    // (0 or 1) holds them; such a path is paired only with its exact match.
    std::vector<std::pair<int, QByteArray>> caseClashes;
};

// Modules by status, and how many could not be read.
struct RunCounts
{
    int changed = 0, removed = 0, added = 0, unchanged = 0, trouble = 0;
};
RunCounts countModules(const std::vector<ModuleComparison> &modules, int trouble);

// A side of the run as it was named, and what was read from it.
struct RunSide
{
    QByteArray path;
    const ExportSource *source = nullptr;
};

struct DiffRun
{
    RunSide first, second;
    bool release = false; // two releases; otherwise modules holds the one pair of modules
    ReleaseComparison comparison;
    RunCounts counts;
};

// Two modules, each side's one, as a release of that one module under the second's path,
// changed where match lists anything.
DiffRun twoModulesRun(const RunSide &first, const RunSide &second, ModuleMatch match);
// Two releases as compareReleases paired them, trouble modules of them unreadable.
DiffRun releasesRun(const RunSide &first, const RunSide &second, ReleaseComparison comparison,
                    int trouble);
