// The result lists' tooltips: demangled form, ordinal and forward target of each name.
#include "gui/exporttooltips.h"
#include "gui/tolvane.h"
#include "tests/support/dialogdriver.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"

#include <QHelpEvent>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

// Checks tooltip text at two levels: first the lines built from a bare name and detail, then the
// lines and the visible tooltip of a real dialog that has compared two generated files. The
// table-driven half calls exportToolTipLines directly, so its cases need no window. The dialog
// half asks ExportToolTips for rows by list and index, then sends a help event to one item.
// Expectations for mangled names depend on buildDemangles(), since a build may lack the demangler.
// ExportDetail is declared as a metatype because test data columns store it in a QVariant.
Q_DECLARE_METATYPE(ExportDetail)

namespace {

// A detail with an ordinal, or none, and a forward target when forwarder is given.
ExportDetail detail(std::optional<quint32> ordinal, const char *forwarder = nullptr)
{
    ExportDetail d;
    d.ordinal = ordinal;
    // A null pointer means no forward at all, while "" still sets an empty target, which must
    // produce the bare line "Forwarded".
    if (forwarder)
        d.forwarder = QByteArray(forwarder);
    return d;
}

} // namespace

class TestToolTips : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with lines() by its name; the column names and types must match the
    // QFETCH calls there.
    void lines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ExportDetail>("detail");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("mangled");
        QTest::newRow("mangled") << "?f@@YAXH@Z" << detail(1)
                                 << QStringList{"void __cdecl f(int)", "Ordinal 1"} << true;
        QTest::newRow("plain") << "alpha" << detail(5) << QStringList{"Ordinal 5"} << false;
        QTest::newRow("forwarded")
            << "heap" << detail(4, "NTDLL.RtlAllocateHeap")
            << QStringList{"Ordinal 4", "Forwarded to NTDLL.RtlAllocateHeap"} << false;
        QTest::newRow("forwarded by ordinal")
            << "ordinal_9" << detail(9, "OTHER.#12")
            << QStringList{"Ordinal 9", "Forwarded to OTHER.#12"} << false;
        QTest::newRow("ordinal_N")
            << "ordinal_12" << detail(12) << QStringList{"Ordinal 12"} << false;
        QTest::newRow("target unreadable")
            << "x" << detail(2, "") << QStringList{"Ordinal 2", "Forwarded"} << false;
        // The braces make an empty optional, so with no ordinal, no forwarder and a plain name
        // there is nothing to show.
        QTest::newRow("ordinal entry unusable") << "x" << detail({}) << QStringList() << false;
        // Demangles to f(int followed by 2000 asterisks and a closing bracket. The expected text
        // keeps 5 + 995 = 1000 characters and then adds an ellipsis.
        const QString deep = "_Z1f" + QString(2000, 'P') + "i";
        QTest::newRow("long demangled form cut")
            << deep << detail(3)
            << QStringList{"f(int" + QString(995, '*') + QChar(0x2026), "Ordinal 3"} << true;
    }

    void lines()
    {
        QFETCH(QString, name);
        QFETCH(ExportDetail, detail);
        QFETCH(QStringList, lines);
        QFETCH(bool, mangled);
        // Skips just the current row; plain names are still checked without the demangler.
        if (mangled && !buildDemangles())
            QSKIP("built without LLVM's demangler");
        QCOMPARE(exportToolTipLines(name, detail), lines);
    }

    // After Compare each row of each list finds its own name's details, and hovering shows
    // them, angle brackets and all.
    void dialog()
    {
        QTemporaryDir dir;
        // Ordinals start at 1, so name index 0 becomes ordinal 1. Index 3 has no name but still
        // takes a row, with ordinal 4.
        PeRecipe first = exportTable(1, {0x40000000, 0x40000010, 1, 0x40000020},
                                     {{"_Z1fIiEvv", 0}, {"plain", 1}, {"heap", 2}});
        first.forwarders = {{2, "NTDLL.RtlAllocateHeap"}};
        Tolvane dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(compare(dialog, writeFile(dir.filePath("a.dll"), buildPe(first)),
                         writeFile(dir.filePath("b.dll"), buildPe(namedExports({"other"}, true)))),
                 QStringList());

        auto *firstOnly = dialog.findChild<QListWidget *>("listWidget");
        auto *secondOnly = dialog.findChild<QListWidget *>("listWidget_2");
        auto *common = dialog.findChild<QListWidget *>("listWidget_3");
        auto *tips = dialog.findChild<ExportToolTips *>();
        QVERIFY(tips);
        const QStringList generic =
            buildDemangles() ? QStringList{"void f<int>()", "Ordinal 1"} : QStringList{"Ordinal 1"};
        const QList<QStringList> firstLines = {generic,
                                               {"Ordinal 2"},
                                               {"Ordinal 3", "Forwarded to NTDLL.RtlAllocateHeap"},
                                               {"Ordinal 4"}};
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(tips->linesFor(firstOnly, row), firstLines[row]);
            QCOMPARE(tips->linesFor(common, row), firstLines[row]);
        }
        QCOMPARE(tips->linesFor(secondOnly, 0), QStringList{"Ordinal 1"});
        // The third list continues with the second file's row after the first file's four, so row
        // 4 must give the details of "other"; row 5 has none.
        QCOMPARE(tips->linesFor(common, 4), QStringList{"Ordinal 1"});
        QCOMPARE(tips->linesFor(common, 5), QStringList());

        QListWidgetItem *item = common->item(0);
        const QPoint at = common->visualItemRect(item).center();
        // Item views receive tooltip events on their viewport, and visualItemRect is in viewport
        // coordinates too.
        QHelpEvent help(QEvent::ToolTip, at, common->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(common->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        // The tooltip is rich text, so an unescaped <int> would be taken for a tag and vanish from
        // view.
        QVERIFY2(QToolTip::text().contains(buildDemangles() ? "void f&lt;int&gt;()" : "Ordinal 1"),
                 qPrintable(QToolTip::text()));
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestToolTips)
#include "tst_tooltips.moc"
