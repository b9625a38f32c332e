// The dialog's slots and meta-object: Browse, About, Exit and their wiring.
#include "gui/tolvane.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/workingfolder.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

namespace {

// Everything the user can see change, to show that an action changed nothing.
QStringList snapshot(const Tolvane &dialog)
{
    // Entries come out in child order, so two dialogs built alike give equal lists. For a list
    // widget only the row count is kept: a changed text in an existing row would not show here.
    QStringList state;
    for (const QLineEdit *edit : dialog.findChildren<QLineEdit *>())
        state << edit->objectName() + '=' + edit->text();
    for (const QListWidget *list : dialog.findChildren<QListWidget *>())
        state << list->objectName() + '#' + QString::number(list->count());
    state << dialog.findChild<QLabel *>("label_14")->text();
    return state;
}

// Returns only when the button's slot has returned. A slot that opens a modal dialog blocks inside
// this call, so its ModalAnswerer must exist before the click.
void click(Tolvane &dialog, const char *button)
{
    QTest::mouseClick(dialog.findChild<QPushButton *>(button), Qt::LeftButton);
}

} // namespace

// Qt Test runs the private slots as tests and takes the rows for a test from the slot of the same
// name ending in _data. Tests that need a dialog build their own, so no field text carries over
// from one row to the next.
class TestDialog : public QObject
{
    Q_OBJECT

public:
    // Browse must show Qt's own file dialog, which the tests can find and answer, also
    // where the platform has a native one (Windows).
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

private slots:
    void methodTable();
    void metacast_data();
    void metacast();
    void metacallPastSlots_data();
    void metacallPastSlots();
    void browse_data();
    void browse();
    void about();
    void closing_data();
    void closing();
    void eachButtonReachesItsSlot_data();
    void eachButtonReachesItsSlot();
};

void TestDialog::methodTable()
{
    const QMetaObject &mo = Tolvane::staticMetaObject;
    QCOMPARE(mo.className(), "Tolvane");
    QCOMPARE(mo.superClass(), &QDialog::staticMetaObject);
    // The order counts as well as the names: a slot's position here is the local index by which
    // qt_metacall picks it.
    const QStringList expected = {"on_pushButton_5_clicked()", "on_pushButton_4_clicked()",
                                  "on_pushButton_6_clicked()", "on_pushButton_3_clicked()",
                                  "on_pushButton_2_clicked()", "on_pushButton_clicked()"};
    // Indexes below methodOffset() belong to the base classes, so the difference is what Tolvane
    // itself declares.
    QCOMPARE(mo.methodCount() - mo.methodOffset(), int(expected.size()));
    for (int i = 0; i < expected.size(); ++i) {
        const QMetaMethod m = mo.method(mo.methodOffset() + i);
        QCOMPARE(QString(m.methodSignature()), expected[i]);
        QCOMPARE(m.methodType(), QMetaMethod::Slot);
        QCOMPARE(m.access(), QMetaMethod::Private);
        QCOMPARE(m.returnType(), int(QMetaType::Void));
        QVERIFY(QByteArray(m.tag()).isEmpty());
    }
    // A count equal to its offset means that the class adds nothing to what it inherits.
    QCOMPARE(mo.propertyCount(), mo.propertyOffset());
    QCOMPARE(mo.enumeratorCount(), mo.enumeratorOffset());
    QCOMPARE(mo.classInfoCount(), mo.classInfoOffset());
    QCOMPARE(mo.constructorCount(), 0);
}

void TestDialog::metacast_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<bool>("yieldsDialog");
    QTest::newRow("own class") << QByteArray("Tolvane") << false << true;
    QTest::newRow("base class") << QByteArray("QDialog") << false << true;
    // constData() of an empty QByteArray points to an empty string, not to null, so a separate
    // flag has to ask for the null pointer.
    QTest::newRow("null") << QByteArray() << true << false;
    QTest::newRow("unknown") << QByteArray("QListWidget") << false << false;
}

void TestDialog::metacast()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, isNull);
    QFETCH(bool, yieldsDialog);
    Tolvane dialog;
    void *cast = dialog.qt_metacast(isNull ? nullptr : name.constData());
    // The row for QDialog expects the same address as the one for Tolvane, so the base object must
    // lie at the start of the dialog.
    QCOMPARE(cast, yieldsDialog ? static_cast<void *>(&dialog) : nullptr);
}

void TestDialog::metacallPastSlots_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("expected");
    // The base takes off its own methods and leaves 10; the six slots then take off 6, which
    // leaves 4 for a further derived class.
    QTest::newRow("invoke") << int(QMetaObject::InvokeMetaMethod) << 4;
    // Tolvane declares no properties, so nothing is taken off after the base and the 10 comes back
    // whole.
    QTest::newRow("read property") << int(QMetaObject::ReadProperty) << 10;
}

void TestDialog::metacallPastSlots()
{
    QFETCH(int, call);
    QFETCH(int, expected);
    Tolvane dialog;
    const QMetaObject &mo = Tolvane::staticMetaObject;
    // An id ten past the base's methods or properties is four past our six slots.
    const int base =
        call == QMetaObject::InvokeMetaMethod ? mo.methodOffset() : mo.propertyOffset();
    void *args[] = {nullptr};
    QCOMPARE(dialog.qt_metacall(QMetaObject::Call(call), base + 10, args), expected);
    // An id past the last slot must run none of them, so the dialog must still look like a newly
    // built one.
    QCOMPARE(snapshot(dialog), snapshot(Tolvane()));
}

void TestDialog::browse_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("accept");
    QTest::newRow("first, choose") << "pushButton"
                                   << "lineEdit"
                                   << "Choise First DLL" << true;
    QTest::newRow("first, cancel") << "pushButton"
                                   << "lineEdit"
                                   << "Choise First DLL" << false;
    QTest::newRow("second, choose") << "pushButton_2"
                                    << "lineEdit_2"
                                    << "Choise Second DLL" << true;
    QTest::newRow("second, cancel") << "pushButton_2"
                                    << "lineEdit_2"
                                    << "Choise Second DLL" << false;
}

void TestDialog::browse()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, caption);
    QFETCH(bool, accept);

    QTemporaryDir dir;
    // The name holds a space and a second dot, so a path cut or split at either would fail the
    // comparison with the field.
    const QString chosen = dir.filePath("My Lib.v2.dll");
    QFile file(chosen);
    // The file has to exist, since the dialog is in ExistingFile mode and accepts no other name.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Tolvane dialog;
    auto *edit = dialog.findChild<QLineEdit *>(field);
    // With text already in the field, the cancel rows can tell a field that was emptied from one
    // that was never touched.
    edit->setText("/earlier/choice.dll");
    QList<QFileDialog *> seen;
    QString title;
    QStringList filters;
    // The handler may be given the same dialog again, or another widget; seen makes it act once
    // for each file dialog. Title and filters are copied out here because the file dialog need not
    // outlive the click.
    ModalAnswerer answerer([&](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        if (!fd || seen.contains(fd))
            return;
        seen << fd;
        title = fd->windowTitle();
        filters = fd->nameFilters();
        QCOMPARE(fd->parentWidget(), &dialog);
        QCOMPARE(fd->fileMode(), QFileDialog::ExistingFile);
        if (accept) {
            fd->setDirectory(dir.path());
            fd->selectFile(chosen);
            // QFileDialog declares accept() as protected, so it is called by name through the
            // meta-object; reject() is public and can be called directly.
            QMetaObject::invokeMethod(fd, "accept");
        } else {
            fd->reject();
        }
    });
    click(dialog, qPrintable(button));

    QCOMPARE(seen.size(), 1);
    QCOMPARE(title, caption);
    QCOMPARE(filters, QStringList{"Image Files (*.dll)"});
    // Cancelling yields an empty path, and the slot puts that in the field too:
    // "/earlier/choice.dll" does not survive.
    QCOMPARE(edit->text(), accept ? chosen : QString());
    QVERIFY(answerer.texts.isEmpty());
}

void TestDialog::about()
{
    Tolvane dialog;
    // A filled field makes the before and after snapshots differ from a blank dialog, so a slot
    // that reset the form would be noticed.
    dialog.findChild<QLineEdit *>("lineEdit")->setText("a.dll");
    const QStringList before = snapshot(dialog);
    ModalAnswerer answerer;
    click(dialog, "pushButton_5");
    QCOMPARE(answerer.texts.size(), 1);
    const QStringList lines = answerer.texts[0].split('\n');
    QCOMPARE(lines.size(), 2);
    // The literals are joined by the compiler, so TOLVANE_VERSION_TEXT must itself be a string
    // literal.
    QVERIFY(lines[0].startsWith("Tolvane " TOLVANE_VERSION_TEXT));
    QVERIFY(lines[0].contains("the Tolvane developers"));
    QCOMPARE(lines[1].count("https://"), 2);
    QVERIFY(answerer.titles[0].isEmpty());
    QCOMPARE(answerer.buttonCounts[0], 1);
    QCOMPARE(snapshot(dialog), before);
}

// Exit, Escape and the window's own close each hide the only window, ending the loop with 0.
void TestDialog::closing_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Exit button") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("window close") << 2;
}

void TestDialog::closing()
{
    QFETCH(int, how);
    Tolvane dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The timer fires only once exec() runs its loop. Closing the window before that would leave
    // exec() without a last window to end on.
    QTimer::singleShot(0, &dialog, [&] {
        if (how == 0)
            click(dialog, "pushButton_6");
        else if (how == 1)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.windowHandle()->close();
    });
    // If the window stays open, the loop ends after five seconds with 99, and the comparison with
    // 0 fails instead of the test hanging.
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!dialog.isVisible());
}

// Each slot leaves a mark no other one does; a click must leave exactly its own.
void TestDialog::eachButtonReachesItsSlot_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("marks");
    QTest::newRow("Browse first") << "pushButton" << QStringList{"file dialog: Choise First DLL"};
    QTest::newRow("Browse second")
        << "pushButton_2" << QStringList{"file dialog: Choise Second DLL"};
    // Both path fields are empty in a new dialog, so Compare stops at this message.
    QTest::newRow("Compare") << "pushButton_3"
                             << QStringList{"box: Both path fields need to be filled"};
    QTest::newRow("Log to File") << "pushButton_4" << QStringList{"Diff written"};
    QTest::newRow("About") << "pushButton_5" << QStringList{"box: Tolvane " TOLVANE_VERSION_TEXT};
    QTest::newRow("Exit") << "pushButton_6" << QStringList{"closed"};
}

void TestDialog::eachButtonReachesItsSlot()
{
    QFETCH(QString, button);
    QFETCH(QStringList, marks);
    QTemporaryDir dir;
    // "Diff" is a relative path, looked up below in the current folder. Declared after dir, the
    // WorkingFolder is destroyed first, while the temporary folder still exists.
    const WorkingFolder folder(dir.path());

    Tolvane dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QStringList seen;
    ModalAnswerer answerer([&](QWidget *w) {
        if (auto *fd = qobject_cast<QFileDialog *>(w)) {
            seen << "file dialog: " + fd->windowTitle();
            fd->reject();
        }
    });
    click(dialog, qPrintable(button));
    // Only the text up to the first comma is kept, which cuts the About text down to the program's
    // name and version.
    for (const QString &text : answerer.texts)
        seen << "box: " + text.section(',', 0, 0);
    if (QFile::exists("Diff"))
        seen << "Diff written";
    // The dialog was shown before the click, so being hidden now can only come from the click.
    if (!dialog.isVisible())
        seen << "closed";
    QCOMPARE(seen, marks);
}

// Widgets need the QApplication this macro creates; it calls initMain() before creating it, in
// time for the attribute to take effect.
QTEST_MAIN(TestDialog)
#include "tst_dialog.moc"
