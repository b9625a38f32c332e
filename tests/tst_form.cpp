// The window's widget tree, texts, fonts, geometry and focus order.
#include "gui/form/ui_tolvane.h"
#include "gui/tolvane.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {

// Compares the Tolvane dialog with a table of its widgets and layouts. tree_data turns the rows of
// kRows into test cases, and tree finds each object by name in a fresh dialog and checks its
// class, parent, position, font and read-only state. creationOrder reads the same table as lists
// of siblings, so the order of the rows matters as much as their content. The other tests cover
// what the table leaves out: the spacer, captions, initial state, focus chain and behaviour on
// resize. Tests build their own dialog, so no state passes from one to the next.
struct Row
{
    // Doubles as the data tag of the row's test case, which tree() reads back to find the object.
    const char *name;
    // Matched against the metaobject's class name, so it must be the exact class and not a base.
    const char *cls;
    const char *parent; // parent object's name: a widget, or for a free layout its layout
    // Empty for a layout installed directly on a widget; tree() then checks for that and for zero
    // margins. A rectangle is relative to the parent widget.
    const char *place;  // "x,y,w,h", "layout", "layout@row,col,rows,cols" or "layout#index"
    // Compared for line edits alone; rows of other classes hold false.
    bool readOnly;
    // Means that the widget has a bold font set on itself, not one inherited from its parent.
    bool bold;
};

// The creation table, in creation order.
const Row kRows[] = {
    {"layoutWidget", "QWidget", "Tolvane", "10,10,781,111", false, false},
    {"gridLayout", "QGridLayout", "layoutWidget", "", false, false},
    {"horizontalLayout", "QHBoxLayout", "gridLayout", "gridLayout@0,0,1,1", false, false},
    {"lineEdit", "QLineEdit", "layoutWidget", "horizontalLayout#0", false, false},
    {"pushButton", "QPushButton", "layoutWidget", "horizontalLayout#1", false, false},
    {"horizontalLayout_2", "QHBoxLayout", "gridLayout", "gridLayout@2,0,1,1", false, false},
    {"lineEdit_2", "QLineEdit", "layoutWidget", "horizontalLayout_2#0", false, false},
    {"pushButton_2", "QPushButton", "layoutWidget", "horizontalLayout_2#1", false, false},
    {"layoutWidget1", "QWidget", "Tolvane", "10,430,782,211", false, false},
    {"horizontalLayout_3", "QHBoxLayout", "layoutWidget1", "", false, false},
    {"listWidget", "QListWidget", "layoutWidget1", "horizontalLayout_3#0", false, false},
    {"listWidget_2", "QListWidget", "layoutWidget1", "horizontalLayout_3#1", false, false},
    {"listWidget_3", "QListWidget", "layoutWidget1", "horizontalLayout_3#2", false, false},
    {"layoutWidget2", "QWidget", "Tolvane", "11,140,801,251", false, false},
    {"horizontalLayout_5", "QHBoxLayout", "layoutWidget2", "", false, false},
    {"groupBox", "QGroupBox", "layoutWidget2", "horizontalLayout_5#0", false, true},
    {"layoutWidget3", "QWidget", "groupBox", "10,21,381,221", false, false},
    {"gridLayout_2", "QGridLayout", "layoutWidget3", "", false, false},
    {"label_3", "QLabel", "layoutWidget3", "gridLayout_2@0,0,1,2", false, false},
    {"lineEdit_3", "QLineEdit", "layoutWidget3", "gridLayout_2@0,2,1,3", true, false},
    {"label_4", "QLabel", "layoutWidget3", "gridLayout_2@1,0,1,3", false, false},
    {"lineEdit_4", "QLineEdit", "layoutWidget3", "gridLayout_2@1,3,1,2", true, false},
    {"label_5", "QLabel", "layoutWidget3", "gridLayout_2@2,0,1,4", false, false},
    {"lineEdit_5", "QLineEdit", "layoutWidget3", "gridLayout_2@2,4,1,1", true, false},
    {"label_7", "QLabel", "layoutWidget3", "gridLayout_2@4,0,1,2", false, false},
    {"lineEdit_7", "QLineEdit", "layoutWidget3", "gridLayout_2@4,2,1,3", true, false},
    {"lineEdit_6", "QLineEdit", "layoutWidget3", "gridLayout_2@3,1,1,4", true, false},
    {"label_6", "QLabel", "layoutWidget3", "gridLayout_2@3,0,1,1", false, false},
    {"groupBox_2", "QGroupBox", "layoutWidget2", "horizontalLayout_5#1", false, true},
    {"layoutWidget4", "QWidget", "groupBox_2", "10,20,371,221", false, false},
    {"gridLayout_3", "QGridLayout", "layoutWidget4", "", false, false},
    {"label_8", "QLabel", "layoutWidget4", "gridLayout_3@0,0,1,2", false, false},
    {"lineEdit_8", "QLineEdit", "layoutWidget4", "gridLayout_3@0,2,1,3", true, false},
    {"label_9", "QLabel", "layoutWidget4", "gridLayout_3@1,0,1,3", false, false},
    {"lineEdit_9", "QLineEdit", "layoutWidget4", "gridLayout_3@1,3,1,2", true, false},
    {"label_10", "QLabel", "layoutWidget4", "gridLayout_3@2,0,1,4", false, false},
    {"lineEdit_10", "QLineEdit", "layoutWidget4", "gridLayout_3@2,4,1,1", true, false},
    {"label_11", "QLabel", "layoutWidget4", "gridLayout_3@3,0,1,1", false, false},
    {"lineEdit_11", "QLineEdit", "layoutWidget4", "gridLayout_3@3,1,1,4", true, false},
    {"label_12", "QLabel", "layoutWidget4", "gridLayout_3@4,0,1,2", false, false},
    {"lineEdit_12", "QLineEdit", "layoutWidget4", "gridLayout_3@4,2,1,3", true, false},
    {"widget", "QWidget", "Tolvane", "10,400,791,16", false, false},
    {"horizontalLayout_6", "QHBoxLayout", "widget", "", false, false},
    {"label", "QLabel", "widget", "horizontalLayout_6#0", false, true},
    {"label_2", "QLabel", "widget", "horizontalLayout_6#1", false, true},
    {"label_13", "QLabel", "widget", "horizontalLayout_6#2", false, true},
    {"widget1", "QWidget", "Tolvane", "12,650,781,29", false, false},
    {"horizontalLayout_8", "QHBoxLayout", "widget1", "", false, false},
    {"horizontalLayout_4", "QHBoxLayout", "horizontalLayout_8", "horizontalLayout_8#0", false,
     false},
    {"pushButton_3", "QPushButton", "widget1", "horizontalLayout_4#0", false, false},
    {"pushButton_4", "QPushButton", "widget1", "horizontalLayout_4#1", false, false},
    {"label_14", "QLabel", "widget1", "horizontalLayout_8#1", false, true},
    {"horizontalLayout_7", "QHBoxLayout", "horizontalLayout_8", "horizontalLayout_8#2", false,
     false},
    {"pushButton_5", "QPushButton", "widget1", "horizontalLayout_7#0", false, false},
    {"pushButton_6", "QPushButton", "widget1", "horizontalLayout_7#1", false, false},
};

// findChild looks at descendants and leaves out the object it is called on, so the root is
// compared first. creationOrder needs that, because "Tolvane" is itself a parent in the table. The
// result is null when no object has the name.
QObject *named(QObject *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    return root->findChild<QObject *>(name);
}

// Writes an object's position the way the place column does, by asking the layout itself. For
// label_3 the grid reports row 0, column 0, 1 row and 2 columns, which gives
// "gridLayout_2@0,0,1,2"; the second item of a box gives "horizontalLayout#1".
QString cellOf(QLayout *layout, QObject *object)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // An item holds a widget, a nested layout or a spacer, and the accessors for the other
        // kinds return null. The object must therefore not be null, or the first item would match
        // it.
        if (item->widget() != object && item->layout() != object)
            continue;
        if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
            int row, col, rows, cols;
            grid->getItemPosition(i, &row, &col, &rows, &cols);
            return QString("%1@%2,%3,%4,%5")
                .arg(layout->objectName())
                .arg(row)
                .arg(col)
                .arg(rows)
                .arg(cols);
        }
        // The index counts nested layouts too: in horizontalLayout_8 the label label_14 is #1
        // because horizontalLayout_4 comes before it.
        return QString("%1#%2").arg(layout->objectName()).arg(i);
    }
    // Empty means that this layout does not hold the object directly; tree() filters on that.
    return QString();
}

// Uses width and height, not the right and bottom edges, which QRect defines as one less than x +
// width and y + height.
QString rectText(const QRect &r)
{
    return QString("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// QTest runs the private slots in declaration order. A slot whose name ends in _data supplies rows
// for the slot without that ending and is not run as a test itself.
class TestForm : public QObject
{
    Q_OBJECT

private slots:
    void tree_data();
    void tree();
    void creationOrder();
    void layouts();
    void texts_data();
    void texts();
    void initialState();
    void presetObjectNameKept();
    void tabOrder();
    void resizeMovesNothing();
};

void TestForm::tree_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("bold");
    // The values must be streamed in the order of the columns above. QTest turns the const char
    // pointers into QString, which is why the text columns have that type.
    for (const Row &r : kRows)
        QTest::newRow(r.name) << r.cls << r.parent << r.place << r.readOnly << r.bold;
}

void TestForm::tree()
{
    QFETCH(QString, cls);
    QFETCH(QString, parent);
    QFETCH(QString, place);
    QFETCH(bool, readOnly);
    QFETCH(bool, bold);

    Tolvane dialog;
    // The data tag is the object's name, so the row needs no separate column for it.
    QObject *object = named(&dialog, QTest::currentDataTag());
    QVERIFY(object);
    QCOMPARE(object->metaObject()->className(), cls);
    QVERIFY(object->parent());
    QCOMPARE(object->parent()->objectName(), parent);

    // A layout is a QObject but no QWidget, so this cast separates the two kinds of row.
    if (auto *w = qobject_cast<QWidget *>(object)) {
        // A widget inside a layout gets its pixels from the layout, so its cell is checked; the
        // free containers have a fixed rectangle instead.
        if (place.contains('@') || place.contains('#')) {
            QStringList found;
            // Searches each layout below the parent widget, nested ones included, and collects the
            // hits without stopping at the first. A widget in no layout, or in two, then fails the
            // comparison with a list of one.
            for (QLayout *l : w->parentWidget()->findChildren<QLayout *>())
                if (!cellOf(l, w).isEmpty())
                    found << cellOf(l, w);
            QCOMPARE(found, QStringList{place});
        } else {
            QCOMPARE(rectText(w->geometry()), place);
            QVERIFY(w->layout());
        }
        // Only the six named widgets carry a font of their own, and it is the bold one.
        QCOMPARE(w->testAttribute(Qt::WA_SetFont), bold);
        // Labels inside the group boxes inherit bold without WA_SetFont, which is why the
        // attribute is compared above. Here family and size must still be the application's
        // defaults, so that weight is the one thing set.
        if (bold) {
            QVERIFY(w->font().bold());
            QCOMPARE(w->font().family(), QFont().family());
            QCOMPARE(w->font().pointSizeF(), QFont().pointSizeF());
        }
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            QCOMPARE(edit->isReadOnly(), readOnly);
        // setStyle on a widget sets this attribute, so a widget with a style of its own would fail
        // here.
        QVERIFY(!w->testAttribute(Qt::WA_SetStyle));
        QVERIFY(w->toolTip().isEmpty());
        QCOMPARE(w->minimumSize(), QSize(0, 0));
    } else {
        auto *l = qobject_cast<QLayout *>(object);
        // An object that is neither widget nor layout stops here.
        QVERIFY(l);
        QCOMPARE(l->spacing(), 6);
        if (place.isEmpty()) {
            // A nested layout reports the same parent widget, but that widget's layout() returns
            // the outermost one. Equality therefore proves that this layout is installed on the
            // widget.
            QCOMPARE(l->parentWidget()->layout(), l);
            QCOMPARE(l->contentsMargins(), QMargins(0, 0, 0, 0));
        } else {
            // A nested layout's QObject parent is the layout that holds it, so the cell can be
            // looked up there.
            QCOMPARE(cellOf(qobject_cast<QLayout *>(l->parent()), l), place);
        }
    }
}

// Children keep creation order, so each parent's children must follow the table.
void TestForm::creationOrder()
{
    Tolvane dialog;
    QHash<QString, QStringList> expected;
    // Each list keeps the table's order, for example horizontalLayout_4 then horizontalLayout_7
    // under horizontalLayout_8. The hash's own order across parents does not matter, as parents
    // are compared one by one.
    for (const Row &r : kRows)
        expected[r.parent] << r.name;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QObject *parent = named(&dialog, it.key());
        QStringList actual;
        // Qt gives its internal helper objects a qt_ prefix or no name; neither kind belongs to
        // the table.
        for (QObject *child : parent->children())
            if (!child->objectName().isEmpty() && !child->objectName().startsWith("qt_"))
                actual << child->objectName();
        // The whole lists are compared, so a named child that the table lacks fails as well as a
        // missing one.
        QCOMPARE(actual, it.value());
    }
}

// Covers what kRows cannot hold: a spacer is no QObject and has no name to look up, and alignment
// and stretch belong to the items of a layout.
void TestForm::layouts()
{
    Tolvane dialog;
    auto *grid = dialog.findChild<QGridLayout *>("gridLayout");
    // Two nested layouts plus the spacer. Items are indexed in the order they were added, so the
    // spacer, added last, is item 2.
    QCOMPARE(grid->count(), 3);
    int row, col, rows, cols;
    grid->getItemPosition(2, &row, &col, &rows, &cols);
    // Row 1 lies between horizontalLayout in row 0 and horizontalLayout_2 in row 2.
    QCOMPARE(QList<int>({row, col, rows, cols}), QList<int>({1, 0, 1, 1}));
    QSpacerItem *spacer = grid->itemAt(2)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(40, 20));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    // Without a layout on the dialog itself nothing repositions the containers, which
    // resizeMovesNothing depends on.
    QVERIFY(!dialog.layout());
    for (QLayout *l : dialog.findChildren<QLayout *>())
        for (int i = 0; i < l->count(); ++i) {
            QCOMPARE(l->itemAt(i)->alignment(), Qt::Alignment());
            // Stretch by item index exists for box layouts; a grid has it by row and column.
            if (auto *box = qobject_cast<QBoxLayout *>(l))
                QCOMPARE(box->stretch(i), 0);
        }
}

void TestForm::texts_data()
{
    QTest::addColumn<QString>("text");
    // Texts are compared verbatim, so the leading space in both NumberOfSections captions counts.
    const std::pair<const char *, const char *> rows[] = {
        {"pushButton", "Browse"},
        {"pushButton_2", "Browse"},
        {"groupBox", "First DLL"},
        {"label_3", "ModuleName"},
        {"label_4", "Characteristics"},
        {"label_5", " NumberOfSections"},
        {"label_7", "SizeOfImage"},
        {"label_6", "Hash"},
        {"groupBox_2", "Second DLL"},
        {"label_8", "ModuleName"},
        {"label_9", "Characteristics"},
        {"label_10", " NumberOfSections"},
        {"label_11", "Hash"},
        {"label_12", "SizeOfImage"},
        {"label", "First DLL"},
        {"label_2", "Second DLL"},
        {"label_13", "Common"},
        {"pushButton_3", "Compare"},
        {"pushButton_4", "Log to File"},
        {"label_14", ""},
        {"pushButton_5", "About"},
        {"pushButton_6", "Exit"},
    };
    for (const auto &[name, text] : rows)
        QTest::newRow(name) << QString(text);
}

void TestForm::texts()
{
    QFETCH(QString, text);
    Tolvane dialog;
    QObject *object = dialog.findChild<QObject *>(QTest::currentDataTag());
    // A group box keeps its caption in "title", labels and buttons in "text". Reading by property
    // name avoids a cast for each class.
    const char *property = qobject_cast<QGroupBox *>(object) ? "title" : "text";
    QCOMPARE(object->property(property).toString(), text);
}

void TestForm::initialState()
{
    Tolvane dialog;
    QCOMPARE(dialog.objectName(), QString("Tolvane"));
    QCOMPARE(dialog.windowTitle(), QString("Tolvane"));
    QCOMPARE(dialog.size(), QSize(813, 688));
    // Compared with a plain QDialog's flags, so that the platform's defaults need not be spelled
    // out.
    QCOMPARE(dialog.windowFlags(), QDialog().windowFlags());
    QVERIFY(!dialog.isVisible());
    for (QLineEdit *edit : dialog.findChildren<QLineEdit *>())
        QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
    for (QListWidget *list : dialog.findChildren<QListWidget *>())
        QCOMPARE(list->count(), 0);
    QVERIFY(dialog.findChild<QLabel *>("label_14")->text().isEmpty());
}

// setupUi must leave a name alone that was set before it ran. Ui_Tolvane is used directly on a
// plain QDialog so that the name can be set first.
void TestForm::presetObjectNameKept()
{
    QDialog dialog;
    dialog.setObjectName("mine");
    Ui_Tolvane ui;
    ui.setupUi(&dialog);
    QCOMPARE(dialog.objectName(), QString("mine"));
    // Going through the ui object also requires that setupUi filled in this member.
    QVERIFY(!ui.horizontalSpacer->widget());
}

void TestForm::tabOrder()
{
    Tolvane dialog;
    // The same order in which kRows creates these widgets, which is why lineEdit_7 comes before
    // lineEdit_6.
    const QStringList expected = {"lineEdit",    "pushButton",   "lineEdit_2",   "pushButton_2",
                                  "listWidget",  "listWidget_2", "listWidget_3", "lineEdit_3",
                                  "lineEdit_4",  "lineEdit_5",   "lineEdit_7",   "lineEdit_6",
                                  "lineEdit_8",  "lineEdit_9",   "lineEdit_10",  "lineEdit_11",
                                  "lineEdit_12", "pushButton_3", "pushButton_4", "pushButton_5",
                                  "pushButton_6"};
    QStringList actual;
    QWidget *w = dialog.findChild<QWidget *>("lineEdit");
    // The focus chain is a ring, so the walk ends when it is back at lineEdit. The test comes last
    // because the walk also starts there.
    do {
        // The chain also runs through labels and containers, which do not take focus by Tab.
        if (w->focusPolicy() & Qt::TabFocus)
            actual << w->objectName();
        w = w->nextInFocusChain();
    } while (w->objectName() != "lineEdit");
    QCOMPARE(actual, expected);
}

void TestForm::resizeMovesNothing()
{
    Tolvane dialog;
    dialog.show();
    // Showing the window activates its layouts; the rectangles are recorded after that, so that
    // the later comparison sees the effect of resizing alone.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QHash<QString, QRect> before;
    const QStringList containers = {"layoutWidget",  "layoutWidget1", "layoutWidget2",
                                    "layoutWidget3", "layoutWidget4", "widget",
                                    "widget1"};
    for (const QString &name : containers)
        before[name] = dialog.findChild<QWidget *>(name)->geometry();
    // One size below and one above the initial 813 x 688 in both directions.
    for (const QSize &size : {QSize(400, 300), QSize(1400, 1000)}) {
        dialog.resize(size);
        // Lets pending resize and layout events run before the rectangles are read.
        QCoreApplication::processEvents();
        for (const QString &name : containers)
            QCOMPARE(dialog.findChild<QWidget *>(name)->geometry(), before[name]);
    }
}

// Creates a QApplication, which widgets need. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestForm)
#include "tst_form.moc"
