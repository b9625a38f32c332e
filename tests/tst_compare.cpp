// Compare, end to end through the dialog's widgets, and the dialog's reader beneath it.
#include "compare/matching.h"
#include "gui/tolvane.h"
#include "image/exportnamelist.h"
#include "tests/support/dialogdriver.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Looks the label up by its object name, so label_14 has to stay in step with the dialog's form.
QString label(const Tolvane &dialog)
{
    return dialog.findChild<QLabel *>("label_14")->text();
}

// Everything a comparison leaves on show.
QStringList shown(const Tolvane &dialog)
{
    // The bars keep the lists apart once they are flattened: an entry that moves from one list to
    // the next changes the result. With three empty lists the state begins "|", "|", "|", label,
    // and sameFileTwice relies on that.
    QStringList state = listTexts(dialog, "listWidget") + QStringList{"|"} +
                        listTexts(dialog, "listWidget_2") + QStringList{"|"} +
                        listTexts(dialog, "listWidget_3") + QStringList{"|", label(dialog)};
    // Editable fields are left out because emptyFields and stopsEarly change the paths between two
    // snapshots and still expect them to be equal.
    for (const QLineEdit *edit : dialog.findChildren<QLineEdit *>())
        if (edit->isReadOnly())
            state << edit->text();
    return state;
}

} // namespace

// Most of these tests build small DLLs in a temporary folder, hand their paths to a new dialog
// through compare(), and then read the dialog's widgets by object name. The texts of the boxes
// shown on the way come back from compare(), so an empty list means a run without complaint.
// readerFailures calls the dialog's reader directly, and indexMatchesFindName needs no dialog,
// only two copies of the same name lists. Qt Test runs a slot ending in _data before its partner
// and then calls the partner once for each row.
class TestCompare : public QObject
{
    Q_OBJECT

private slots:
    void results_data();
    void results();
    void sameFileTwice();
    void emptyFields_data();
    void emptyFields();
    void stopsEarly_data();
    void stopsEarly();
    void readerFailures_data();
    void readerFailures();
    void compareTwice();
    void realDlls();
    void nonAsciiPaths();
    void indexMatchesFindName_data();
    void indexMatchesFindName();

private:
    QString write(const char *name, const PeRecipe &recipe)
    {
        return writeFile(m_dir.filePath(name), buildPe(recipe));
    }
    // Shared by the slots and deleted with its contents when the test object goes. Nothing may
    // write missing.dll here, since stopsEarly needs that path to lead nowhere.
    QTemporaryDir m_dir;
};

void TestCompare::results_data()
{
    QTest::addColumn<PeRecipe>("first");
    QTest::addColumn<PeRecipe>("second");
    QTest::addColumn<QStringList>("firstOnly");
    QTest::addColumn<QStringList>("secondOnly");
    QTest::addColumn<QString>("hash");
    const QString differs = "Hash Check: DLL Differs";
    // Order in the table does not matter for matching, but what is left over keeps the order of
    // its own file: drop1 before drop2.
    QTest::newRow("added and dropped")
        << namedExports({"keep", "drop1", "drop2", "same"}) << namedExports({"new", "same", "keep"})
        << QStringList({"drop1", "drop2"}) << QStringList({"new"}) << differs;
    // Both lists stay empty while the hash still differs: names are compared as a set of matches,
    // the hash over the bytes.
    QTest::newRow("same exports, other bytes")
        << namedExports({"a", "b"}) << namedExports({"b", "a"}, false, 0x2022) << QStringList()
        << QStringList() << differs;
    QTest::newRow("case differs") << namedExports({"Open"}) << namedExports({"open"})
                                  << QStringList({"Open"}) << QStringList({"open"}) << differs;
    // The one "dup" of the first file pairs with the "dup" at index 0 of the second. The "dup" at
    // index 2 stays unmatched and so comes after "x".
    QTest::newRow("once in first, twice in second")
        << namedExports({"dup"}) << namedExports({"dup", "x", "dup"}) << QStringList()
        << QStringList({"x", "dup"}) << differs;
    // The opposite case is not symmetric. Both entries of the first file find the same first match
    // in the second, so nothing is left over on either side.
    QTest::newRow("twice in first, once in second")
        << namedExports({"dup", "dup"}) << namedExports({"dup"}) << QStringList() << QStringList()
        << differs;
    // The base is 3, so the first table covers ordinals 3 to 6, and its 0 leaves ordinal 5
    // unexported. It gives named, ordinal_4 and ordinal_6; the second gives ordinal_3, ordinal_4
    // and ordinal_5. Only ordinal_4 matches: ordinal 3 is in both, but under a name on one side.
    QTest::newRow("unnamed exports match by ordinal")
        << exportTable(3, {1, 1, 0, 1}, {{"named", 0}}) << exportTable(3, {1, 1, 1})
        << QStringList({"named", "ordinal_6"}) << QStringList({"ordinal_3", "ordinal_5"})
        << differs;
    // A default recipe has an export directory with nothing in it. That counts as read, so the
    // comparison goes on instead of stopping with "No Exports".
    QTest::newRow("no names in the first") << PeRecipe() << namedExports({"a", "b"})
                                           << QStringList() << QStringList({"a", "b"}) << differs;
    QTest::newRow("bytes above 127 as Latin-1")
        << namedExports({"caf\xe9", "same"}) << namedExports({"same", "\xa9\xff"})
        << QStringList({"caf\u00e9"}) << QStringList({"\u00a9\u00ff"}) << differs;
}

void TestCompare::results()
{
    QFETCH(PeRecipe, first);
    QFETCH(PeRecipe, second);
    QFETCH(QStringList, firstOnly);
    QFETCH(QStringList, secondOnly);
    QFETCH(QString, hash);
    Tolvane dialog;
    QCOMPARE(compare(dialog, write("first.dll", first), write("second.dll", second)),
             QStringList());
    QCOMPARE(listTexts(dialog, "listWidget"), firstOnly);
    QCOMPARE(listTexts(dialog, "listWidget_2"), secondOnly);
    // The third list is the first file's leftovers followed by the second's, which is why the loop
    // below can use one row number for both widgets.
    QCOMPARE(listTexts(dialog, "listWidget_3"), firstOnly + secondOnly);
    QCOMPARE(label(dialog), hash);
    // The common list holds items of its own, not the ones shown beside it.
    auto *own = dialog.findChild<QListWidget *>("listWidget");
    auto *common = dialog.findChild<QListWidget *>("listWidget_3");
    for (int row = 0; row < own->count(); ++row) {
        QVERIFY(own->item(row) != common->item(row));
        QCOMPARE(own->item(row)->type(), int(QListWidgetItem::Type));
    }
}

void TestCompare::sameFileTwice()
{
    const QString path = write("same.dll", namedExports({"a", "b", "c"}));
    Tolvane dialog;
    QCOMPARE(compare(dialog, path, path), QStringList());
    // Taking four entries cuts off the texts of the read-only fields, which follow the label.
    QCOMPARE(shown(dialog).mid(0, 4), QStringList({"|", "|", "|", "Hash Check: DLL are Equal"}));
}

void TestCompare::emptyFields_data()
{
    QTest::addColumn<bool>("firstEmpty");
    QTest::addColumn<bool>("secondEmpty");
    QTest::newRow("first") << true << false;
    QTest::newRow("second") << false << true;
    QTest::newRow("both") << true << true;
}

void TestCompare::emptyFields()
{
    QFETCH(bool, firstEmpty);
    QFETCH(bool, secondEmpty);
    const QString a = write("a.dll", namedExports({"a"}));
    const QString b = write("b.dll", namedExports({"b"}));
    Tolvane dialog;
    // A complete comparison with leftovers on both sides comes first, so that a refused run which
    // cleared or refilled the widgets would show up.
    compare(dialog, a, b);
    const QStringList before = shown(dialog);
    QCOMPARE(compare(dialog, firstEmpty ? QString() : a, secondEmpty ? QString() : b),
             QStringList{"Both path fields need to be filled"});
    QCOMPARE(shown(dialog), before);
}

// A run that stops early leaves the last complete comparison on show, and shows one box.
void TestCompare::stopsEarly_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("boxes");
    const QString missing = m_dir.filePath("missing.dll");
    PeRecipe noExports = namedExports({"a"});
    noExports.exportDirectory = false;
    const QString none = write("none.dll", noExports);
    const QString good = write("good.dll", namedExports({"g"}));
    // The second path leads to a file that would bring up "No Exports" if it were opened. One box
    // about the first file proves that the run stopped before it.
    QTest::newRow("first missing, second never opened")
        << missing << none << QStringList{"Unable to locate or load file"};
    QTest::newRow("first without exports") << none << missing << QStringList{"No Exports"};
    QTest::newRow("second missing")
        << good << missing << QStringList{"Unable to locate or load file"};
    // Three blanks are not an empty string, so the check for empty fields lets them through and
    // opening the file is what fails.
    QTest::newRow("blanks pass the path check")
        << good << "   " << QStringList{"Unable to locate or load file"};
}

void TestCompare::stopsEarly()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, boxes);
    Tolvane dialog;
    compare(dialog, write("a.dll", namedExports({"a", "both"})),
            write("b.dll", namedExports({"both"})));
    const QStringList before = shown(dialog);
    QCOMPARE(compare(dialog, first, second), boxes);
    QCOMPARE(shown(dialog), before);
    QVERIFY(!processHolds(first));
}

// The dialog's reader: its result and the one box it shows.
void TestCompare::readerFailures_data()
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

void TestCompare::readerFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(QStringList, messages);
    const QString path = m_dir.filePath("failure.dll");
    // Rows share one path, so the file of the row before has to go, or the "missing file" row
    // would find it.
    QFile::remove(path);
    if (!content.isEmpty())
        writeFile(path, content);
    Tolvane dialog;
    // Has to exist before the reader is called: a modal box would otherwise wait for somebody to
    // close it.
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

void TestCompare::compareTwice()
{
    const QString a = write("a.dll", namedExports({"x", "y"}));
    const QString b = write("b.dll", namedExports({"y", "z"}));
    Tolvane dialog;
    compare(dialog, a, b);
    const QStringList once = shown(dialog);
    compare(dialog, a, b);
    QCOMPARE(shown(dialog), once);
    // Appending to the lists instead of refilling them would give x, z, x, z after the second run.
    QCOMPARE(listTexts(dialog, "listWidget_3"), QStringList({"x", "z"}));
}

void TestCompare::realDlls()
{
    if (!QFile::exists(FIXTURE_DIR "/sample-i686.dll"))
        QSKIP("the mingw-w64 fixtures were not built (no cross compilers)");
    Tolvane dialog;
    QCOMPARE(compare(dialog, FIXTURE_DIR "/sample-i686.dll", FIXTURE_DIR "/newer-x86_64.dll"),
             QStringList());
    // A 32-bit image against a 64-bit one. "beta" and "Beta" stand on opposite sides because names
    // are matched with their letter case.
    QCOMPARE(listTexts(dialog, "listWidget"), QStringList({"beta", "ordinal_14"}));
    QCOMPARE(listTexts(dialog, "listWidget_2"), QStringList({"Beta", "delta", "ordinal_13"}));
    QCOMPARE(label(dialog), QString("Hash Check: DLL Differs"));
}

void TestCompare::nonAsciiPaths()
{
    const QString a = writeFile(m_dir.filePath(QString::fromUtf8("Bibliothèken/ä.dll")),
                                buildPe(namedExports({"a", "b"})));
    const QString b = writeFile(m_dir.filePath(QString::fromUtf8("Bibliothèken/日本.dll")),
                                buildPe(namedExports({"b"})));
    Tolvane dialog;
    QCOMPARE(compare(dialog, a, b), QStringList());
    QCOMPARE(listTexts(dialog, "listWidget_3"), QStringList({"a"}));
    QCOMPARE(dialog.findChild<QLineEdit *>("lineEdit_8")->text(), b);
}

// The hash index makes exactly the marks of a first-match scan with findName.
void TestCompare::indexMatchesFindName_data()
{
    QTest::addColumn<int>("seed");
    for (int seed : {1, 2, 3, 4, 5})
        QTest::addRow("seed %d", seed) << seed;
}

void TestCompare::indexMatchesFindName()
{
    QFETCH(int, seed);
    QRandomGenerator random{quint32(seed)};
    // Each list twice: one marked by the index, one by findName.
    ScopedNameList lists[2][2];
    // The upper bound is exclusive, so a list has 1 to 59 entries drawn from twelve names, n0 to
    // n11. Beyond twelve entries a name must repeat, which brings out the first-match rule for
    // duplicates.
    for (auto &copies : lists)
        for (int i = 0, n = random.bounded(1, 60); i < n; ++i) {
            const QByteArray name = "n" + QByteArray::number(random.bounded(12));
            appendName(&copies[0].list, name.constData());
            appendName(&copies[1].list, name.constData());
        }
    markNamesInBoth(&lists[0][0].list, &lists[1][0].list);
    ExportNameList *first = &lists[0][1].list, *second = &lists[1][1].list;
    // The reference marking: for an entry of the first list, findName gives its match in the
    // second, and bit 0 is set on both. A second "n3" in the first list marks the same entry of
    // the second again.
    for (ExportNameEntry *e = nextEntry(first, nullptr); e; e = nextEntry(first, e))
        if (ExportNameEntry *f = findName(second, e->name)) {
            e->flags |= 1;
            f->flags |= 1;
        }
    for (auto &copies : lists)
        for (quint32 i = 0; i < copies[0].list.count; ++i)
            QCOMPARE(copies[0].list.items[i].flags, copies[1].list.items[i].flags);
}

// The dialog is made of widgets and needs the application object this macro creates. The moc file
// is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestCompare)
#include "tst_compare.moc"
