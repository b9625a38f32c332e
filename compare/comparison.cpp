#include "compare/comparison.h"

#include "compare/matching.h"
#include "image/exportnamelist.h"

#include <future>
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

// Marks the names both lists hold and fills result with the rest and with the changes
// among those both hold. releaseSecond runs once the second list is no longer needed.
template <class Release>
void matchLists(ExportNameList *first, const ExportDetails &firstDetails, ExportNameList *second,
                const ExportDetails &secondDetails, OrdinalAndForwarderChanges changes,
                ExportComparison *result, Release &&releaseSecond)
{
    QList<QPair<quint32, quint32>> matches;
    markNamesInBoth(first, second,
                    changes == OrdinalAndForwarderChanges::Listed ? &matches : nullptr);
    // Each side's own names are made into strings on a thread of their own, and the
    // second's copies released there; where no thread can be started, get() does it.
    auto secondOnly = std::async(std::launch::async | std::launch::deferred, [&] {
        std::pair<QStringList, ExportDetails> own{unmatchedNames(*second),
                                                  unmatchedDetails(*second, secondDetails)};
        releaseSecond();
        return own;
    });
    result->firstOnly = unmatchedNames(*first);
    result->firstOnlyDetails = unmatchedDetails(*first, firstDetails);
    for (const QPair<quint32, quint32> &match : matches) {
        const quint32 f = match.first;
        const ExportDetail &a = firstDetails[f], &b = secondDetails[match.second];
        const auto name = [&] { return QString::fromLatin1(first->items[f].name); };
        if (a.ordinal && b.ordinal && *a.ordinal != *b.ordinal)
            result->ordinalChanged.append({name(), *a.ordinal, *b.ordinal});
        if (a.forwardingKnown && b.forwardingKnown && a.forwarder != b.forwarder)
            result->forwarderChanged.append({name(), a.forwarder, b.forwarder});
    }
    std::tie(result->secondOnly, result->secondOnlyDetails) = secondOnly.get();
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

// A name list over a module's names, owning nothing: the names stay the module's.
struct NameListView
{
    std::vector<ExportNameEntry> entries;
    ExportNameList list{nullptr, 0};

    explicit NameListView(const ModuleExports &module)
    {
        entries.reserve(module.names.size());
        for (const QByteArray &name : module.names)
            entries.push_back({const_cast<char *>(name.constData()), 0});
        list = {entries.data(), quint32(entries.size())};
    }
};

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
    NameListView firstNames(first), secondNames(second);
    const bool detailed =
        first.details.size() == first.names.size() && second.details.size() == second.names.size();
    QList<QPair<quint32, quint32>> matches;
    markNamesInBoth(&firstNames.list, &secondNames.list,
                    changes == OrdinalAndForwarderChanges::Listed && detailed ? &matches : nullptr);
    const auto unmarked = [](const NameListView &names, std::vector<quint32> *indices) {
        for (quint32 i = 0; i < names.list.count; ++i)
            if (names.entries[i].flags == 0)
                indices->push_back(i);
    };
    unmarked(firstNames, &result.firstOnly);
    unmarked(secondNames, &result.secondOnly);
    for (const auto &[f, s] : matches) {
        const ExportDetail &a = first.details[f], &b = second.details[s];
        if (a.ordinal && b.ordinal && *a.ordinal != *b.ordinal)
            result.ordinalChanged.emplace_back(f, s);
        if (a.forwardingKnown && b.forwardingKnown && a.forwarder != b.forwarder)
            result.forwarderChanged.emplace_back(f, s);
    }
    return result;
}

ExportComparison compareModules(const ModuleExports &first, const ModuleExports &second,
                                OrdinalAndForwarderChanges changes)
{
    ExportComparison result;
    result.first = first.read;
    result.second = second.read;
    const ModuleMatch match = matchModules(first, second, changes);
    const auto names = [](const ModuleExports &module, const std::vector<quint32> &indices,
                          QStringList *shown, ExportDetails *details) {
        shown->reserve(qsizetype(indices.size()));
        for (const quint32 i : indices) {
            *shown << QString::fromLatin1(listedName(module, i));
            if (module.details.size() == module.names.size())
                details->push_back(module.details[i]);
        }
    };
    names(first, match.firstOnly, &result.firstOnly, &result.firstOnlyDetails);
    names(second, match.secondOnly, &result.secondOnly, &result.secondOnlyDetails);
    const auto name = [&](quint32 f) { return QString::fromLatin1(listedName(first, f)); };
    for (const auto &[f, s] : match.ordinalChanged)
        result.ordinalChanged.append(
            {name(f), *first.details[f].ordinal, *second.details[s].ordinal});
    for (const auto &[f, s] : match.forwarderChanged)
        result.forwarderChanged.append(
            {name(f), first.details[f].forwarder, second.details[s].forwarder});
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
