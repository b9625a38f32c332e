#include "compare/matching.h"

#include "image/exportnamelist.h"

#include <QHash>

void markCommonNames(ExportNameList *first, ExportNameList *second)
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
            e->flags |= kInOtherImage;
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
