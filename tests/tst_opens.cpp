// Each program opens each of its inputs once per run, in every form of output: the kind of a
// file is told, its image read, summarised and digested through one opening. Seen from
// outside, as strace sees the programs' system calls, so that no opening escapes a count
// kept inside.
#include "tests/support/importbuilder.h"
#include "tests/support/pebuilder.h"
#include "tests/support/processrun.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void put16(QByteArray *b, qsizetype at, quint16 v)
{
    (*b)[at] = char(v);
    (*b)[at + 1] = char(v >> 8);
}

// An import library of dll that imports each of symbols by name: an archive of short import
// objects for x86-64.
QByteArray importLibrary(const QByteArray &dll, const QByteArrayList &symbols)
{
    QByteArray library = "!<arch>\n";
    for (const QByteArray &symbol : symbols) {
        const QByteArray strings = symbol + '\0' + dll + '\0';
        QByteArray object(20, '\0');
        put16(&object, 2, 0xffff);
        put16(&object, 6, 0x8664);
        put16(&object, 12, quint16(strings.size()));
        put16(&object, 18, 1 << 2); // code, imported by name
        object += strings;
        QByteArray header = QByteArray(dll + '/').leftJustified(16, ' ', true);
        header += QByteArray("0").leftJustified(12, ' ') + QByteArray("0").leftJustified(6, ' ') +
                  QByteArray("0").leftJustified(6, ' ') + QByteArray("644").leftJustified(8, ' ') +
                  QByteArray::number(object.size()).leftJustified(10, ' ') + "`\n";
        library += header + object + (object.size() % 2 ? "\n" : "");
    }
    return library;
}

QByteArray image(const QList<QByteArray> &names)
{
    return buildPe(namedExports(names, true));
}

// An image that imports each of names from dll.
QByteArray importingImage(const QByteArray &dll, const QList<QByteArray> &names)
{
    ImportRecipe recipe;
    ImportedDllRecipe imported;
    imported.name = dll;
    imported.names = names;
    recipe.dlls = {imported};
    return buildImportingPe(recipe);
}

// Each file that path names, or that lies below it, relative to the working folder.
QStringList filesOf(const QString &path)
{
    if (!QFileInfo(path).isDir())
        return {QDir::cleanPath(path)};
    QStringList files;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir::cleanPath(it.next());
    return files;
}

} // namespace

class TestOpens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachInputOpenedOnce_data();
    void eachInputOpenedOnce();

private:
    // How many times the run of program with arguments opened each of files, as strace
    // logs the system calls that open a file by name.
    QHash<QString, int> opens(const QString &program, const QStringList &arguments,
                              const QStringList &files, ProcessRun *run);

    QString m_strace;
    QTemporaryDir m_dir;
};

void TestOpens::initTestCase()
{
    m_strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (m_strace.isEmpty())
        QSKIP("strace is not installed (scripts/dev installs it with the test packages)");
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const ProcessRun probe = runProgram(m_strace, {"-f", "-qq", "-o", "probe.log", "true"});
    if (probe.status != 0)
        QSKIP(qPrintable("strace cannot trace a program here: " + QString::fromUtf8(probe.err)));

    writeFile("a.dll", image({"alpha", "beta", "gamma"}));
    writeFile("b.dll", image({"alpha", "delta"}));
    writeFile("a.def", "LIBRARY a.dll\nEXPORTS\n    alpha @1\n    beta @2\n");
    writeFile("b.def", "LIBRARY b.dll\nEXPORTS\n    alpha @1\n    delta @2\n");
    writeFile("a.lib", importLibrary("a.dll", {"alpha", "beta"}));
    writeFile("b.lib", importLibrary("b.dll", {"alpha", "delta"}));
    for (const char *side : {"a", "b"}) {
        const ProcessRun snapshot =
            runProgram(TOLVANE_EXPORTS,
                       {"--json", "-o", QString("%1.json").arg(side), QString("%1.dll").arg(side)});
        QCOMPARE(snapshot.status, 0);
    }
    for (const char *side : {"a", "b"}) {
        QFile large(QString("large-%1.dll").arg(side));
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.write(image({"alpha", side})) > 0 && large.resize(qint64(5) << 20));
    }
    // Two releases, each with a file that is no image, which is read to be told apart too.
    writeFile("old/lib.dll", image({"alpha", "beta"}));
    writeFile("old/same.dll", image({"one"}));
    writeFile("old/gone.dll", image({"two"}));
    writeFile("old/notes.txt", "not an image\n");
    writeFile("new/lib.dll", image({"alpha", "gamma"}));
    writeFile("new/same.dll", image({"one"}));
    writeFile("new/sub/added.dll", image({"three"}));
    writeFile("new/notes.txt", "still not an image\n");
    // A program and the DLL it imports from beside it; another whose DLL is in a search folder.
    writeFile("chk/app.exe", importingImage("lib.dll", {"alpha", "beta"}));
    writeFile("chk/lib.dll", image({"alpha", "beta"}));
    writeFile("far/app.exe", importingImage("lib.dll", {"alpha"}));
    writeFile("libs/lib.dll", image({"alpha"}));
}

QHash<QString, int> TestOpens::opens(const QString &program, const QStringList &arguments,
                                     const QStringList &files, ProcessRun *run)
{
    const QString log = m_dir.filePath("opens.log");
    QFile::remove(log);
    *run = runProgram(m_strace, QStringList{"-f", "-qq", "-e", "trace=open,openat,openat2,creat",
                                            "-o", log, program} +
                                    arguments);
    QHash<QString, int> count;
    for (const QString &file : files)
        count.insert(file, 0);
    QFile traced(log);
    if (!traced.open(QIODevice::ReadOnly))
        return count;
    // open("path", ...), openat(AT_FDCWD, "path", ...); a path relative to another folder's
    // descriptor is counted against every input of its file name.
    static const QRegularExpression call(
        R"re((?:open|creat)\("((?:[^"\\]|\\.)*)"|openat2?\((AT_FDCWD|\d+), "((?:[^"\\]|\\.)*)")re");
    const QString here = QDir::currentPath() + '/';
    while (!traced.atEnd()) {
        const QString line = QString::fromUtf8(traced.readLine());
        const QRegularExpressionMatch m = call.match(line);
        if (!m.hasMatch())
            continue;
        QString path = m.captured(1).isEmpty() ? m.captured(3) : m.captured(1);
        const bool besideFolder = !m.captured(2).isEmpty() && m.captured(2) != "AT_FDCWD";
        if (path.startsWith(here))
            path = path.mid(here.size());
        path = QDir::cleanPath(path);
        for (auto it = count.begin(); it != count.end(); ++it)
            if (it.key() == path || (besideFolder && QFileInfo(it.key()).fileName() == path))
                ++it.value();
    }
    return count;
}

void TestOpens::eachInputOpenedOnce_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("inputs"); // files and folders whose files each open once
    const QString diff = TOLVANE_DIFF, exports = TOLVANE_EXPORTS, check = TOLVANE_CHECK;
    // A row for each form of output, its option before the inputs.
    const auto rows = [](const QString &name, const QString &program, const QStringList &forms,
                         const QStringList &inputs, const QStringList &before = {}) {
        for (const QString &form : forms) {
            const QStringList options = form.isEmpty() ? QStringList() : QStringList{form};
            QTest::addRow("%s %s", qPrintable(name), qPrintable(form.isEmpty() ? "text" : form))
                << program << before + options + inputs << inputs;
        }
    };
    const QStringList everyDiffForm{"", "--json", "--markdown", "--fail-on=ordinal"};
    rows("diff images", diff, everyDiffForm, {"a.dll", "b.dll"});
    rows("diff releases", diff, everyDiffForm, {"old", "new"});
    rows("diff .def files", diff, {"", "--json"}, {"a.def", "b.def"});
    rows("diff import libraries", diff, {"", "--json"}, {"a.lib", "b.lib"});
    rows("diff snapshot and image", diff, {"", "--json"}, {"a.json", "b.dll"});
    // Past the size from which tolvane-diff reads both files at once, on two threads.
    rows("diff large images", diff, {"", "--json"}, {"large-a.dll", "large-b.dll"});
    for (const QString &input : QStringList{"a.dll", "a.def", "a.lib", "a.json"})
        rows("exports " + input, exports, {"", "--json", "--baseline", "--def"}, {input});
    rows("exports folder", exports, {"", "--json", "--baseline"}, {"new"});
    rows("check image", check, {"", "--json", "--markdown"}, {"chk/app.exe"});
    rows("check folder", check, {"", "--json", "--markdown"}, {"chk"});
    rows("check searching", check, {"", "--json"}, {"far/app.exe"}, {"--search", "libs"});
    rows("check with a replacement", check, {"", "--json"}, {"chk/app.exe"},
         {"--with", "lib.dll=a.def"});
}

void TestOpens::eachInputOpenedOnce()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, inputs);
    QStringList files;
    for (const QString &input : inputs)
        files << filesOf(input);
    // What a check reads beside its image: the DLL it imports, or what stands in for it.
    if (arguments.contains("lib.dll=a.def"))
        files << "a.def";
    else if (inputs == QStringList{"chk/app.exe"})
        files << "chk/lib.dll";
    else if (inputs == QStringList{"far/app.exe"})
        files << "libs/lib.dll";
    ProcessRun run;
    const QHash<QString, int> count = opens(program, arguments, files, &run);
    // Compared, listed or checked, whatever was found: no trouble.
    QVERIFY2(run.status == 0 || run.status == 1, run.err.constData());
    for (const QString &file : files)
        QVERIFY2(count.value(file) == 1,
                 qPrintable(QStringLiteral("%1 opened %2 times").arg(file).arg(count.value(file))));
}

QTEST_GUILESS_MAIN(TestOpens)
#include "tst_opens.moc"
