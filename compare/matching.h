#pragma once

#include <QList>
#include <QPair>
#include <QStringList>

struct ExportNameList;

// Sets kInOtherImage on every entry of first whose name the second list holds, and of the first
// entry of second with that name: the marks a linear first-match lookup would make, found
// through a hash index so that crafted or huge tables cannot make it quadratic. When matches
// is given, it receives for each name found in both the indices of its first entry in first
// and in second, in first's order.
void markNamesInBoth(ExportNameList *first, ExportNameList *second,
                     QList<QPair<quint32, quint32>> *matches = nullptr);

// The names of the unmarked entries, in list order, each byte as its Latin-1 character.
QStringList unmatchedNames(const ExportNameList &list);
