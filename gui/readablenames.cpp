#include "gui/readablenames.h"

#include "demangle/demangle.h"

ReadableForms workOutReadableForms(const QStringList &names, const std::atomic<bool> &cancelled)
{
    ReadableForms result;
    result.forms.reserve(names.size());
    qsizetype total = 0;
    for (const QString &name : names) {
        if (cancelled.load(std::memory_order_relaxed))
            break;
        std::optional<QString> form;
        if (total < kMaxReadableTotal)
            form = demangledName(name.toLatin1());
        if (form && form->size() <= kMaxReadableLength &&
            form->size() <= kMaxReadableTotal - total) {
            total += form->size();
            result.forms << *form;
        } else {
            result.forms << QString();
        }
    }
    while (result.forms.size() < names.size())
        result.forms << QString();
    result.finder = NameFinder(result.forms);
    return result;
}
