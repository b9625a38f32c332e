#pragma once

#include "model/moduleexports.h"

#include <QStringList>

#include <utility>
#include <vector>

struct ExportNameList;

// How a name that a list holds more than once is matched: the one rule on which the window
// and the programs part. A name is its bytes up to the first NUL, compared exactly.
enum class RepeatedNames {
    // The window's: an entry of the first is in both when the second holds its name, and so
    // is the second's first entry of that name, the marks of a findName from the start of
    // the second for each entry of the first. The second's later entries of it are not.
    FirstMatch,
    // The programs': the k-th entry of a name in the first pairs with the k-th in the second,
    // so that a list compared with itself never differs.
    OneToOne,
};

// Whether a match lists the pairs it makes, which only changes among them need.
enum class MatchPairs { Listed, Skipped };

// Two lists of names matched: what each holds alone, as indices into it in its own order.
struct NameMatch
{
    std::vector<quint32> firstOnly, secondOnly;
    // (first's index, second's index) of each pair, in the first's order, when listed. Under
    // FirstMatch, each name's first entry in the first with its first in the second.
    std::vector<std::pair<quint32, quint32>> pairs;
};

// The one matcher, over the programs' names and over the window's list. Found through open
// addressing with Qt's seeded hash, so that crafted or huge tables cannot make it quadratic
// or pile up in one place.
NameMatch matchNames(const NameList &first, const NameList &second, RepeatedNames rule,
                     MatchPairs pairs = MatchPairs::Skipped);
NameMatch matchNames(const ExportNameList &first, const ExportNameList &second, RepeatedNames rule,
                     MatchPairs pairs = MatchPairs::Skipped);

// The window's matching: sets kInOtherImage on every entry that matchNames under FirstMatch
// finds in both lists, as a linear first-match scan with findName would, and returns that
// match.
NameMatch markNamesInBoth(ExportNameList *first, ExportNameList *second,
                          MatchPairs pairs = MatchPairs::Skipped);

// The names of the unmarked entries, in list order, each byte as its Latin-1 character.
QStringList unmatchedNames(const ExportNameList &list);
