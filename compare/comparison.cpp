#include "compare/comparison.h"

#include "compare/matching.h"
#include "image/exportnamelist.h"

#include <future>

ExportComparison compareExports(const char *firstPath, const char *secondPath)
{
    ExportComparison result;
    // Declared in this order so that the second list is released first, on every way out.
    ScopedNameList first;
    result.first = readExports(firstPath, &first.list);
    if (!result.first.ok())
        return result;
    ScopedNameList second;
    result.second = readExports(secondPath, &second.list);
    if (!result.second->ok())
        return result;
    markCommonNames(&first.list, &second.list);
    result.firstOnly = unmatchedNames(first.list);
    result.secondOnly = unmatchedNames(second.list);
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
