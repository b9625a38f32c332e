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

} // namespace

ExportComparison compareExports(const char *firstPath, const char *secondPath, Changes changes)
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
    QList<QPair<quint32, quint32>> matches;
    markCommonNames(&first.list, &second.list, changes == Changes::Find ? &matches : nullptr);
    // Each image's own names are made into strings on a thread of their own, and the
    // second's copies released there; where no thread can be started, get() does it.
    auto secondOnly = std::async(std::launch::async | std::launch::deferred, [&] {
        std::pair<QStringList, ExportDetails> own{unmatchedNames(second.list),
                                                  unmatchedDetails(second.list, secondDetails)};
        freeNameList(&second.list);
        return own;
    });
    result.firstOnly = unmatchedNames(first.list);
    result.firstOnlyDetails = unmatchedDetails(first.list, firstDetails);
    for (const QPair<quint32, quint32> &match : matches) {
        const quint32 f = match.first;
        const ExportDetail &a = firstDetails[f], &b = secondDetails[match.second];
        const auto name = [&] { return QString::fromLatin1(first.list.items[f].name); };
        // Without an ordinal the function slot, and with it any forwarding, is unknown.
        if (!a.ordinal || !b.ordinal)
            continue;
        if (*a.ordinal != *b.ordinal)
            result.ordinalChanged.append({name(), *a.ordinal, *b.ordinal});
        if (a.forwarder != b.forwarder)
            result.forwarderChanged.append({name(), a.forwarder, b.forwarder});
    }
    std::tie(result.secondOnly, result.secondOnlyDetails) = secondOnly.get();
    return result;
}

Comparison compareImages(const QByteArray &firstPath, const QByteArray &secondPath)
{
    Comparison result;
    result.exports = compareExports(firstPath.constData(), secondPath.constData());
    if (!result.exports.complete())
        return result;
    // Digesting dominates what is left, so both files are digested side by side.
    DigestInBackground firstDigest(firstPath), secondDigest(secondPath);
    result.first = readImageSummary(firstPath.constData(), firstDigest);
    result.second = readImageSummary(secondPath.constData(), secondDigest);
    result.digestsEqual =
        result.first.md5 && result.second.md5 && *result.first.md5 == *result.second.md5;
    return result;
}
