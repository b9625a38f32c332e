/*
 * Matches two export lists through the flags of their entries. markNamesInBoth sets a bit on names
 * found in both, and unmatchedNames then collects the entries whose flags are still zero, so
 * marking has to come first and any other flag also hides a name.
 */
#include "compare/matching.h"

#include "image/exportnamelist.h"

#include <QHash>

void markNamesInBoth(ExportNameList *first, ExportNameList *second,
                     QList<QPair<quint32, quint32>> *matches)
{
    QHash<QByteArrayView, ExportNameEntry *> firstOfName;
    firstOfName.reserve(qsizetype(second->count));
    for (ExportNameEntry *e = nextEntry(second, nullptr); e; e = nextEntry(second, e)) {
        ExportNameEntry *&earliest = firstOfName[QByteArrayView(e->name)];
        if (!earliest)
            earliest = e;
    }
    for (ExportNameEntry *e = nextEntry(first, nullptr); e; e = nextEntry(first, e)) {
        if (ExportNameEntry *match = firstOfName.value(QByteArrayView(e->name))) {
            // The first entry of first with this name is the one that marks match first.
            if (matches && !(match->flags & kInOtherImage))
                matches->append({quint32(e - first->items), quint32(match - second->items)});
            e->flags |= kInOtherImage;
            // Only the earliest duplicate is marked: if second lists Foo twice, its later Foo
            // stays unmarked and unmatchedNames still returns it.
            match->flags |= kInOtherImage;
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
