#pragma once

#include "image/exportreader.h"
#include "image/imagesummary.h"
#include "model/moduleexports.h"

#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// A name both images export whose ordinal differs: callers that import it by ordinal reach
// another function.
struct OrdinalChange
{
    QString name;
    quint32 first = 0, second = 0;
};

// A name both images export that became or stopped being a forwarder, or whose target
// changed; no value for an image where it is not one.
struct ForwarderChange
{
    QString name;
    std::optional<QByteArray> first, second;
};

// The export names of two images matched against each other.
struct ExportComparison
{
    ExportReadOutcome first;
    std::optional<ExportReadOutcome> second; // never read when the first failed
    QStringList firstOnly;  // names only the first image exports, in its list order
    QStringList secondOnly; // names only the second exports, in its list order
    ExportDetails firstOnlyDetails, secondOnlyDetails; // one for each of those names
    // Among the names both export, matched by their bytes, in the first image's order; a
    // name without an ordinal in either image is in neither list.
    QList<OrdinalChange> ordinalChanged;
    QList<ForwarderChange> forwarderChanged;

    bool complete() const { return first.ok() && second && second->ok(); }
};

// Whether a comparison works out ordinalChanged and forwarderChanged.
enum class OrdinalAndForwarderChanges { Listed, Ignored };

// The window's comparison: reads both images' export names into its lists, mapped and with
// its unnamed pass (UnnamedSlots::WhenNamesAreFewer; the second only when the first read),
// marks those in both under RepeatedNames::FirstMatch, and keeps the names that occur in
// only one of them, each byte as its Latin-1 character. Paths are as pe::openForReading
// takes them.
ExportComparison
compareExports(const char *firstPath, const char *secondPath,
               OrdinalAndForwarderChanges changes = OrdinalAndForwarderChanges::Listed);

// Two modules already read, of any kind, matched as the programs match them: names a crafted
// table repeats pair one to one (RepeatedNames::OneToOne), so that a module never differs
// from itself. Ordinal changes are claimed only where both give ordinals, forwarder changes
// where both can tell. The result is indices into each module's names, never copies: the
// reports write each name from its bytes.
struct ModuleMatch
{
    std::vector<quint32> firstOnly, secondOnly; // in each module's list order
    // (first's index, second's index) of names both hold, in the first's order; empty unless
    // both modules were read with their details.
    std::vector<std::pair<quint32, quint32>> ordinalChanged, forwarderChanged;

    bool empty() const
    {
        return firstOnly.empty() && secondOnly.empty() && ordinalChanged.empty() &&
               forwarderChanged.empty();
    }
};
ModuleMatch matchModules(const ModuleExports &first, const ModuleExports &second,
                         OrdinalAndForwarderChanges changes = OrdinalAndForwarderChanges::Listed);
// A module's name as the lists show it: its bytes up to the first NUL, as matching sees it.
inline QByteArrayView listedName(const ModuleExports &module, quint32 index)
{
    return QByteArrayView(module.names[index].constData());
}

// A whole comparison: the exports, then both images' summaries and digests.
struct Comparison
{
    ExportComparison exports;
    ImageSummary first, second; // set only when the exports comparison is complete
    bool digestsEqual = false;  // both digests taken and equal
};

// Each image is mapped a second time for its summary, after both export tables were read.
Comparison compareImages(const QByteArray &firstPath, const QByteArray &secondPath,
                         OrdinalAndForwarderChanges changes = OrdinalAndForwarderChanges::Listed);
