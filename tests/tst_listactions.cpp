// What a user calls up on the result lists: copying names, the context menu, and the find
// window that filters the lists, all on the real dialog.
#include "gui/exporttooltips.h"
#include "gui/namefinder.h"
#include "gui/readablenames.h"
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
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A name whose readable form is five times as long: "void abcdefghi::f<abcdefghi, ...>()".
const QByteArray kBackReferences = "_ZN9abcdefghi1fI" + QByteArray("S_").repeated(100) + "EEvv";

// Between them the lists hold plain names, two mangling schemes, a byte above 127 and a capital
// letter. shared is on both sides, so the first list shows 5 rows, the second 3 and the third
// those 8 in the same order.
const QList<QByteArray> kFirst = {"alpha", "_Z1fIiEvv", "caf\xe9", "?f@@YAXH@Z", "Beta", "shared"};
const QList<QByteArray> kSecond = {"shared", "gamma", "_ZN3fooC1Ev", "delta"};
// Put on the clipboard before a copy, so that a copy that does nothing can be told from one that
// stores an empty text.
const QString kUntouched = QStringLiteral("<untouched>");

// The dialog, shown, after comparing two images of the given names.
struct Compared
{
    QTemporaryDir dir;
    Tolvane dialog;
    // A child of the dialog, not owned here. It is declared after dialog because the constructor
    // looks it up there, and members are built in the order of their declaration.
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
        // setText replaces what was typed before, so repeated calls change the filter instead of
        // adding to it.
        findField()->setText(text);
    }
    // The names of the rows a list shows.
    QStringList shown(const QString &name) const
    {
        // Reads the items' own texts, which stay raw when readable forms are drawn; a test of what
        // is drawn needs RecordingStyle.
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
    // The menu runs its own event loop while sendEvent below is still waiting, so nothing after
    // that call could reach it. The timer, started first, fires inside that loop, reads the menu
    // and closes it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Ticks before the menu is up find no popup, and ticks after the first reading are turned
        // away by seen, so the entries are listed once.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || seen)
            return;
        seen = true;
        QAction *pick = nullptr;
        for (QAction *a : menu->actions()) {
            // Separators are left out, so positions in the result count real entries: 0 is Copy
            // and 2 is Copy all names of this list.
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
    // Row -1 asks for the menu at a fixed point near the list's corner, for entries that do not
    // depend on a row.
    const QPoint at = row >= 0 ? list->visualItemRect(list->item(row)).center() : QPoint(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &event);
    if (!seen)
        qWarning("no context menu was shown");
    return entries;
}

// Records the text of each row a list paints.
class RecordingStyle : public QProxyStyle
{
public:
    // Filled in paint order from a const method, hence the cast below. Painting outside a test's
    // grab adds to it too, so clear it right before grabbing.
    QStringList painted;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_ItemViewItem)
            const_cast<RecordingStyle *>(this)->painted
                << qstyleoption_cast<const QStyleOptionViewItem *>(option)->text;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// Turns readable names on or off through the context menu, and waits for them.
void showReadable(Compared &c, bool shown)
{
    QListWidget *l = c.list("listWidget");
    // The menu entry flips the state, so it is used only when the state is not yet the wanted one.
    // The forms are ready some time later, which is why turning them on has to wait and turning
    // them off does not.
    if (c.actions->readableShown() != shown)
        contextMenu(l, -1, "Show readable C++ names");
    QCOMPARE(c.actions->readableShown(), shown);
    if (shown)
        QTRY_VERIFY(c.actions->readableReady());
}

void ctrlClick(QListWidget *list, int row)
{
    // Ctrl adds the row to the selection; a plain click would replace it.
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
    void findWindowBelongsToTheDialog();
    void findEndsWithItsWindow_data();
    void findEndsWithItsWindow();
    void findAppliesToANewCompare();
    void ctrlFOpensFind();
    void readableDrawnItemsKept();
    void readableScrollRange();
    void copyReadable();
    void findReadable_data();
    void findReadable();
    void finderFolds_data();
    void finderFolds();
    void readableBounds_data();
    void readableBounds();
    void readableBudget();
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
    // Clicked as 3, 0, 2 but copied as 0, 2, 3: the order comes from the list, not from the
    // selection.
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
    // With shared as its only name, the second image has nothing of its own, so its list is empty
    // and the copy must leave the clipboard alone.
    QTest::newRow("Ctrl+A, an empty list")
        << QList<QByteArray>{"shared"} << "listWidget_2" << QList<int>() << QString() << kUntouched;
    QTest::newRow("Ctrl+A, filtered") << kSecond << "listWidget_3" << QList<int>() << "TA"
                                      << "Beta\ndelta";
    // alpha, _Z1fIiEvv and Beta are selected; the filter a then hides _Z1fIiEvv, which stays out
    // of the copy though it was selected.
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
    // The filter's moment matters: for Ctrl+A it is set first, so that only shown rows are
    // selected, and for clicks it is set after them, so that selected rows get hidden.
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
        {"Copy", QKeySequence::Copy, false},       {"Copy readable names", {}, false},
        {"Copy all names of this list", {}, true}, {"Select All", QKeySequence::SelectAll, true},
        {"Find...", QKeySequence::Find, true},     {"Show readable C++ names", {}, true},
    };
    QCOMPARE(none, expected);
    l->setCurrentRow(0);
    QVERIFY(contextMenu(l, 0).at(0).enabled);
    // With each row hidden there is nothing to copy, so Copy all names of this list is disabled,
    // although the list still has its items.
    c.find("nothing has this");
    QVERIFY(!contextMenu(l, -1).at(2).enabled);
}

void TestListActions::menuCopiesAll()
{
    Compared c;
    QListWidget *l = c.list("listWidget_2");
    // One row is selected, yet all three names must be copied, since this entry ignores the
    // selection.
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
    // The first report is deleted, so that the next readDiff can only succeed on a file that was
    // written while the filter was on.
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
    // The dialog's class must stay exactly what it was: same meta-object, same number of methods,
    // no object added below it. The find window therefore has no parent and is reached through
    // actions alone.
    QVERIFY(!window->parent());
    QVERIFY(window->isWindow());
    QCOMPARE(treeOf(&c.dialog), before);
    QCOMPARE(c.dialog.metaObject(), &Tolvane::staticMetaObject);
    QCOMPARE(c.dialog.metaObject()->methodCount(), methods);
}

// As it is shown, the find window is already transient for the dialog's window, which is
// when window systems read it; it is a tool window, which taskbars leave out.
void TestListActions::findWindowBelongsToTheDialog()
{
    Compared c;
    struct ShowWatcher : QObject
    {
        QList<const QWindow *> transientParents;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Installed on the application, the filter sees events of every object, so it picks
            // out window show events by type and title. Returning false lets each event go on to
            // its receiver.
            auto *window = qobject_cast<QWindow *>(watched);
            if (event->type() == QEvent::Show && window && window->title() == "Find")
                transientParents << window->transientParent();
            return false;
        }
    } watcher;
    qApp->installEventFilter(&watcher);
    // The second round shows the window again after a close, since the link has to hold on each
    // showing and not just on the first.
    for (int round = 0; round < 2; ++round) {
        c.find("a");
        c.actions->findWindow()->close();
    }
    qApp->removeEventFilter(&watcher);
    const QList<const QWindow *> dialog(2, c.dialog.windowHandle());
    QCOMPARE(watcher.transientParents, dialog);
    QCOMPARE(c.actions->findWindow()->windowType(), Qt::Tool);
    QVERIFY(!(c.actions->findWindow()->windowFlags() & Qt::WindowMinimizeButtonHint));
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
    // The field is not touched again; the filter has to be applied to the new rows by itself.
    // Names are matched with their letter case, so Beta and beta are both one-sided, and x is in
    // the list but hidden.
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
    // Pressed once in a path field and once in a list, with the window closed between, so the
    // shortcut has to work in both places and open the window anew.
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
    // Both timers are set before the loop runs. The first presses Escape as soon as exec() handles
    // events; the second ends a program that did not stop, with 99, so the test fails instead of
    // hanging.
    QTimer::singleShot(0, &c.dialog, [&] { QTest::keyClick(&c.dialog, Qt::Key_Escape); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!c.dialog.isVisible());
    QVERIFY(!c.actions->findWindow()->isVisible());
}

// The lists draw readable forms while their items, the report and the tooltips keep the
// raw names.
void TestListActions::readableDrawnItemsKept()
{
    if (!buildDemangles())
        QSKIP("built without LLVM's demangler");
    Compared c;
    const WorkingFolder folder(c.dir.path());
    QCOMPARE(press(c.dialog, "pushButton_4"), QStringList());
    const QByteArray report = readDiff();
    const QStringList items = listTexts(c.dialog, "listWidget_3");
    QListWidget *common = c.list("listWidget_3");
    auto *style = new RecordingStyle;
    // setStyle does not take ownership, so the list is made the style's parent and deletes it with
    // itself.
    style->setParent(common);
    common->setStyle(style);

    showReadable(c, true);
    // What was painted while the names were being switched is dropped; grab() then paints the
    // viewport at once, so the record holds one entry for each row in view.
    style->painted.clear();
    common->viewport()->grab();
    const QStringList drawn = {"alpha", "void f<int>()", latin1("caf\xe9"), "void __cdecl f(int)",
                               "Beta",  "gamma",         "foo::foo()",      "delta"};
    QCOMPARE(style->painted, drawn);
    QCOMPARE(listTexts(c.dialog, "listWidget_3"), items);
    QCOMPARE(listTexts(c.dialog, "listWidget"), QStringList(items.mid(0, 5)));
    QVERIFY(QFile::remove("Diff"));
    QCOMPARE(press(c.dialog, "pushButton_4"), QStringList());
    QCOMPARE(readDiff(), report);
    const auto *tips = c.dialog.findChild<ExportToolTips *>();
    // While the readable form is drawn, the tooltip starts with the raw name; when raw names are
    // drawn again, it starts with the readable one. alpha has no other form, so its tooltip has
    // just the ordinal.
    QCOMPARE(tips->linesFor(common, 1).mid(0, 2), QStringList({"_Z1fIiEvv", "void f<int>()"}));
    QCOMPARE(tips->linesFor(common, 0), QStringList{"Ordinal 1"});

    showReadable(c, false);
    style->painted.clear();
    common->viewport()->grab();
    QCOMPARE(style->painted, items);
    QCOMPARE(tips->linesFor(common, 1).at(0), QString("void f<int>()"));
}

// The scroll range reaches the end of the longest readable name, as a list of those texts
// would, and goes back to the raw names' when they are drawn again.
void TestListActions::readableScrollRange()
{
    if (!buildDemangles())
        QSKIP("built without LLVM's demangler");
    Compared c({"a", kBackReferences, "b"}, {"b"});
    QListWidget *list = c.list("listWidget");
    const int raw = list->horizontalScrollBar()->maximum();
    showReadable(c, true);
    QCoreApplication::processEvents();
    // A plain list of the same size, with the readable text as its real item, gives the range to
    // expect.
    QListWidget reference;
    // Without kerning or shaping, the text's width is the sum of its characters' own widths, with
    // no pairs drawn closer together.
    QFont unkerned = list->font();
    unkerned.setKerning(false);
    unkerned.setStyleStrategy(QFont::PreferNoShaping);
    reference.setFont(unkerned);
    const QString readable =
        "void abcdefghi::f<" + QStringList(100, "abcdefghi").join(", ") + ">()";
    reference.addItems({"a", readable});
    reference.resize(list->size());
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    QCoreApplication::processEvents();
    const int needed = reference.horizontalScrollBar()->maximum();
    // Guards the test itself: if the readable text were not much wider than the raw one, the raw
    // range could pass the check below.
    QVERIFY(needed > 4 * raw);
    const int shown = list->horizontalScrollBar()->maximum();
    QVERIFY2(shown >= needed && shown <= needed + 16,
             qPrintable(QString("%1 for %2").arg(shown).arg(needed)));
    QCOMPARE(list->item(1)->text(), QString::fromLatin1(kBackReferences));
    showReadable(c, false);
    QCoreApplication::processEvents();
    QCOMPARE(list->horizontalScrollBar()->maximum(), raw);
}

// Copy readable names takes the demangled form where a name has one, also when asked for
// before the forms are worked out.
void TestListActions::copyReadable()
{
    if (!buildDemangles())
        QSKIP("built without LLVM's demangler");
    Compared c;
    QListWidget *l = c.list("listWidget_3");
    for (int row : {6, 0, 3, 1})
        ctrlClick(l, row);
    QGuiApplication::clipboard()->setText(kUntouched);
    contextMenu(l, 0, "Copy readable names");
    // The readable forms were not asked for before, so they have to be worked out first and the
    // clipboard changes later. The names must not start being drawn in readable form as a side
    // effect.
    QTRY_COMPARE(QGuiApplication::clipboard()->text(),
                 QString("alpha\nvoid f<int>()\nvoid __cdecl f(int)\nfoo::foo()"));
    QVERIFY(!c.actions->readableShown());
    QTest::keyClick(l, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("alpha\n_Z1fIiEvv\n?f@@YAXH@Z\n_ZN3fooC1Ev"));
}

void TestListActions::findReadable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("readable substring, raw names drawn") << "f<INT" << false << QStringList();
    // f<INT is found in void f<int>() with case ignored, but not in void __cdecl f(int), which has
    // a bracket of another kind.
    QTest::newRow("readable substring, readable drawn")
        << "f<INT" << true << QStringList{"_Z1fIiEvv"};
    // foo::foo() has no C1E, so the row is found by its raw name even while the readable one is
    // drawn.
    QTest::newRow("raw substring, readable drawn") << "C1E" << true << QStringList{"_ZN3fooC1Ev"};
    QTest::newRow("in both forms")
        << "f" << true << QStringList{"_Z1fIiEvv", latin1("caf\xe9"), "?f@@YAXH@Z", "_ZN3fooC1Ev"};
}

void TestListActions::findReadable()
{
    if (!buildDemangles())
        QSKIP("built without LLVM's demangler");
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(QStringList, shown);
    Compared c;
    // The text is set before the forms are turned on, so the filter has to run again once they are
    // ready.
    c.find(text);
    showReadable(c, readable);
    QCOMPARE(c.shown("listWidget_3"), shown);
    if (readable) {
        showReadable(c, false);
        // Back to raw names, the readable forms no longer count for the search, so rows can drop
        // out but none can join.
        QVERIFY(c.shown("listWidget_3").size() <= shown.size());
    }
}

// Letter case is ignored as Qt::CaseInsensitive ignores it, over names of Latin-1 bytes.
void TestListActions::finderFolds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("found"); // indices into the names below
    // The literal is split because B is a hexadecimal digit and would be read as part of the
    // escape. The text is a capital A with grave and B, found in the name at index 1.
    QTest::newRow("Latin-1 letters, either case") << latin1("\xc0"
                                                            "B")
                                                  << QList<int>{1};
    // The micro sign 0xb5 and the Greek capital mu both fold to U+03BC, so a text outside Latin-1
    // can still match a Latin-1 name.
    QTest::newRow("the micro sign and Greek mu, alike") << QString(QChar(0x39c)) << QList<int>{2};
    QTest::newRow("a long s folds to s") << QString(QChar(0x17f)) << QList<int>{0, 3};
    QTest::newRow("the Kelvin sign folds to k") << QString(QChar(0x212a)) << QList<int>{3};
    QTest::newRow("a character no name holds") << QString(QChar(0x20ac)) << QList<int>{};
    QTest::newRow("no match across two names") << "sa" << QList<int>{};
    QTest::newRow("two names of three") << "s" << QList<int>{0, 3};
}

void TestListActions::finderFolds()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, found);
    const QStringList names = {"dos",
                               latin1("\xe0"
                                      "bc"),
                               latin1("x\xb5y"), "ask"};
    std::vector<char> matched;
    NameFinder(names).markMatches(text, matched);
    QList<int> marked;
    for (size_t i = 0; i < matched.size(); ++i)
        if (matched[i])
            marked << int(i);
    QCOMPARE(marked, found);
    // As Qt finds them, one name at a time.
    QList<int> qt;
    // The expected indices are checked against Qt's own search too, so a wrong entry in the table
    // cannot pass unnoticed.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].contains(text, Qt::CaseInsensitive))
            qt << i;
    QCOMPARE(qt, found);
}

// A form too long to draw leaves its name as it is, rather than drawing it cut short.
void TestListActions::readableBounds_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<qsizetype>("length"); // of the form; 0 for none
    const auto references = [](int count) {
        return "_ZN9abcdefghi1fI" + QByteArray("S_").repeated(count) + "EEvv";
    };
    // void abcdefghi::f< and >() are 21 characters, each argument is 9, and each comma with its
    // space is 2, one fewer than the arguments: 19 + 11 * count. For 1480 that is 16299, which is
    // still drawn; for 1490 it is 16409, which is not.
    QTest::newRow("just under the longest form")
        << references(1480) << false << qsizetype(19 + 11 * 1480);
    QTest::newRow("just over it") << references(1490) << false << qsizetype(0);
    QTest::newRow("not mangled") << QByteArray("alpha") << false << qsizetype(0);
    QTest::newRow("cancelled") << QByteArray("_Z1fIiEvv") << true << qsizetype(0);
}

void TestListActions::readableBounds()
{
    if (!buildDemangles())
        QSKIP("built without LLVM's demangler");
    QFETCH(QByteArray, name);
    QFETCH(bool, cancelled);
    QFETCH(qsizetype, length);
    // The flag is set before the work starts, so a cancelled run must still return a list of full
    // length, with null forms.
    const std::atomic<bool> stop(cancelled);
    const ReadableForms forms = workOutReadableForms({"a", QString::fromLatin1(name), "b"}, stop);
    QCOMPARE(forms.forms.size(), 3);
    QCOMPARE(forms.forms.at(1).size(), length);
    QCOMPARE(forms.forms.at(1).isNull(), length == 0);
    std::vector<char> matched;
    // This finder searches the forms alone: a name over the bound has abcdefghi in its raw text
    // and still must not match.
    forms.finder.markMatches("abcdefghi", matched);
    QCOMPARE(matched, std::vector<char>({0, char(length > 0), 0}));
}

// What the demangler prints for a list is bounded, forms too long to draw included, and the
// names past the bound are shown as they are.
void TestListActions::readableBudget()
{
    if (!buildDemangles())
        QSKIP("built without LLVM's demangler");
    const QString tooLong = QString::fromLatin1(
        "_ZN9abcdefghi1fI" + QByteArray("S_").repeated(1490) + "EEvv"); // 16,409 characters
    const std::atomic<bool> cancelled(false);
    // The budget of 13 + 16409 + 3 = 16425 is used up by the first three names, the second
    // counting though its form is dropped. h() would need 3 more, so the last name gets no form.
    const QStringList names = {"_Z1fIiEvv", tooLong, "_Z1gv", "_Z1hv"};
    // "void f<int>()" and the long form leave room for "g()", not for "h()" too.
    const ReadableForms forms = workOutReadableForms(names, cancelled, 13 + 16409 + 3);
    QCOMPARE(forms.forms, QStringList({"void f<int>()", QString(), "g()", QString()}));
    // A null and an empty QString compare equal, so the comparison above cannot tell a form that
    // was left out from an empty one.
    QVERIFY(forms.forms.at(1).isNull());
}

QTEST_MAIN(TestListActions)
#include "tst_listactions.moc"
