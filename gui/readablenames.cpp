/*
 * Demangles the names of a list one by one and builds a finder over the results, keeping one entry
 * per name throughout.
 */
#include "gui/readablenames.h"

#include "demangle/demangle.h"

ReadableForms workOutReadableForms(const QStringList &names, const std::atomic<bool> &cancelled,
                                   qsizetype budget)
{
    ReadableForms result;
    result.forms.reserve(names.size());
    qsizetype printed = 0;
    for (const QString &name : names) {
        if (printed >= budget || cancelled.load(std::memory_order_relaxed))
            break;
        const std::optional<QString> form = demangledName(name.toLatin1());
        if (!form) {
            result.forms << QString();
            continue;
        }
        // Counted even when not kept: a form of 20,000 characters, over the 16,384 limit, becomes
        // a null entry but still uses up budget.
        printed += form->size();
        const bool kept = form->size() <= kMaxReadableLength && printed <= budget;
        result.forms << (kept ? *form : QString());
    }
    // After an early stop, pads with null strings so that a row number still indexes forms.
    while (result.forms.size() < names.size())
        result.forms << QString();
    result.finder = NameFinder(result.forms);
    return result;
}
