// tolvane-diff on two releases, run as a process: folders walked and paired module by
// module, in its three forms of output, with the exit statuses of diff -r.
#include "compare/release.h"
#include "tests/support/lettercase.h"
#include "tests/support/pebuilder.h"
#include "tests/support/processrun.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Builds small trees of generated images in a temporary directory, runs the programs on them as
// child processes, and checks exit status, standard output and standard error. A one-line
// description passes through writeTree to files on disk, then their folders go through runProgram,
// and the ProcessRun it returns is what a test compares. These two paths are filled by
// initTestCase, which QtTest runs before the other slots, so nothing may use them earlier. Tests
// that need trees take a new numbered pair from folders(), all under the one shared m_dir. The
// letter-case pairing test differs: it fills ExportSource objects in memory and calls
// compareReleases directly.
QString g_diff, g_exports;

// Writes a tree from "path=name,name;path=!raw text;..." into folder: each path an image
// exporting those names (no names: an image without exports), or a file of raw text.
void writeTree(const QString &folder, const QString &description)
{
    // Made even when the description is empty, since the "empty folders" row needs two folders
    // that exist and hold nothing. Empty entries are skipped below, so a description may end in a
    // semicolon, as those of jobsGiveTheSameBytes do.
    QDir().mkpath(folder);
    for (const QString &entry : description.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString path = entry.section(QLatin1Char('='), 0, 0);
        // Everything after the first equals sign, so raw text may hold more of them.
        // "readme.txt=!hello" gives the path readme.txt and the content "!hello", and the mark is
        // cut off before the text is written. The text cannot hold a semicolon, which would start
        // a new entry.
        const QString content = entry.section(QLatin1Char('='), 1);
        if (content.startsWith(QLatin1Char('!'))) {
            writeFile(folder + '/' + path, content.mid(1).toUtf8());
            continue;
        }
        // "a.dll=x,r,y,r" gives the four names x, r, y, r in that order, the repeat kept.
        // "res.dll=" gives none, and so an image whose recipe has its export directory turned off.
        QList<QByteArray> names;
        for (const QString &name : content.split(QLatin1Char(','), Qt::SkipEmptyParts))
            names << name.toLatin1();
        writeFile(folder + '/' + path, buildPe(names.isEmpty() ? PeRecipe{} : namedExports(names)));
        if (names.isEmpty()) { // no export directory at all
            PeRecipe none;
            none.exportDirectory = false;
            writeFile(folder + '/' + path, buildPe(none));
        }
    }
}

// The output ends in a line break, so without the trim the last piece of the split would be empty.
// The trim also takes a CR before that final break. Empty output gives an empty line rather than a
// failure, because a split always yields at least one piece.
QByteArray lastLine(const QByteArray &out)
{
    return out.trimmed().split('\n').last();
}

} // namespace

// QtTest runs the private slots in the order declared and calls a slot named with _data first, to
// make the rows of its test. Each row is a separate call of the test function, while m_dir and
// m_count last for the whole run.
class TestReleases : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void trees_data();
    void trees();
    void unreadableFile();
    void symbolicLinks();
    void outputForms();
    void jobsGiveTheSameBytes();
    void releaseAgainstModule_data();
    void releaseAgainstModule();
    void againstItsSnapshot();
    void snapshotsAsWhatTheyHold_data();
    void snapshotsAsWhatTheyHold();
    // The rows come from the shared letter-case support, and must supply the columns first, second
    // and same that the test fetches.
    void pairedAsWindowsComparesNames_data() { addLetterCaseRows(); }
    void pairedAsWindowsComparesNames();

private:
    // A fresh pair of folders for a test.
    QPair<QString, QString> folders()
    {
        // The counter goes up before use, so the first call gives 1/old and 1/new under m_dir and
        // the second 2/old and 2/new. Only the paths are made here; writeTree creates the folders.
        // A test called once per row gets a new pair each time and never meets files of an earlier
        // row.
        const QString base = m_dir.filePath(QString::number(++m_count));
        return {base + "/old", base + "/new"};
    }
    // Removed with its contents when the test object is destroyed. The numbered folders share it
    // with files written straight into it: the letter-case probe, one.dll and the snapshots named
    // by "@".
    QTemporaryDir m_dir;
    int m_count = 0;
};

void TestReleases::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Made absolute, so that the paths still hold if a program is started from another working
    // directory.
    g_diff = QFileInfo(TOLVANE_DIFF).absoluteFilePath();
    g_exports = QFileInfo(TOLVANE_EXPORTS).absoluteFilePath();
}

void TestReleases::trees_data()
{
    QTest::addColumn<QString>("oldTree");
    QTest::addColumn<QString>("newTree");
    // Three runs over the same pair of trees. A module that is only added gives 1, 0, 1: it counts
    // by default and under "added", but not under "removed".
    QTest::addColumn<QList<int>>("statuses"); // default, --fail-on removed, --fail-on added
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("warning"); // what standard error says, if anything

    const QString tree = "a.dll=x,y;sub/b.dll=z";
    QTest::newRow("identical") << tree << tree << QList<int>{0, 0, 0}
                               << "0 modules changed, 0 removed, 0 added, 2 unchanged, 0 in trouble"
                               << "";
    // a.dll loses y and gains w, so the one changed module is both a removal and an addition of
    // exports, and all three runs give 1.
    QTest::newRow("a changed module")
        << tree << "a.dll=x,w;sub/b.dll=z" << QList<int>{1, 1, 1}
        << "1 module changed, 0 removed, 0 added, 1 unchanged, 0 in trouble"
        << "";
    // sub/b.dll and sub/c.dll export the same z and still make one removed and one added module:
    // modules are paired by path, never by what they export.
    QTest::newRow("a removed and an added module")
        << tree << "a.dll=x,y;sub/c.dll=z" << QList<int>{1, 1, 1}
        << "0 modules changed, 1 removed, 1 added, 1 unchanged, 0 in trouble"
        << "";
    QTest::newRow("an added module only")
        << tree << tree + ";new.exe=n" << QList<int>{1, 0, 1}
        << "0 modules changed, 0 removed, 1 added, 2 unchanged, 0 in trouble"
        << "";
    // The folder part of the path differs in case too, so the whole relative path has to be
    // compared without regard to case, not just the file name.
    QTest::newRow("renamed in letter case only")
        << tree << "A.DLL=x,y;Sub/B.dll=z" << QList<int>{0, 0, 0}
        << "0 modules changed, 0 removed, 0 added, 2 unchanged, 0 in trouble"
        << "";
    // The bytes are UTF-8 for a capital and a small a with diaeresis. Folding A to Z alone would
    // leave these two names different and report one module removed and one added.
    QTest::newRow("renamed in letter case only, beyond ASCII")
        << QString::fromUtf8("\xc3\x84rger.dll=x") << QString::fromUtf8("\xc3\xa4RGER.dll=x")
        << QList<int>{0, 0, 0} << "0 modules changed, 0 removed, 0 added, 1 unchanged, 0 in trouble"
        << "";
    // Where the file system ignores case too, as Windows' does, no folder can hold a clash.
    if (!QFile::exists(QDir(m_dir.path()).filePath("A.PROBE")) &&
        writeFile(m_dir.filePath("a.probe"), "a") == m_dir.filePath("a.probe") &&
        !QFile::exists(m_dir.filePath("A.PROBE")))
        QTest::newRow("a case clash on one side")
            << tree << tree + ";A.dll=x,y" << QList<int>{1, 0, 1}
            << "0 modules changed, 0 removed, 1 added, 2 unchanged, 0 in trouble"
            << "A.dll: another file of this release has the same name but for letter case";
    // The three unchanged are a.dll, sub/b.dll and res.dll. The text file changed, yet it is
    // neither counted nor warned about, while an image with no export directory still counts as a
    // module.
    QTest::newRow("a text file and an image without exports")
        << tree + ";readme.txt=!hello;res.dll=" << tree + ";readme.txt=!changed;res.dll="
        << QList<int>{0, 0, 0} << "0 modules changed, 0 removed, 0 added, 3 unchanged, 0 in trouble"
        << "";
    // driver.sys is an image and is the one added module; notes.dll is plain text and is passed
    // over in silence despite its extension.
    QTest::newRow("an image by its content, whatever its name")
        << tree << tree + ";driver.sys=d;notes.dll=!not an image" << QList<int>{1, 0, 1}
        << "0 modules changed, 0 removed, 1 added, 2 unchanged, 0 in trouble"
        << "";
    // Guards against matching names as a plain set or one by one without counting, where the
    // second r could be left over and reported as a difference.
    QTest::newRow("a name repeated in a module")
        << "a.dll=x,r,y,r"
        << "a.dll=x,r,y,r" << QList<int>{0, 0, 0}
        << "0 modules changed, 0 removed, 0 added, 1 unchanged, 0 in trouble"
        << "";
    QTest::newRow("empty folders")
        << ""
        << "" << QList<int>{0, 0, 0}
        << "0 modules changed, 0 removed, 0 added, 0 unchanged, 0 in trouble"
        << "";
}

void TestReleases::trees()
{
    QFETCH(QString, oldTree);
    QFETCH(QString, newTree);
    QFETCH(QList<int>, statuses);
    QFETCH(QString, summary);
    QFETCH(QString, warning);
    const auto [old, now] = folders();
    writeTree(old, oldTree);
    writeTree(now, newTree);
    // Only this run, without --fail-on, has its output checked. The two further runs repeat the
    // comparison for their exit status alone.
    ProcessRun run = runProgram(g_diff, {old, now});
    QCOMPARE(lastLine(run.out), summary.toUtf8());
    QCOMPARE(run.status, statuses[0]);
    if (warning.isEmpty())
        QCOMPARE(run.err, QByteArray());
    else
        QVERIFY2(run.err.contains(warning.toUtf8()), run.err.constData());
    QCOMPARE(runProgram(g_diff, {"--fail-on", "removed", old, now}).status, statuses[1]);
    QCOMPARE(runProgram(g_diff, {"--fail-on", "added", old, now}).status, statuses[2]);
}

// What cannot be read is said, the rest still compared, and the status is 2.
void TestReleases::unreadableFile()
{
#ifdef Q_OS_UNIX
    // Permission bits do not stop root from reading, so b.dll would be compared as usual and the
    // expected message would not appear.
    if (geteuid() == 0)
        QSKIP("root reads every file");
    const auto [old, now] = folders();
    writeTree(old, "a.dll=x;b.dll=y");
    writeTree(now, "a.dll=x,z;b.dll=y");
    // No permission at all on the file. The temporary directory can still be removed afterwards,
    // since deleting a file needs rights on its folder and not on the file.
    QVERIFY(QFile::setPermissions(now + "/b.dll", {}));
    const ProcessRun run = runProgram(g_diff, {old, now});
    // a.dll gained z, which alone would give 1; the file that could not be read raises the status
    // to 2.
    QCOMPARE(run.status, 2);
    QCOMPARE(QString::fromUtf8(run.err).trimmed(),
             QStringLiteral("tolvane-diff: %1/b.dll: Permission denied").arg(now));
    QVERIFY(run.out.contains("=== a.dll: changed"));
#else
    QSKIP("file permissions are POSIX's");
#endif
}

// A link to a folder is not followed, so a loop ends the walk; a link to a file is that file.
void TestReleases::symbolicLinks()
{
#ifdef Q_OS_UNIX
    const auto [old, now] = folders();
    writeTree(old, "a.dll=x;b.dll=y");
    writeTree(now, "a.dll=x");
    // The target is relative to the link's own folder, so new/b.dll reads as new/a.dll and exports
    // x where the old b.dll exports y. That is the one changed module in the summary.
    QCOMPARE(::symlink("a.dll", QFile::encodeName(now + "/b.dll").constData()), 0);
    // A link to its own folder. If it were followed, loop/a.dll, loop/loop/a.dll and so on would
    // turn up as added modules, and the summary expects none.
    QCOMPARE(::symlink(".", QFile::encodeName(now + "/loop").constData()), 0);
    // A link with no target counts neither as a module nor as trouble, and nothing is said of it
    // on standard error.
    QCOMPARE(::symlink("gone.dll", QFile::encodeName(now + "/dangling.dll").constData()), 0);
    const ProcessRun run = runProgram(g_diff, {old, now});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(lastLine(run.out),
             QByteArray("1 module changed, 0 removed, 0 added, 1 unchanged, 0 in trouble"));
    QCOMPARE(run.status, 1);
#else
    QSKIP("symbolic links are POSIX's here");
#endif
}

void TestReleases::outputForms()
{
    // One module for each outcome: a.dll changed, gone.dll removed, new.dll added and same.dll
    // unchanged. The text form gives no block to same.dll and counts it only in its last line.
    const auto [old, now] = folders();
    writeTree(old, "a.dll=x,y;gone.dll=g;same.dll=s");
    writeTree(now, "a.dll=x,w;new.dll=n;same.dll=s");
    QCOMPARE(runProgram(g_diff, {old, now}).out,
             QByteArray("=== a.dll: changed, 1 removed, 1 added, 0 ordinal changes, 0 forwarder "
                        "changes\n"
                        "######################\nDLL Export Differentiation \n"
                        "######################\n#First DLL Export: \ny\n#Second DLL Export: \n"
                        "w\n#Common: \ny\nw\n\n"
                        "=== gone.dll: removed, 1 removed, 0 added, 0 ordinal changes, 0 "
                        "forwarder changes\n"
                        "######################\nDLL Export Differentiation \n"
                        "######################\n#First DLL Export: \ng\n#Second DLL Export: \n"
                        "#Common: \ng\n\n"
                        "=== new.dll: added, 0 removed, 1 added, 0 ordinal changes, 0 forwarder "
                        "changes\n"
                        "######################\nDLL Export Differentiation \n"
                        "######################\n#First DLL Export: \n#Second DLL Export: \n"
                        "n\n#Common: \nn\n\n"
                        "1 module changed, 1 removed, 1 added, 1 unchanged, 0 in trouble\n"));

    const QByteArray markdown = runProgram(g_diff, {"--markdown", old, now}).out;
    QVERIFY(markdown.startsWith(
        "### Exports: 1 module changed, 1 removed, 1 added, 1 unchanged, 0 in trouble\n\n"
        "| Module | Status | Removed | Added | Ordinal changes | Forwarder changes |\n"
        "|---|---|---:|---:|---:|---:|\n"
        "| a.dll | changed | 1 | 1 | 0 | 0 |\n"
        "| gone.dll | removed | 1 | 0 | 0 | 0 |\n"
        "| new.dll | added | 0 | 1 | 0 | 0 |\n"));
    // One folded section for each row of the table, so the unchanged same.dll has neither.
    QCOMPARE(markdown.count("<details>"), 3);

    const QJsonObject json =
        QJsonDocument::fromJson(runProgram(g_diff, {"--json", old, now}).out).object();
    const QJsonArray modules = json["modules"].toArray();
    // Unlike the other two forms, JSON lists the unchanged module as well, so there are four. The
    // indexes below rely on their order: a.dll, gone.dll, new.dll, same.dll. Output that is not
    // valid JSON parses to an empty object and fails here with a size of 0.
    QCOMPARE(modules.size(), 4);
    QCOMPARE(modules[0]["status"].toString(), "changed");
    QCOMPARE(modules[0]["first_only"][0]["name"].toString(), "y");
    QCOMPARE(modules[3]["path"].toString(), "same.dll");
    QCOMPARE(modules[3]["status"].toString(), "unchanged");
    QCOMPARE(json["summary"]["removed"].toInt(), 1);
    // Each module with its summary and digest in each release, as for two files.
    QCOMPARE(modules[0]["first"]["md5"].toString().size(), 32);
    QCOMPARE(modules[0]["digests_equal"].toBool(), false);
    QCOMPARE(modules[1]["status"].toString(), "removed");
    // A removed module has no second side, and the key is left out altogether rather than set to
    // null, which would not count as undefined.
    QVERIFY(modules[1]["second"].isUndefined());
    QCOMPARE(modules[3]["digests_equal"].toBool(), true);
}

void TestReleases::jobsGiveTheSameBytes()
{
    const auto [old, now] = folders();
    QString oldTree, newTree;
    // Forty modules give parallel work a chance to finish out of order. Each %1 in a pattern takes
    // the same number, so m3.dll exports a3 and b3 in the old tree and a3 and c3 in the new: every
    // module is changed.
    for (int i = 0; i < 40; ++i) {
        oldTree += QStringLiteral("m%1.dll=a%1,b%1;").arg(i);
        newTree += QStringLiteral("m%1.dll=a%1,c%1;").arg(i);
    }
    writeTree(old, oldTree);
    writeTree(now, newTree);
    // --fail-on=removed stands for the text form and still gives 1, as each module lost its b
    // name. One job sets the reference, and a run with the default number of jobs must print
    // exactly the same bytes.
    for (const char *form : {"--fail-on=removed", "--json", "--markdown"}) {
        const ProcessRun one = runProgram(g_diff, {form, "--jobs", "1", old, now});
        QCOMPARE(one.status, 1);
        QCOMPARE(runProgram(g_diff, {form, old, now}).out, one.out);
    }
}

void TestReleases::releaseAgainstModule_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("count");
    QTest::newRow("two modules") << "a.dll=x;b.dll=y"
                                 << "2 modules";
    // A folder with a single module is still a release, so the refusal holds here too, and the
    // message must use the singular.
    QTest::newRow("one module") << "a.dll=x"
                                << "1 module";
}

// A release is never compared with one module, nor written as a .def, however few modules
// it holds.
void TestReleases::releaseAgainstModule()
{
    QFETCH(QString, tree);
    QFETCH(QString, count);
    const auto [old, now] = folders();
    writeTree(old, tree);
    writeTree(now, "a.dll=x");
    ProcessRun run = runProgram(g_diff, {old, now + "/a.dll"});
    QCOMPARE(run.status, 2);
    // Only the first line is compared, because a usage error prints more after its message. The
    // trim drops a CR at the end of that line.
    QCOMPARE(QString::fromUtf8(run.err).section('\n', 0, 0).trimmed(),
             QStringLiteral("tolvane-diff: %1 holds %2, a release, and %3 one; compare a "
                            "module with a module, or a release with a release")
                 .arg(old, count, now + "/a.dll"));
    // Here the whole of standard error is compared, so the refusal must be the only thing said.
    run = runProgram(g_exports, {"--def", old});
    QCOMPARE(run.status, 2);
    QCOMPARE(QString::fromUtf8(run.err).trimmed(),
             QStringLiteral("tolvane-exports: %1: holds %2, a release; a module-definition file "
                            "describes one")
                 .arg(old, count));
}

// A release's snapshot, kept, compares equal to the release; changed, it tells what changed.
void TestReleases::againstItsSnapshot()
{
    const auto [old, now] = folders();
    writeTree(old, "a.dll=x,y;sub/b.dll=z;readme.txt=!text");
    // Beside the release and not inside it, so the snapshot is not among the files walked when
    // that folder is compared later. The path goes through old, which must therefore exist first.
    const QString snapshot = old + "/../release.json";
    ProcessRun run = runProgram(g_exports, {"--json", "-o", snapshot, old});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.status, 0);
    // It holds every module's summary and digest, as a snapshot of one image does.
    QFile written(snapshot);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QJsonArray modules = QJsonDocument::fromJson(written.readAll())["modules"].toArray();
    // readme.txt is not an image and leaves no entry, so the two are a.dll and sub/b.dll.
    QCOMPARE(modules.size(), 2);
    for (const QJsonValue &module : modules)
        QCOMPARE(module["summary"]["md5"].toString().size(), 32);
    // All four kinds of difference are named, so an ordinal or forwarder lost in writing or
    // reading the snapshot would give status 1 as surely as a lost name.
    run = runProgram(g_diff, {"--fail-on", "removed,added,ordinal,forwarder", snapshot, old});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(lastLine(run.out),
             QByteArray("0 modules changed, 0 removed, 0 added, 2 unchanged, 0 in trouble"));
    QCOMPARE(run.status, 0);
    // a.dll no longer exports y, while sub/b.dll is as it was. The snapshot takes the place of the
    // old release, so the comparison reports a removal.
    writeTree(now, "a.dll=x;sub/b.dll=z");
    run = runProgram(g_diff, {"--fail-on", "removed", snapshot, now});
    QCOMPARE(lastLine(run.out),
             QByteArray("1 module changed, 0 removed, 0 added, 1 unchanged, 0 in trouble"));
    QCOMPARE(run.status, 1);
}

// A snapshot is compared as what it holds: no modules, or several, make a release whatever its
// "release" says (which is then a warning), and every module is compared. Messages name a
// module of a snapshot as the file and, in brackets, the module's path in it.
void TestReleases::snapshotsAsWhatTheyHold_data()
{
    QTest::addColumn<QStringList>("arguments"); // "@name" is a snapshot written below
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("summary");      // the last line of standard output, if any
    QTest::addColumn<QStringList>("warnings"); // each "path: reason", in the order said

    const QString none = R"("release" is false, but it holds 0 modules; read as a release)";
    const QString two = R"("release" is false, but it holds 2 modules; read as a release)";
    // Written while the rows are made, which QtTest does before it calls the test. This argument
    // carries no "@", so it is passed on as it stands.
    const QString dll = m_dir.filePath("one.dll");
    writeFile(dll, buildPe(namedExports({"x"})));
    // A snapshot without modules is read as a release, and a release cannot be compared with the
    // single module one.dll: status 2, and no summary to check.
    QTest::newRow("no modules, first")
        << QStringList{"@empty", dll} << 2 << "" << QStringList{"@empty: " + none};
    QTest::newRow("no modules, second")
        << QStringList{dll, "@empty"} << 2 << "" << QStringList{"@empty: " + none};
    // The same file is given twice and warned about twice, once for each side. Two empty releases
    // are equal, so the status is 0.
    QTest::newRow("no modules on both sides")
        << QStringList{"@empty", "@empty"} << 0
        << "0 modules changed, 0 removed, 0 added, 0 unchanged, 0 in trouble"
        << QStringList{"@empty: " + none, "@empty: " + none};
    // Only the second module lost an export, and the first moved its one name (written
    // with an escape in one of them); names alone were asked for, and the ordinal is still
    // compared.
    QTest::newRow("two modules, not a release")
        << QStringList{"--fail-on", "removed", "@two", "@twoLater"} << 1
        << "2 modules changed, 0 removed, 0 added, 0 unchanged, 0 in trouble"
        << QStringList{"@two: " + two, "@twoLater: " + two};
    // The same pair as above, asked only about additions. The ordinal of x went from 1 to 2 and
    // b.dll lost z, so both modules count as changed, but no name was added and the status stays
    // 0.
    QTest::newRow("two modules, not a release, none added")
        << QStringList{"--fail-on", "added", "@two", "@twoLater"} << 0
        << "2 modules changed, 0 removed, 0 added, 0 unchanged, 0 in trouble"
        << QStringList{"@two: " + two, "@twoLater: " + two};
    // GDI32.dll and gdi32.dll each find their exact match on the other side, hence two unchanged.
    // Each side warns once for each of its two modules, which makes four warnings, and warnings
    // alone leave the status at 0.
    QTest::newRow("a case clash in a release's snapshot")
        << QStringList{"@clash", "@clash"} << 0
        << "0 modules changed, 0 removed, 0 added, 2 unchanged, 0 in trouble"
        << QStringList{"@clash(GDI32.dll): another module of this release has the same path "
                       "but for letter case; paired only with its exact match",
                       "@clash(gdi32.dll): another module of this release has the same path "
                       "but for letter case; paired only with its exact match",
                       "@clash(GDI32.dll): another module of this release has the same path "
                       "but for letter case; paired only with its exact match",
                       "@clash(gdi32.dll): another module of this release has the same path "
                       "but for letter case; paired only with its exact match"};
}

void TestReleases::snapshotsAsWhatTheyHold()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, summary);
    QFETCH(QStringList, warnings);
    const QString head = R"({"format":"tolvane-exports","version":1,"release":%1,"modules":[%2]})";
    const auto module = [](const char *path, const char *exports) {
        return QStringLiteral(R"({"path": "%1", "exports": [%2]})").arg(path, exports);
    };
    const QHash<QString, QString> snapshots{
        {"empty", head.arg("false", "")}, // 69 bytes, as tolvane-exports never writes it
        {"two", head.arg("false", module("a.dll", R"({"name": "\u0078", "ordinal": 1})") + "," +
                                      module("b.dll", R"({"name": "y"}, {"name": "z"})"))},
        {"twoLater", head.arg("false", module("a.dll", R"({"name": "x", "ordinal": 2})") + "," +
                                           module("b.dll", R"({"name": "y"})"))},
        {"clash", head.arg("true", module("GDI32.dll", R"({"name": "x"})") + "," +
                                       module("gdi32.dll", R"({"name": "x"})"))},
    };
    // Pins the exact size: a space or a field added to head changes it and fails here, before any
    // program is run.
    QCOMPARE(snapshots["empty"].size(), 69);
    QStringList expanded;
    const auto path = [&](const QString &name) { return m_dir.filePath(name + ".json"); };
    for (const QString &argument : arguments) {
        if (!argument.startsWith('@')) {
            expanded << argument;
            continue;
        }
        const QString name = argument.mid(1);
        // The name after "@" must be a key of snapshots. An unknown one would give an empty text,
        // and so an empty file, without any error at this point.
        writeFile(path(name), snapshots[name].toUtf8());
        expanded << path(name);
    }
    const ProcessRun run = runProgram(g_diff, expanded);
    QCOMPARE(run.status, status);
    // The rows that expect a usage error leave the summary empty, and their standard output is not
    // checked.
    if (!summary.isEmpty())
        QCOMPARE(lastLine(run.out), summary.toUtf8());
    // Windows' standard error ends its lines with CR LF.
    QStringList said = QString::fromUtf8(run.err).remove('\r').split('\n', Qt::SkipEmptyParts);
    // A usage error follows the warnings, with its own two lines.
    if (status == 2)
        said = said.mid(0, said.size() - 2);
    QStringList expected;
    for (QString warning : warnings) {
        // The name ends at the first colon or bracket: "@clash(GDI32.dll): another..." gives
        // clash. The next line replaces the name and its "@", here six characters, with the path
        // of clash.json and keeps "(GDI32.dll)" and the rest. The loop takes each warning by value
        // because replace changes it.
        const QString name = warning.section(QRegularExpression("[:(]"), 0, 0).mid(1);
        expected << "tolvane-diff: " + warning.replace(0, name.size() + 1, path(name));
    }
    QCOMPARE(said, expected);
}

// Starts the tests with a QCoreApplication and no GUI, so no display is needed. The test defined
// below still runs, since the slots are taken from the class declaration.
QTEST_GUILESS_MAIN(TestReleases)
// Two releases of one module each, whose paths differ in letter case at most: one pair, or a
// module removed and another added.
void TestReleases::pairedAsWindowsComparesNames()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, same);
    // Built in memory, so the names need not be ones that the file system can hold or tell apart.
    // The modules have no exports: once paired they can only be unchanged, and the status shows
    // the pairing alone.
    ExportSource releases[2];
    for (int side = 0; side < 2; ++side) {
        releases[side].kind = SourceKind::Folder;
        releases[side].release = true;
        releases[side].modules.emplace_back().path = side == 0 ? first : second;
    }
    const ReleaseComparison c = compareReleases(releases[0], releases[1]);
    QStringList statuses;
    for (const ModuleComparison &m : c.modules)
        statuses << (m.status == ModuleStatus::Unchanged ? "unchanged"
                     : m.status == ModuleStatus::Removed ? "removed"
                     : m.status == ModuleStatus::Added   ? "added"
                                                         : "changed");
    // Sorted so that the order in which the comparison lists the two modules does not matter:
    // "added" comes before "removed", as in the expected list. Any status besides the three named
    // reads "changed" and fails.
    statuses.sort();
    const QStringList expected = same ? QStringList{"unchanged"} : QStringList{"added", "removed"};
    QCOMPARE(statuses, expected);
}

#include "tst_releases.moc"
