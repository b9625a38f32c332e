// Log to File: the report "Diff" in the current folder, its bytes and its failures.
#include "gui/tolvane.h"
#include "tests/support/dialogdriver.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"
#include "tests/support/workingfolder.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// The whole report when the three lists are empty: 23 + 28 + 23 + 20 + 21 + 10 = 125 bytes,
// counting the blank before the line feed in four of the lines. Names go between these headings,
// one to a line.
const QByteArray kFixedLines = "######################\n"
                               "DLL Export Differentiation \n"
                               "######################\n"
                               "#First DLL Export: \n"
                               "#Second DLL Export: \n"
                               "#Common: \n";

// Root is let past permission bits, so for root the read-only and locked rows of unwritable()
// could not bring about the failure they wait for. Elsewhere than on Unix the answer is false and
// those rows are left to their other conditions.
bool isRoot()
{
#ifdef Q_OS_UNIX
    return geteuid() == 0;
#else
    return false;
#endif
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emptyLists();
    void fullLists();
    void shorterReportLeavesNoTrace();
    void keepsLastCompleteComparison();
    void unwritable_data();
    void unwritable();

private:
    // Compares two built images with these names, as a user would.
    void compare(Tolvane &dialog, const QList<QByteArray> &first, const QList<QByteArray> &second)
    {
        // The images go into a subfolder, so a listing of the files beside Diff shows what the
        // report left there and nothing else.
        const QString a = writeFile(m_dir->filePath("images/a.dll"), buildPe(namedExports(first)));
        const QString b = writeFile(m_dir->filePath("images/b.dll"), buildPe(namedExports(second)));
        // The qualified name reaches the free function that this member hides. A failed QCOMPARE
        // returns from this helper alone; the calling test goes on with its next line.
        QCOMPARE(::compare(dialog, a, b), QStringList());
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::optional<WorkingFolder> m_folder;
};

void TestReport::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_folder.emplace(m_dir->path());
}

void TestReport::cleanup()
{
    // The working folder ends before the directory under it is removed. Then permissions are given
    // back, since the read-only and locked rows of unwritable() would otherwise hinder the
    // removal; where there is no Diff the call fails and its result is ignored.
    m_folder.reset();
    QFile(m_dir->filePath("Diff")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QFile(m_dir->path()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_dir.reset();
}

void TestReport::emptyLists()
{
    Tolvane dialog;
    QCOMPARE(press(dialog, "pushButton_4"), QStringList());
    QCOMPARE(readDiff(), kFixedLines);
    // Pins the length apart from the constant, so an edit to kFixedLines alone does not pass.
    QCOMPARE(readDiff().size(), 125);
    // A name exported by both DLLs belongs to none of the three lists, so this report equals the
    // one made before any comparison.
    compare(dialog, {"same"}, {"same"});
    QCOMPARE(press(dialog, "pushButton_4"), QStringList());
    QCOMPARE(readDiff(), kFixedLines);
}

void TestReport::fullLists()
{
    Tolvane dialog;
    // "both" is missing from the expected report, and the section headed Common holds the names
    // found on one side only. The single byte E9 is taken as Latin-1 and comes out as the UTF-8
    // pair C3 A9.
    compare(dialog, {"only1", "caf\xe9", "both"}, {"both", "only2"});
    QCOMPARE(press(dialog, "pushButton_4"), QStringList());
    const QByteArray expected = "######################\n"
                                "DLL Export Differentiation \n"
                                "######################\n"
                                "#First DLL Export: \n"
                                "only1\n"
                                "caf\xc3\xa9\n"
                                "#Second DLL Export: \n"
                                "only2\n"
                                "#Common: \n"
                                "only1\n"
                                "caf\xc3\xa9\n"
                                "only2\n";
    QCOMPARE(readDiff(), expected);
    QVERIFY(!readDiff().contains('\r'));
    // The report is read from the lists as they stand, not from the images.
    dialog.findChild<QListWidget *>("listWidget_2")->item(0)->setText("edited");
    QCOMPARE(press(dialog, "pushButton_4"), QStringList());
    QVERIFY(readDiff().contains("#Second DLL Export: \nedited\n#Common"));
}

void TestReport::shorterReportLeavesNoTrace()
{
    Tolvane dialog;
    // The first report takes 125 + 8 + 4 + 12 = 149 bytes, the second 125 + 2 + 2 = 129. Written
    // over the old file without cutting it, the second would end in 20 stale bytes.
    compare(dialog, {"a", "b", "c", "d"}, {"e", "f"});
    press(dialog, "pushButton_4");
    compare(dialog, {"a"}, {"a", "x"});
    press(dialog, "pushButton_4");
    QCOMPARE(readDiff(), QByteArray("######################\n"
                                    "DLL Export Differentiation \n"
                                    "######################\n"
                                    "#First DLL Export: \n"
                                    "#Second DLL Export: \n"
                                    "x\n"
                                    "#Common: \n"
                                    "x\n"));
    // Hidden is asked for because a listing leaves out dot files by default, and a temporary could
    // be one.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden),
             QStringList{"Diff"}); // no temporary left
}

void TestReport::keepsLastCompleteComparison()
{
    Tolvane dialog;
    compare(dialog, {"kept"}, {"also kept"});
    // The refused comparison must leave the lists filled, as the report is made from them.
    dialog.findChild<QLineEdit *>("lineEdit_2")->setText(m_dir->filePath("missing.dll"));
    QCOMPARE(press(dialog, "pushButton_3"), QStringList{"Unable to locate or load file"});
    press(dialog, "pushButton_4");
    QVERIFY(readDiff().endsWith("#Common: \nkept\nalso kept\n"));
}

// A report that cannot be written says so and leaves what was there untouched.
void TestReport::unwritable_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("folder named Diff") << "folder";
    QTest::newRow("read-only Diff") << "read-only";
    QTest::newRow("folder without write access") << "locked";
    QTest::newRow("disk full part-way") << "file-size limit";
}

void TestReport::unwritable()
{
    QFETCH(QString, obstacle);
    if ((obstacle == "read-only" || obstacle == "locked") && isRoot())
        QSKIP("root writes regardless of permissions");
#ifndef Q_OS_UNIX
    if (obstacle == "file-size limit")
        QSKIP("needs a POSIX file-size limit");
#endif
#ifdef Q_OS_WIN
    if (obstacle == "locked")
        QSKIP("Windows ignores the read-only attribute of a folder when creating files in it");
#endif
    Tolvane dialog;
    // The comparison comes before the obstacle: in a locked folder, or under a limit of 64 bytes,
    // the images themselves could not be written.
    compare(dialog, {"a"}, {"b"});
    const QByteArray previous = "an earlier report\n";
    if (obstacle == "folder") {
        QVERIFY(QDir().mkdir("Diff"));
    } else {
        writeFile("Diff", previous);
        if (obstacle == "read-only")
            QVERIFY(QFile("Diff").setPermissions(QFile::ReadOwner));
        else if (obstacle == "locked")
            QVERIFY(QFile(m_dir->path()).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    }
#ifdef Q_OS_UNIX
    // Past the limit a write fails as on a full disk: the report's first bytes are written,
    // the rest is refused.
    rlimit unlimited{};
    // The report for "a" and "b" has 133 bytes, so 64 cuts it part-way, while the 18 bytes of the
    // earlier one fit. By default SIGXFSZ ends the process; ignored, it lets the write fail with
    // an error. The soft limit alone is lowered, so that it can be raised again without
    // privileges.
    if (obstacle == "file-size limit") {
        std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        rlimit small = unlimited;
        small.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    // A failed check returns early, and the guard lifts the limit on that path too; otherwise
    // later tests would run under it.
    const auto restore = qScopeGuard([&] {
        if (obstacle == "file-size limit")
            setrlimit(RLIMIT_FSIZE, &unlimited);
    });
#endif
    QCOMPARE(press(dialog, "pushButton_4"), QStringList{"Unable to write Diff"});
    if (obstacle == "folder")
        QVERIFY(QFileInfo("Diff").isDir());
    else
        QCOMPARE(readDiff(), previous);
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden),
             obstacle == "folder" ? QStringList() : QStringList{"Diff"});
}

// Creates the application object that the dialog, being a widget, needs.
QTEST_MAIN(TestReport)
#include "tst_report.moc"
