// Dropping files from a file manager on the dialog and its two path fields.
#include "gui/tolvane.h"

#include <QLineEdit>
#include <QMimeData>
#include <QtTest>

// Sends drag and drop events straight to the dialog or one of its path fields and checks both the
// answer and the text the fields end up with. A row of drop_data() names the target, the URLs and
// the expected outcome, and drop() plays enter, move and drop in that order. One local file goes
// to the field it is dropped on; two fill both fields in the order they come, wherever they land.
// Other drops of URLs tried here are refused and leave the fields as they were.
class TestFileDrop : public QObject
{
    Q_OBJECT

private slots:
    void drop_data()
    {
        QTest::addColumn<QString>("target"); // object name, "Tolvane" for the dialog itself
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        const QUrl a = QUrl::fromLocalFile("/data/old/a.dll");
        const QUrl b = QUrl::fromLocalFile("/data/new/b.dll");
        const QUrl web("https://example.org/a.dll");
        QTest::newRow("one on the first field")
            << "lineEdit" << QList<QUrl>{a} << true << "/data/old/a.dll"
            << "typed 2";
        QTest::newRow("one on the second field")
            << "lineEdit_2" << QList<QUrl>{b} << true << "typed 1"
            << "/data/new/b.dll";
        // The field must show the decoded path: %C3%A9 is the UTF-8 form of é.
        QTest::newRow("non-ASCII, percent-encoded")
            << "lineEdit" << QList<QUrl>{QUrl("file:///tmp/%E6%97%A5%E6%9C%AC/caf%C3%A9.dll")}
            << true << QString::fromUtf8("/tmp/日本/café.dll") << "typed 2";
        // b comes before a, so the order of the URLs decides and not that of the names.
        QTest::newRow("two on the dialog")
            << "Tolvane" << QList<QUrl>{b, a} << true << "/data/new/b.dll"
            << "/data/old/a.dll";
        QTest::newRow("two on the second field")
            << "lineEdit_2" << QList<QUrl>{a, b} << true << "/data/old/a.dll"
            << "/data/new/b.dll";
        // A single file on the dialog itself does not say which field it is for, so it is refused.
        QTest::newRow("one beside the fields") << "Tolvane" << QList<QUrl>{a} << false << "typed 1"
                                               << "typed 2";
        QTest::newRow("three") << "Tolvane" << QList<QUrl>{a, b, a} << false << "typed 1"
                               << "typed 2";
        QTest::newRow("not a local file") << "lineEdit" << QList<QUrl>{web} << false << "typed 1"
                                          << "typed 2";
        // One URL that is not a local file spoils the whole drop; the good one is not taken alone.
        QTest::newRow("one of two not local")
            << "Tolvane" << QList<QUrl>{a, web} << false << "typed 1"
            << "typed 2";
    }

    // The drag is accepted or refused as it enters and moves, and the drop does the same.
    void drop()
    {
        QFETCH(QString, target);
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, accepted);
        QFETCH(QString, first);
        QFETCH(QString, second);
        Tolvane dialog;
        auto *firstField = dialog.findChild<QLineEdit *>("lineEdit");
        auto *secondField = dialog.findChild<QLineEdit *>("lineEdit_2");
        // Known texts in both fields show which of them a drop replaced and that a refused one
        // touched neither.
        firstField->setText("typed 1");
        secondField->setText("typed 2");
        // findChild looks only among the children, so the dialog itself has to be picked by hand.
        QWidget *widget = target == "Tolvane" ? &dialog : dialog.findChild<QWidget *>(target);
        QVERIFY(widget);

        // The events keep a pointer to this object, so it has to outlive the three of them.
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = widget->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
        QCOMPARE(move.isAccepted(), accepted);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &drop);
        QCOMPARE(drop.isAccepted(), accepted);
        QCOMPARE(firstField->text(), first);
        QCOMPARE(secondField->text(), second);
    }

    // Text without URLs is the field's own business, as before.
    void textKeepsTheFieldsBehaviour()
    {
        Tolvane dialog;
        auto *field = dialog.findChild<QLineEdit *>("lineEdit");
        QMimeData data;
        data.setText("abc");
        QDragEnterEvent enter(field->rect().center(), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(field, &enter);
        // The drag carries no URLs, so the file handling must let it through to QLineEdit, which
        // takes plain text.
        QVERIFY(enter.isAccepted());
    }
};

QTEST_MAIN(TestFileDrop)
#include "tst_filedrop.moc"
