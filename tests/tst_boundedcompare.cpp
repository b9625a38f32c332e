// Compare and Log to File on the worst images the reader's limits allow: every name read is
// shown and reported, and memory stays within bounds. Their time is benchmarked (bench/).
#include "gui/tolvane.h"
#include "image/exportreader.h"
#include "tests/support/dialogdriver.h"
#include "tests/support/peakmemory.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"
#include "tests/support/workingfolder.h"

#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

class TestBoundedCompare : public QObject
{
    Q_OBJECT

private slots:
    void worstCases_data();
    void worstCases();

private:
    // Holds both images and, as the working folder during the test, the report "Diff".
    QTemporaryDir m_dir;
};

void TestBoundedCompare::worstCases_data()
{
    QTest::addColumn<QByteArray>("firstName");
    QTest::addColumn<QByteArray>("secondName");
    QTest::addColumn<quint32>("pointers");
    QTest::addColumn<int>("names"); // what the reader takes of each image

    // The two names differ only in their last letter, so no name is common to both images and a
    // comparison has to read to the end to tell them apart.
    const QByteArray name = craftedLongName('P'), other = craftedLongName('Q');
    // Each name read counts its bytes and one more against the limit, so the limit divided by size
    // + 1, rounded down, is how many names the reader takes.
    QTest::newRow("aliases of one long name")
        << name << other << kLongNameAliases << int(kMaxNameBytes / quint64(name.size() + 1));
#ifndef TOLVANE_UNDER_ASAN // some 4 million list items: minutes and gigabytes under
                           // AddressSanitizer
    QTest::newRow("aliases of one short name")
        << QByteArray("a") << QByteArray("b") << kMaxExportNames + 10 << int(kMaxExportNames);
#endif
}

void TestBoundedCompare::worstCases()
{
    QFETCH(QByteArray, firstName);
    QFETCH(QByteArray, secondName);
    QFETCH(quint32, pointers);
    QFETCH(int, names);
    const QString first =
        writeFile(m_dir.filePath("first.dll"), aliasedNameImage(pointers, firstName));
    const QString second =
        writeFile(m_dir.filePath("second.dll"), aliasedNameImage(pointers, secondName));
    // The dialog writes its report under a relative name, so the working folder decides where it
    // lands.
    WorkingFolder folder(m_dir.path());
    QVERIFY(folder.entered());

    // Made before the dialog, so that the growth covers reading, comparing, drawing and reporting.
    const PeakMemoryProbe probe;
    {
        Tolvane dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QStringList boxes = compare(dialog, first, second);
        QCoreApplication::processEvents(); // the lists' layout
        dialog.grab();
        boxes += press(dialog, "pushButton_4");
        QCOMPARE(boxes, QStringList());

        const auto *firstOnly = dialog.findChild<QListWidget *>("listWidget");
        const auto *secondOnly = dialog.findChild<QListWidget *>("listWidget_2");
        const auto *common = dialog.findChild<QListWidget *>("listWidget_3");
        QCOMPARE(firstOnly->count(), names);
        QCOMPARE(secondOnly->count(), names);
        // The third list holds the names of both images, the first image's before the second's:
        // items 0 to names - 1, then names to 2 * names - 1. The two checks of its texts below
        // look at either side of that border.
        QCOMPARE(common->count(), 2 * names);
        QVERIFY(listTexts(dialog, "listWidget") ==
                QStringList(names, QString::fromLatin1(firstName)));
        QVERIFY(listTexts(dialog, "listWidget_2") ==
                QStringList(names, QString::fromLatin1(secondName)));
        QCOMPARE(common->item(names - 1)->text(), QString::fromLatin1(firstName));
        QCOMPARE(common->item(names)->text(), QString::fromLatin1(secondName));
    }

    QFile report("Diff");
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QByteArray bytes = report.readAll();
    report.close();
    // Left before m_dir is removed, since some systems cannot delete a folder that is in use as
    // the working one.
    QVERIFY(folder.restore());
    // The six fixed lines, and each name once in its own section and once in the common one.
    QCOMPARE(bytes.size(), 125 + 2 * qsizetype(names) * (firstName.size() + secondName.size() + 2));
    QCOMPARE(bytes.count(firstName + '\n'), 2 * qsizetype(names));
    QVERIFY(bytes.endsWith('\n' + secondName + '\n'));

    // Asked only now, so that the lists and the report are checked even where memory cannot be
    // measured.
    if (const char *why = probe.unmeasurable())
        QSKIP(why);
    const qint64 grown = probe.grown();
    // The bound is 2 GiB; the shift by 20 turns bytes into MiB for the message.
    QVERIFY2(grown < qint64(2) << 30, qPrintable(QString("peak grew by %1 MiB").arg(grown >> 20)));
    qInfo("peak grew by %lld MiB", grown >> 20);
}

QTEST_MAIN(TestBoundedCompare)
#include "tst_boundedcompare.moc"
