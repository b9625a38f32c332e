#include "compare/matching.h"

#include "image/exportnamelist.h"

#include <string_view>
#include <unordered_map>

void markCommonNames(ExportNameList *first, ExportNameList *second)
{
    std::unordered_map<std::string_view, ExportNameEntry *> firstOfName;
    firstOfName.reserve(second->count);
    for (ExportNameEntry *e = nextEntry(second, nullptr); e; e = nextEntry(second, e))
        firstOfName.emplace(e->name, e); // keeps the earliest entry of each name
    for (ExportNameEntry *e = nextEntry(first, nullptr); e; e = nextEntry(first, e)) {
        const auto match = firstOfName.find(e->name);
        if (match != firstOfName.end()) {
            e->flags |= 1;
            match->second->flags |= 1;
        }
    }
}

QStringList unmatchedNames(const ExportNameList &list)
{
    QStringList names;
    for (ExportNameEntry *e = nextEntry(&list, nullptr); e; e = nextEntry(&list, e))
        if (e->flags == 0)
            names << QString::fromLatin1(e->name);
    return names;
}
