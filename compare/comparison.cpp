#include "compare/comparison.h"

#include "compare/matching.h"
#include "image/exportnamelist.h"
#include "sources/prefetch.h"

#include <QHashFunctions>

#include <algorithm>
#include <future>
#include <tuple>
#include <utility>

namespace {

// The details of the unmarked entries, as unmatchedNames gives their names.
ExportDetails unmatchedDetails(const ExportNameList &list, const ExportDetails &details)
{
    ExportDetails unmatched;
    for (quint32 i = 0; i < list.count; ++i)
        if (list.items[i].flags == 0)
            unmatched.push_back(details[i]);
    return unmatched;
}

// Marks the names both lists hold and fills result with the rest and with the changes
// among those both hold. releaseSecond runs once the second list is no longer needed.
template <class Release>
void matchLists(ExportNameList *first, const ExportDetails &firstDetails, ExportNameList *second,
                const ExportDetails &secondDetails, OrdinalAndForwarderChanges changes,
                ExportComparison *result, Release &&releaseSecond)
{
    QList<QPair<quint32, quint32>> matches;
    markNamesInBoth(first, second,
                    changes == OrdinalAndForwarderChanges::Listed ? &matches : nullptr);
    // Each side's own names are made into strings on a thread of their own, and the
    // second's copies released there; where no thread can be started, get() does it. For a
    // short list, starting a thread costs more than it saves.
    constexpr quint32 kNamesWorthAThread = 4096;
    const std::launch launch = second->count >= kNamesWorthAThread
                                   ? std::launch::async | std::launch::deferred
                                   : std::launch::deferred;
    auto secondOnly = std::async(launch, [&] {
        std::pair<QStringList, ExportDetails> own{unmatchedNames(*second),
                                                  unmatchedDetails(*second, secondDetails)};
        releaseSecond();
        return own;
    });
    result->firstOnly = unmatchedNames(*first);
    result->firstOnlyDetails = unmatchedDetails(*first, firstDetails);
    for (const QPair<quint32, quint32> &match : matches) {
        const quint32 f = match.first;
        const ExportDetail &a = firstDetails[f], &b = secondDetails[match.second];
        const auto name = [&] { return QString::fromLatin1(first->items[f].name); };
        if (a.ordinal && b.ordinal && *a.ordinal != *b.ordinal)
            result->ordinalChanged.append({name(), *a.ordinal, *b.ordinal});
        if (a.forwardingKnown && b.forwardingKnown && a.forwarder != b.forwarder)
            result->forwarderChanged.append({name(), a.forwarder, b.forwarder});
    }
    std::tie(result->secondOnly, result->secondOnlyDetails) = secondOnly.get();
}

// compareExports, calling bothRead once both tables are read and before they are matched.
template <class Hook>
ExportComparison compareExportsThen(const char *firstPath, const char *secondPath,
                                    OrdinalAndForwarderChanges changes, Hook &&bothRead)
{
    ExportComparison result;
    // Declared in this order so that the second list is released first, on every way out.
    ScopedNameList first;
    ExportDetails firstDetails;
    result.first = readExports(firstPath, &first.list, &firstDetails);
    if (!result.first.ok())
        return result;
    ScopedNameList second;
    ExportDetails secondDetails;
    result.second = readExports(secondPath, &second.list, &secondDetails);
    if (!result.second->ok())
        return result;
    bothRead();
    matchLists(&first.list, firstDetails, &second.list, secondDetails, changes, &result,
               [&] { freeNameList(&second.list); });
    return result;
}

} // namespace

ExportComparison compareExports(const char *firstPath, const char *secondPath,
                                OrdinalAndForwarderChanges changes)
{
    return compareExportsThen(firstPath, secondPath, changes, [] {});
}

namespace {

// A module's names as listedName gives them, each length worked out once and kept in 4 bytes
// (no reader takes a name of 4 GiB), where a view of each took 16.
class ListedNames
{
public:
    explicit ListedNames(const ModuleExports &module) : m_names(module.names)
    {
        m_lengths.reserve(m_names.size());
        for (quint32 i = 0; i < quint32(m_names.size()); ++i)
            m_lengths.push_back(quint32(listedName(module, i).size()));
    }
    size_t size() const { return m_lengths.size(); }
    QByteArrayView operator[](size_t i) const
    {
        return QByteArrayView(m_names[i].constData(), qsizetype(m_lengths[i]));
    }

private:
    const NameList &m_names;
    std::vector<quint32> m_lengths;
};

// Calls probe(i, hash of names[i]) for each name in order, each hash taken some names ahead
// and given to ahead first, so that the slots probed are in the cache by then.
template <class Ahead, class Probe>
void eachHashed(const ListedNames &names, size_t seed, Ahead &&ahead, Probe &&probe)
{
    constexpr size_t kAhead = 16;
    size_t ring[kAhead];
    const size_t count = names.size();
    for (size_t k = 0; k < std::min(count, kAhead); ++k) {
        ring[k] = qHash(names[k], seed);
        ahead(ring[k]);
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t hash = ring[i % kAhead];
        if (i + kAhead < count) {
            ring[i % kAhead] = qHash(names[i + kAhead], seed);
            ahead(ring[i % kAhead]);
        }
        probe(quint32(i), hash);
    }
}

} // namespace

ModuleMatch matchModules(const ModuleExports &first, const ModuleExports &second,
                         OrdinalAndForwarderChanges changes)
{
    ModuleMatch result;
    const ListedNames a(first), b(second);
    const bool detailed =
        first.details.size() == first.names.size() && second.details.size() == second.names.size();
    const bool listChanges = changes == OrdinalAndForwarderChanges::Listed && detailed;

    // Each name of first pairs with an entry of second of the same name, the k-th occurrence
    // with the k-th, so that a module compared with itself never differs even where a crafted
    // table repeats a name (the dialog's first-match rule would list the repeats). Found
    // through open addressing over one array with Qt's seeded hash, so that crafted names
    // cannot pile up in one place: QHash took a node per name and a third of the comparison.
    size_t tableSize = 16;
    while (tableSize < 2 * b.size())
        tableSize *= 2;
    const size_t mask = tableSize - 1, seed = QHashSeed::globalSeed();
    // Each slot keeps 32 bits of its name's hash beside its index, so that a probe rarely
    // reads a name, in 8 bytes, so that the table of 65,535 names stays within 1 MiB.
    struct Slot
    {
        quint32 tag;
        quint32 index; // + 1 in second: the next of its name to pair; 0 for an empty slot
    };
    const auto tagOf = [](size_t hash) { return quint32(quint64(hash) >> 32 ^ quint64(hash)); };
    std::vector<Slot> table(tableSize, Slot{0, 0});
    // The slot of name's entries in second, or the empty one where it would go.
    const auto find = [&](QByteArrayView name, size_t hash) -> Slot & {
        const quint32 tag = tagOf(hash);
        size_t at = hash & mask;
        while (table[at].index && (table[at].tag != tag || b[table[at].index - 1] != name))
            at = (at + 1) & mask;
        return table[at];
    };
    // Later entries of a name already in the table, with its first, in second's order.
    std::vector<std::pair<quint32, quint32>> repeats;
    eachHashed(
        b, seed, [&](size_t hash) { prefetch(&table[hash & mask]); },
        [&](quint32 j, size_t hash) {
            if (Slot &slot = find(b[j], hash); !slot.index)
                slot = {tagOf(hash), j + 1};
            else
                repeats.emplace_back(slot.index - 1, j);
        });
    // The entry after each of second with the same name, + 1; only where a name repeats.
    std::vector<quint32> nextOfName;
    if (!repeats.empty()) {
        nextOfName.assign(b.size(), 0);
        std::vector<quint32> last(b.size()); // of each first entry: the last of its name so far
        for (const auto &[head, j] : repeats)
            last[head] = head;
        for (const auto &[head, j] : repeats) {
            nextOfName[last[head]] = j + 1;
            last[head] = j;
        }
    }
    std::vector<bool> inSecond(b.size(), false);
    std::vector<std::pair<quint32, quint32>> matches;
    eachHashed(
        a, seed, [&](size_t hash) { prefetch(&table[hash & mask]); },
        [&](quint32 i, size_t hash) {
            Slot &slot = find(a[i], hash);
            quint32 entry = slot.index;
            if (entry && inSecond[entry - 1]) {
                // Taken: the slot moves on to the name's next entry, if it has one.
                entry = nextOfName.empty() ? 0 : nextOfName[entry - 1];
                if (entry)
                    slot.index = entry;
            }
            if (!entry) {
                result.firstOnly.push_back(i);
                return;
            }
            const quint32 j = entry - 1;
            if (listChanges)
                matches.emplace_back(i, j);
            inSecond[j] = true;
        });
    for (quint32 j = 0; j < quint32(b.size()); ++j)
        if (!inSecond[j])
            result.secondOnly.push_back(j);
    for (const auto &[f, s] : matches) {
        const ExportDetail &x = first.details[f], &y = second.details[s];
        if (x.ordinal && y.ordinal && *x.ordinal != *y.ordinal)
            result.ordinalChanged.emplace_back(f, s);
        if (x.forwardingKnown && y.forwardingKnown && x.forwarder != y.forwarder)
            result.forwarderChanged.emplace_back(f, s);
    }
    return result;
}

ExportComparison compareModules(const ModuleExports &first, const ModuleExports &second,
                                OrdinalAndForwarderChanges changes)
{
    ExportComparison result;
    result.first = first.read;
    result.second = second.read;
    const ModuleMatch match = matchModules(first, second, changes);
    const auto names = [](const ModuleExports &module, const std::vector<quint32> &indices,
                          QStringList *shown, ExportDetails *details) {
        shown->reserve(qsizetype(indices.size()));
        for (const quint32 i : indices) {
            *shown << QString::fromLatin1(listedName(module, i));
            if (module.details.size() == module.names.size())
                details->push_back(module.details[i]);
        }
    };
    names(first, match.firstOnly, &result.firstOnly, &result.firstOnlyDetails);
    names(second, match.secondOnly, &result.secondOnly, &result.secondOnlyDetails);
    const auto name = [&](quint32 f) { return QString::fromLatin1(listedName(first, f)); };
    for (const auto &[f, s] : match.ordinalChanged)
        result.ordinalChanged.append(
            {name(f), *first.details[f].ordinal, *second.details[s].ordinal});
    for (const auto &[f, s] : match.forwarderChanged)
        result.forwarderChanged.append(
            {name(f), first.details[f].forwarder, second.details[s].forwarder});
    return result;
}

Comparison compareImages(const QByteArray &firstPath, const QByteArray &secondPath,
                         OrdinalAndForwarderChanges changes)
{
    Comparison result;
    // Digesting takes about as long as matching the names, so both files are digested
    // meanwhile, side by side; neither is opened unless both tables were read.
    std::optional<DigestInBackground> firstDigest, secondDigest;
    result.exports =
        compareExportsThen(firstPath.constData(), secondPath.constData(), changes, [&] {
            firstDigest.emplace(firstPath);
            secondDigest.emplace(secondPath);
        });
    if (!result.exports.complete())
        return result;
    result.first = readImageSummary(firstPath.constData(), *firstDigest);
    result.second = readImageSummary(secondPath.constData(), *secondDigest);
    result.digestsEqual =
        result.first.md5 && result.second.md5 && *result.first.md5 == *result.second.md5;
    return result;
}
