/*
 * Compares two releases module by module: pairs modules by path, compares each pair, then sorts
 * the outcome by path. Pairing fills two index tables that mirror each other, and from them come
 * two parallel lists, one of result entries and one of the indices behind them. The pool fills the
 * entries in place, so neither list may change order until it is done. The entries point into both
 * sources, which must outlive the result.
 */
#include "compare/release.h"

#include "platform/folders.h"
#include "platform/parallel.h"

#include <QHash>

#include <algorithm>
#include <numeric>

namespace {

// Every name of a module that only one release holds.
std::vector<quint32> everyName(const ModuleExports &module)
{
    std::vector<quint32> all(module.names.size());
    std::iota(all.begin(), all.end(), quint32(0));
    return all;
}

// Each module's index in the other release, or -1.
struct Pairing
{
    // Both are set together: firstToSecond[i] is j exactly when secondToFirst[j] is i, so no
    // module lands in two pairs.
    std::vector<int> firstToSecond, secondToFirst;
};

Pairing pair(const std::vector<ModuleExports> &first, const std::vector<ModuleExports> &second,
             std::vector<std::pair<int, QByteArray>> *clashes)
{
    Pairing p{std::vector<int>(first.size(), -1), std::vector<int>(second.size(), -1)};
    QHash<QByteArray, int> exact;
    QHash<QByteArray, QList<int>> folded[2];
    for (size_t i = 0; i < second.size(); ++i) {
        exact.insert(second[i].path, int(i));
        folded[1][caseKey(second[i].path)].append(int(i));
    }
    // Exact matches are settled for the whole first release before any folded one. With A.dll and
    // a.dll in the first and only a.dll in the second, a single pass would give the match to
    // A.dll; this way a.dll gets it and A.dll stays at -1.
    for (size_t i = 0; i < first.size(); ++i) {
        folded[0][caseKey(first[i].path)].append(int(i));
        const int match = exact.value(first[i].path, -1);
        if (match >= 0 && p.secondToFirst[size_t(match)] < 0) {
            p.firstToSecond[i] = match;
            p.secondToFirst[size_t(match)] = int(i);
        }
    }
    for (size_t i = 0; i < first.size(); ++i) {
        if (p.firstToSecond[i] >= 0)
            continue;
        for (const int j : folded[1].value(caseKey(first[i].path))) {
            if (p.secondToFirst[size_t(j)] < 0) {
                p.firstToSecond[i] = j;
                p.secondToFirst[size_t(j)] = int(i);
                break;
            }
        }
    }
    for (int side = 0; side < 2; ++side) {
        const std::vector<ModuleExports> &modules = side == 0 ? first : second;
        for (const QList<int> &same : std::as_const(folded[side]))
            if (same.size() > 1)
                for (const int i : same)
                    clashes->emplace_back(side, modules[size_t(i)].path);
    }
    // QHash iterates in no fixed order; sorting by side, then path, makes the list repeatable.
    std::sort(clashes->begin(), clashes->end());
    return p;
}

} // namespace

ReleaseComparison compareReleases(const ExportSource &first, const ExportSource &second,
                                  OrdinalAndForwarderChanges changes)
{
    ReleaseComparison result;
    const Pairing p = pair(first.modules, second.modules, &result.caseClashes);
    for (size_t i = 0; i < first.modules.size(); ++i)
        result.modules.push_back(
            {first.modules[i].path,
             p.firstToSecond[i] < 0 ? ModuleStatus::Removed : ModuleStatus::Changed,
             nullptr,
             nullptr,
             {}});
    for (size_t j = 0; j < second.modules.size(); ++j)
        if (p.secondToFirst[j] < 0)
            result.modules.push_back(
                {second.modules[j].path, ModuleStatus::Added, nullptr, nullptr, {}});
    // Must follow the order of result.modules, the first's modules and then the added ones, since
    // the pool looks up both with the same k.
    std::vector<std::pair<int, int>> sides; // the modules' indices in each release
    for (size_t i = 0; i < first.modules.size(); ++i)
        sides.emplace_back(int(i), p.firstToSecond[i]);
    for (size_t j = 0; j < second.modules.size(); ++j)
        if (p.secondToFirst[j] < 0)
            sides.emplace_back(-1, int(j));

    forEachOnPool(result.modules.size(), [&](size_t k) {
        ModuleComparison &m = result.modules[k];
        const auto [a, b] = sides[k];
        m.first = a >= 0 ? &first.modules[size_t(a)] : nullptr;
        m.second = b >= 0 ? &second.modules[size_t(b)] : nullptr;
        if (m.status == ModuleStatus::Removed) {
            m.match.firstOnly = everyName(*m.first);
        } else if (m.status == ModuleStatus::Added) {
            m.match.secondOnly = everyName(*m.second);
        } else {
            // Changed was provisional for every pair; an empty match turns it into Unchanged.
            m.match = matchModules(*m.first, *m.second, changes);
            if (m.match.empty())
                m.status = ModuleStatus::Unchanged;
        }
    });
    std::sort(result.modules.begin(), result.modules.end(),
              [](const ModuleComparison &a, const ModuleComparison &b) { return a.path < b.path; });
    return result;
}
