#include "compare/comparison.h"

#include "compare/matching.h"
#include "image/exportnamelist.h"
#include "platform/parallel.h"

#include <tuple>
#include <utility>

namespace {

// The details of the unmarked entries, as unmatchedNames gives their names.
ExportDetails unmatchedDetails(const ExportNameList &list, const ExportDetails &details)
{
    ExportDetails unmatched;
    for (quint32 i = 0; i < list.count; ++i)
        if (list.items[i].flags == 0)
            unmatched.push_back(details[i]);
    return unmatched;
}

// Among the pairs of a match, those whose ordinals both sides give and differ, and those whose
// forwarding both can tell and differs, into changes.
void changesAmong(const std::vector<std::pair<quint32, quint32>> &pairs, const ExportDetails &first,
                  const ExportDetails &second, ModuleMatch *changes)
{
    for (const auto &[f, s] : pairs) {
        const ExportDetail &x = first[f], &y = second[s];
        if (x.ordinal && y.ordinal && *x.ordinal != *y.ordinal)
            changes->ordinalChanged.emplace_back(f, s);
        if (x.forwardingKnown && y.forwardingKnown && x.forwarder != y.forwarder)
            changes->forwarderChanged.emplace_back(f, s);
    }
}

// The changes of match as the lists show them, each named by nameOf(first's index).
template <class Name>
void showChanges(const ModuleMatch &match, const ExportDetails &first, const ExportDetails &second,
                 Name &&nameOf, ExportComparison *result)
{
    for (const auto &[f, s] : match.ordinalChanged)
        result->ordinalChanged.append({nameOf(f), *first[f].ordinal, *second[s].ordinal});
    for (const auto &[f, s] : match.forwarderChanged)
        result->forwarderChanged.append({nameOf(f), first[f].forwarder, second[s].forwarder});
}

// Marks the names both lists hold, as the window does, and fills result with the rest and
// with the changes among those both hold. releaseSecond runs once the second list is no
// longer needed.
template <class Release>
void matchLists(ExportNameList *first, const ExportDetails &firstDetails, ExportNameList *second,
                const ExportDetails &secondDetails, OrdinalAndForwarderChanges changes,
                ExportComparison *result, Release &&releaseSecond)
{
    const bool listChanges = changes == OrdinalAndForwarderChanges::Listed;
    const NameMatch match =
        markNamesInBoth(first, second, listChanges ? MatchPairs::Listed : MatchPairs::Skipped);
    // Each side's own names are made into strings on the pool, and the second's copies
    // released there; where no thread of the pool begins it, wait() does it. For a short
    // list, handing it to a thread costs more than it saves.
    constexpr quint32 kNamesWorthAThread = 4096;
    std::pair<QStringList, ExportDetails> secondOwn;
    const auto makeSecond = [&] {
        secondOwn = {unmatchedNames(*second), unmatchedDetails(*second, secondDetails)};
        releaseSecond();
    };
    const bool beside = second->count >= kNamesWorthAThread;
    PoolTask secondOnly = beside ? PoolTask(makeSecond) : PoolTask();
    result->firstOnly = unmatchedNames(*first);
    result->firstOnlyDetails = unmatchedDetails(*first, firstDetails);
    if (listChanges) {
        ModuleMatch changed;
        changesAmong(match.pairs, firstDetails, secondDetails, &changed);
        showChanges(
            changed, firstDetails, secondDetails,
            [&](quint32 f) { return QString::fromLatin1(first->items[f].name); }, result);
    }
    if (beside)
        secondOnly.wait();
    else
        makeSecond();
    std::tie(result->secondOnly, result->secondOnlyDetails) = std::move(secondOwn);
}

// compareExports, calling bothRead once both tables are read and before they are matched.
template <class Hook>
ExportComparison compareExportsThen(const char *firstPath, const char *secondPath,
                                    OrdinalAndForwarderChanges changes, Hook &&bothRead)
{
    ExportComparison result;
    // Declared in this order so that the second list is released first, on every way out.
    ScopedNameList first;
    ExportDetails firstDetails;
    result.first = readExports(firstPath, &first.list, &firstDetails);
    if (!result.first.ok())
        return result;
    ScopedNameList second;
    ExportDetails secondDetails;
    result.second = readExports(secondPath, &second.list, &secondDetails);
    if (!result.second->ok())
        return result;
    bothRead();
    matchLists(&first.list, firstDetails, &second.list, secondDetails, changes, &result,
               [&] { freeNameList(&second.list); });
    return result;
}

} // namespace

ExportComparison compareExports(const char *firstPath, const char *secondPath,
                                OrdinalAndForwarderChanges changes)
{
    return compareExportsThen(firstPath, secondPath, changes, [] {});
}

ModuleMatch matchModules(const ModuleExports &first, const ModuleExports &second,
                         OrdinalAndForwarderChanges changes)
{
    ModuleMatch result;
    const bool detailed =
        first.details.size() == first.names.size() && second.details.size() == second.names.size();
    const bool listChanges = changes == OrdinalAndForwarderChanges::Listed && detailed;
    NameMatch match = matchNames(first.names, second.names, RepeatedNames::OneToOne,
                                 listChanges ? MatchPairs::Listed : MatchPairs::Skipped);
    result.firstOnly = std::move(match.firstOnly);
    result.secondOnly = std::move(match.secondOnly);
    if (listChanges)
        changesAmong(match.pairs, first.details, second.details, &result);
    return result;
}

Comparison compareImages(const QByteArray &firstPath, const QByteArray &secondPath,
                         OrdinalAndForwarderChanges changes)
{
    Comparison result;
    // Digesting takes about as long as matching the names, so both files are digested
    // meanwhile, side by side; neither is opened unless both tables were read.
    std::optional<DigestInBackground> firstDigest, secondDigest;
    result.exports =
        compareExportsThen(firstPath.constData(), secondPath.constData(), changes, [&] {
            firstDigest.emplace(firstPath);
            secondDigest.emplace(secondPath);
        });
    if (!result.exports.complete())
        return result;
    result.first = readImageSummary(firstPath.constData(), *firstDigest);
    result.second = readImageSummary(secondPath.constData(), *secondDigest);
    result.digestsEqual =
        result.first.md5 && result.second.md5 && *result.first.md5 == *result.second.md5;
    return result;
}
