// The export name list: growth, lookup, copies and exhausted memory.
#include "image/exportnamelist.h"
#include "tests/support/testfiles.h"

#include <QtTest>

#include <cstring>

namespace {

// Drives the export name list through an allocator that counts and can fail. The two hooks record
// what the list asks for in file-level variables, which init() resets and installs before each
// test and cleanup() undoes by putting the default allocator back. The tests then check where
// entries land, how the array grows, which entry a search returns, and what a list holds after an
// allocation has failed. A failure position has to be set after init() and before the first append
// that should meet it.
QList<std::size_t> g_reallocSizes;
int g_failReallocAt = -1; // fail the n-th realloc (0-based), or never
int g_failCopyAt = -1;
int g_copies = 0;

void *countingRealloc(void *p, std::size_t size)
{
    // The number of earlier calls is this call's index, so -1 never matches. The 0 recorded for
    // the failed call moves the index on, which makes the failure happen once: with 1 set, the
    // second call fails and the third succeeds.
    if (g_reallocSizes.size() == g_failReallocAt) {
        g_reallocSizes << 0;
        return nullptr;
    }
    g_reallocSizes << size;
    return std::realloc(p, size);
}

char *countingCopy(const char *s)
{
    // The counter rises on failed calls too, so just one copy fails and later ones go through.
    if (g_copies++ == g_failCopyAt)
        return nullptr;
    return defaultNameListAllocator().duplicate(s);
}

} // namespace

class TestNameList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emptyList();
    void growsInStepsOfHundred();
    void findName_data();
    void findName();
    void keepsCopies();
    void exhaustedMemory_data();
    void exhaustedMemory();
};

void TestNameList::init()
{
    g_reallocSizes.clear();
    g_failReallocAt = g_failCopyAt = -1;
    g_copies = 0;
    setNameListAllocator({countingRealloc, countingCopy});
}

void TestNameList::cleanup()
{
    setNameListAllocator(defaultNameListAllocator());
}

void TestNameList::emptyList()
{
    ExportNameList list;
    initNameList(&list);
    QCOMPARE(nextEntry(&list, nullptr), nullptr);
    QCOMPARE(::findName(&list, "a"), nullptr);
    freeNameList(&list);
    // An empty list must be searched and freed without a single request to the realloc hook.
    QVERIFY(g_reallocSizes.isEmpty());
}

void TestNameList::growsInStepsOfHundred()
{
    ExportNameList list;
    initNameList(&list);
    QList<int> grewAt;
    for (int i = 1; i <= 250; ++i) {
        const int before = g_reallocSizes.size();
        ExportNameEntry *e = appendName(&list, qPrintable(QString::number(i)));
        // The expected address is taken from list.items after the append, because a growth may
        // have moved the array.
        QCOMPARE(e, list.items + i - 1);
        QCOMPARE(e->flags, 0u);
        if (g_reallocSizes.size() != before)
            grewAt << i;
    }
    // Entry 1 needs the first block, and entries 101 and 201 are the first that no longer fit in
    // 100 and 200.
    QCOMPARE(grewAt, QList<int>({1, 101, 201}));
    const std::size_t entry = sizeof(ExportNameEntry);
    QCOMPARE(g_reallocSizes, QList<std::size_t>({100 * entry, 200 * entry, 300 * entry}));
    QCOMPARE(list.count, 250u);
    QCOMPARE(nextEntry(&list, list.items + 249), nullptr);
    QCOMPARE(QString(list.items[100].name), QString("101"));
    freeNameList(&list);
}

void TestNameList::findName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("index");
    QTest::newRow("first of two equal names") << QByteArray("Alpha") << 0;
    QTest::newRow("single") << QByteArray("beta") << 1;
    QTest::newRow("other case") << QByteArray("alpha") << -1;
    QTest::newRow("prefix") << QByteArray("Alph") << -1;
    QTest::newRow("longer") << QByteArray("betas") << -1;
    // An empty name is a name like the others: it matches the entry at index 3, not nothing.
    QTest::newRow("empty") << QByteArray("") << 3;
}

void TestNameList::findName()
{
    QFETCH(QByteArray, name);
    QFETCH(int, index);
    ExportNameList list;
    initNameList(&list);
    for (const char *n : {"Alpha", "beta", "Alpha", ""})
        appendName(&list, n);
    list.items[0].flags = 1; // marks do not hide an entry
    QCOMPARE(namesOf(list), QStringList({"Alpha", "beta", "Alpha", ""}));
    // The leading :: reaches the free function, which the test method of the same name would
    // otherwise hide.
    QCOMPARE(::findName(&list, name.constData()), index < 0 ? nullptr : list.items + index);
    freeNameList(&list);
}

void TestNameList::keepsCopies()
{
    ExportNameList list;
    initNameList(&list);
    char buffer[16];
    for (int i = 0; i < 3; ++i) {
        std::snprintf(buffer, sizeof buffer, "ordinal_%d", i);
        appendName(&list, buffer);
    }
    // If the list kept the pointer it was given, all three entries would now read "changed".
    std::strcpy(buffer, "changed");
    QCOMPARE(namesOf(list), QStringList({"ordinal_0", "ordinal_1", "ordinal_2"}));
    freeNameList(&list);
}

void TestNameList::exhaustedMemory_data()
{
    QTest::addColumn<int>("failRealloc");
    QTest::addColumn<int>("failCopy");
    QTest::addColumn<int>("appended");
    QTest::newRow("first growth") << 0 << -1 << 0;
    QTest::newRow("second growth") << 1 << -1 << 100;
    // Copies 0 to 41 succeed and copy 42 fails, which leaves 42 entries.
    QTest::newRow("a copy") << -1 << 42 << 42;
    // Copy 100 belongs to the 101st entry, so the array has already grown to 200 places when it
    // fails; the count must still be 100.
    QTest::newRow("the copy after a growth") << -1 << 100 << 100;
}

void TestNameList::exhaustedMemory()
{
    QFETCH(int, failRealloc);
    QFETCH(int, failCopy);
    QFETCH(int, appended);
    g_failReallocAt = failRealloc;
    g_failCopyAt = failCopy;
    ExportNameList list;
    initNameList(&list);
    int i = 0;
    // The loop ends only when an append returns null, so each row has to make one of the two hooks
    // fail.
    while (appendName(&list, "name"))
        ++i;
    QCOMPARE(i, appended);
    QCOMPARE(list.count, quint32(appended));
    // An entry whose copy failed must not be counted, or a later search would meet a null name.
    for (quint32 k = 0; k < list.count; ++k)
        QVERIFY(list.items[k].name);
    QCOMPARE(::findName(&list, "other"), nullptr);
    // Once memory is back, the list goes on where it stopped.
    g_failReallocAt = g_failCopyAt = -1;
    QVERIFY(appendName(&list, "after"));
    QCOMPARE(QString(list.items[appended].name), QString("after"));
    freeNameList(&list);
}

QTEST_APPLESS_MAIN(TestNameList)
#include "tst_namelist.moc"
