// tolvane-exports and tolvane-diff on export lists, run as processes: every kind of list
// made from real DLLs compares equal to its DLL, a .def's differences are found, and each
// kind of bad list is refused with its reason.
#include "compare/report.h"
#include "tests/support/processrun.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Set once by initTestCase and only read afterwards. QtTest runs initTestCase before it calls
// roundTrip_data, which already builds its image paths from g_fixtures.
QString g_diff, g_exports, g_fixtures;

// The report that lists no name.
QByteArray emptyReport()
{
    // Two empty lists, for nothing removed and nothing added. An ordinal or forwarder change also
    // gives this report, so a test that must exclude those has to check the exit status under
    // --fail-on as well.
    return formatReport({}, {});
}

// The tool that turns a .def into an import library for an image of this machine, with its
// arguments before the .def's and the library's paths; none when it is not installed.
QStringList dlltool(const QString &tool, bool x86_64)
{
    // LLVM's tool is one program told the machine with -m, while GNU's has a program for each
    // target. Both results end in -d, so the caller can append the .def's path directly.
    if (tool == QLatin1String("llvm-dlltool")) {
        // Only this versioned name is looked up; without it the list is empty and roundTrip skips
        // the row.
        const QString program = QStandardPaths::findExecutable("llvm-dlltool-14");
        if (program.isEmpty())
            return {};
        return {program, "-m", x86_64 ? "i386:x86-64" : "i386", "-d"};
    }
    const QString program = QStandardPaths::findExecutable(x86_64 ? "x86_64-w64-mingw32-dlltool"
                                                                  : "i686-w64-mingw32-dlltool");
    if (program.isEmpty())
        return {};
    return {program, "-d"};
}

} // namespace

// Each test writes or picks a list, runs the tools on it as separate processes, and checks
// standard output, standard error and the exit status. In these tests status 0 means no difference
// of a kind named by --fail-on, 1 means there was one, and 2 means the input was refused.
class TestExportLists : public QObject
{
    Q_OBJECT

private slots:
    // QtTest takes the slots in this order and calls each one's _data function, where there is
    // one, just before it to fill its rows.
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void defAgainstImage_data();
    void defAgainstImage();
    void badInput_data();
    void badInput();
    void releases();
    void table();

private:
    QString write(const QString &name, const QByteArray &bytes)
    {
        return writeFile(m_dir.filePath(name), bytes);
    }
    // Shared by all tests and removed with the object. Rows reuse file names here (the def and
    // dlltool rows of one image all write the same .def), so each row must write its files before
    // it reads them.
    QTemporaryDir m_dir;
};

void TestExportLists::initTestCase()
{
    // A failure here makes QtTest skip the other tests, which could not write their lists without
    // the directory.
    QVERIFY(m_dir.isValid());
    g_diff = QFileInfo(TOLVANE_DIFF).absoluteFilePath();
    g_exports = QFileInfo(TOLVANE_EXPORTS).absoluteFilePath();
    g_fixtures = QFileInfo(FIXTURE_DIR).absoluteFilePath();
}

void TestExportLists::roundTrip_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("x86_64");
    QTest::addColumn<QString>("via");
    QStringList images;
    for (const char *name : {"sample", "newer", "forwards", "moved"})
        for (const char *machine : {"i686", "x86_64"})
            images << QStringLiteral("%1/%2-%3.dll").arg(g_fixtures, name, machine);
    // mingw-w64's runtime, and Wine's system DLLs where Wine is installed.
    for (const char *path : {"/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll",
                             "/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_s_seh-1.dll",
                             "/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll",
                             "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll",
                             "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/msvcrt.dll",
                             "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll"})
        images << QString::fromLatin1(path);
    // 8 fixtures and 6 system DLLs, each in 5 ways, make 70 rows. Rows are added for absent images
    // too, so that roundTrip reports them as skipped instead of leaving them out silently.
    for (const QString &image : images) {
        // The machine is read from the path: sample-i686.dll gives false, and the system DLLs
        // above, whose paths lack "i686", give true. It matters only for choosing the dlltool.
        const bool x86_64 = !image.contains(QLatin1String("i686"));
        for (const char *via : {"snapshot", "baseline", "def", "llvm-dlltool", "gnu-dlltool"})
            QTest::addRow("%s via %s", qPrintable(QFileInfo(image).fileName()), via)
                << image << x86_64 << QString::fromLatin1(via);
    }
}

// An image's list, made by tolvane-exports and perhaps a dlltool, names the same exports
// at the same ordinals, and (but for an import library) forwards them the same way.
void TestExportLists::roundTrip()
{
    QFETCH(QString, image);
    QFETCH(bool, x86_64);
    QFETCH(QString, via);
    if (!QFile::exists(image))
        QSKIP(image.startsWith(g_fixtures) ? "the mingw-w64 fixtures were not built"
                                           : "not installed here");
    const QString stem = m_dir.filePath(QFileInfo(image).completeBaseName());
    // Both dlltool rows start from a .def as well, since that is what a dlltool reads.
    const QString form = via == QLatin1String("snapshot")   ? "--json"
                         : via == QLatin1String("baseline") ? "--baseline"
                                                            : "--def";
    QString list = stem + (form == QLatin1String("--def") ? ".def" : ".json");
    ProcessRun run = runProgram(g_exports, {form, "-o", list, image});
    // Standard error is compared before the status, so a failing tool's own message appears in the
    // test log.
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.status, 0);
    QString kinds = "removed,added,ordinal,forwarder";
    if (via.endsWith(QLatin1String("dlltool"))) {
        const QStringList tool = dlltool(via, x86_64);
        if (tool.isEmpty())
            QSKIP("the dlltool is not installed");
        QFile def(list);
        QVERIFY(def.open(QIODevice::ReadOnly));
        // A target such as "other.#5" forwards to an ordinal. The file is read only for GNU
        // dlltool, because the && stops at the first test for LLVM's.
        if (via == QLatin1String("gnu-dlltool") && def.readAll().contains(".#"))
            QSKIP("GNU dlltool cannot take a forwarder to an ordinal");
        const QString library = stem + ".dll.a";
        const ProcessRun made = runProgram(tool.front(), tool.mid(1) << list << "-l" << library);
        QVERIFY2(made.status == 0, made.err.constData());
        list = library;
        // An import library does not record where an export is forwarded, so the forwarder kind is
        // left out for it.
        kinds = "removed,added,ordinal";
    }
    // The list is the first side and the image the second. The empty report shows that the names
    // agree; status 0 adds that the ordinals agree and, where that kind is named, the forwarders.
    run = runProgram(g_diff, {"--fail-on", kinds, list, image});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, emptyReport());
    QCOMPARE(run.status, 0);
}

void TestExportLists::defAgainstImage_data()
{
    QTest::addColumn<QByteArray>("def");
    QTest::addColumn<QStringList>("firstOnly");
    QTest::addColumn<QStringList>("secondOnly");
    QTest::addColumn<QList<int>>("statuses"); // --fail-on removed, added, ordinal, forwarder
    // What sample-x86_64.dll exports, as its .def declares it.
    const QByteArray exact = "LIBRARY sample.dll\n"
                             "EXPORTS\n"
                             "    alias_of_alpha @6\n"
                             "    alpha @5\n"
                             "    beta @7\n"
                             "    gamma @9\n"
                             "    hidden @12 NONAME\n"
                             "    hidden2 @14 NONAME\n";
    // Edits a copy of the exact .def and returns it by value. A text that does not occur would
    // leave the .def unchanged without an error, so it must match exactly: "alpha @5" finds the
    // alpha line but not "alias_of_alpha @6".
    const auto with = [&](const char *from, const char *to) {
        QByteArray def = exact;
        return def.replace(from, to);
    };
    QTest::newRow("as built") << exact << QStringList() << QStringList() << QList<int>{0, 0, 0, 0};
    // The .def is the first side, so a name only it has counts as removed.
    QTest::newRow("a name the image lacks")
        << with("beta @7\n", "beta @7\n    extra @20\n") << QStringList{"extra"} << QStringList()
        << QList<int>{1, 0, 0, 0};
    // The image's export at 14 has no name and is reported as ordinal_14. Only the second side has
    // it, so it counts as added.
    QTest::newRow("a NONAME entry left out")
        << with("    hidden2 @14 NONAME\n", "") << QStringList() << QStringList{"ordinal_14"}
        << QList<int>{0, 1, 0, 0};
    // The name is on both sides, so the report stays empty and only the ordinal status tells 4
    // from 5.
    QTest::newRow("another ordinal")
        << with("alpha @5", "alpha @4") << QStringList() << QStringList() << QList<int>{0, 0, 1, 0};
    QTest::newRow("a forwarder") << with("gamma @9", "gamma = other.gamma @9") << QStringList()
                                 << QStringList() << QList<int>{0, 0, 0, 1};
    QTest::newRow("a DATA entry") << with("alpha @5", "alpha @5 DATA") << QStringList()
                                  << QStringList() << QList<int>{0, 0, 0, 0};
    // Without an ordinal no ordinal change can be claimed.
    QTest::newRow("no ordinal") << with("alpha @5", "alpha") << QStringList() << QStringList()
                                << QList<int>{0, 0, 0, 0};
}

void TestExportLists::defAgainstImage()
{
    QFETCH(QByteArray, def);
    QFETCH(QStringList, firstOnly);
    QFETCH(QStringList, secondOnly);
    QFETCH(QList<int>, statuses);
    const QString image = g_fixtures + "/sample-x86_64.dll";
    if (!QFile::exists(image))
        QSKIP("the mingw-w64 fixtures were not built");
    const QString path = write("sample.def", def);
    ProcessRun run = runProgram(g_diff, {path, image});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, formatReport(firstOnly, secondOnly));
    const QStringList kinds{"removed", "added", "ordinal", "forwarder"};
    // One run for each kind, so that a status of 1 can be traced to that kind alone. The statuses
    // in each row must follow the order of kinds.
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        run = runProgram(g_diff, {"--fail-on", kinds[i], path, image});
        QVERIFY2(run.status == statuses[i], qPrintable(kinds[i]));
    }
}

void TestExportLists::badInput_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no kind")
        << QByteArray("just text\n")
        << "not a PE image, snapshot, module-definition file or import library";
    QTest::newRow(".def, ordinal 0")
        << QByteArray("LIBRARY a.dll\nEXPORTS\n  f @0\n") << "line 3: ordinal 0 is outside 1-65535";
    QTest::newRow(".def, ordinal past 65535") << QByteArray("LIBRARY a.dll\nEXPORTS\n  f @70000\n")
                                              << "line 3: ordinal 70000 is outside 1-65535";
    QTest::newRow(".def, a name twice") << QByteArray("LIBRARY a.dll\nEXPORTS\n  f @1\n  f @2\n")
                                        << "line 4: f is given twice (first on line 3)";
    // %1 takes the release flag and %2 the module objects; withModules fills them in that order,
    // so the modules' text is not searched for %1.
    const QByteArray snapshot = R"({"format": "tolvane-exports", "version": 1, "release": %1,
        "modules": [%2]})";
    const auto withModules = [&](const char *release, const QByteArray &modules) {
        return QByteArray(snapshot).replace("%1", release).replace("%2", modules);
    };
    QTest::newRow("snapshot, two modules under one path")
        << withModules("true", R"({"path": "a.dll", "forwarding_known": true, "exports": []},
                                  {"path": "a.dll", "forwarding_known": true, "exports": []})")
        << R"(modules[1].path: two modules under one path "a.dll")";
    QTest::newRow("snapshot, a name above U+00FF")
        << withModules("false", R"({"path": "a.dll", "forwarding_known": true,
                                   "exports": [{"name": "\u0100x"}]})")
        << "modules[0].exports[0].name: a character above U+00FF (each character stands for "
           "one byte, as Latin-1 has it)";
    QTest::newRow("snapshot of another version")
        << QByteArray(R"({"format": "tolvane-exports", "version": 7, "release": false,
                         "modules": []})")
        << "version 7; this program reads version 1";
    QTest::newRow("a comparison, not a snapshot")
        << QByteArray(R"({"first": {}, "second": {}, "first_only": [], "second_only": [],
                         "digests_equal": true})")
        << "a tolvane-diff --json comparison, not a snapshot (tolvane-exports --json writes one)";
    // After the 8-byte signature only 5 bytes follow, fewer than the 60 of an ar member header.
    QTest::newRow("import library, cut")
        << QByteArray("!<arch>\nshort") << "member 1: its header runs past the end of the archive";
    // This header is complete at 60 bytes, but the file ends right after it, leaving none of the
    // 91598 bytes it announces.
    QTest::newRow("import library, a member past its end")
        << QByteArray("!<arch>\n/               0           0     0     0       91598     `\n")
        << "member 1: its size 91598 runs past the end of the archive";
}

void TestExportLists::badInput()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString path = write("bad.list", content);
    // The same bad file is given on both sides, and the whole of standard error must be the one
    // message, so the reason may not be printed twice.
    const ProcessRun run = runProgram(g_diff, {path, path});
    QCOMPARE(run.status, 2);
    QCOMPARE(QString::fromUtf8(run.err).trimmed(),
             QStringLiteral("tolvane-diff: %1: %2").arg(path, reason));
}

// A list of several modules is a release: never compared with one module, never a .def.
void TestExportLists::releases()
{
    // mingw-w64's import library of the C runtime names 15 DLLs.
    const QString library = "/usr/x86_64-w64-mingw32/lib/libucrt.a";
    const QString image = g_fixtures + "/sample-x86_64.dll";
    if (!QFile::exists(library) || !QFile::exists(image))
        QSKIP("mingw-w64 is not installed");
    ProcessRun run = runProgram(g_diff, {library, image});
    QCOMPARE(run.status, 2);
    // Only the first line is compared, so the tool may print more after it.
    QCOMPARE(QString::fromUtf8(run.err).section('\n', 0, 0).trimmed(),
             QStringLiteral("tolvane-diff: %1 holds 15 modules, a release, and %2 one; compare a "
                            "module with a module, or a release with a release")
                 .arg(library, image));
    run = runProgram(g_exports, {"--def", library});
    QCOMPARE(run.status, 2);
    // Without -o the .def would go to standard output, so a refusal must leave that empty.
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(QString::fromUtf8(run.err).trimmed(),
             QStringLiteral("tolvane-exports: %1: holds 15 modules, a release; a "
                            "module-definition file describes one")
                 .arg(library));
    // Listed, module by module.
    run = runProgram(g_exports, {library});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out.count(".dll:\n"), 15);
}

void TestExportLists::table()
{
    const QString image = g_fixtures + "/forwards-x86_64.dll";
    if (!QFile::exists(image))
        QSKIP("the mingw-w64 fixtures were not built");
    const ProcessRun run = runProgram(g_exports, {image});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.status, 0);
    // The columns are the ordinal, the address in hexadecimal and the name, with a forwarder's
    // target after the arrow. Rows follow the names' bytes, not the ordinals, except that
    // ordinal_9 comes after tick. A forwarder's address is where its target's text lies:
    // "NTDLL.RtlFreeHeap" with its NUL takes 18 bytes, from 50bd up to 50cf, where tick's begins.
    QCOMPARE(run.out, QByteArray("   11  00001016  ??0Widget@@QEAA@XZ\n"
                                 "   10  0000100b  _ZN6Widget4drawEv\n"
                                 "    3  00001000  alpha\n"
                                 "    4  000050a2  heap -> NTDLL.RtlAllocateHeap\n"
                                 "    7  000050cf  tick -> KERNEL32.GetTickCount\n"
                                 "    9  000050bd  ordinal_9 -> NTDLL.RtlFreeHeap\n"));
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestExportLists)
#include "tst_exportlists.moc"
