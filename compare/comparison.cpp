#include "compare/comparison.h"

#include "compare/matching.h"
#include "image/exportnamelist.h"

#include <future>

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

ExportComparison compareExports(const char *firstPath, const char *secondPath)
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
    markCommonNames(&first.list, &second.list, &matches);
    result.firstOnly = unmatchedNames(first.list);
    result.secondOnly = unmatchedNames(second.list);
    result.firstOnlyDetails = unmatchedDetails(first.list, firstDetails);
    result.secondOnlyDetails = unmatchedDetails(second.list, secondDetails);
    for (const QPair<quint32, quint32> &match : matches) {
        const quint32 f = match.first;
        const ExportDetail &a = firstDetails[f], &b = secondDetails[match.second];
        const auto name = [&] { return QString::fromLatin1(first.list.items[f].name); };
        if (a.ordinal && b.ordinal && *a.ordinal != *b.ordinal)
            result.ordinalChanged.append({name(), *a.ordinal, *b.ordinal});
        if (a.forwarder != b.forwarder)
            result.forwarderChanged.append({name(), a.forwarder, b.forwarder});
    }
    return result;
}

Comparison compareImages(const QString &firstPath, const QString &secondPath)
{
    Comparison result;
    const QByteArray first = firstPath.toUtf8(), second = secondPath.toUtf8();
    result.exports = compareExports(first.constData(), second.constData());
    if (!result.exports.complete())
        return result;
    // Digesting dominates what is left, so the second file is digested beside the first;
    // where no thread can be started, the deferred call runs in get().
    auto secondSummary = std::async(std::launch::async | std::launch::deferred, [&] {
        return readImageSummary(second.constData(), secondPath);
    });
    result.first = readImageSummary(first.constData(), firstPath);
    result.second = secondSummary.get();
    result.digestsEqual =
        result.first.md5 && result.second.md5 && *result.first.md5 == *result.second.md5;
    return result;
}
