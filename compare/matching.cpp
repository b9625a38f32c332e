#include "compare/matching.h"

#include "image/exportnamelist.h"
#include "platform/prefetch.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>

namespace {

// A list's names as views of their bytes up to the first NUL, each length kept in 4 bytes (no
// reader takes a name of 4 GiB), where a view of each took 16. textOf(i) gives the i-th name's
// bytes. A length is worked out as its name is hashed, while the name is in the cache: a pass
// of its own read long names from memory twice.
template <class Text> class ListedNames
{
public:
    ListedNames(size_t count, Text textOf) : m_textOf(textOf), m_lengths(count) {}
    size_t size() const { return m_lengths.size(); }
    // The i-th name, once measured.
    QByteArrayView operator[](size_t i) const
    {
        return QByteArrayView(m_textOf(i), qsizetype(m_lengths[i]));
    }
    QByteArrayView measure(size_t i)
    {
        const char *text = m_textOf(i);
        m_lengths[i] = quint32(std::strlen(text));
        return QByteArrayView(text, qsizetype(m_lengths[i]));
    }

private:
    Text m_textOf;
    std::vector<quint32> m_lengths;
};

// Measures each name and calls probe(i, hash of names[i]) for each in order, each hash taken
// some names ahead and given to ahead first, so that the slots probed are in the cache by
// then. Long names are hashed no further ahead than a few KiB, so that a name compared in its
// probe is still in the cache too.
template <class Names, class Ahead, class Probe>
void eachHashed(Names &names, size_t seed, Ahead &&ahead, Probe &&probe)
{
    constexpr size_t kAhead = 16;
    constexpr qsizetype kBytesAhead = 16 << 10;
    size_t ring[kAhead];
    const size_t count = names.size();
    size_t hashed = 0; // names [i, hashed) are hashed, their bytes in bytesAhead
    qsizetype bytesAhead = 0;
    for (size_t i = 0; i < count; ++i) {
        while (hashed < count && hashed < i + kAhead && (hashed == i || bytesAhead < kBytesAhead)) {
            const QByteArrayView name = names.measure(hashed);
            bytesAhead += name.size();
            ring[hashed % kAhead] = qHash(name, seed);
            ahead(ring[hashed % kAhead]);
            ++hashed;
        }
        bytesAhead -= names[i].size();
        probe(quint32(i), ring[i % kAhead]);
    }
}

// One array of slots, each for a name of a list, found from its hash; a QHash took a node
// per name and a third of the comparison. Each slot keeps 32 bits of its name's hash beside
// its index, so that a probe rarely reads a name, in 8 bytes, so that the table of 65,535
// names stays within 1 MiB.
template <class Names> class SlotTable
{
public:
    struct Slot
    {
        quint32 tag;
        quint32 index; // + 1 in the list: its name's first entry, or under OneToOne the next
                       // of its name to pair; 0 for an empty slot
    };

    explicit SlotTable(const Names &names) : m_names(names)
    {
        size_t tableSize = 16;
        while (tableSize < 2 * names.size())
            tableSize *= 2;
        m_mask = tableSize - 1;
        m_table.assign(tableSize, Slot{0, 0});
    }
    static quint32 tagOf(size_t hash) { return quint32(quint64(hash) >> 32 ^ quint64(hash)); }
    void prefetchSlot(size_t hash) const { prefetch(&m_table[hash & m_mask]); }
    // The slot of name's entries, or the empty one where it would go.
    Slot &find(QByteArrayView name, size_t hash)
    {
        const quint32 tag = tagOf(hash);
        size_t at = hash & m_mask;
        while (m_table[at].index &&
               (m_table[at].tag != tag || m_names[m_table[at].index - 1] != name))
            at = (at + 1) & m_mask;
        return m_table[at];
    }

private:
    const Names &m_names;
    size_t m_mask = 0;
    std::vector<Slot> m_table;
};

// Of each entry of a list of count names, the entry after it with the same name, + 1, from
// the later entries of each name with its first (repeats, in the list's order); empty where
// no name repeats.
std::vector<quint32> nextOfNames(size_t count,
                                 const std::vector<std::pair<quint32, quint32>> &repeats)
{
    std::vector<quint32> nextOfName;
    if (repeats.empty())
        return nextOfName;
    nextOfName.assign(count, 0);
    std::vector<quint32> last(count); // of each first entry: the last of its name so far
    for (const auto &[head, j] : repeats)
        last[head] = head;
    for (const auto &[head, j] : repeats) {
        nextOfName[last[head]] = j + 1;
        last[head] = j;
    }
    return nextOfName;
}

template <class Names> NameMatch matchListed(Names a, Names b, RepeatedNames rule, MatchPairs pairs)
{
    NameMatch result;
    const bool oneToOne = rule == RepeatedNames::OneToOne;
    const bool listPairs = pairs == MatchPairs::Listed;
    const size_t seed = QHashSeed::globalSeed();
    SlotTable<Names> table(b);
    // Under OneToOne, later entries of a name already in the table, with its first, in b's
    // order.
    std::vector<std::pair<quint32, quint32>> repeats;
    eachHashed(
        b, seed, [&](size_t hash) { table.prefetchSlot(hash); },
        [&](quint32 j, size_t hash) {
            if (auto &slot = table.find(b[j], hash); !slot.index)
                slot = {table.tagOf(hash), j + 1};
            else if (oneToOne)
                repeats.emplace_back(slot.index - 1, j);
        });
    const std::vector<quint32> nextOfName = nextOfNames(b.size(), repeats);
    std::vector<bool> inSecond(b.size(), false);
    eachHashed(
        a, seed, [&](size_t hash) { table.prefetchSlot(hash); },
        [&](quint32 i, size_t hash) {
            auto &slot = table.find(a[i], hash);
            quint32 entry = slot.index;
            if (entry && inSecond[entry - 1]) {
                if (!oneToOne)
                    return; // found in both, and b's first of the name already paired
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
            if (listPairs)
                result.pairs.emplace_back(i, j);
            inSecond[j] = true;
        });
    for (quint32 j = 0; j < quint32(b.size()); ++j)
        if (!inSecond[j])
            result.secondOnly.push_back(j);
    return result;
}

template <class Text> ListedNames<Text> listed(size_t count, Text textOf)
{
    return ListedNames<Text>(count, textOf);
}

// The names of a list of the window's.
auto listed(const ExportNameList &list)
{
    return listed(list.count,
                  [items = list.items](size_t i) -> const char * { return items[i].name; });
}

// Marks every entry of list but the indices, in ascending order, of unmarked.
void markAllBut(ExportNameList *list, const std::vector<quint32> &unmarked)
{
    auto next = unmarked.begin();
    for (quint32 i = 0; i < list->count; ++i) {
        if (next != unmarked.end() && *next == i)
            ++next;
        else
            list->items[i].flags |= kInOtherImage;
    }
}

} // namespace

NameMatch matchNames(const NameList &first, const NameList &second, RepeatedNames rule,
                     MatchPairs pairs)
{
    const auto names = [](const NameList &list) {
        return listed(list.size(), [&list](size_t i) { return list[i].constData(); });
    };
    return matchListed(names(first), names(second), rule, pairs);
}

NameMatch matchNames(const ExportNameList &first, const ExportNameList &second, RepeatedNames rule,
                     MatchPairs pairs)
{
    return matchListed(listed(first), listed(second), rule, pairs);
}

NameMatch markNamesInBoth(ExportNameList *first, ExportNameList *second, MatchPairs pairs)
{
    NameMatch match = matchNames(*first, *second, RepeatedNames::FirstMatch, pairs);
    markAllBut(first, match.firstOnly);
    markAllBut(second, match.secondOnly);
    return match;
}

QStringList unmatchedNames(const ExportNameList &list)
{
    QStringList names;
    for (ExportNameEntry *e = nextEntry(&list, nullptr); e; e = nextEntry(&list, e))
        if (e->flags == 0)
            names << QString::fromLatin1(e->name);
    return names;
}
