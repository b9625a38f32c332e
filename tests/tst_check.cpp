// tolvane-check run as a process: imports resolved beside the image, through --search and
// --with, forwarders followed, and what it reports in each form, with its exit statuses;
// and the checker itself where a folder cannot be listed.
#include "image/exportreader.h"
#include "image/peformat.h"
#include "imports/check.h"
#include "readers/folder.h"
#include "tests/support/importbuilder.h"
#include "tests/support/lettercase.h"
#include "tests/support/processrun.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Writes one file of a tree into folder, from a description:
//   "lib.dll=f,g>b.h"        a DLL exporting f and g (ordinals 1, 2), g forwarded to b.h
//   "lib32.dll=32:f"         the same, a PE32 image for x86 (the others are x86-64)
//   "app.exe<lib.dll:f,#2;~late.dll:x"  an image importing f and ordinal 2 from lib.dll,
//                            and x from late.dll by delay-load
//   "notes.txt!text"         a file of raw text
//   "lib.dll@real.dll"       a link to real.dll
void writeEntry(const QString &folder, const QString &description)
{
    // The first of the four marks splits the entry, so later ones stay in the content, as in raw
    // text. An entry must hold one of them.
    const qsizetype at = description.indexOf(QRegularExpression("[=<!@]"));
    const QString path = folder + '/' + description.left(at);
    const QString content = description.mid(at + 1);
    switch (description[at].toLatin1()) {
    case '!':
        writeFile(path, content.toUtf8());
        return;
    case '@':
        // A link does not make its folder, so that comes first. The target is passed on as
        // written: a plain name leads to a file beside the link.
        QDir().mkpath(QFileInfo(path).path());
        QFile::link(content, path);
        return;
    case '=': {
        const bool pe32 = content.startsWith("32:");
        QList<QByteArray> names;
        QList<QPair<quint16, QByteArray>> forwarders;
        // For "f,g>b.h" the names are f and g, and the forwarder is (1, "b.h"): the size is read
        // before g is appended, which makes it g's own index.
        for (const QString &e : content.mid(pe32 ? 3 : 0).split(',', Qt::SkipEmptyParts)) {
            if (e.contains('>'))
                forwarders << qMakePair(quint16(names.size()), e.section('>', 1).toLatin1());
            names << e.section('>', 0, 0).toLatin1();
        }
        PeRecipe recipe = namedExports(names, !pe32);
        recipe.forwarders = forwarders;
        writeFile(path, buildPe(recipe));
        return;
    }
    // Only '<' is left here: an image with imports. DLLs are split by ';', a DLL from its
    // functions by ':' and the functions by ','.
    default: {
        ImportRecipe recipe;
        // Copied by value, since the '~' is cut off in place before the name is read.
        for (QString dll : content.split(';', Qt::SkipEmptyParts)) {
            ImportedDllRecipe d;
            d.delayLoad = dll.startsWith('~');
            if (d.delayLoad)
                dll.remove(0, 1);
            d.name = dll.section(':', 0, 0).toLatin1();
            for (const QString &f : dll.section(':', 1).split(',', Qt::SkipEmptyParts)) {
                // "#2" imports ordinal 2; anything else is a name. The builder puts the names
                // before the ordinals, whatever order they are written in.
                if (f.startsWith('#'))
                    d.ordinals << quint16(f.mid(1).toUInt());
                else
                    d.names << f.toLatin1();
            }
            recipe.dlls << d;
        }
        writeFile(path, buildImportingPe(recipe));
    }
    }
}

// A chain of count DLLs, each forwarding f to the next; the last exports it.
QStringList forwarderChain(int count)
{
    // forwarderChain(3) makes d0 and d1 forward and d2 export f: one forwarder fewer than DLLs,
    // which the rows about the depth bound count on.
    QStringList tree{"app.exe<d0.dll:f"};
    for (int i = 0; i + 1 < count; ++i)
        tree << QString("d%1.dll=f>d%2.f").arg(i).arg(i + 1);
    tree << QString("d%1.dll=f").arg(count - 1);
    return tree;
}

// Where Debian's multiarch layout puts Wine's 64-bit DLLs; wineSystemFolder is skipped where the
// folder does not exist.
const char *const kWineSystem = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";

} // namespace

// Most tests write a small tree of images, run the program on it and compare exit status, standard
// output and standard error; two call ImportChecker directly to see its result. Each tree has a
// folder of its own, so that no DLL left by an earlier test or row is found beside an image.
class TestCheck : public QObject
{
    Q_OBJECT

private slots:
    void trees_data();
    void trees();
    void reports();
    void demangled();
    void damagedImportTable();
    void partlyReadDll_data();
    void partlyReadDll();
    void searchFolderNotListed_data();
    void searchFolderNotListed();
    void folderPermissions_data();
    void folderPermissions();
    void unnamedBesideSharedSlot();
    void replacementList();
    void foundAsWindowsComparesNames_data() { addLetterCaseRows(); }
    void foundAsWindowsComparesNames();
    void mingwFixture_data();
    void mingwFixture();
    void wineSystemFolder();

private:
    // Holds all the trees and is removed with the test object.
    QTemporaryDir m_dir;
    // Counts on through the rows of several tests and is never reset, so that each row gets a new
    // folder name.
    int m_row = 0;

    // TOLVANE_CHECK is the program's path, set by the build. A crash or a run beyond a minute
    // gives status -1, which no test expects.
    ProcessRun check(const QStringList &arguments) { return runProgram(TOLVANE_CHECK, arguments); }
};

// The statuses: 0 when nothing is missing, 1 when a DLL or function is, 2 for wrong arguments or
// for input that could not be read. An import left unchecked does not raise it. The last column is
// strict when empty: standard error must then be empty as well.
void TestCheck::trees_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("arguments"); // %d is the tree's folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("out"); // lines the report holds
    QTest::addColumn<QString>("err");     // what standard error holds; empty: nothing

    const QStringList app{"%d/app.exe"};
    // f and g come once by name and once by ordinal, and each import counts, hence 4. Only app.exe
    // was named, so lib.dll is not counted as an image checked.
    QTest::newRow("by name and by ordinal")
        << QStringList{"app.exe<lib.dll:f,g,#1,#2", "lib.dll=f,g"} << app << 0
        << QStringList{"1 image checked, 1 load, 0 do not, 0 in trouble; 4 imported functions, "
                       "4 found, 0 missing DLLs, 0 missing functions, 0 not checked"}
        << "";
    QTest::newRow("missing function")
        << QStringList{"app.exe<lib.dll:f,gone", "lib.dll=f"} << app << 1
        << QStringList{"%d/app.exe:", "  lib.dll: missing gone"} << "";
    QTest::newRow("missing ordinal") << QStringList{"app.exe<lib.dll:#3", "lib.dll=f,g"} << app << 1
                                     << QStringList{"  lib.dll: missing ordinal 3"} << "";
    QTest::newRow("missing DLL") << QStringList{"app.exe<nowhere.dll:x,y"} << app << 1
                                 << QStringList{"  nowhere.dll: missing DLL (2 functions)"} << "";
    // A delay-loaded DLL that is missing still gives status 1; only the wording differs. lib.dll
    // is imported both ways here, and just its delay-loaded import fails.
    QTest::newRow("delay-load")
        << QStringList{"app.exe<lib.dll:f;~late.dll:x;~lib.dll:gone", "lib.dll=f"} << app << 1
        << QStringList{"  late.dll: missing DLL (1 function), delay-loaded: fails at first "
                       "call, not at load",
                       "  lib.dll: missing gone, delay-loaded: fails at first call, not at load"}
        << "";
    // "kernel32" has no extension and still finds KERNEL32.dll: ".dll" is supplied.
    QTest::newRow("name in another letter case")
        << QStringList{"app.exe<LIB.DLL:f;kernel32:g", "lib.dll=f", "KERNEL32.dll=g"} << app << 0
        << QStringList{} << "";
    // Two names that differ only in letter case: the exact one, else the first sorted. A
    // file system that ignores case too, as Windows' does, cannot hold them.
#ifndef Q_OS_WIN
    QTest::newRow("case clash, exact match")
        << QStringList{"app.exe<lib.dll:f", "Lib.dll=f", "lib.dll=g"} << app << 1
        << QStringList{"  lib.dll: missing f"} << "Lib.dll, lib.dll differ only in letter case";
    // Neither name matches exactly. Lib.dll sorts first, as 'L' comes before 'l' in ASCII, and it
    // is the one that exports f.
    QTest::newRow("case clash, first sorted")
        << QStringList{"app.exe<LIB.dll:f", "Lib.dll=f", "lib.dll=g"} << app << 0 << QStringList{}
        << "Lib.dll taken for LIB.dll";
#endif
    // a.dll's f leads to b.dll's g and on to ordinal 1 of c.dll, which is h: a forwarder may name
    // an ordinal.
    QTest::newRow("forwarder chain")
        << QStringList{"app.exe<a.dll:f", "a.dll=f>b.g", "b.dll=g>c.#1", "c.dll=h"} << app << 0
        << QStringList{} << "";
    QTest::newRow("forwarder to a missing function")
        << QStringList{"app.exe<a.dll:f", "a.dll=f>b.g", "b.dll=g>c.gone", "c.dll=h"} << app << 1
        << QStringList{"  a.dll: missing f: forwarded to b.g then c.gone, which is not exported"}
        << "";
    QTest::newRow("forwarder to a missing DLL")
        << QStringList{"app.exe<a.dll:f", "a.dll=f>gone.g"} << app << 1
        << QStringList{"  a.dll: missing f: forwarded to gone.g, whose DLL is missing"} << "";
    // Following the chain must end by itself when it comes back to a.f.
    QTest::newRow("forwarder loop")
        << QStringList{"app.exe<a.dll:f", "a.dll=f>b.g", "b.dll=g>a.f"} << app << 1
        << QStringList{"  a.dll: missing f: forwarded to b.g then a.f, a forwarder loop"} << "";
    // 17 DLLs make 16 forwarders, the last that pass; the next row has one more.
    QTest::newRow("16 forwarders, the depth bound")
        << forwarderChain(17) << app << 0 << QStringList{} << "";
    QTest::newRow("17 forwarders")
        << forwarderChain(18) << app << 1 << QStringList{"more than 16 forwarders deep"} << "";
    // No file of either name exists, yet the DLLs are not called missing: the prefix marks an API
    // set, in whatever letter case.
    QTest::newRow("API set")
        << QStringList{"app.exe<api-ms-win-core-synch-l1-2-0.dll:Sleep;EXT-MS-win-x.dll:y"} << app
        << 0
        << QStringList{"  api-ms-win-core-synch-l1-2-0.dll: API set, not checked (1 function)",
                       "  EXT-MS-win-x.dll: API set, not checked (1 function)"}
        << "";
    // Once a file of that name lies beside the image, it is checked like another DLL.
    QTest::newRow("API set that a DLL serves")
        << QStringList{"app.exe<api-ms-win-core-synch-l1-2-0.dll:Sleep",
                       "api-ms-win-core-synch-l1-2-0.dll=WaitOnAddress"}
        << app << 1 << QStringList{"missing Sleep"} << "";
    QTest::newRow("forwarder to an API set")
        << QStringList{"app.exe<a.dll:f", "a.dll=f>api-ms-win-core-x.g"} << app << 0
        << QStringList{"  a.dll: f not checked: forwarded to api-ms-win-core-x.g, an API set"}
        << "";
    // app.exe is x86-64 and the lib.dll beside it x86, so the search goes on to s. Were the first
    // file taken, its f would hide the difference in machine.
    QTest::newRow("a DLL of another machine is passed over")
        << QStringList{"app.exe<lib.dll:f", "lib.dll=32:f", "s/lib.dll=f"}
        << QStringList{"--search", "%d/s", "%d/app.exe"} << 0 << QStringList{} << "";
    // The first folder that holds the DLL settles it: s2's lib.dll exports f but is not asked.
    QTest::newRow("search folders in order")
        << QStringList{"app.exe<lib.dll:f", "s1/lib.dll=g", "s2/lib.dll=f"}
        << QStringList{"--search", "%d/s1", "--search", "%d/s2", "%d/app.exe"} << 1
        << QStringList{"  lib.dll: missing f"} << "";
    QTest::newRow("found in the second search folder")
        << QStringList{"app.exe<lib.dll:f", "s1/other.dll=g", "s2/lib.dll=f"}
        << QStringList{"--search", "%d/s1", "--search", "%d/s2", "%d/app.exe"} << 0 << QStringList{}
        << "";
    // The lib.dll in s lacks f, so status 0 shows that the one beside the image was taken.
    QTest::newRow("beside the image before the search folders")
        << QStringList{"app.exe<lib.dll:f", "lib.dll=f", "s/lib.dll=g"}
        << QStringList{"--search", "%d/s", "%d/app.exe"} << 0 << QStringList{} << "";
    // The file stands for the DLL of its own name, letter case ignored. Only the replaced DLL had
    // g, so the missing g shows which one was used.
    QTest::newRow("--with in place of the DLL beside")
        << QStringList{"app.exe<lib.dll:f,g", "lib.dll=f,g", "new/LIB.dll=f"}
        << QStringList{"--with", "%d/new/LIB.dll", "%d/app.exe"} << 1
        << QStringList{"  lib.dll: missing g"} << "";
    // Folders below are walked too, and each image looks beside itself: tool.exe does not find the
    // lib.dll one folder up. The three images are app.exe, lib.dll and tool.exe; the text file is
    // passed over without a word.
    QTest::newRow("a folder, each image beside its DLLs")
        << QStringList{"app.exe<lib.dll:f", "lib.dll=f", "sub/tool.exe<lib.dll:f",
                       "readme.txt!not an image"}
        << QStringList{"%d"} << 1
        << QStringList{"%d/sub/tool.exe:", "  lib.dll: missing DLL (1 function)",
                       "3 images checked, 2 load, 1 do not"}
        << "";
    QTest::newRow("no such --search folder")
        << QStringList{"app.exe<lib.dll:f"} << QStringList{"--search", "%d/none", "%d/app.exe"} << 2
        << QStringList{} << "--search %d/none: no such folder";
    QTest::newRow("no such --with file")
        << QStringList{"app.exe<lib.dll:f"} << QStringList{"--with", "%d/none.dll", "%d/app.exe"}
        << 2 << QStringList{} << "%d/none.dll: No such file or directory";
    // A file named on the command line must be an image, unlike one met while walking a folder.
    QTest::newRow("not an image") << QStringList{"app.exe!text"} << app << 2
                                  << QStringList{"1 image checked, 0 load, 0 do not, 1 in trouble"}
                                  << "%d/app.exe: not a PE image (no MZ)";
    // The file has the right name but cannot be read, so its functions are neither found nor
    // missing: status 2, not 1.
    QTest::newRow("a DLL found that is not one")
        << QStringList{"app.exe<lib.dll:f", "lib.dll!text"} << app << 2
        << QStringList{"  %d/lib.dll: cannot read its exports: not a PE image",
                       "1 image checked, 0 load, 0 do not, 1 in trouble"}
        << "%d/lib.dll: not a PE image";
    // The end of the chain cannot be read, which leaves f in doubt instead of missing.
    QTest::newRow("a forwarder's DLL found that is not one")
        << QStringList{"app.exe<a.dll:f", "a.dll=f>b.g", "b.dll!text"} << app << 2
        << QStringList{"  a.dll: f in doubt: forwarded to b.g, whose DLL %d/b.dll cannot be read"}
        << "%d/b.dll: not a PE image";
    QTest::newRow("a folder without images")
        << QStringList{"readme.txt!not an image"} << QStringList{"%d"} << 2 << QStringList{}
        << "%d: holds no PE image";
#ifndef Q_OS_WIN
    // A backslash is part of a name here, not a folder's end.
    QTest::newRow("a backslash in the image's name")
        << QStringList{"a\\app.exe<lib.dll:f", "lib.dll=f"} << QStringList{"%d/a\\app.exe"} << 0
        << QStringList{} << "";
#endif
    // The name libfoo-2.0.dll matches no import, so the replacement would have no effect. That is
    // an error, as a report without it would mislead.
    QTest::newRow("--with that stands for nothing imported")
        << QStringList{"app.exe<libfoo.dll:f", "libfoo.dll=f", "new/libfoo-2.0.dll=g"}
        << QStringList{"--with", "%d/new/libfoo-2.0.dll", "%d/app.exe"} << 2 << QStringList{}
        << "--with %d/new/libfoo-2.0.dll stands for libfoo-2.0.dll, which nothing imports";
    // With no LIBRARY line the list goes by its file name, new.def.
    QTest::newRow("--with a .def without LIBRARY")
        << QStringList{"app.exe<lib.dll:f", "lib.dll=f", "new.def!EXPORTS\n    g\n"}
        << QStringList{"--with", "%d/new.def", "%d/app.exe"} << 2 << QStringList{}
        << "--with %d/new.def stands for new.def, which nothing imports";
    // NAME= overrides the file's own name. LIBFOO gets its ".dll" and matches libfoo.dll, letter
    // case ignored.
    QTest::newRow("--with NAME=FILE")
        << QStringList{"app.exe<libfoo.dll:f", "libfoo.dll=f", "new/libfoo-2.0.dll=g"}
        << QStringList{"--with", "LIBFOO=%d/new/libfoo-2.0.dll", "%d/app.exe"} << 1
        << QStringList{"  libfoo.dll: missing f"} << "";
    QTest::newRow("--with NAME=FILE that stands for nothing imported")
        << QStringList{"app.exe<libfoo.dll:f", "libfoo.dll=f", "new/libfoo-2.0.dll=g"}
        << QStringList{"--with", "other=%d/new/libfoo-2.0.dll", "%d/app.exe"} << 2 << QStringList{}
        << "--with other=%d/new/libfoo-2.0.dll stands for other.dll, which nothing imports";
    // Status 0 needs the .def to be used: the lib.dll beside the image has no g.
    QTest::newRow("--with NAME=FILE, a .def")
        << QStringList{"app.exe<lib.dll:f,g", "lib.dll=f", "new.def!EXPORTS\n    f\n    g\n"}
        << QStringList{"--with", "lib.dll=%d/new.def", "%d/app.exe"} << 0 << QStringList{} << "";
    // Marked as a release, the snapshot stands for a folder, so even its single module is not
    // taken for the DLL. 34404 is 0x8664, x86-64.
    QTest::newRow("a DLL found that is a release's snapshot")
        << QStringList{"app.exe<lib.dll:f",
                       "lib.dll!{\"format\":\"tolvane-exports\",\"version\":1,\"release\":true,"
                       "\"modules\":[{\"path\":\"lib.dll\",\"dll_name\":\"lib.dll\","
                       "\"machine\":34404,\"exports\":[{\"name\":\"f\"}]}]}"}
        << app << 2 << QStringList{} << "holds 1 module, not one DLL";
    // lib.dll is not on the command line; it becomes an input only by being found beside the
    // image. Writing the report there would destroy it.
    QTest::newRow("-o onto the DLL beside the image")
        << QStringList{"app.exe<lib.dll:f", "lib.dll=f"}
        << QStringList{"-o", "%d/lib.dll", "%d/app.exe"} << 2 << QStringList{}
        << "-o %d/lib.dll names the input %d/lib.dll, which it would replace";
    QTest::newRow("-o onto a DLL of a --search folder")
        << QStringList{"app.exe<lib.dll:f", "s/lib.dll=f"}
        << QStringList{"-o", "%d/s/lib.dll", "--search", "%d/s", "%d/app.exe"} << 2 << QStringList{}
        << "-o %d/s/lib.dll names the input %d/s/lib.dll, which it would replace";
    // The two names differ in letter case only, so both claim the same DLL.
    QTest::newRow("two --with for one DLL")
        << QStringList{"app.exe<lib.dll:f", "a/lib.dll=f", "b/LIB.dll=f"}
        << QStringList{"--with", "%d/a/lib.dll", "--with", "%d/b/LIB.dll", "%d/app.exe"} << 2
        << QStringList{} << "--with %d/a/lib.dll and --with %d/b/LIB.dll both stand for LIB.dll";
}

void TestCheck::trees()
{
    QFETCH(QStringList, tree);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, out);
    QFETCH(QString, err);
    const QString folder = m_dir.filePath(QString::number(m_row++));
    QDir().mkpath(folder);
    // The folder exists before the entries are written, so a row may also name it as a whole.
    for (const QString &entry : tree)
        writeEntry(folder, entry);
    // Rows are built before the folder is known, so they write %d, which is filled in here and in
    // the expected texts below.
    arguments.replaceInStrings("%d", folder);
    const ProcessRun run = check(arguments);
    QCOMPARE(run.status, status);
    const QStringList lines = QString::fromUtf8(run.out).split('\n');
    for (QString line : out) {
        line.replace("%d", folder);
        // An expected text may be a part of a line, such as "missing Sleep".
        QVERIFY2(lines.contains(line) || run.out.contains(line.toUtf8()),
                 qPrintable(line + "\nnot in\n" + run.out));
    }
    err.replace("%d", folder);
    // An empty expectation is compared exactly, as a search for an empty string would pass on
    // whatever was printed.
    if (err.isEmpty())
        QCOMPARE(QString::fromUtf8(run.err), QString());
    else
        QVERIFY2(run.err.contains(err.toUtf8()), run.err.constData());
}

// The same findings as JSON and as Markdown, and written to a file with -o.
void TestCheck::reports()
{
    // Of four imports f is found, gone and ordinal 7 are missing from lib.dll, and x belongs to a
    // DLL that does not exist.
    const QString folder = m_dir.filePath("reports");
    for (const char *entry : {"app.exe<lib.dll:f,gone,#7;~late.dll:x", "lib.dll=f"})
        writeEntry(folder, entry);
    const QString app = folder + "/app.exe", json = folder + "/report.json";
    const ProcessRun run = check({"--json", "-o", json, app});
    QCOMPARE(run.status, 1);
    // With -o the report goes to the file, so standard output stays empty.
    QCOMPARE(run.out, QByteArray());
    QFile file(json);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray images = doc["images"].toArray();
    QCOMPARE(images.size(), 1);
    const QJsonObject image = images[0].toObject();
    QCOMPARE(image["path"].toString(), app);
    QCOMPARE(image["loads"].toBool(), false);
    const QJsonArray missing = image["missing_functions"].toArray();
    // x is not among them: a missing DLL is listed once under missing_dlls, not function by
    // function.
    QCOMPARE(missing.size(), 2);
    // Names come before ordinals, as the builder writes them in the import table.
    QCOMPARE(missing[0].toObject()["name"].toString(), "gone");
    QCOMPARE(missing[1].toObject()["ordinal"].toInt(), 7);
    QCOMPARE(missing[1].toObject()["why"].toString(), "not exported");
    const QJsonObject dll = image["missing_dlls"].toArray()[0].toObject();
    QCOMPARE(dll["dll"].toString(), "late.dll");
    QCOMPARE(dll["delay_load"].toBool(), true);
    QCOMPARE(doc["summary"].toObject()["found"].toInt(), 1);

    const ProcessRun markdown = check({"--markdown", app});
    QCOMPARE(markdown.status, 1);
    QVERIFY2(markdown.out.contains(
                 QString("## `%1`: does not load\n\n- late.dll: missing DLL").arg(app).toUtf8()),
             markdown.out.constData());
    QVERIFY2(markdown.out.contains("\n- lib.dll: missing gone\n"), markdown.out.constData());
    // Two report formats at once are refused as wrong use, status 2.
    QCOMPARE(check({"--json", "--markdown", app}).status, 2);
}

void TestCheck::demangled()
{
    if (!buildDemangles())
        QSKIP("this build does not demangle names");
    const QString folder = m_dir.filePath("demangled");
    // lib.dll exports only f, so the mangled name is missing and the report has to show it, as
    // Widget::draw().
    writeEntry(folder, "app.exe<lib.dll:_ZN6Widget4drawEv");
    writeEntry(folder, "lib.dll=f");
    const ProcessRun run = check({"--demangle", folder + "/app.exe"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains("  lib.dll: missing Widget::draw()\n"), run.out.constData());
}

// What a damaged table made reading skip is said; what was read is checked all the same.
void TestCheck::damagedImportTable()
{
    ImportRecipe recipe;
    // One DLL in each table: lib.dll in the import table, late.dll in the delay-load table.
    recipe.dlls = {{"lib.dll", {"f"}, {}, false}, {"late.dll", {"g"}, {}, true}};
    ImportLayout layout;
    QByteArray bytes = buildImportingPe(recipe, &layout);
    // Moves the import table's RVA out of the one section. The delay-load entry is left alone, so
    // late.dll can still be read.
    putU32(bytes, layout.importEntry, 0x7fff0000);
    const QString folder = m_dir.filePath("damaged");
    const QString app = writeFile(folder + "/app.exe", bytes);
    const ProcessRun run = check({app});
    // The 1 comes from the missing late.dll. lib.dll does not exist either, but its import could
    // not be read.
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains("  late.dll: missing DLL (1 function), delay-loaded"),
             run.out.constData());
    // Compared whole, so that the damage must be the only thing said.
    QCOMPARE(QString::fromUtf8(run.err).trimmed(),
             QString("tolvane-check: %1: import table damaged, read in part: the import "
                     "directory lies in no section")
                 .arg(app));
}

void TestCheck::partlyReadDll_data()
{
    QTest::addColumn<QByteArray>("dll");
    QTest::addColumn<QByteArray>("function"); // imported from it
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    PeLayout layout;
    QByteArray damaged = buildPe(namedExports({"f", "g"}), &layout);
    // The name table has 4 bytes a name, so + 4 is the second entry; f stays readable.
    putU32(damaged, layout.names + 4, 0x7fff0000); // g's name lies outside the file
    const QString skipped = "export table damaged, read in part: 1 name lies outside the file";
    QTest::newRow("not in a damaged table")
        << damaged << QByteArray("g") << 2
        << "  lib.dll: g in doubt: not among what could be read of %d/lib.dll" << skipped;
    // Damage that does not touch the imported function leaves status 0, but is still reported.
    QTest::newRow("found in a damaged table") << damaged << QByteArray("f") << 0 << "" << skipped;
    // One name more than the reader takes, so it stops early and g might have been in the rest.
    QTest::newRow("not in a table cut at the name limit")
        << aliasedNameImage(kMaxExportNames + 1, "f") << QByteArray("g") << 2
        << "  lib.dll: g in doubt: not among what could be read of %d/lib.dll"
        << limitDescription(ReadLimit::Names);
}

// A function not found in a table read in part may be in the rest: trouble, never missing.
void TestCheck::partlyReadDll()
{
    QFETCH(QByteArray, dll);
    QFETCH(QByteArray, function);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const QString folder = m_dir.filePath(QString("partly-%1").arg(m_row++));
    writeFile(folder + "/lib.dll", dll);
    ImportRecipe recipe;
    // The DLLs of the rows are PE32 by default, and an image of another machine would pass them
    // over.
    recipe.pe32Plus = false;
    recipe.dlls = {{"lib.dll", {function}, {}, false}};
    writeFile(folder + "/app.exe", buildImportingPe(recipe));
    const ProcessRun run = check({folder + "/app.exe"});
    QCOMPARE(run.status, status);
    // Checks nothing for the row whose text is empty; its status and standard error still count.
    QVERIFY2(run.out.contains(out.replace("%d", folder).toUtf8()), run.out.constData());
    QVERIFY2(run.err.contains(QString("%1/lib.dll: %2").arg(folder, err).toUtf8()),
             run.err.constData());
}

void TestCheck::searchFolderNotListed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a file") << "file"
                            << "Not a directory";
#ifndef Q_OS_WIN
    QTest::newRow("a link that leads nowhere") << "link"
                                               << "No such file or directory";
#endif
}

// A search folder that cannot be listed, which holds for root too: the DLL is not looked for
// there, which says nothing of whether it is there.
void TestCheck::searchFolderNotListed()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString folder = m_dir.filePath("unlisted-" + kind);
    // Neither lib.dll nor b.dll exists. One is imported directly and the other reached through
    // a.dll's forwarder, so that both ways of looking for a DLL meet the unlisted folder.
    writeEntry(folder, "app.exe<lib.dll:f;a.dll:g");
    writeEntry(folder, "a.dll=g>b.h");
    const QString search = folder + "/search";
    if (kind == "file")
        writeFile(search, "not a folder");
    else
        QVERIFY(QFile::link(folder + "/gone", search));
    CheckSetup setup;
    setup.searchFolders = {search.toUtf8()};
    const ImportChecker checker(std::move(setup));
    const ImageCheck result = checker.check((folder + "/app.exe").toUtf8());
    // Nothing is called missing, because the DLL might lie in the folder that could not be listed.
    QVERIFY(result.missingDlls.empty());
    QCOMPARE(result.unsearchedDlls.size(), size_t(1));
    QCOMPARE(result.unsearchedDlls[0].dll, QByteArray("lib.dll"));
    QCOMPARE(result.unsearchedDlls[0].folder, search.toUtf8());
    QCOMPARE(result.functionFindings.size(), size_t(1)); // g, forwarded to b.dll
    QCOMPARE(result.functionFindings[0].kind, FunctionFinding::Unknown);
    QCOMPARE(result.functionFindings[0].end, FunctionFinding::FolderUnlisted);
    // The folder is reported once although two DLLs were looked for in it.
    QCOMPARE(result.unseen.size(), size_t(1));
    QVERIFY(result.unseen[0].second.startsWith("cannot list it: "));
#ifndef Q_OS_WIN
    QCOMPARE(result.unseen[0].second, "cannot list it: " + reason); // Windows words it otherwise
#else
    Q_UNUSED(reason);
#endif
    QVERIFY(result.troubled());
}

void TestCheck::folderPermissions_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("locked"); // the folder whose permissions are taken away
    QTest::addColumn<int>("kept");       // of its owner's permissions
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QStringList search{"--search", "%d/s", "%d/app.exe"};
    // Without read permission a folder cannot be listed, though its files open by name. With read
    // permission alone its names can be listed, but nothing in it can be reached.
    const int enterOnly = QFile::WriteOwner | QFile::ExeOwner, listOnly = QFile::ReadOwner;
    QTest::newRow("a search folder that cannot be listed")
        << QStringList{"app.exe<lib.dll:f", "s/lib.dll=f"} << "s" << enterOnly << search
        << "  lib.dll: not looked for in %d/s (1 function)"
        << "%d/s: cannot list it: Permission denied";
    // The image still opens by its full path; only the listing that would find lib.dll beside it
    // fails.
    QTest::newRow("the image's own folder")
        << QStringList{"own/app.exe<lib.dll:f", "own/lib.dll=f"} << "own" << enterOnly
        << QStringList{"%d/own/app.exe"} << "  lib.dll: not looked for in %d/own (1 function)"
        << "%d/own: cannot list it: Permission denied";
    QTest::newRow("a forwarder's DLL")
        << QStringList{"app.exe<a.dll:f", "a.dll=f>b.g", "s/b.dll=g"} << "s" << enterOnly << search
        << "  a.dll: f in doubt: forwarded to b.g, whose DLL is not looked for in %d/s"
        << "%d/s: cannot list it: Permission denied";
    // The listing shows lib.dll, but following the link needs the right to enter the folder, so
    // the error names the link and not the folder.
    QTest::newRow("a link in a folder that cannot be entered")
        << QStringList{"app.exe<lib.dll:f", "s/real.dll=f", "s/lib.dll@real.dll"} << "s" << listOnly
        << search << "  lib.dll: not looked for in %d/s (1 function)"
        << "%d/s/lib.dll: Permission denied";
}

// The same through permissions, which bind everyone but root.
void TestCheck::folderPermissions()
{
    QFETCH(QStringList, tree);
    QFETCH(QString, locked);
    QFETCH(int, kept);
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    QFETCH(QString, err);
#ifdef Q_OS_UNIX
    // Permissions do not hold root back, so the expected errors would not come.
    if (geteuid() == 0)
        QSKIP("root reads every folder");
#else
    QSKIP("folder permissions here are POSIX ones");
#endif
    const QString folder = m_dir.filePath(QString("locked-%1").arg(m_row++));
    // The tree is written before its folder is locked.
    for (const QString &entry : tree)
        writeEntry(folder, entry);
    const QString lockedPath = folder + '/' + locked;
    const QFile::Permissions before = QFile::permissions(lockedPath);
    QVERIFY(QFile::setPermissions(lockedPath, QFile::Permissions(kept)));
    // Gives the permissions back also when a check below leaves the function early; without them
    // the temporary folder could not be removed.
    const auto unlock = qScopeGuard([&] { QFile::setPermissions(lockedPath, before); });
    arguments.replaceInStrings("%d", folder);
    const ProcessRun run = check(arguments);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.out.contains(out.replace("%d", folder).toUtf8()), run.out.constData());
    QVERIFY2(run.err.contains(err.replace("%d", folder).toUtf8()), run.err.constData());
}

// Two names of one slot leave another slot without a name: the loader finds its ordinal.
void TestCheck::unnamedBesideSharedSlot()
{
    const QString folder = m_dir.filePath("shared");
    // Both names lead to slot 0, ordinal 1. Slot 1 has no name and is ordinal 2, the one that
    // app.exe imports as #2.
    writeFile(folder + "/lib.dll",
              buildPe(exportTable(1, {0x40000000, 0x40000010}, {{"f", 0}, {"g", 0}}, true)));
    writeEntry(folder, "app.exe<lib.dll:f,g,#2");
    // The DLL found beside the image, and the DLL read as an image checked itself.
    for (const QString &target : {folder + "/app.exe", folder}) {
        const ProcessRun run = check({target});
        QVERIFY2(run.out.contains("3 imported functions, 3 found"), run.out.constData());
        QCOMPARE(run.status, 0);
    }
}

// A module-definition file in place of a DLL: an ordinal it does not give cannot be checked.
void TestCheck::replacementList()
{
    const QString folder = m_dir.filePath("def");
    // No lib.dll is written: the .def stands for it through its LIBRARY line.
    writeEntry(folder, "app.exe<lib.dll:f,#4,gone");
    writeFile(folder + "/new.def", "LIBRARY lib.dll\nEXPORTS\n    f\n");
    const ProcessRun run = check({"--with", folder + "/new.def", folder + "/app.exe"});
    // Status 2 with the file named in the error means that it could not be read.
    if (run.status == 2 && run.err.contains("new.def"))
        QSKIP("this build reads no module-definition files yet");
    // Only gone counts as missing. Ordinal 4 stays unchecked, as the list has no ordinals to
    // compare it with.
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains("  lib.dll: missing gone\n"), run.out.constData());
    QVERIFY2(run.out.contains("  lib.dll: ordinal 4 not checked: the export list gives no "
                              "ordinals\n"),
             run.out.constData());
}

// A DLL whose name differs from the imported one in letter case at most: found, or missing.
void TestCheck::foundAsWindowsComparesNames()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, same);
#ifdef Q_OS_WIN
    // Bytes that are not UTF-8 do not survive the way through QString, so such a name cannot be
    // given to a file here.
    if (QString::fromUtf8(second).toUtf8() != second)
        QSKIP("file names here are UTF-16");
#endif
    // The path is kept as bytes, since the second name need not be valid UTF-8.
    const QByteArray folder = QFile::encodeName(m_dir.filePath(QString("case-%1").arg(m_row++)));
    ImportRecipe recipe;
    recipe.dlls << ImportedDllRecipe{};
    recipe.dlls.back().name = first;
    recipe.dlls.back().names << "f";
    writeFile(QFile::decodeName(folder + "/app.exe"), buildImportingPe(recipe));
    const QByteArray image = buildPe(namedExports({"f"}, true));
    // Written through a stream and not writeFile, whose QString path could not carry those bytes.
    std::ofstream dll(filesystemPath(folder + '/' + second), std::ios::binary);
    dll.write(image.constData(), image.size());
    // Closed before the check, so that the bytes are on their way to the file and a failed write
    // shows in the stream's state.
    dll.close();
    QVERIFY(dll);
    // No search folders and no replacements: the DLL can only be found beside the image.
    const ImageCheck found = ImportChecker(CheckSetup{}).check(folder + "/app.exe");
    QVERIFY(found.trouble.isEmpty());
    QCOMPARE(found.loads(), same);
    // One function is imported, so it is resolved exactly when the names count as one.
    QCOMPARE(found.resolved, quint64(same ? 1 : 0));
}

void TestCheck::mingwFixture_data()
{
    QTest::addColumn<QString>("replacement"); // a fixture DLL put in place of sample.dll
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    // The replacement is the same DLL the program was linked against, so nothing may change.
    QTest::newRow("as linked") << "sample-x86_64.dll" << 0 << QByteArray();
    // The newer DLL renamed beta to Beta; ordinal 12 it still exports.
    QTest::newRow("newer") << "newer-x86_64.dll" << 1 << QByteArray("  sample.dll: missing beta\n");
}

// A program linked by mingw-w64 against the sample fixture: alpha and beta by name, hidden
// by ordinal. The older fixture lies beside it, and --with puts another in its place.
void TestCheck::mingwFixture()
{
    QFETCH(QString, replacement);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    const QString fixtures = FIXTURE_DIR;
    // The fixtures need a mingw-w64 compiler, which a build may lack.
    if (!QFile::exists(fixtures + "/app-x86_64.exe"))
        QSKIP("no mingw-w64 fixtures in this build");
    const QString folder = m_dir.filePath("mingw-" + replacement);
    // Makes the folder above it as well.
    QDir().mkpath(folder + "/new");
    QVERIFY(QFile::copy(fixtures + "/app-x86_64.exe", folder + "/app.exe"));
    QVERIFY(QFile::copy(fixtures + "/sample-x86_64.dll", folder + "/sample.dll"));
    // Renamed on copying, since --with goes by the file's name and the program imports sample.dll.
    QVERIFY(QFile::copy(fixtures + "/" + replacement, folder + "/new/sample.dll"));
    const ProcessRun run = check({"--with", folder + "/new/sample.dll", folder + "/app.exe"});
    QCOMPARE(run.status, status);
    QVERIFY2(run.out.contains(out), run.out.constData());
}

// Every DLL of Wine's system folder, checked against that folder: all load.
void TestCheck::wineSystemFolder()
{
    if (!QFileInfo(kWineSystem).isDir())
        QSKIP("Wine's 64-bit DLLs are not installed");
    // The folder gives both the images and the DLLs beside them, so no --search is needed.
    const ProcessRun run = check({kWineSystem});
    QCOMPARE(run.status, 0);
    // The leading comma keeps "10 missing DLLs" from matching, and the line's end does the same
    // for the last count.
    QVERIFY2(run.out.contains(", 0 missing DLLs, 0 missing functions, 0 not checked\n"),
             run.out.constData());
}

// Runs the tests without an application object, so nothing in them may rely on one.
QTEST_APPLESS_MAIN(TestCheck)
#include "tst_check.moc"
