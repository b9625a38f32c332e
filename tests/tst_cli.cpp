// tolvane-diff, run as a process: its report against the dialog's "Diff", its exit
// statuses, its trouble messages, its JSON; what all three programs show of hostile
// names on a terminal, through a pipe and in Markdown, and the options they refuse;
// and what they share as processes: an output that would replace an input, closed
// standard streams, signals while writing, memory that runs out.
#include "gui/tolvane.h"
#include "image/exportreader.h"
#include "image/peformat.h"
#include "tests/support/dialogdriver.h"
#include "tests/support/importbuilder.h"
#include "tests/support/pebuilder.h"
#include "tests/support/processrun.h"
#include "tests/support/testfiles.h"
#include "tests/support/workingfolder.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <optional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#endif

namespace {

// The program and the fixtures with their drive, taken before the suite moves into its
// temporary folder: under Wine the build lies on Z: and the temporary folder on C:, where a
// bare /work/... names nothing.
QString g_program, g_fixtures;

// Standard error stays a text stream, so its lines end the platform's way; only the report
// on standard output is written byte for byte.
#ifdef Q_OS_WIN
const QString kErrorLineEnd = QStringLiteral("\r\n");
#else
const QString kErrorLineEnd = QStringLiteral("\n");
#endif

using Run = ProcessRun;

Run diff(const QStringList &arguments, const QString &outputFile = {})
{
    return runProgram(g_program, arguments, outputFile);
}

// The three programs by name, as the tests name them.
QString programPath(const QString &name)
{
    return name == "tolvane-exports" ? QFileInfo(TOLVANE_EXPORTS).absoluteFilePath()
           : name == "tolvane-check" ? QFileInfo(TOLVANE_CHECK).absoluteFilePath()
                                     : g_program;
}

#ifdef Q_OS_LINUX
// A program run with standard output and standard error on a pseudo-terminal, as at a
// user's terminal: what the terminal received, byte for byte (raw mode, no CR added).
Run runOnTerminal(const QString &program, const QStringList &arguments)
{
    Run run;
    int master = -1, slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0)
        return run;
    const auto closeBoth = qScopeGuard([&] {
        ::close(master);
        ::close(slave);
    });
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    const auto drain = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            run.out.append(buffer, qsizetype(n));
    };
    QProcess process;
    const QString terminal = QString::fromLocal8Bit(::ttyname(slave));
    process.setStandardOutputFile(terminal);
    process.setStandardErrorFile(terminal);
    process.start(program, arguments);
    QElapsedTimer clock;
    clock.start();
    while (!process.waitForFinished(20)) {
        drain();
        if (process.state() == QProcess::NotRunning || clock.elapsed() > 60000)
            return run;
    }
    drain();
    if (process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    return run;
}
#endif

// What Log to File writes after Compare of the two files in the dialog.
QByteArray dialogReport(const QString &first, const QString &second)
{
    Tolvane dialog;
    QStringList boxes = compare(dialog, first, second);
    boxes += press(dialog, "pushButton_4");
    if (!boxes.isEmpty())
        return "<no report>";
    return readDiff();
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void reportEqualsDiff_data();
    void reportEqualsDiff();
    void exitStatus_data();
    void exitStatus();
    void trouble_data();
    void trouble();
    void firstTroubleAlone_data();
    void firstTroubleAlone();
    void usageErrors_data();
    void usageErrors();
    void pathsThatLookLikeOptions();
    void writeErrors();
    void fullDisk_data();
    void fullDisk();
    void pathsAsBytes();
    void outputFile();
    void json();
    void jsonDigests_data();
    void jsonDigests();
    void jsonChanges();
    void baseline();
    void failOn_data();
    void failOn();
    void demangle();
    void limitSaid();
    void damageSaid();
    void hostileNames_data();
    void hostileNames();
    void markdownShowsNamesAsText_data();
    void markdownShowsNamesAsText();
    void markdownOfTwoFiles();
    void markdownLimit_data();
    void markdownLimit();
    void markdownOfWineFits();
    void optionsThatDoNotApply_data();
    void optionsThatDoNotApply();
    void helpOffersWhatWorks();
    void outputReplacesNoInput_data();
    void outputReplacesNoInput();
    void closedStandardStreams_data();
    void closedStandardStreams();
    void signalWhileWriting_data();
    void signalWhileWriting();
    void memoryRunsOut_data();
    void memoryRunsOut();

private:
    QString write(const QString &name, const QByteArray &bytes)
    {
        return writeFile(m_dir.filePath(name), bytes);
    }
    // Two images whose shared names differ in ordinal ("moved") and in forwarding ("fwd",
    // "became"); first and second only otherwise agree.
    QPair<QString, QString> changedPair()
    {
        PeRecipe old = exportTable(1, {0x2000, 0x2010, 1, 0x2030},
                                   {{"kept", 0}, {"moved", 1}, {"fwd", 2}, {"became", 3}});
        old.forwarders = {{2, "A.x"}};
        PeRecipe now = exportTable(1, {0x2000, 1, 0x2010, 1},
                                   {{"kept", 0}, {"fwd", 1}, {"moved", 2}, {"became", 3}});
        now.forwarders = {{1, "A.y"}, {3, "B.#4"}};
        return {write("old.dll", buildPe(old)), write("new.dll", buildPe(now))};
    }
    QString image(const QString &name, const QList<QByteArray> &names, bool pe32Plus = false)
    {
        return write(name, buildPe(namedExports(names, pe32Plus)));
    }
    // An image whose name table lies in no section: its names are read in part, with a
    // warning.
    QString bigDefFile();
    QString damagedImage(const QString &name)
    {
        PeLayout layout;
        QByteArray bytes = buildPe(namedExports({"a", "b"}), &layout);
        putU32(bytes, layout.exportDirectory + pe::kExportAddressOfNames, 0x9000);
        return write(name, bytes);
    }

    // Images, releases and an importing image whose names would take over a terminal or
    // Markdown, in the working folder: h1.dll and h2.dll, folders rel1 and rel2, chk/app.exe.
    void writeHostileFiles();

    QTemporaryDir m_dir;
    std::optional<WorkingFolder> m_folder;
};

void TestCli::initTestCase()
{
    QVERIFY(m_dir.isValid());
    g_program = QFileInfo(TOLVANE_DIFF).absoluteFilePath();
    g_fixtures = QFileInfo(FIXTURE_DIR).absoluteFilePath();
    m_folder.emplace(m_dir.path());
}

void TestCli::cleanupTestCase()
{
    m_folder.reset();
}

void TestCli::reportEqualsDiff_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    const QString a = image("a.dll", {"keep", "caf\xe9", "drop", "dup"});
    const QString b = image(QString::fromUtf8("日本/b.dll"), {"dup", "new", "keep", "dup"}, true);
    QTest::newRow("built") << a << b;
    // A name the first repeats is where the programs' one-to-one pairing and the dialog's
    // first match part (tst_comparison shows both), so the swapped first repeats none.
    const QString once = image(QString::fromUtf8("日本/once.dll"), {"dup", "new", "keep"}, true);
    QTest::newRow("built, swapped") << once << a;
    const QString fixtures = g_fixtures;
    QTest::newRow("mingw") << fixtures + "/sample-i686.dll" << fixtures + "/newer-x86_64.dll";
    QTest::newRow("mingw, swapped")
        << fixtures + "/newer-x86_64.dll" << fixtures + "/sample-i686.dll";
}

void TestCli::reportEqualsDiff()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    if (!QFile::exists(first))
        QSKIP("the mingw-w64 fixtures were not built");
    const Run run = diff({first, second});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, dialogReport(first, second));
}

void TestCli::exitStatus_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("removedOnly"); // with --fail-on removed
    QTest::addColumn<int>("addedOnly");   // with --fail-on added
    const QString base = image("base.dll", {"a", "b"});
    const QString other = image("other.dll", {"b", "a"}, true);
    const QString added = image("added.dll", {"a", "b", "c"});
    const QString removed = image("removed.dll", {"b"});
    QTest::newRow("same file") << base << base << 0 << 0 << 0;
    QTest::newRow("same names, other bytes") << base << other << 0 << 0 << 0;
    QTest::newRow("names added") << base << added << 1 << 0 << 1;
    QTest::newRow("names removed") << base << removed << 1 << 1 << 0;
    QTest::newRow("added and removed") << removed << image("x.dll", {"x"}) << 1 << 1 << 1;
}

void TestCli::exitStatus()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, status);
    QFETCH(int, removedOnly);
    QFETCH(int, addedOnly);
    const Run plain = diff({first, second});
    QCOMPARE(plain.status, status);
    QVERIFY(plain.out.startsWith("######################\n"));
    QCOMPARE(plain.err, QByteArray());
    const Run gate = diff({"--fail-on", "removed", first, second});
    QCOMPARE(gate.status, removedOnly);
    QCOMPARE(gate.out, plain.out);
    QCOMPARE(diff({"--fail-on", "added", first, second}).status, addedOnly);
    QCOMPARE(diff({"--fail-on", "added,removed", first, second}).status, status);
}

void TestCli::trouble_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("first");
    QTest::addColumn<QString>("reason");
    PeRecipe none = namedExports({"a"});
    none.exportDirectory = false;
    const QByteArray good = buildPe(namedExports({"a", "b"}));
    QTest::newRow("missing") << m_dir.filePath("missing.dll") << true
                             << "No such file or directory";
    // A folder is a release, which tst_releases compares: against one module, a usage error.
#ifdef Q_OS_UNIX
    QTest::newRow("device") << "/dev/null" << true << "not a regular file";
    if (geteuid() != 0) {
        const QString locked = write("locked.dll", good);
        QFile(locked).setPermissions(QFileDevice::WriteOwner);
        QTest::newRow("no read permission") << locked << false << "Permission denied";
    }
#endif
    QTest::newRow("empty") << write("empty.dll", {}) << true << "not a PE image (empty file)";
    QTest::newRow("text") << write("text.dll", "just text\n") << false
                          << "not a PE image, snapshot, module-definition file or import library";
    QTest::newRow("no export directory")
        << write("none.dll", buildPe(none)) << true << "no export directory";
    QTest::newRow("truncated") << write("cut.dll", good.left(good.size() / 2)) << false
                               << "not a PE image (optional header too short)";
    PeLayout layout;
    QByteArray managed = buildPe(none, &layout);
    putU32(managed, layout.dataDirectory + pe::kDataDirectoryClr, 0x2000);
    QTest::newRow(".NET assembly")
        << write("managed.dll", managed) << true << "no export directory: a .NET assembly";
}

void TestCli::trouble()
{
    QFETCH(QString, path);
    QFETCH(bool, first);
    QFETCH(QString, reason);
    const QString good = image("good.dll", {"a"});
    const Run run = diff(first ? QStringList{path, good} : QStringList{good, path});
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(QString::fromUtf8(run.err),
             QString("tolvane-diff: %1: %2%3").arg(path, reason, kErrorLineEnd));
}

// One line that names the mistake, then where to read more.
// Two files that cannot be read: only the first is named, whether they are read one after
// the other (small ones) or side by side (large ones).
void TestCli::firstTroubleAlone_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("small") << qsizetype(10);
    QTest::newRow("read side by side") << qsizetype(2 << 20);
}

void TestCli::firstTroubleAlone()
{
    QFETCH(qsizetype, size);
    const QString first = write("first-text.dll", QByteArray(size, 'x'));
    const QString second = write("second-text.dll", QByteArray(size, 'y'));
    const Run run = diff({first, second});
    QCOMPARE(run.status, 2);
    QCOMPARE(QString::fromUtf8(run.err),
             QString("tolvane-diff: %1: not a PE image, snapshot, module-definition file or "
                     "import library%2")
                 .arg(first, kErrorLineEnd));
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString a = image("u.dll", {"a"});
    const QString twoNeeded = "two DLLs are needed";
    QTest::newRow("nothing") << QStringList() << twoNeeded;
    QTest::newRow("one file") << QStringList{a} << twoNeeded;
    QTest::newRow("three files") << QStringList{a, a, a} << twoNeeded;
    QTest::newRow("unknown option")
        << QStringList{"--frobnicate", a, a}
        << "unknown option '--frobnicate'; a file whose name begins with '-' is named after -- "
           "or as ./--frobnicate";
    QTest::newRow("a path that begins with -")
        << QStringList{a, "-lead.dll"}
        << "unknown option '-lead.dll'; a file whose name begins with '-' is named after -- or "
           "as ./-lead.dll";
    QTest::newRow("unknown --fail-on") << QStringList{"--fail-on", "removed,moved", a, a}
                                       << "unknown --fail-on kind in \"removed,moved\"";
    QTest::newRow("-o without file") << QStringList{a, a, "-o"} << "Missing value after '-o'.";
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Run run = diff(arguments);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(QString::fromUtf8(run.err), "tolvane-diff: " + message + kErrorLineEnd +
                                             "Try 'tolvane-diff --help' for more information." +
                                             kErrorLineEnd);
}

// A path that begins with '-' is named as the message says.
void TestCli::pathsThatLookLikeOptions()
{
    const QString a = image("dash-a.dll", {"a"});
    image("-lead.dll", {"a", "b"});
    QCOMPARE(diff({a, "--", "-lead.dll"}).status, 1);
    QCOMPARE(diff({a, "./-lead.dll"}).status, 1);
}

void TestCli::writeErrors()
{
#ifndef Q_OS_LINUX
    QSKIP("needs /dev/full");
#else
    const QString a = image("w1.dll", {"a"}), b = image("w2.dll", {"b"});
    const Run full = diff({a, b}, "/dev/full");
    QCOMPARE(full.status, 2);
    QVERIFY2(full.err.startsWith("tolvane-diff: standard output: "), full.err.constData());
    for (const char *option : {"--help", "--version"})
        QCOMPARE(diff({option}, "/dev/full").status, 2);
    // One line that names the file and says why.
    const Run folder = diff({a, b, "-o", m_dir.path()});
    QCOMPARE(folder.status, 2);
    QCOMPARE(QString::fromUtf8(folder.err),
             QString("tolvane-diff: %1: cannot write it: Is a directory%2")
                 .arg(m_dir.path(), kErrorLineEnd));
    // Devices are written to, never replaced by a file. Root could replace the real ones,
    // so root gets copies of its own.
    QString nullDevice = "/dev/null", fullDevice = "/dev/full";
    if (geteuid() == 0) {
        nullDevice = m_dir.filePath("null"), fullDevice = m_dir.filePath("full");
        if (mknod(QFile::encodeName(nullDevice).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
            mknod(QFile::encodeName(fullDevice).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            QSKIP("root here cannot make device nodes of its own");
    }
    QCOMPARE(diff({a, b, "-o", nullDevice}).status, 1);
    const Run device = diff({a, b, "-o", fullDevice});
    QCOMPARE(device.status, 2);
    QCOMPARE(QString::fromUtf8(device.err),
             QString("tolvane-diff: %1: cannot write it: No space left on device%2")
                 .arg(fullDevice, kErrorLineEnd));
    QVERIFY(!QFileInfo(nullDevice).isFile() && !QFileInfo(fullDevice).isFile());
#endif
}

// A file system that fills, or a file-size limit, fails the write: the old file stays as it
// was, no temporary file is left, and the reason is said.
void TestCli::fullDisk_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("file system fills while writing") << "fills"
                                                     << "No space left on device";
    QTest::newRow("file system full before") << "full"
                                             << "No space left on device";
    QTest::newRow("file-size limit reached while writing") << "limit"
                                                           << "File too large";
}

void TestCli::fullDisk()
{
#ifndef Q_OS_LINUX
    QSKIP("needs Linux's tmpfs and prlimit");
#else
    QFETCH(QString, how);
    QFETCH(QString, reason);
    QStringList command{g_program};
    const QString folder = m_dir.filePath("small-" + how);
    QVERIFY(QDir().mkpath(folder));
    if (how == "limit") {
        const QString prlimit = QStandardPaths::findExecutable("prlimit");
        if (prlimit.isEmpty())
            QSKIP("prlimit (util-linux) is not installed");
        command = QStringList{prlimit, "--fsize=61440", g_program};
    } else if (geteuid() != 0) {
        QSKIP("only root can mount a small file system");
    } else if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", folder}) !=
               0) {
        QSKIP("root may not mount a tmpfs here");
    }
    const auto unmount = qScopeGuard([&] {
        if (how != "limit")
            QProcess::execute("umount", {folder});
    });
    const QByteArray old = "an older report, which must stay as it is\n";
    const QString out = writeFile(folder + "/out", old);
    QStringList left{"out"};
    if (how == "full") {
        QFile filler(folder + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        left.prepend("filler");
    }
    // Some 200 KB of JSON, more than the file system or the limit lets through.
    QList<QByteArray> names;
    for (int i = 0; i < 2000; ++i)
        names << "a_function_with_a_name_long_enough_" + QByteArray::number(i);
    const QString big = image("big.dll", names), small = image("small.dll", {"x"});
    QProcess process;
    process.start(command[0], command.mid(1) + QStringList{"--json", "-o", out, big, small});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QString("tolvane-diff: %1: cannot write it: %2\n").arg(out, reason));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), left);
#endif
}

// On POSIX a file name is bytes: one that is not UTF-8 opens, and is shown as the shell
// quotes it.
void TestCli::pathsAsBytes()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows file names are UTF-16 text");
#else
    const QByteArray folder = QFile::encodeName(m_dir.path());
    const QByteArray image = buildPe(namedExports({"a", "b"}));
    // QTemporaryDir cannot remove names that are not UTF-8 either.
    const auto remove = qScopeGuard([&] {
        ::unlink(folder + "/bad\xffname.dll");
        ::unlink(folder + "/out\xfd");
    });
    const int fd = ::open(folder + "/bad\xffname.dll", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, image.constData(), size_t(image.size())), ssize_t(image.size()));
    ::close(fd);
    const QString good = this->image("plain.dll", {"a"});
    // QProcess passes arguments as UTF-8 text, so the shell makes the bytes.
    const auto run = [&](const QString &arguments) {
        QProcess process;
        process.start("/bin/sh", {"-c", "exec \"$0\" " + arguments, g_program, good, m_dir.path()});
        Run result;
        if (process.waitForFinished(60000)) {
            result.status = process.exitCode();
            result.out = process.readAllStandardOutput();
            result.err = process.readAllStandardError();
        }
        return result;
    };
    const QString bad = "\"$2/$(printf 'bad\\377name.dll')\"";
    const Run read = run("\"$1\" " + bad);
    QCOMPARE(read.err, QByteArray());
    QCOMPARE(read.status, 1);
    QVERIFY(read.out.endsWith("#Common: \nb\n"));
    const QString shown = "'" + m_dir.path() + "/bad'$'\\377''name.dll'";
    QCOMPARE(QJsonDocument::fromJson(run("--json \"$1\" " + bad).out)["second"]["path"].toString(),
             shown);
    QCOMPARE(QString::fromUtf8(run("\"$2/$(printf 'gone\\376\\n.dll')\" \"$1\"").err),
             "tolvane-diff: '" + m_dir.path() +
                 "/gone'$'\\376\\012''.dll': No such file or directory\n");
    QCOMPARE(run("-o \"$2/$(printf 'out\\375')\" " + bad + " \"$1\"").status, 1);
    QCOMPARE(::access(folder + "/out\xfd", R_OK), 0);
#endif
}

// -o writes the same bytes to the file and nothing to standard output; the exit status
// still says whether names were listed.
void TestCli::outputFile()
{
    const QString a = image("o1.dll", {"a", "b"}), b = image("o2.dll", {"b"});
    const QString target = m_dir.filePath("report.txt");
    write("report.txt", "an older, longer report that must leave no trace\n");
    const Run run = diff({"--output", target, a, b});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QByteArray());
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), diff({a, b}).out);
}

void TestCli::json()
{
    const QString a = image("j1.dll", {"keep", "caf\xe9", "gone"});
    const QString b = image(QString::fromUtf8("j\u00e4/j2.dll"), {"keep", "new"}, true);
    const Run run = diff({"--json", a, b});
    QCOMPARE(run.status, 1);
    QJsonParseError error;
    const QJsonObject doc = QJsonDocument::fromJson(run.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(doc["first_only"].toArray(),
             QJsonArray({QJsonObject{{"name", QString::fromLatin1("caf\xe9")}, {"ordinal", 2}},
                         QJsonObject{{"name", "gone"}, {"ordinal", 3}}}));
    QCOMPARE(doc["second_only"].toArray(),
             QJsonArray({QJsonObject{{"name", "new"}, {"ordinal", 2}}}));
    QCOMPARE(doc["ordinal_changed"].toArray(), QJsonArray());
    QCOMPARE(doc["forwarder_changed"].toArray(), QJsonArray());
    QCOMPARE(doc["digests_equal"].toBool(true), false);
    const QJsonObject second = doc["second"].toObject();
    QCOMPARE(second["path"].toString(), b);
    QCOMPARE(second["module_name"].toString(), b);
    QCOMPARE(second["number_of_sections"].toInt(), 1);
    QCOMPARE(second["size_of_image"].toInteger(), QFileInfo(b).size());
    QCOMPARE(second["characteristics"].toInt(), 0x2102);
    QCOMPARE(second["md5"].toString().size(), 32);
    QCOMPARE(second["stopped_at_limit"].toBool(true), false);
    QCOMPARE(second["damaged"].toBool(true), false);
    QCOMPARE(diff({"--json", a, a}).status, 0);
}

// Each side's digest is its own file's, whether the files are read one after the other or
// side by side, each digested while it is read.
void TestCli::jsonDigests_data()
{
    QTest::addColumn<int>("names");
    QTest::newRow("small") << 3;
    QTest::newRow("read side by side") << 30000;
}

void TestCli::jsonDigests()
{
    QFETCH(int, names);
    QList<QByteArray> first, second;
    for (int i = 0; i < names; ++i) {
        first << "first_exported_function_with_a_long_name_" + QByteArray::number(i);
        second << "second_exported_function_with_a_long_name_" + QByteArray::number(i);
    }
    const QString a = image("d1.dll", first), b = image("d2.dll", second, true);
    const QJsonObject doc = QJsonDocument::fromJson(diff({"--json", a, b}).out).object();
    const auto md5 = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromLatin1(
                         QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex())
                   : QString();
    };
    QCOMPARE(doc["first"]["md5"].toString(), md5(a));
    QCOMPARE(doc["second"]["md5"].toString(), md5(b));
    QCOMPARE(doc["first_only"].toArray().size(), names);
    QCOMPARE(doc["second_only"].toArray().size(), names);
}

// Demangled forms, forwarders, and the kept names whose ordinal or forwarding changed.
void TestCli::jsonChanges()
{
    const auto [old, now] = changedPair();
    const QString mangled = image("mangled.dll", {"?f@@YAXH@Z", "plain"});
    QJsonObject doc = QJsonDocument::fromJson(diff({"--json", old, now}).out).object();
    QCOMPARE(doc["ordinal_changed"].toArray(),
             QJsonArray({QJsonObject{{"name", "moved"}, {"first", 2}, {"second", 3}},
                         QJsonObject{{"name", "fwd"}, {"first", 3}, {"second", 2}}}));
    QCOMPARE(
        doc["forwarder_changed"].toArray(),
        QJsonArray({QJsonObject{{"name", "fwd"}, {"first", "A.x"}, {"second", "A.y"}},
                    QJsonObject{{"name", "became"}, {"first", QJsonValue()}, {"second", "B.#4"}}}));
    doc = QJsonDocument::fromJson(diff({"--json", mangled, now}).out).object();
    QCOMPARE(doc["second_only"].toArray().at(1),
             QJsonObject({{"name", "fwd"}, {"ordinal", 2}, {"forwarder", "A.y"}}));
    if (!buildDemangles())
        QSKIP("this build has no demangler (a cross build without LLVM for its target)");
    QCOMPARE(doc["first_only"].toArray(),
             QJsonArray({QJsonObject{{"name", "?f@@YAXH@Z"},
                                     {"demangled", "void __cdecl f(int)"},
                                     {"ordinal", 1}},
                         QJsonObject{{"name", "plain"}, {"ordinal", 2}}}));
}

// A baseline kept in a repository: the same bytes for a rebuild at other addresses and
// another time, read back by tolvane-diff as a snapshot that matches its DLL (what it leaves
// out is unknown, never changed), an export dropped since shown; a release's under the
// paths below its folder.
void TestCli::baseline()
{
    const QString exports = programPath("tolvane-exports");
    const QList<QPair<QByteArray, quint16>> names = {{"keep", 0}, {"caf\xe9", 1}, {"gone", 2}};
    const auto build = [&](const QString &name, QList<quint32> functions, quint32 padding,
                           quint32 timeStamp) {
        PeRecipe recipe = exportTable(1, std::move(functions), names, true);
        recipe.padding = padding;
        PeLayout layout;
        QByteArray bytes = buildPe(recipe, &layout);
        putU32(bytes, layout.coffHeader + 4, timeStamp);
        putU32(bytes, layout.exportDirectory + 4, timeStamp);
        return write(name, bytes);
    };
    const QString dll = build("base/one/lib.dll", {0x2000, 0x2010, 0x2020}, 0, 0x5f000000);
    const QString again = build("base/two/lib.dll", {0x3000, 0x3400, 0x3800}, 0x200, 0x65000000);
    const QString kept = m_dir.filePath("lib.baseline.json");
    Run run = runProgram(exports, {"--baseline", "-o", kept, dll});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.status, 0);
    QFile file(kept);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray baseline = file.readAll();
    QVERIFY2(baseline.contains("\"path\": \"lib.dll\",\n"), baseline.constData());
    run = runProgram(exports, {"--baseline", again});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, baseline);
#ifdef Q_OS_LINUX
    QCOMPARE(runProgram(exports, {"--baseline", again}, "/dev/full").status, 2);
    QCOMPARE(runProgram(exports, {"--baseline", "-o", "/dev/full", again}).status, 2);
#endif

    run = diff({"--json", kept, dll});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.status, 0);
    const QJsonObject same = QJsonDocument::fromJson(run.out).object();
    QVERIFY(!same.contains("digests_equal") && !same["first"].toObject().contains("md5"));
    QCOMPARE(diff({"--fail-on", "removed,added,ordinal,forwarder", kept, again}).status, 0);

    const QString dropped = write("base/three/lib.dll",
                                  buildPe(exportTable(1, {0x2000, 0x2010}, names.mid(0, 2), true)));
    run = diff({"--json", kept, dropped});
    QCOMPARE(run.status, 1);
    QCOMPARE(QJsonDocument::fromJson(run.out)["first_only"].toArray(),
             QJsonArray({QJsonObject{{"name", "gone"}, {"ordinal", 3}}}));

    write("base/rel/sub/lib.dll", buildPe(exportTable(1, {0x2000}, {{"f", 0}})));
    write("base/rel/top.dll", buildPe(exportTable(1, {0x2000}, {{"g", 0}})));
    const QString release = m_dir.filePath("base/rel");
    run = runProgram(exports, {"--baseline", release});
    QCOMPARE(run.status, 0);
    QVERIFY2(!run.out.contains(QFile::encodeName(m_dir.path())), run.out.constData());
    const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(doc["release"].toBool(), true);
    QStringList paths;
    for (const QJsonValue &module : doc["modules"].toArray())
        paths << module["path"].toString();
    QCOMPARE(paths, QStringList({"sub/lib.dll", "top.dll"}));
    const QString releaseKept = write("rel.baseline.json", run.out);
    QCOMPARE(diff({releaseKept, release}).status, 0);
}

void TestCli::failOn_data()
{
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<int>("status"); // old against new, whose names agree
    QTest::newRow("default") << QString() << 0;
    QTest::newRow("removed,added") << "removed,added" << 0;
    QTest::newRow("ordinal") << "ordinal" << 1;
    QTest::newRow("forwarder") << "forwarder" << 1;
    QTest::newRow("added,forwarder") << "added,forwarder" << 1;
    QTest::newRow("unknown kind") << "ordinals" << 2;
}

void TestCli::failOn()
{
    QFETCH(QString, kinds);
    QFETCH(int, status);
    const auto [old, now] = changedPair();
    const QStringList gate = kinds.isEmpty() ? QStringList() : QStringList{"--fail-on", kinds};
    const Run run = diff(gate + QStringList{old, now});
    QCOMPARE(run.status, status);
    // The lists say nothing of ordinals or forwarders: the report stays the plain one.
    if (status != 2)
        QCOMPARE(run.out, diff({old, now}).out);
    // Kinds given in several --fail-on options all count.
    QCOMPARE(diff({"--fail-on", "ordinal", "--fail-on", "removed", old, now}).status, 1);
    // Names that differ count only when asked for.
    const QString same = image("same.dll", {"a"});
    QCOMPARE(diff({"--fail-on", "ordinal", same, image("other.dll", {"b"})}).status, 0);
}

// --demangle shows readable names in the report; two raw names of one reading stay two.
void TestCli::demangle()
{
    if (!buildDemangles())
        QSKIP("this build has no demangler (a cross build without LLVM for its target)");
    const QString a = image("d1.dll", {"_ZN6WidgetC1Ev", "?f@@YAXH@Z", "plain"});
    const QString b = image("d2.dll", {"_ZN6WidgetC2Ev", "plain"});
    const Run run = diff({"--demangle", a, b});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QByteArray("######################\n"
                                 "DLL Export Differentiation \n"
                                 "######################\n"
                                 "#First DLL Export: \n"
                                 "Widget::Widget()\n"
                                 "void __cdecl f(int)\n"
                                 "#Second DLL Export: \n"
                                 "Widget::Widget()\n"
                                 "#Common: \n"
                                 "Widget::Widget()\n"
                                 "void __cdecl f(int)\n"
                                 "Widget::Widget()\n"));
    QVERIFY(diff({a, b}).out.contains("_ZN6WidgetC2Ev\n"));
}

// A table cut at a limit is said on standard error, whatever the exit status.
void TestCli::limitSaid()
{
    // Copies of one 1 MiB name, more than the name-byte limit lets the reader take: cheap
    // to read, even under the sanitizers.
    const QByteArray name((1 << 20) - 1, 'x');
    const quint32 copies = quint32(kMaxNameBytes >> 20) + 8;
    const QString cut = write("cut-at-limit.dll", aliasedNameImage(copies, name));
    const Run run = diff({cut, cut});
    QCOMPARE(run.status, 0); // a module never differs from itself
    const QString said =
        QString("tolvane-diff: %1: %2").arg(cut, limitDescription(ReadLimit::NameBytes)) +
        kErrorLineEnd;
    QCOMPARE(QString::fromUtf8(run.err), said + said);
    QCOMPARE(diff({"--json", cut, cut}).out.count("\"stopped_at_limit\": true"), 2);
}

// So is a table read in part because some of it lies outside the file: its names would
// otherwise pass for the other image's alone.
void TestCli::damageSaid()
{
    PeLayout layout;
    QByteArray bytes = buildPe(namedExports({"a", "b"}), &layout);
    putU32(bytes, layout.exportDirectory + pe::kExportAddressOfNames, 0x9000);
    const QString damaged = write("damaged.dll", bytes);
    const QString whole = image("whole.dll", {"a", "b"});
    const Run run = diff({"--fail-on", "added", damaged, whole});
    QCOMPARE(run.status, 1);
    QCOMPARE(QString::fromUtf8(run.err),
             QString("tolvane-diff: %1: export table damaged, read in part: the name table lies "
                     "in no section%2")
                 .arg(damaged, kErrorLineEnd));
    const QJsonObject doc = QJsonDocument::fromJson(diff({"--json", damaged, whole}).out).object();
    QCOMPARE(doc["first"].toObject()["damaged"].toBool(), true);
#ifdef Q_OS_LINUX
    // A warning that cannot be written is trouble, as any write that fails.
    QProcess unwritten;
    unwritten.setStandardErrorFile("/dev/full");
    unwritten.start(g_program, {"--fail-on", "added", damaged, whole});
    QVERIFY(unwritten.waitForFinished(60000));
    QCOMPARE(unwritten.exitCode(), 2);
#endif
}

// Names that would take over a terminal or Markdown: a colour, a window title, a fence and
// a heading with HTML after line ends, a C1 control, template arguments.
const QList<QByteArray> kHostile = {"red\x1b[31mX", "osc\x1b]0;owned\x07",
                                    "nl\n```\n# Injected\n<b>html</b>",
                                    "c1\x9b"
                                    "31m",
                                    "std::unique_lock<std::mutex>&"};
// An imported DLL's name of the same kind.
const QByteArray kHostileDll = "gone\x1b[31m\n# Injected.dll";
const QString kApp = "chk/app`x.exe";

void TestCli::writeHostileFiles()
{
    const QByteArray first = buildPe(namedExports(QList<QByteArray>{"keep"} + kHostile, true));
    const QByteArray second = buildPe(namedExports({"keep", "a```b", "pipe|cell"}, true));
    write("h1.dll", first);
    write("h2.dll", second);
    write("rel1/h.dll", first);
    write("rel2/h.dll", second);
#ifndef Q_OS_WIN
    write("rel1/odd|`<i>x</i>.dll", first);
    write("rel2/odd|`<i>x</i>.dll", second);
#endif
    write("chk/h2.dll", second);
    ImportRecipe app;
    app.dlls = {{kHostileDll, {"f"}, {}, false}, {"h2.dll", kHostile, {}, false}};
    write(kApp, buildImportingPe(app));
    write("bad.def", "EXPORTS\n  foo @\x1b[31mBAD\n");
}

// On a terminal every control character of a name shows escaped, as the shell quotes it;
// through a pipe the bytes are the report's own.
void TestCli::hostileNames_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("onTerminal");
    QTest::addColumn<QByteArray>("inPipe");
    const QString diff = "tolvane-diff", exports = "tolvane-exports", check = "tolvane-check";
    const QStringList pair{"h1.dll", "h2.dll"}, releases{"rel1", "rel2"};
    QTest::newRow("diff: report") << diff << pair << QByteArray("'red'$'\\033''[31mX'")
                                  << QByteArray("red\x1b[31mX\n");
    QTest::newRow("diff: report, C1") << diff << pair << QByteArray("'c1'$'\\302\\233''31m'")
                                      << QByteArray("c1\xc2\x9b"
                                                    "31m\n");
    QTest::newRow("diff: JSON") << diff << QStringList{"--json"} + pair
                                << QByteArray("\"c1\\u009b31m\"")
                                << QByteArray("\"c1\xc2\x9b"
                                              "31m\"");
    QTest::newRow("diff: releases")
        << diff << releases << QByteArray("'osc'$'\\033'']0;owned'$'\\007'")
        << QByteArray("osc\x1b]0;owned\x07\n");
    QTest::newRow("diff: releases, JSON")
        << diff << QStringList{"--json"} + releases << QByteArray("\"c1\\u009b31m\"")
        << QByteArray("\"c1\xc2\x9b"
                      "31m\"");
    QTest::newRow("diff: a message quoting a file")
        << diff << QStringList{"bad.def", "h2.dll"} << QByteArray("$'\\033''[31mBAD'")
        << QByteArray("'\x1b[31mBAD'");
    QTest::newRow("exports: table")
        << exports << QStringList{"h1.dll"} << QByteArray("'nl'$'\\012''```'$'\\012''# Injected'")
        << QByteArray("nl\n```\n# Injected");
    // The snapshot writer escapes C1 controls itself.
    QTest::newRow("exports: snapshot")
        << exports << QStringList{"--json", "h1.dll"} << QByteArray("\"c1\\u009b31m\"")
        << QByteArray("\"c1\\u009b31m\"");
    QTest::newRow("exports: .def")
        << exports << QStringList{"--def", "h1.dll"} << QByteArray("$'\\033''[31mX\" @2'")
        << QByteArray("\"red\x1b[31mX\"");
    QTest::newRow("check: report")
        << check << QStringList{kApp} << QByteArray("'gone'$'\\033''[31m'$'\\012''# Injected.dll'")
        << kHostileDll;
    QTest::newRow("check: JSON") << check << QStringList{"--json", kApp}
                                 << QByteArray("\"c1\\u009b31m\"")
                                 << QByteArray("\"c1\xc2\x9b"
                                               "31m\"");
}

void TestCli::hostileNames()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, onTerminal);
    QFETCH(QByteArray, inPipe);
    writeHostileFiles();
    const Run piped = runProgram(programPath(program), arguments);
    QVERIFY(piped.status >= 0);
    QVERIFY2((piped.out + piped.err).contains(inPipe), piped.out + piped.err);
#ifndef Q_OS_LINUX
    QSKIP("the terminal is a Linux pseudo-terminal");
#else
    const Run shown = runOnTerminal(programPath(program), arguments);
    QCOMPARE(shown.status, piped.status);
    QVERIFY2(shown.out.contains(onTerminal), shown.out.constData());
    for (const QByteArray raw : {"\x1b[31m", "\x1b]0;", "\x07", "\n# Injected", "\xc2\x9b"})
        QVERIFY2(!shown.out.contains(raw), shown.out.constData());
#endif
}

// Every Markdown form, rendered as GitHub renders it, shows the names as text: no heading,
// list or HTML of theirs, template arguments kept, code blocks whole.
void TestCli::markdownShowsNamesAsText_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<int>>("headings"); // how many of <h1>, <h2>, <h3>
    QTest::addColumn<QList<QByteArray>>("texts");
    const QByteArray lines =
        "'nl'$'\\012''```'$'\\012''# Injected'$'\\012''&lt;b&gt;html&lt;/b&gt;'";
    const QByteArray templated = "std::unique_lock&lt;std::mutex&gt;&amp;";
    const QList<QByteArray> names{templated, lines, "'red'$'\\033''[31mX'", "a```b", "pipe|cell"};
    QTest::newRow("diff: two files")
        << "tolvane-diff" << QStringList{"--markdown", "h1.dll", "h2.dll"} << QList<int>{0, 0, 1}
        << names;
    QTest::newRow("diff: releases")
        << "tolvane-diff" << QStringList{"--markdown", "--demangle", "rel1", "rel2"}
        << QList<int>{0, 0, 1}
        << names + QList<QByteArray>{"<td>odd|`&lt;i&gt;x&lt;/i&gt;.dll</td>",
                                     "<summary>odd|`&lt;i&gt;x&lt;/i&gt;.dll: changed"};
    QTest::newRow("check") << "tolvane-check" << QStringList{"--markdown", kApp}
                           << QList<int>{1, 1, 0}
                           << QList<QByteArray>{
                                  "<h2><code>chk/app`x.exe</code>: does not load</h2>",
                                  "<li>'gone'$'\\033''[31m'$'\\012''# Injected.dll': missing DLL",
                                  "<li>h2.dll: missing " + templated + "</li>",
                                  "<li>h2.dll: missing " + lines + "</li>"};
}

void TestCli::markdownShowsNamesAsText()
{
#ifdef Q_OS_WIN
    QSKIP("the names include characters that Windows file names cannot hold");
#else
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QList<int>, headings);
    QFETCH(QList<QByteArray>, texts);
    const QString cmark = QStandardPaths::findExecutable("cmark-gfm");
    if (cmark.isEmpty())
        QSKIP("cmark-gfm (Debian's cmark-gfm) is not installed");
    writeHostileFiles();
    const Run run = runProgram(programPath(program), arguments);
    QCOMPARE(run.status, 1);
    QProcess render;
    render.start(cmark, {"--unsafe", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e",
                         "tagfilter", "-e", "tasklist"});
    QVERIFY(render.waitForStarted());
    render.write(run.out);
    render.closeWriteChannel();
    QVERIFY(render.waitForFinished(60000));
    const QByteArray html = render.readAllStandardOutput();
    const QStringList allowed{"h1", "h2", "h3", "p",  "table",   "thead",   "tbody", "tr",
                              "th", "td", "ul", "li", "details", "summary", "pre",   "code"};
    const QRegularExpression tag("</?([A-Za-z][A-Za-z0-9]*)");
    for (const QRegularExpressionMatch &m : tag.globalMatch(QString::fromUtf8(html)))
        QVERIFY2(allowed.contains(m.captured(1)), html.constData());
    QCOMPARE(
        (QList<int>{int(html.count("<h1>")), int(html.count("<h2>")), int(html.count("<h3>"))}),
        headings);
    for (const QByteArray &text : texts)
        QVERIFY2(html.contains(text), html.constData());
    QVERIFY(!html.contains('\x1b') && !html.contains('\x07'));
#endif
}

// --markdown of two files is the Markdown of a release of one module, named by SECOND.
void TestCli::markdownOfTwoFiles()
{
    image("md1.dll", {"keep", "gone"});
    image("md2.dll", {"keep", "new"});
    const Run run = diff({"--markdown", "md1.dll", "md2.dll"});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.status, 1);
    QCOMPARE(
        run.out,
        QByteArray("### Exports: 1 module changed, 0 removed, 0 added, 0 unchanged, 0 in "
                   "trouble\n\n"
                   "| Module | Status | Removed | Added | Ordinal changes | Forwarder changes |\n"
                   "|---|---|---:|---:|---:|---:|\n"
                   "| md2.dll | changed | 1 | 1 | 0 | 0 |\n\n"
                   "<details><summary>md2.dll: changed, 1 removed, 1 added, 0 ordinal "
                   "changes, 0 forwarder changes</summary>\n\n"
                   "Removed:\n\n```\ngone\n```\n\nAdded:\n\n```\nnew\n```\n\n</details>\n"));
    const Run same = diff({"--markdown", "md1.dll", "md1.dll"});
    QCOMPARE(same.status, 0);
    QCOMPARE(same.out, QByteArray("### Exports: 0 modules changed, 0 removed, 0 added, 1 "
                                  "unchanged, 0 in trouble\n\n"));
    // Ordinal and forwarder changes count as in a release, and --fail-on as for two files.
    const auto [old, now] = changedPair();
    const Run changed =
        diff({"--markdown", "--fail-on", "ordinal", old, QFileInfo(now).fileName()});
    QCOMPARE(changed.status, 1);
    QVERIFY2(changed.out.contains("| new.dll | changed | 0 | 0 | 2 | 2 |\n"), changed.out);
}

// --markdown-limit cuts the lists, never the headline, the table or the headings, and never
// the exit status; under it the Markdown is what it is without it, and a limit too small for
// what stays whole is said.
void TestCli::markdownLimit_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("exceeded");
    QTest::addColumn<QByteArray>("shows");
    const QStringList pair{"--markdown", "md1.dll", "md2.dll"};
    const QStringList releases{"--markdown", "rel1", "rel2"};
    const QStringList check{"--markdown", kApp};
    QTest::newRow("diff: two files, under")
        << "tolvane-diff" << pair << qint64(1000) << false << QByteArray("```\ngone\n```\n");
    QTest::newRow("diff: two files, tiny")
        << "tolvane-diff" << pair << qint64(10) << true
        << QByteArray("| md2.dll | changed | 1 | 1 | 0 | 0 |\n\n... and 2 more\n");
    QTest::newRow("diff: releases, cut") << "tolvane-diff" << releases << qint64(700) << false
                                         << QByteArray("```\n\n... and 4 more\n\nAdded:\n");
    QTest::newRow("diff: releases, tiny")
        << "tolvane-diff" << releases << qint64(100) << true << QByteArray("\n... and 14 more\n");
    QTest::newRow("check: under")
        << "tolvane-check" << check << qint64(100000) << false
        << QByteArray("- h2.dll: missing std::unique\\_lock\\<std::mutex\\>\\&\n");
    QTest::newRow("check: cut") << "tolvane-check" << check << qint64(400) << false
                                << QByteArray("\n\n... and 3 more\n\n1 image checked");
    QTest::newRow("check: tiny") << "tolvane-check" << check << qint64(1) << true
                                 << QByteArray(
                                        ": does not load\n\n... and 6 more\n\n1 image checked");
}

void TestCli::markdownLimit()
{
#ifdef Q_OS_WIN
    QSKIP("the names include characters that Windows file names cannot hold");
#else
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(qint64, limit);
    QFETCH(bool, exceeded);
    QFETCH(QByteArray, shows);
    writeHostileFiles();
    image("md1.dll", {"keep", "gone"});
    image("md2.dll", {"keep", "new"});
    const Run whole = runProgram(programPath(program), arguments);
    const Run cut = runProgram(programPath(program),
                               QStringList{"--markdown-limit", QString::number(limit)} + arguments);
    QCOMPARE(cut.status, whole.status);
    QVERIFY2(cut.out.contains(shows), cut.out.constData());
    if (whole.out.size() <= limit)
        QCOMPARE(cut.out, whole.out);
    // The headline, the table's rows and the headings, in their order.
    qsizetype at = 0;
    for (const QByteArray &line : whole.out.split('\n'))
        if (line.startsWith('#') || line.startsWith('|')) {
            at = cut.out.indexOf(line + '\n', at);
            QVERIFY2(at >= 0, line.constData());
        }
    QCOMPARE(cut.out.size() > limit, exceeded);
    QCOMPARE(QString::fromUtf8(cut.err),
             exceeded ? QString("%1: --markdown-limit %2: exceeded: %3 bytes written, the least "
                                "that keeps the %4 whole%5")
                            .arg(program)
                            .arg(limit)
                            .arg(cut.out.size())
                            .arg(program == "tolvane-diff"
                                     ? "headline and the table of modules"
                                     : "headline, each image's heading and the summary",
                                 kErrorLineEnd)
                      : QString());
#ifdef Q_OS_LINUX
    // That message is a warning like any other: one that cannot be written is trouble.
    QProcess unwritten;
    unwritten.setStandardOutputFile(QProcess::nullDevice());
    unwritten.setStandardErrorFile("/dev/full");
    unwritten.start(programPath(program),
                    QStringList{"--markdown-limit", QString::number(limit)} + arguments);
    QVERIFY(unwritten.waitForFinished(60000));
    QCOMPARE(unwritten.exitCode(), exceeded ? 2 : whole.status);
#endif
#endif
}

// Wine's 64-bit system folder against its 32-bit one: some 700 modules and 3 MB of names.
// Under each limit the whole table, the lists cut, and Markdown that renders whole.
void TestCli::markdownOfWineFits()
{
    const QString w64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
    QString w32 = "/usr/lib/x86_64-linux-gnu/wine/i386-windows";
    if (!QFileInfo(w32).isDir())
        w32 = "/usr/lib/i386-linux-gnu/wine/i386-windows";
    const QString cmark = QStandardPaths::findExecutable("cmark-gfm");
    if (!QFileInfo(w64).isDir() || !QFileInfo(w32).isDir() || cmark.isEmpty())
        QSKIP("needs wine64's 64-bit and 32-bit DLLs and cmark-gfm");
    const Run whole = diff({"--markdown", "--markdown-limit", "100000000", w64, w32});
    QCOMPARE(whole.status, 1);
    QVERIFY(whole.out.size() > 1000000);
    const QByteArray table = whole.out.left(whole.out.indexOf("\n<details>"));
    const qsizetype modules = table.count("\n| ") - 1;
    QVERIFY(modules > 100);
    for (const qint64 limit : {qint64(1000000), qint64(65000)}) {
        const Run run = limit == 1000000
                            ? diff({"--markdown", w64, w32})
                            : diff({"--markdown", "--markdown-limit", "65000", w64, w32});
        QCOMPARE(run.status, 1);
        QCOMPARE(run.err, QByteArray());
        QVERIFY2(run.out.size() <= limit, QByteArray::number(run.out.size()));
        QVERIFY(run.out.startsWith(table + '\n'));
        QProcess render;
        render.start(cmark, {"--unsafe", "-e", "table", "-e", "autolink", "-e", "tagfilter"});
        QVERIFY(render.waitForStarted());
        render.write(run.out);
        render.closeWriteChannel();
        QVERIFY(render.waitForFinished(60000));
        const QByteArray html = render.readAllStandardOutput();
        QCOMPARE(html.count("<tr>"), modules + 1);
        QCOMPARE(html.count("<details>"), run.out.count("\n<details>"));
        QCOMPARE(html.count("</details>"), html.count("<details>"));
        QCOMPARE(html.count("<pre><code>"), html.count("</code></pre>"));
        if (limit == 1000000) {
            // Every module's block, each list showing some of its names.
            QCOMPARE(html.count("<details>"), modules);
            QVERIFY(html.count("<p>... and ") > 0);
            QVERIFY(!run.out.contains(":\n\n... and "));
        } else {
            // Too small for every block: the table, and one line counting the names.
            QVERIFY(run.out.endsWith(" more\n"));
            QCOMPARE(html.count("<details>"), 0);
        }
    }
}

// An option that would change nothing is refused, never dropped without a word.
void TestCli::optionsThatDoNotApply_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    image("u1.dll", {"a"});
    image("u2.dll", {"b"});
    const QString helpAll = "unknown option '--help-all'; a file whose name begins with '-' is "
                            "named after -- or as ./--help-all";
    const QString twice = "--output is given more than once";
    for (const QString program : {"tolvane-diff", "tolvane-exports", "tolvane-check"}) {
        QTest::addRow("%s --help-all", qPrintable(program))
            << program << QStringList{"--help-all"} << helpAll;
        QTest::addRow("%s -o twice", qPrintable(program))
            << program << QStringList{"-o", "x1", "--output", "x2", "u1.dll", "u2.dll"} << twice;
    }
    QTest::newRow("tolvane-diff --jobs, two files")
        << "tolvane-diff" << QStringList{"--jobs", "2", "u1.dll", "u2.dll"}
        << "--jobs is for two releases; u1.dll and u2.dll are one module each";
    QTest::newRow("tolvane-diff --jobs twice")
        << "tolvane-diff" << QStringList{"--jobs", "1", "--jobs", "2", "u1.dll", "u2.dll"}
        << "--jobs is given more than once";
    for (const char *other : {"--json", "--def", "--demangle"})
        QTest::addRow("tolvane-exports --baseline %s", other)
            << "tolvane-exports" << QStringList{"--baseline", other, "u1.dll"}
            << (QByteArray(other) == "--json"
                    ? "--baseline is a snapshot of its own; give it without --json"
                : QByteArray(other) == "--def"
                    ? "--baseline and --def write different files; give one"
                    : "--demangle is for the table; snapshots and .def files keep the raw names");
    QTest::newRow("tolvane-diff --json --demangle")
        << "tolvane-diff" << QStringList{"--json", "--demangle", "u1.dll", "u2.dll"}
        << "--demangle is for the report and --markdown; --json gives every name's readable "
           "form already";
    const QString limitAlone = "--markdown-limit is for --markdown";
    QTest::newRow("tolvane-diff --markdown-limit without --markdown")
        << "tolvane-diff" << QStringList{"--markdown-limit", "100", "u1.dll", "u2.dll"}
        << limitAlone;
    QTest::newRow("tolvane-diff --markdown-limit with --json")
        << "tolvane-diff" << QStringList{"--json", "--markdown-limit", "100", "u1.dll", "u2.dll"}
        << limitAlone;
    QTest::newRow("tolvane-check --markdown-limit without --markdown")
        << "tolvane-check" << QStringList{"--markdown-limit", "100", "u1.dll"} << limitAlone;
    for (const QString program : {"tolvane-diff", "tolvane-check"}) {
        for (const QString value :
             {"0", "-5", "1e6", "12abc", " 12", "+12", "", "99999999999999999999"})
            QTest::addRow("%s --markdown-limit \"%s\"", qPrintable(program), qPrintable(value))
                << program
                << QStringList{"--markdown", "--markdown-limit=" + value, "u1.dll", "u2.dll"}
                << "--markdown-limit takes a number of 1 or more, not \"" + value + "\"";
        QTest::addRow("%s --markdown-limit twice", qPrintable(program))
            << program << QStringList{"--markdown", "--markdown-limit", "9",     "--markdown-limit",
                                      "99",         "u1.dll",           "u2.dll"}
            << "--markdown-limit is given more than once";
    }
}

void TestCli::optionsThatDoNotApply()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Run run = runProgram(programPath(program), arguments);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(QString::fromUtf8(run.err), program + ": " + message + kErrorLineEnd + "Try '" +
                                             program + " --help' for more information." +
                                             kErrorLineEnd);
    QVERIFY(!QFile::exists("x1") && !QFile::exists("x2"));
}

// --help lists only options that work.
void TestCli::helpOffersWhatWorks()
{
    for (const QString program : {"tolvane-diff", "tolvane-exports", "tolvane-check"}) {
        const Run run = runProgram(programPath(program), {"--help"});
        QCOMPARE(run.status, 0);
        QVERIFY(run.out.contains("-h, --help"));
        QVERIFY2(!run.out.contains("--help-all"), run.out.constData());
    }
}

// An output that is an input, or a file inside a folder that is read, would replace what is
// read: a usage error, said before anything is read, and every file stays as it was.
void TestCli::outputReplacesNoInput_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message"); // empty when the output replaces no input
    image("io/old.dll", {"a", "b"});
    image("io/new.dll", {"b"});
    image("walked/m.dll", {"m"});
    image("walked/sub/n.dll", {"n"});
    image("walked2/m.dll", {"m", "more"});
    const auto is = [](const QString &output, const QString &input) {
        return QString("-o %1 names the input %2, which it would replace").arg(output, input);
    };
    const auto inside = [](const QString &output, const QString &folder) {
        return QString("-o %1 lies inside %2, which is read; name a file outside it")
            .arg(output, folder);
    };
    QTest::newRow("tolvane-diff onto its first file")
        << "diff" << QStringList{"-o", "io/old.dll", "io/old.dll", "io/new.dll"}
        << is("io/old.dll", "io/old.dll");
    QTest::newRow("tolvane-diff onto its second file, spelt another way")
        << "diff" << QStringList{"--output", "io/../io/new.dll", "io/old.dll", "io/new.dll"}
        << is("io/../io/new.dll", "io/new.dll");
    QTest::newRow("tolvane-diff, before the file that is missing is read")
        << "diff" << QStringList{"-o", "io/old.dll", "io/old.dll", "io/missing.dll"}
        << is("io/old.dll", "io/old.dll");
    QTest::newRow("tolvane-exports onto its file")
        << "exports" << QStringList{"--json", "-o", "io/old.dll", "io/old.dll"}
        << is("io/old.dll", "io/old.dll");
    QTest::newRow("tolvane-check onto its target")
        << "check" << QStringList{"-o", "io/old.dll", "io/old.dll"}
        << is("io/old.dll", "io/old.dll");
    QTest::newRow("tolvane-check onto a --with file")
        << "check" << QStringList{"-o", "io/new.dll", "--with", "io/new.dll", "io/old.dll"}
        << is("io/new.dll", "io/new.dll");
    QTest::newRow("tolvane-exports onto a module of its folder")
        << "exports" << QStringList{"--json", "-o", "walked/m.dll", "walked"}
        << inside("walked/m.dll", "walked");
    QTest::newRow("tolvane-exports to a new file deep in its folder")
        << "exports" << QStringList{"--json", "-o", "walked/sub/new.json", "walked"}
        << inside("walked/sub/new.json", "walked");
    QTest::newRow("tolvane-diff into its second release")
        << "diff" << QStringList{"-o", "walked2/report.txt", "walked", "walked2"}
        << inside("walked2/report.txt", "walked2");
    QTest::newRow("tolvane-check into its folder")
        << "check" << QStringList{"-o", "walked/sub/report.txt", "walked"}
        << inside("walked/sub/report.txt", "walked");
    QTest::newRow("tolvane-exports beside its folder")
        << "exports" << QStringList{"--json", "-o", "walked.json", "walked"} << QString();
#ifdef Q_OS_UNIX
    QVERIFY(QFile::link("old.dll", m_dir.filePath("io/link.dll")));
    QTest::newRow("tolvane-diff onto a link to an input")
        << "diff" << QStringList{"-o", "io/link.dll", "io/old.dll", "io/new.dll"}
        << is("io/link.dll", "io/old.dll");
    // The walk reads the file a link leads to, wherever that lies.
    write("outside.json", "{}\n");
    QVERIFY(QFile::link("../outside.json", m_dir.filePath("walked/out.json")));
    QTest::newRow("tolvane-exports onto a link in its folder to a file outside")
        << "exports" << QStringList{"--json", "-o", "walked/out.json", "walked"}
        << inside("walked/out.json", "walked");
#endif
}

void TestCli::outputReplacesNoInput()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // Every file of the folders the rows read and write in, with its bytes.
    const auto contents = [this] {
        QStringList files;
        for (const QString folder : {"io", "walked", "walked2"}) {
            for (QDirIterator it(m_dir.filePath(folder), QDir::Files | QDir::Hidden,
                                 QDirIterator::Subdirectories);
                 it.hasNext();) {
                QFile file(it.next());
                files << file.fileName() + ": " +
                             (file.open(QIODevice::ReadOnly) ? file.readAll().toHex() : "unread");
            }
        }
        files.sort();
        return files;
    };
    QFile::remove(m_dir.filePath("walked.json"));
    const QStringList before = contents();
    const Run run = runProgram(programPath("tolvane-" + program), arguments);
    if (message.isEmpty()) {
        QCOMPARE(run.status, 0);
        QVERIFY(QFile::exists(m_dir.filePath("walked.json")));
        return;
    }
    const QString name = "tolvane-" + program;
    QCOMPARE(QString::fromUtf8(run.err), name + ": " + message + kErrorLineEnd + "Try '" + name +
                                             " --help' for more information." + kErrorLineEnd);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(contents(), before);
}

// A closed standard stream stays closed to the program: no file the program opens takes its
// number, so a report to a closed standard output fails with the reason, and a warning to a
// closed standard error is trouble while the report is still written.
void TestCli::closedStandardStreams_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("closed");
    QTest::addColumn<int>("status"); // with the stream open
    const QString a = image("closed-a.dll", {"a", "b"});
    const QString b = image("closed-b.dll", {"b", "c"});
    const QString damaged = damagedImage("closed-damaged.dll");
    QTest::newRow("tolvane-diff, standard output") << "diff" << QStringList{a, b} << 1 << 1;
    QTest::newRow("tolvane-exports, standard output") << "exports" << QStringList{a} << 1 << 0;
    QTest::newRow("tolvane-check, standard output") << "check" << QStringList{a} << 1 << 0;
    QTest::newRow("tolvane-diff, standard error, a damaged table")
        << "diff" << QStringList{damaged, b} << 2 << 1;
    QTest::newRow("tolvane-exports, standard error, a damaged table")
        << "exports" << QStringList{damaged} << 2 << 0;
    QTest::newRow("tolvane-diff, standard input") << "diff" << QStringList{a, b} << 0 << 1;
}

void TestCli::closedStandardStreams()
{
#ifndef Q_OS_UNIX
    QSKIP("closes a descriptor through the shell");
#else
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, closed);
    QFETCH(int, status);
    const QString path = programPath("tolvane-" + program);
    const Run open = runProgram(path, arguments);
    QCOMPARE(open.status, status);
    const Run run = runProgram(
        "/bin/sh",
        QStringList{"-c", QString("exec \"$0\" \"$@\" %1>&-").arg(closed), path} + arguments);
    switch (closed) {
    case 0:
        QCOMPARE(run.status, status);
        QCOMPARE(run.out, open.out);
        QCOMPARE(run.err, open.err);
        break;
    case 1:
        QCOMPARE(run.status, 2);
        QCOMPARE(QString::fromUtf8(run.err),
                 QString("tolvane-%1: standard output: Bad file descriptor\n").arg(program));
        break;
    case 2:
        QVERIFY(!open.err.isEmpty());
        QCOMPARE(run.status, 2); // the warning is lost, and the status says so
        QCOMPARE(run.out, open.out);
        break;
    }
#endif
}

// A .def file of a million names, made once: big to read and to write.
QString TestCli::bigDefFile()
{
    const QString path = m_dir.filePath("big.def");
    if (!QFile::exists(path)) {
        QByteArray text = "LIBRARY big.dll\nEXPORTS\n";
        text.reserve(16 << 20);
        for (int i = 0; i < 1000000; ++i)
            text += "f_" + QByteArray::number(i) + '\n';
        write("big.def", text);
    }
    return path;
}

// A signal that ends the program while it writes -o takes the temporary file with it: the
// old file stays as it was, nothing is left beside it, and the status is the signal's.
void TestCli::signalWhileWriting_data()
{
    QTest::addColumn<int>("number");
#ifdef Q_OS_LINUX
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
#else
    QTest::newRow("not here") << 0;
#endif
}

void TestCli::signalWhileWriting()
{
#ifndef Q_OS_LINUX
    QSKIP("watches the folder through inotify");
#else
    QFETCH(int, number);
    const QString def = bigDefFile();
    const QString folder = m_dir.filePath("signalled");
    QVERIFY(QDir().mkpath(folder));
    const QByteArray old = "the old snapshot, which must stay as it is\n";
    const QString out = writeFile(folder + "/out.json", old);
    const int events = inotify_init1(IN_CLOEXEC);
    QVERIFY(events >= 0);
    const auto closeEvents = qScopeGuard([&] { ::close(events); });
    QVERIFY(inotify_add_watch(events, QFile::encodeName(folder).constData(), IN_CREATE) >= 0);

    // Started with the three signals at their default, whatever this test inherited.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const QByteArray program = QFile::encodeName(programPath("tolvane-exports"));
    const QByteArray outBytes = QFile::encodeName(out), defBytes = QFile::encodeName(def);
    char *const argv[] = {const_cast<char *>(program.constData()),
                          const_cast<char *>("--json"),
                          const_cast<char *>("-o"),
                          const_cast<char *>(outBytes.constData()),
                          const_cast<char *>(defBytes.constData()),
                          nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawn(&pid, program.constData(), &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    QCOMPARE(spawned, 0);

    // The signal comes as soon as the temporary file beside out.json is made, while some
    // 30 MB are still to be written and synced.
    bool made = false;
    alignas(inotify_event) char buffer[4096];
    while (!made) {
        pollfd wait{events, POLLIN, 0};
        if (::poll(&wait, 1, 60000) <= 0)
            break;
        const ssize_t size = ::read(events, buffer, sizeof buffer);
        for (ssize_t at = 0; at < size;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            made = made || (event->len && QByteArray(event->name).startsWith(".out.json."));
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (made)
        ::kill(pid, number);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(made);
    QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status)));
    QCOMPARE(WTERMSIG(status), number);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"out.json"});
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
#endif
}

// Memory that runs out, however much there is, never aborts a program: a reader stops with
// what it has or says it could not, and where none does the program stops with the reason;
// either way the status is 2 and what is said says why.
void TestCli::memoryRunsOut_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status"); // with memory enough
#if !defined(Q_OS_LINUX) || defined(TOLVANE_UNDER_ASAN)
    QTest::newRow("not here") << QString() << QStringList() << 0;
#else
    // Two releases of four modules whose 50,000 names each all differ.
    for (const char *side : {"a", "b"}) {
        for (int m = 0; m < 4; ++m) {
            QList<QByteArray> names;
            for (int i = 0; i < 50000; ++i)
                names << QByteArray("a_function_") + side + '_' + QByteArray::number(i);
            image(QString("memory-%1/m%2.dll").arg(side).arg(m), names, true);
        }
    }
    // An image that imports 100,000 functions its DLL does not export.
    ImportRecipe importing;
    ImportedDllRecipe dll{"lib.dll", {}, {}, false};
    for (int i = 0; i < 100000; ++i)
        dll.names << "a_missing_function_" + QByteArray::number(i);
    importing.dlls = {dll};
    write("memory-check/app.exe", buildImportingPe(importing));
    image("memory-check/lib.dll", {"x"}, true);
    const QString def = bigDefFile();
    QTest::newRow("tolvane-exports, a .def file") << "exports" << QStringList{def} << 0;
    QTest::newRow("tolvane-exports --json, a .def file")
        << "exports" << QStringList{"--json", def} << 0;
    // On the calling thread alone: what threads the pool may start under a limit is another
    // matter.
    QTest::newRow("tolvane-diff, two releases")
        << "diff" << QStringList{"--jobs", "1", "memory-a", "memory-b"} << 1;
    QTest::newRow("tolvane-check") << "check" << QStringList{"memory-check/app.exe"} << 1;
    // Each thread the pool starts needs memory of its own: many modules, so that threads
    // start as memory runs out.
    for (int m = 0; m < 64; ++m) {
        QList<QByteArray> names;
        for (int i = 0; i < 2000; ++i)
            names << "a_function_" + QByteArray::number(i);
        image(QString("memory-pool/m%1.dll").arg(m), names, true);
    }
    QTest::newRow("tolvane-exports --json, a folder on the pool")
        << "exports" << QStringList{"--json", "memory-pool"} << 0;
#endif
}

void TestCli::memoryRunsOut()
{
#if !defined(Q_OS_LINUX) || defined(TOLVANE_UNDER_ASAN)
    QSKIP("limits the address space with prlimit, which the sanitizers' shadow memory exceeds");
#else
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    const QString prlimit = QStandardPaths::findExecutable("prlimit");
    if (prlimit.isEmpty())
        QSKIP("prlimit (util-linux) is not installed");
    const QString name = "tolvane-" + program;
    const QRegularExpression said(
        "^" + name + ": (.+: )?(Cannot allocate memory|not enough memory to read it)$");
    const auto runUnder = [&](qint64 limit, const QStringList &arguments) {
        return runProgram(
            prlimit, QStringList{"--as=" + QString::number(limit), programPath(name)} + arguments,
            "/dev/null");
    };
    // From the least the program starts with (its libraries mapped, --version printed) up
    // to enough, a quarter more each time.
    qint64 limit = 16 << 20;
    while (runUnder(limit, {"--version"}).status != 0) {
        limit += limit / 4;
        QVERIFY2(limit < (qint64(1) << 30), "never started");
    }
    int stopped = 0;
    for (;; limit += limit / 4) {
        QVERIFY2(limit < (qint64(8) << 30), "never had memory enough");
        const Run run = runUnder(limit, arguments);
        const QString shown = QString("%1 MiB: %2 %3")
                                  .arg(limit >> 20)
                                  .arg(run.status)
                                  .arg(QString::fromUtf8(run.err.left(2000)));
        // Qt says so of each pool thread that could not start; the pool copes.
        const QStringList lines =
            QString::fromUtf8(run.err)
                .split('\n', Qt::SkipEmptyParts)
                .filter(QRegularExpression("^(?!QThread::start: Thread creation error)"));
        if (run.status == status && lines.isEmpty())
            break;
        if (run.status != 2) { // tables read in part, which may then hold nothing
            QVERIFY2(run.status == 0 || run.status == status, qPrintable(shown));
            for (const QString &line : lines)
                QVERIFY2(line.endsWith(": " + limitDescription(ReadLimit::Memory)),
                         qPrintable(shown));
            continue;
        }
        QVERIFY2(run.status == 2, qPrintable(shown));
        // Each line says memory ran out; a reader that stopped with what it had may say so
        // after the line that made the status.
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [&](const QString &line) { return said.match(line).hasMatch(); }),
                 qPrintable(shown));
        for (const QString &line : lines)
            QVERIFY2(said.match(line).hasMatch() ||
                         line.endsWith(": " + limitDescription(ReadLimit::Memory)),
                     qPrintable(shown));
        ++stopped;
    }
    QVERIFY(stopped > 0);
#endif
}

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
