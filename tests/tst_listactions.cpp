// What a user calls up on the result lists: copying names, the context menu, and the find
// window that filters the lists, all on the real dialog.
#include "gui/resultlistactions.h"
#include "gui/tolvane.h"
#include "tests/support/dialogdriver.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"
#include "tests/support/workingfolder.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QList<QByteArray> kFirst = {"alpha", "_Z1fIiEvv", "caf\xe9", "?f@@YAXH@Z", "Beta", "shared"};
const QList<QByteArray> kSecond = {"shared", "gamma", "_ZN3fooC1Ev", "delta"};
const QString kUntouched = QStringLiteral("<untouched>");

// The dialog, shown, after comparing two images of the given names.
struct Compared
{
    QTemporaryDir dir;
    Tolvane dialog;
    ResultListActions *actions;

    explicit Compared(const QList<QByteArray> &first = kFirst,
                      const QList<QByteArray> &second = kSecond)
        : actions(dialog.findChild<ResultListActions *>())
    {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            qFatal("the dialog is not shown");
        const QStringList boxes =
            compare(dialog, writeFile(dir.filePath("a.dll"), buildPe(namedExports(first))),
                    writeFile(dir.filePath("b.dll"), buildPe(namedExports(second))));
        if (!boxes.isEmpty())
            qFatal("Compare said %s", qPrintable(boxes.join(' ')));
        QCoreApplication::processEvents(); // the lists' layout
    }
    QListWidget *list(const QString &name) const { return dialog.findChild<QListWidget *>(name); }
    QLineEdit *findField() const
    {
        return actions->findWindow() ? actions->findWindow()->findChild<QLineEdit *>() : nullptr;
    }
    void find(const QString &text)
    {
        actions->openFind();
        findField()->setText(text);
    }
    // The names of the rows a list shows.
    QStringList shown(const QString &name) const
    {
        QStringList names;
        const QListWidget *l = list(name);
        for (int row = 0; row < l->count(); ++row)
            if (!l->isRowHidden(row))
                names << l->item(row)->text();
        return names;
    }
};

QString latin1(const char *bytes)
{
    return QString::fromLatin1(bytes);
}

// Everything below the dialog, as class and name, with each object's parent.
QStringList treeOf(const QObject *root)
{
    QStringList tree;
    for (const QObject *o : root->findChildren<QObject *>())
        tree << QString("%1 %2 in %3")
                    .arg(o->metaObject()->className(), o->objectName(), o->parent()->objectName());
    return tree;
}

struct MenuEntry
{
    QString text;
    QKeySequence shortcut;
    bool enabled;
    bool operator==(const MenuEntry &o) const
    {
        return text == o.text && shortcut == o.shortcut && enabled == o.enabled;
    }
};

// Opens list's context menu at row as a right click does, notes its entries, and
// triggers the one whose text is chosen (or none).
QList<MenuEntry> contextMenu(QListWidget *list, int row, const QString &chosen = QString())
{
    QList<MenuEntry> entries;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || seen)
            return;
        seen = true;
        QAction *pick = nullptr;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            entries.append({a->text(), a->shortcut(), a->isEnabled()});
            if (a->text() == chosen)
                pick = a;
        }
        QVERIFY(!menu->parent());
        menu->close();
        if (pick)
            pick->trigger();
    });
    poll.start(5);
    const QPoint at = row >= 0 ? list->visualItemRect(list->item(row)).center() : QPoint(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &event);
    if (!seen)
        qWarning("no context menu was shown");
    return entries;
}

void ctrlClick(QListWidget *list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->item(row)).center());
}

} // namespace

Q_DECLARE_METATYPE(QList<QByteArray>)

class TestListActions : public QObject
{
    Q_OBJECT

private slots:
    void copySelection_data();
    void copySelection();
    void menuEntries();
    void menuCopiesAll();
    void find_data();
    void find();
    void findKeepsTheReport();
    void findAddsNothingToTheDialog();
    void findEndsWithItsWindow_data();
    void findEndsWithItsWindow();
    void findAppliesToANewCompare();
    void ctrlFOpensFind();
    void escapeInTheDialogStillEndsIt();
};

void TestListActions::copySelection_data()
{
    QTest::addColumn<QList<QByteArray>>("second");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QList<int>>("clicks"); // rows Ctrl-clicked; none: Ctrl+A
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("clipboard");
    QTest::newRow("one row") << kSecond << "listWidget" << QList<int>{1} << QString()
                             << "_Z1fIiEvv";
    QTest::newRow("several rows, out of order, bytes above 127")
        << kSecond << "listWidget" << QList<int>{3, 0, 2} << QString()
        << "alpha\n" + latin1("caf\xe9") + "\n?f@@YAXH@Z";
    QTest::newRow("Ctrl+A, first list")
        << kSecond << "listWidget" << QList<int>() << QString()
        << "alpha\n_Z1fIiEvv\n" + latin1("caf\xe9") + "\n?f@@YAXH@Z\nBeta";
    QTest::newRow("Ctrl+A, second list")
        << kSecond << "listWidget_2" << QList<int>() << QString() << "gamma\n_ZN3fooC1Ev\ndelta";
    QTest::newRow("Ctrl+A, common list") << kSecond << "listWidget_3" << QList<int>() << QString()
                                         << "alpha\n_Z1fIiEvv\n" + latin1("caf\xe9") +
                                                "\n?f@@YAXH@Z\nBeta\ngamma\n_ZN3fooC1Ev\ndelta";
    QTest::newRow("Ctrl+A, an empty list")
        << QList<QByteArray>{"shared"} << "listWidget_2" << QList<int>() << QString() << kUntouched;
    QTest::newRow("Ctrl+A, filtered") << kSecond << "listWidget_3" << QList<int>() << "TA"
                                      << "Beta\ndelta";
    QTest::newRow("rows selected, then some hidden")
        << kSecond << "listWidget" << QList<int>{0, 1, 4} << "a"
        << "alpha\nBeta";
}

// Ctrl+C copies the selected names that are shown, in list order, one a line.
void TestListActions::copySelection()
{
    QFETCH(QList<QByteArray>, second);
    QFETCH(QString, list);
    QFETCH(QList<int>, clicks);
    QFETCH(QString, filter);
    QFETCH(QString, clipboard);
    Compared c(kFirst, second);
    QListWidget *l = c.list(list);
    QGuiApplication::clipboard()->setText(kUntouched);
    if (!filter.isEmpty() && clicks.isEmpty())
        c.find(filter);
    for (int row : clicks)
        ctrlClick(l, row);
    if (clicks.isEmpty())
        QTest::keyClick(l, Qt::Key_A, Qt::ControlModifier);
    else if (!filter.isEmpty())
        c.find(filter);
    QTest::keyClick(l, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    if (clicks.isEmpty() && !filter.isEmpty()) {
        // Ctrl+A selected no hidden row, so none joins the selection as the rows come back.
        c.actions->findWindow()->close();
        QCOMPARE(c.shown(list).size(), l->count());
        QTest::keyClick(l, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    }
}

void TestListActions::menuEntries()
{
    Compared c;
    QListWidget *l = c.list("listWidget");
    const QList<MenuEntry> none = contextMenu(l, -1);
    const QList<MenuEntry> expected = {
        {"Copy", QKeySequence::Copy, false},
        {"Copy all names of this list", {}, true},
        {"Select All", QKeySequence::SelectAll, true},
        {"Find...", QKeySequence::Find, true},
    };
    QCOMPARE(none, expected);
    l->setCurrentRow(0);
    QVERIFY(contextMenu(l, 0).at(0).enabled);
    c.find("nothing has this");
    QVERIFY(!contextMenu(l, -1).at(1).enabled);
}

void TestListActions::menuCopiesAll()
{
    Compared c;
    QListWidget *l = c.list("listWidget_2");
    l->setCurrentRow(0);
    QGuiApplication::clipboard()->setText(kUntouched);
    contextMenu(l, 0, "Copy all names of this list");
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("gamma\n_ZN3fooC1Ev\ndelta"));
    contextMenu(l, 1, "Find...");
    QVERIFY(c.actions->findWindow() && c.actions->findWindow()->isVisible());
}

void TestListActions::find_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::newRow("raw substring") << "Z1f" << QStringList{"_Z1fIiEvv"} << QStringList();
    QTest::newRow("letter case ignored") << "bEt" << QStringList{"Beta"} << QStringList{};
    QTest::newRow("a byte above 127, either case")
        << latin1("\xc9") << QStringList{latin1("caf\xe9")} << QStringList();
    QTest::newRow("in both lists") << "ta" << QStringList{"Beta"} << QStringList{"delta"};
    QTest::newRow("no match") << "zz" << QStringList() << QStringList();
    QTest::newRow("empty text shows all")
        << "" << QStringList{"alpha", "_Z1fIiEvv", latin1("caf\xe9"), "?f@@YAXH@Z", "Beta"}
        << QStringList{"gamma", "_ZN3fooC1Ev", "delta"};
}

// Typing filters the three lists at once to the names that contain the text.
void TestListActions::find()
{
    QFETCH(QString, text);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    Compared c;
    c.find("a"); // typed over
    c.find(text);
    QCOMPARE(c.shown("listWidget"), first);
    QCOMPARE(c.shown("listWidget_2"), second);
    QCOMPARE(c.shown("listWidget_3"), first + second);
}

void TestListActions::findKeepsTheReport()
{
    Compared c;
    const WorkingFolder folder(c.dir.path());
    QCOMPARE(press(c.dialog, "pushButton_4"), QStringList());
    const QByteArray unfiltered = readDiff();
    QVERIFY(unfiltered.contains("_ZN3fooC1Ev\n"));
    const QStringList items = listTexts(c.dialog, "listWidget_3");
    c.find("ph");
    QCOMPARE(c.shown("listWidget_3"), QStringList{"alpha"});
    QCOMPARE(listTexts(c.dialog, "listWidget_3"), items);
    QVERIFY(QFile::remove("Diff"));
    QCOMPARE(press(c.dialog, "pushButton_4"), QStringList());
    QCOMPARE(readDiff(), unfiltered);
}

void TestListActions::findAddsNothingToTheDialog()
{
    Compared c;
    const QStringList before = treeOf(&c.dialog);
    const int methods = c.dialog.metaObject()->methodCount();
    c.find("a");
    QWidget *window = c.actions->findWindow();
    QVERIFY(window->isVisible());
    QVERIFY(!window->parent());
    QVERIFY(window->isWindow());
    QCOMPARE(treeOf(&c.dialog), before);
    QCOMPARE(c.dialog.metaObject(), &Tolvane::staticMetaObject);
    QCOMPARE(c.dialog.metaObject()->methodCount(), methods);
}

void TestListActions::findEndsWithItsWindow_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape in the find window") << true;
    QTest::newRow("the find window closed") << false;
}

// Closing the find window shows every row again, and Escape in it does not reach the dialog.
void TestListActions::findEndsWithItsWindow()
{
    QFETCH(bool, escape);
    Compared c;
    c.find("ph");
    QCOMPARE(c.shown("listWidget_2"), QStringList());
    if (escape)
        QTest::keyClick(c.findField(), Qt::Key_Escape);
    else
        c.actions->findWindow()->close();
    QVERIFY(!c.actions->findWindow()->isVisible());
    QVERIFY(c.dialog.isVisible());
    QCOMPARE(c.shown("listWidget_2"), listTexts(c.dialog, "listWidget_2"));
    QCOMPARE(c.shown("listWidget_3").size(), 8);
}

void TestListActions::findAppliesToANewCompare()
{
    Compared c;
    c.find("ta");
    QCOMPARE(c.shown("listWidget_3"), QStringList({"Beta", "delta"}));
    const QString third =
        writeFile(c.dir.filePath("c.dll"), buildPe(namedExports({"shared", "beta", "theta", "x"})));
    QCOMPARE(compare(c.dialog, c.dir.filePath("a.dll"), third), QStringList());
    QCOMPARE(c.shown("listWidget"), QStringList{"Beta"});
    QCOMPARE(c.shown("listWidget_2"), QStringList({"beta", "theta"}));
    QCOMPARE(c.shown("listWidget_3"), QStringList({"Beta", "beta", "theta"}));
    QCOMPARE(listTexts(c.dialog, "listWidget_2"), QStringList({"beta", "theta", "x"}));
}

void TestListActions::ctrlFOpensFind()
{
    Compared c;
    auto *path = c.dialog.findChild<QLineEdit *>("lineEdit");
    QTest::keyClick(path, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(c.actions->findWindow() && c.actions->findWindow()->isVisible());
    c.actions->findWindow()->close();
    QTest::keyClick(c.list("listWidget_3"), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(c.actions->findWindow()->isVisible());
}

// With the find window open, Escape in the dialog still ends the program, with 0.
void TestListActions::escapeInTheDialogStillEndsIt()
{
    Compared c;
    c.find("a");
    QTimer::singleShot(0, &c.dialog, [&] { QTest::keyClick(&c.dialog, Qt::Key_Escape); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!c.dialog.isVisible());
    QVERIFY(!c.actions->findWindow()->isVisible());
}

QTEST_MAIN(TestListActions)
#include "tst_listactions.moc"
