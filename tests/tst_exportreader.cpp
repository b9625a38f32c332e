// Reading export names from images built here, well-formed and hostile.
#include "app/tolvane.h"
#include "image/exportnamelist.h"
#include "image/exportreader.h"
#include "modalanswerer.h"
#include "pebuilder.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(PeRecipe)

namespace {

struct Result
{
    ExportRead read;
    QStringList names;
};

Result readFile(const QString &path)
{
    Result r;
    r.names = readNames(path, &r.read);
    return r;
}

PeRecipe exportTable(quint32 base, QList<quint32> functions,
                     QList<QPair<QByteArray, quint16>> names, bool pe32Plus = false)
{
    PeRecipe s;
    s.base = base;
    s.functions = std::move(functions);
    s.names = std::move(names);
    s.pe32Plus = pe32Plus;
    return s;
}

using Patch = std::function<void(QByteArray &, const PeLayout &)>;

struct Hostile
{
    const char *name;
    Patch patch;
    ExportRead read;
    QStringList names;
};

// Three named exports and two unnamed ones, patched one fault at a time.
PeRecipe hostileBase()
{
    return exportTable(1, {0x2000, 0x2010, 0x2020, 0x2030, 0x2040},
                       {{"first", 0}, {"second", 2}, {"third", 4}});
}
const QStringList kAllNames = {"first", "second", "third", "ordinal_2", "ordinal_4"};

QList<Hostile> hostileCases()
{
    const auto dir = [](const PeLayout &l, int field) { return l.exportDirectory + 4 * field; };
    const auto section = [](const PeLayout &l, int field) { return l.sectionTable + field; };
    const ExportRead R = ExportRead::Read, U = ExportRead::Unloadable, N = ExportRead::NoExports;
    return {
        {"unchanged", [](QByteArray &, const PeLayout &) {}, R, kAllNames},
        {"no MZ", [](QByteArray &b, const PeLayout &) { b[0] = 'Z'; }, U, {}},
        {"e_lfanew past the end",
         [](QByteArray &b, const PeLayout &) { putU32(b, 0x3c, 0xfffffff0); },
         U,
         {}},
        {"e_lfanew at the last bytes",
         [](QByteArray &b, const PeLayout &) { putU32(b, 0x3c, quint32(b.size() - 2)); },
         U,
         {}},
        {"no PE signature",
         [](QByteArray &b, const PeLayout &l) { b[int(l.nt) + 2] = 'x'; },
         U,
         {}},
        {"unknown optional header magic",
         [](QByteArray &b, const PeLayout &l) { putU16(b, l.optionalHeader, 0x107); },
         U,
         {}},
        {"optional header too short",
         [](QByteArray &b, const PeLayout &l) { putU16(b, l.nt + 20, 95); },
         U,
         {}},
        {"optional header past the end",
         [](QByteArray &b, const PeLayout &l) { putU16(b, l.nt + 20, 0xffff); },
         U,
         {}},
        {"section table past the end",
         [](QByteArray &b, const PeLayout &l) { putU16(b, l.nt + 6, 0xffff); },
         U,
         {}},
        {"no data directory entries",
         [](QByteArray &b, const PeLayout &l) { putU32(b, l.numberOfRvaAndSizes, 0); },
         N,
         {}},
        {"export directory in no section",
         [](QByteArray &b, const PeLayout &l) { putU32(b, l.exportEntry, 0x9000); },
         R,
         {}},
        {"export directory running off the file",
         [=](QByteArray &b, const PeLayout &l) {
             putU32(b, l.exportEntry, l.rvaOf(quint32(b.size()) - 39));
         },
         R,
         {}},
        {"section raw data past the end",
         [=](QByteArray &b, const PeLayout &l) { putU32(b, section(l, 20), 0x7ffffff0); },
         R,
         {}},
        {"section raw size past the end: the table still reads",
         [=](QByteArray &b, const PeLayout &l) { putU32(b, section(l, 16), 0xfffff000); }, R,
         kAllNames},
        {"section raw size cut before the names",
         [=](QByteArray &b, const PeLayout &l) {
             putU32(b, section(l, 16), l.strings - l.sectionData);
         },
         R,
         {"ordinal_2", "ordinal_4"}},
        {"name table in no section",
         [=](QByteArray &b, const PeLayout &l) { putU32(b, dir(l, 8), 0x9000); },
         R,
         {"ordinal_2", "ordinal_4"}},
        {"name table running off the file",
         [=](QByteArray &b, const PeLayout &l) {
             putU32(b, dir(l, 8), l.rvaOf(quint32(b.size()) - 8));
         },
         R,
         {"ordinal_2", "ordinal_4"}},
        {"name RVA in no section",
         [=](QByteArray &b, const PeLayout &l) { putU32(b, l.names + 4, 0x50); },
         R,
         {"first", "third", "ordinal_2", "ordinal_4"}},
        {"name without NUL before the end",
         [=](QByteArray &b, const PeLayout &l) {
             putU32(b, l.names + 8, l.rvaOf(quint32(b.size()) - 4));
             b[b.size() - 1] = 'x';
         },
         R,
         {"first", "second", "ordinal_2", "ordinal_4"}},
        {"name at the last byte of the section",
         [=](QByteArray &b, const PeLayout &l) {
             putU32(b, l.names + 8, l.rvaOf(quint32(b.size()) - 1));
         },
         R,
         {"first", "second", "", "ordinal_2", "ordinal_4"}},
        {"name just past the section",
         [=](QByteArray &b, const PeLayout &l) {
             putU32(b, l.names + 8, l.rvaOf(quint32(b.size())));
         },
         R,
         {"first", "second", "ordinal_2", "ordinal_4"}},
        {"ordinal entry at NumberOfFunctions",
         [=](QByteArray &b, const PeLayout &l) { putU16(b, l.ordinals + 2, 5); },
         R,
         {"first", "second", "third", "ordinal_2", "ordinal_3", "ordinal_4"}},
        {"ordinal entry 0xffff",
         [=](QByteArray &b, const PeLayout &l) { putU16(b, l.ordinals, 0xffff); },
         R,
         {"first", "second", "third", "ordinal_1", "ordinal_2", "ordinal_4"}},
        {"ordinal table running off the file",
         [=](QByteArray &b, const PeLayout &l) {
             putU32(b, dir(l, 9), l.rvaOf(quint32(b.size()) - 4));
         },
         R,
         {"first", "second", "third"}},
        {"function table in no section",
         [=](QByteArray &b, const PeLayout &l) { putU32(b, dir(l, 7), 0x9000); },
         R,
         {"first", "second", "third"}},
        {"NumberOfFunctions 0xffffffff",
         [=](QByteArray &b, const PeLayout &l) { putU32(b, dir(l, 5), 0xffffffff); },
         R,
         {"first", "second", "third"}},
        {"NumberOfNames 0xffffffff",
         [=](QByteArray &b, const PeLayout &l) { putU32(b, dir(l, 6), 0xffffffff); },
         R,
         {}},
        {"both counts 0xffffffff",
         [=](QByteArray &b, const PeLayout &l) {
             putU32(b, dir(l, 5), 0xffffffff);
             putU32(b, dir(l, 6), 0xffffffff);
         },
         R,
         {}},
        {"huge Base wraps",
         [=](QByteArray &b, const PeLayout &l) { putU32(b, dir(l, 4), 0xfffffffe); },
         R,
         {"first", "second", "third", "ordinal_4294967295", "ordinal_1"}},
    };
}

} // namespace

class TestExportReader : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void appendsToExisting();
    void failures_data();
    void failures();
    void hostile_data();
    void hostile();
    void everyTruncation_data();
    void everyTruncation();

private:
    QTemporaryDir m_dir;
};

void TestExportReader::names_data()
{
    QTest::addColumn<PeRecipe>("image");
    QTest::addColumn<QStringList>("expected");
    for (bool plus : {false, true}) {
        const char *kind = plus ? "PE32+" : "PE32";
        QTest::addRow("%s: all named, name-table order", kind)
            << namedExports({"zeta", "Alpha", "mid@4"}, plus)
            << QStringList({"zeta", "Alpha", "mid@4"});
        QTest::addRow("%s: Base 1, unnamed slot 4", kind)
            << exportTable(1, {1, 1, 1, 1, 1}, {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}}, plus)
            << QStringList({"a", "b", "c", "d", "ordinal_5"});
        QTest::addRow("%s: Base 0, unnamed slot 0", kind)
            << exportTable(0, {1, 1}, {{"b", 1}}, plus) << QStringList({"b", "ordinal_0"});
        QTest::addRow("%s: empty slots give nothing", kind)
            << exportTable(10, {0, 7, 0, 0, 9, 0}, {{"named", 4}, {"empty", 5}}, plus)
            << QStringList({"named", "empty", "ordinal_11"});
        QTest::addRow("%s: equal counts skip the unnamed pass", kind)
            << exportTable(1, {1, 1}, {{"x", 0}, {"y", 0}}, plus) << QStringList({"x", "y"});
        QTest::addRow("%s: more names than functions", kind)
            << exportTable(1, {1}, {{"x", 0}, {"y", 0}}, plus) << QStringList({"x", "y"});
        QTest::addRow("%s: a name twice", kind)
            << exportTable(1, {1, 1}, {{"same", 0}, {"same", 1}}, plus)
            << QStringList({"same", "same"});
        QTest::addRow("%s: no names, no functions", kind)
            << exportTable(1, {}, {}, plus) << QStringList();
        QTest::addRow("%s: only unnamed", kind)
            << exportTable(100, {3, 0, 3}, {}, plus) << QStringList({"ordinal_100", "ordinal_102"});
    }
    QTest::newRow("Base wraps modulo 2^32")
        << exportTable(0xffffffff, {1, 1, 1}, {})
        << QStringList({"ordinal_4294967295", "ordinal_0", "ordinal_1"});
    QTest::newRow("bytes above 127 kept")
        << namedExports({"caf\xe9", "\xff"}) << QStringList({"caf\u00e9", "\u00ff"});
}

void TestExportReader::names()
{
    QFETCH(PeRecipe, image);
    QFETCH(QStringList, expected);
    const QString path = writeFile(m_dir.filePath("names.dll"), buildPe(image));
    const Result r = readFile(path);
    QCOMPARE(r.read, ExportRead::Read);
    QCOMPARE(r.names, expected);
    QVERIFY(!processHolds(path));
}

void TestExportReader::appendsToExisting()
{
    const QString path = writeFile(m_dir.filePath("append.dll"), buildPe(namedExports({"new"})));
    ExportNameList list;
    initNameList(&list);
    appendName(&list, "old");
    QCOMPARE(readExportNamesFromFile(path.toUtf8().constData(), &list), ExportRead::Read);
    QCOMPARE(list.count, 2u);
    QCOMPARE(QString(list.items[0].name), QString("old"));
    QCOMPARE(QString(list.items[1].name), QString("new"));
    freeNameList(&list);
}

// The dialog's reader: its result and the one box it shows.
void TestExportReader::failures_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: the file does not exist
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");
    PeRecipe noDirectory = namedExports({"a"});
    noDirectory.exportDirectory = false;
    QTest::newRow("read") << buildPe(namedExports({"a"})) << 1 << QStringList();
    QTest::newRow("missing file") << QByteArray() << 0
                                  << QStringList{"Unable to locate or load file"};
    QTest::newRow("not an image") << QByteArray("hello, world\n") << 0
                                  << QStringList{"Unable to locate or load file"};
    QTest::newRow("no export directory") << buildPe(noDirectory) << 0 << QStringList{"No Exports"};
    QTest::newRow("empty table") << buildPe(PeRecipe()) << 1 << QStringList();
}

void TestExportReader::failures()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(QStringList, messages);
    const QString path = m_dir.filePath("failure.dll");
    QFile::remove(path);
    if (!content.isEmpty())
        writeFile(path, content);
    Tolvane dialog;
    ModalAnswerer answerer;
    ExportNameList list;
    initNameList(&list);
    QCOMPARE(dialog.readExportNames(path.toUtf8().constData(), &list), result);
    QCOMPARE(answerer.texts, messages);
    if (result == 0)
        QCOMPARE(list.count, 0u);
    freeNameList(&list);
    QVERIFY(!processHolds(path));
}

void TestExportReader::hostile_data()
{
    QTest::addColumn<int>("index");
    const QList<Hostile> cases = hostileCases();
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << i;
}

void TestExportReader::hostile()
{
    QFETCH(int, index);
    const Hostile c = hostileCases()[index];
    for (bool plus : {false, true}) {
        PeRecipe s = hostileBase();
        s.pe32Plus = plus;
        PeLayout layout;
        QByteArray bytes = buildPe(s, &layout);
        c.patch(bytes, layout);
        const QString path = writeFile(m_dir.filePath("hostile.dll"), bytes);
        const Result r = readFile(path);
        QCOMPARE(r.read, c.read);
        QCOMPARE(r.names, c.names);
        QVERIFY(!processHolds(path));
    }
}

// Every prefix of a valid image is refused or read within bounds; none crashes.
void TestExportReader::everyTruncation_data()
{
    QTest::addColumn<bool>("pe32Plus");
    QTest::newRow("PE32") << false;
    QTest::newRow("PE32+") << true;
}

void TestExportReader::everyTruncation()
{
    QFETCH(bool, pe32Plus);
    PeRecipe s = hostileBase();
    s.pe32Plus = pe32Plus;
    PeLayout layout;
    const QByteArray full = buildPe(s, &layout);
    const QString path = m_dir.filePath("cut.dll");
    for (int size = 0; size < full.size(); ++size) {
        writeFile(path, full.left(size));
        const Result r = readFile(path);
        const bool headersWhole = quint32(size) >= layout.sectionTable + 40;
        QCOMPARE(r.read, headersWhole ? ExportRead::Read : ExportRead::Unloadable);
        if (quint32(size) < layout.sectionData + 40)
            QVERIFY(r.names.isEmpty());
        for (const QString &name : r.names)
            QVERIFY(kAllNames.contains(name));
    }
    QCOMPARE(readFile(writeFile(path, full)).names, kAllNames);
}

QTEST_MAIN(TestExportReader)
#include "tst_exportreader.moc"
