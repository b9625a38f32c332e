/*
 * Turns the indices that matchModules returns into an ExportComparison of strings. Each index
 * counts within its own module, so first's and second's must not be mixed.
 */
#include "tests/support/matchednames.h"

ExportComparison matchedNames(const ModuleExports &first, const ModuleExports &second)
{
    ExportComparison result;
    result.first = first.read;
    result.second = second.read;
    const ModuleMatch match = matchModules(first, second);
    const auto names = [](const ModuleExports &module, const std::vector<quint32> &indices,
                          QStringList *shown, ExportDetails *details) {
        for (const quint32 i : indices) {
            *shown << QString::fromLatin1(listedName(module, i));
            // Details are copied only when there is one for each name, so that the two lists stay
            // in step or the details stay empty.
            if (module.details.size() == module.names.size())
                details->push_back(module.details[i]);
        }
    };
    names(first, match.firstOnly, &result.firstOnly, &result.firstOnlyDetails);
    names(second, match.secondOnly, &result.secondOnly, &result.secondOnlyDetails);
    const auto nameOf = [&](quint32 f) { return QString::fromLatin1(listedName(first, f)); };
    // Pairs listed here need details on both sides, with an ordinal set in each.
    for (const auto &[f, s] : match.ordinalChanged)
        result.ordinalChanged.append(
            {nameOf(f), *first.details[f].ordinal, *second.details[s].ordinal});
    for (const auto &[f, s] : match.forwarderChanged)
        result.forwarderChanged.append(
            {nameOf(f), first.details[f].forwarder, second.details[s].forwarder});
    return result;
}
