/*
 * Assembles the result of a run in the one shape its reports walk, whether two modules or two
 * releases were compared. Both builders store the comparison in the run first and then count its
 * modules by status.
 */
#include "compare/run.h"

const char *statusName(ModuleStatus status)
{
    switch (status) {
    case ModuleStatus::Unchanged:
        return "unchanged";
    case ModuleStatus::Changed:
        return "changed";
    case ModuleStatus::Removed:
        return "removed";
    case ModuleStatus::Added:
        return "added";
    }
    return "";
}

// The trouble count is only passed through; no status stands for a module that could not be read.
RunCounts countModules(const std::vector<ModuleComparison> &modules, int trouble)
{
    RunCounts n;
    n.trouble = trouble;
    for (const ModuleComparison &m : modules) {
        switch (m.status) {
        case ModuleStatus::Unchanged:
            ++n.unchanged;
            break;
        case ModuleStatus::Changed:
            ++n.changed;
            break;
        case ModuleStatus::Removed:
            ++n.removed;
            break;
        case ModuleStatus::Added:
            ++n.added;
            break;
        }
    }
    return n;
}

DiffRun twoModulesRun(const RunSide &first, const RunSide &second, ModuleMatch match)
{
    DiffRun run{first, second, false, {}, {}};
    ModuleComparison &m = run.comparison.modules.emplace_back();
    m.path = second.path;
    // Each side needs a source with at least one module, since front() of an empty vector is
    // undefined.
    m.first = &first.source->modules.front();
    m.second = &second.source->modules.front();
    // Read before the move below, which may leave match empty.
    m.status = match.empty() ? ModuleStatus::Unchanged : ModuleStatus::Changed;
    m.match = std::move(match);
    run.counts = countModules(run.comparison.modules, 0);
    return run;
}

DiffRun releasesRun(const RunSide &first, const RunSide &second, ReleaseComparison comparison,
                    int trouble)
{
    DiffRun run{first, second, true, std::move(comparison), {}};
    // Counted from the run's own copy, since the parameter has been moved from.
    run.counts = countModules(run.comparison.modules, trouble);
    return run;
}
