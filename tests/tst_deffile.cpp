// Module-definition files: what the reader takes from them, what it refuses, and the files
// the writer makes, read back and given to llvm-dlltool and GNU dlltool.
#include "model/moduleexports.h"
#include "readers/deffile.h"
#include "readers/source.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A literal's bytes, NULs inside it included.
template <size_t N> QByteArray bytes(const char (&text)[N])
{
    // The array's size counts the NUL that ends the literal, hence N - 1: "a\0b" has N = 4 and
    // gives 3 bytes. Building from the bare pointer would stop after "a".
    return QByteArray(text, qsizetype(N - 1));
}

// Each export as "name[ @N][ NONAME][ DATA][ -> target]"; "<no details>" when they are
// missing, and a line saying what is wrong when a detail is not what a .def file tells.
QStringList describe(const ModuleExports &m)
{
    // names and details run in parallel, and the loop below indexes both, so different sizes have
    // to be caught first.
    if (m.details.size() != m.names.size())
        return {"<no details>"};
    QStringList lines;
    for (size_t i = 0; i < m.names.size(); ++i) {
        const ExportDetail &d = m.details[i];
        QString line = QString::fromUtf8(m.names[i]);
        if (d.ordinal)
            line += QString(" @%1").arg(*d.ordinal);
        if (d.unnamed)
            line += " NONAME";
        if (d.data)
            line += " DATA";
        if (d.forwarder)
            line += " -> " + QString::fromUtf8(*d.forwarder);
        // This mark and the rva one appear in no expected line, so a module that carries either
        // fails its comparison with a readable difference.
        if (!d.forwardingKnown)
            line += " <forwarding unknown>";
        if (d.rva)
            line += " <rva>";
        lines << line;
    }
    return lines;
}

// The same, as an image's reader gives it: for comparing with a .def file's, which knows
// no rva.
QStringList describeWithoutRva(ModuleExports m)
{
    // The module is taken by value, so the caller's copy keeps its addresses.
    for (ExportDetail &d : m.details)
        d.rva.reset();
    return describe(m);
}

QString dllNameOf(const ModuleExports &m)
{
    // A missing name reads differently from an empty one, so a test can tell them apart.
    return m.dllName ? QString::fromUtf8(*m.dllName) : QString("<none>");
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives no bytes, just like an empty one. The callers go on to
    // check the contents, so they fail there.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList fixtureDlls()
{
    // A folder that does not exist gives an empty list, which the tests that use the fixtures take
    // as a reason to skip.
    return QDir(FIXTURE_DIR).entryList({"*.dll"}, QDir::Files, QDir::Name);
}

// A null forwarder means none, while "" sets an empty one, which leavesOutWhatCannotBeWritten
// needs. The forwarding counts as known in either case.
ExportDetail detail(std::optional<quint32> ordinal, const char *forwarder = nullptr,
                    bool data = false, bool unnamed = false)
{
    ExportDetail d;
    d.ordinal = ordinal;
    if (forwarder)
        d.forwarder = QByteArray(forwarder);
    d.data = data;
    d.unnamed = unnamed;
    d.forwardingKnown = true;
    return d;
}

void add(ModuleExports *m, const QByteArray &name, const ExportDetail &d)
{
    // Both lists grow together, so the detail of a name stays at the same index.
    m->names.push_back(name);
    m->details.push_back(d);
}

// Runs a host tool; its standard output.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    // Keeps a tool's warnings out of the output that the callers parse.
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    tool.start(program, arguments);
    // Two minutes at most. A tool that cannot be started, hangs or crashes gives empty output; a
    // nonzero exit code alone does not, so the callers judge a tool by what it made.
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit) {
        qWarning() << program << arguments << "did not finish:" << tool.errorString();
        return {};
    }
    return tool.readAllStandardOutput();
}

// The symbols an archive defines, as llvm-nm prints them, each with its type letter.
QMap<QString, QChar> definedSymbols(const QString &library)
{
    const QByteArray out = run(LLVM_NM, {library});
    QMap<QString, QChar> symbols;
    // Only lines that begin with an address match. llvm-nm prints undefined symbols without one,
    // so they drop out, as do the headings of the archive's members.
    static const QRegularExpression line(R"(^[0-9a-f]+ ([A-Za-z]) (.*)$)");
    for (const QString &text : QString::fromUtf8(out).split('\n')) {
        const auto m = line.match(text);
        // The map is sorted by name, and a symbol defined in several members appears once, with
        // the letter of the last.
        if (m.hasMatch())
            symbols.insert(m.captured(2), m.captured(1).at(0));
    }
    return symbols;
}

// What each import object of an archive imports, from the contents objdump prints of its
// .idata$5 (an ordinal with the top bit set) and .idata$6 (hint and name): "name @hint" or
// "@N NONAME", in the archive's order. Both llvm-dlltool's short import objects and GNU
// dlltool's objects with .idata sections read so.
QStringList importsOf(const QString &library)
{
    const QByteArray out = run(MINGW_OBJDUMP, {"-s", "-j", ".idata$5", "-j", ".idata$6", library});
    QStringList imports;
    QMap<QString, QByteArray> sections;
    QString section;
    // Turns the sections gathered for one member into at most one import. Members without a thunk,
    // such as those that hold only descriptors, add nothing.
    const auto endMember = [&] {
        const QByteArray thunk = sections.value(".idata$5");
        const QByteArray hintName = sections.value(".idata$6");
        // A 64-bit thunk is stored low byte first, so its top bit is the 0x80 of byte 7 and the
        // ordinal is in bytes 0 and 1: 0c 00 00 00 00 00 00 80 reads "@12 NONAME".
        if (thunk.size() == 8 && (uchar(thunk[7]) & 0x80)) {
            imports << QString("@%1 NONAME").arg(uchar(thunk[0]) | uchar(thunk[1]) << 8);
        } else if (!thunk.isEmpty() && hintName.size() > 2) {
            // Two bytes of hint, then the name up to its NUL: 05 00 "alpha" 00 gives "alpha @5".
            const QByteArray name = hintName.mid(2, hintName.indexOf('\0', 2) - 2);
            imports << QString("%1 @%2")
                           .arg(QString::fromUtf8(name))
                           .arg(uchar(hintName[0]) | uchar(hintName[1]) << 8);
        }
        // Otherwise a member without these sections would repeat the import of the one before it.
        sections.clear();
    };
    // This heading opens a member and so closes the one before it. At the first heading nothing
    // has been gathered yet, and endMember adds nothing.
    static const QRegularExpression member(R"(:\s+file format )");
    static const QRegularExpression contents(R"(^Contents of section (\S+):$)");
    // An offset, the hex groups and the same bytes as characters. Four groups of 8 digits and
    // three blanks make 35 columns; without the cut, characters such as "abc" would be read as hex
    // too.
    static const QRegularExpression hexLine(R"(^ [0-9a-f]+ (.*)$)");
    for (const QString &text : QString::fromUtf8(out).split('\n')) {
        if (member.match(text).hasMatch()) {
            endMember();
        } else if (const auto m = contents.match(text); m.hasMatch()) {
            // Stays in force for the hex lines that follow, until the next heading of a section.
            section = m.captured(1);
        } else if (const auto b = hexLine.match(text); b.hasMatch()) {
            // Four groups of eight hex digits, padded to 35 columns; then the characters.
            sections[section] += QByteArray::fromHex(b.captured(1).left(35).toLatin1());
        }
    }
    // No heading follows the last member, so it has to be closed here.
    endMember();
    return imports;
}

// What an import library made from module must hold: an __imp_ symbol for each export, a
// thunk for each function, and an import by name (hinted with its ordinal) or by ordinal.
void checkLibrary(const QString &library, const ModuleExports &module)
{
    // Needs a detail with an ordinal for each name, since both are read unchecked below. A failed
    // check leaves only this function, and the calling test runs on, marked as failed.
    const QMap<QString, QChar> symbols = definedSymbols(library);
    QStringList expected;
    for (size_t i = 0; i < module.names.size(); ++i) {
        const QString name = QString::fromUtf8(module.names[i]);
        const ExportDetail &d = module.details[i];
        // An unnamed export is looked up under the name in the list as well: "ordinal_12" must
        // give __imp_ordinal_12, though the import itself goes by number.
        QVERIFY2(symbols.contains("__imp_" + name), qPrintable(library + ": __imp_" + name));
        // Fails in both directions: a function without a thunk, and data with one, through which a
        // program would jump into a variable.
        QVERIFY2(symbols.contains(name) == !d.data, qPrintable(library + ": thunk " + name));
        expected << (d.unnamed ? QString("@%1 NONAME").arg(*d.ordinal)
                               : QString("%1 @%2").arg(name).arg(*d.ordinal));
    }
    QStringList imports = importsOf(library);
    // An archive need not keep the order of the .def file, so both sides are sorted. Repeats stay
    // in the lists, so an import made twice still shows.
    imports.sort();
    expected.sort();
    QCOMPARE(imports, expected);
}

constexpr const char *kNoTools = "llvm-dlltool-14, llvm-nm-14, or mingw-w64's dlltool or objdump "
                                 "is missing, or this is a cross build, whose tests cannot "
                                 "start them";

bool haveTools()
{
    // All four are needed together: the two dlltools make the libraries, and llvm-nm and objdump
    // read them.
    return !QByteArrayView(LLVM_DLLTOOL).isEmpty() && !QByteArrayView(MINGW_DLLTOOL).isEmpty() &&
           !QByteArrayView(LLVM_NM).isEmpty() && !QByteArrayView(MINGW_OBJDUMP).isEmpty();
}

// An import library made from a .def file by llvm-dlltool or GNU dlltool.
QString importLibrary(const QString &def, bool gnu)
{
    // Drops ".def", so the path must end in a suffix of four characters: "byord.def" gives
    // "byord-gnu.a" or "byord-llvm.a". The two tools thus never overwrite each other's library.
    const QString library = def.chopped(4) + (gnu ? "-gnu.a" : "-llvm.a");
    // run() does not report a tool's exit code, so a library left from before could pass for the
    // result of a failed run.
    QFile::remove(library);
    if (gnu)
        run(MINGW_DLLTOOL, {"-d", def, "-l", library});
    else
        run(LLVM_DLLTOOL, {"-m", "i386:x86-64", "-d", def, "-l", library});
    return library;
}

} // namespace

// Checks the .def reader and writer from the inside out: texts that are read or refused, modules
// that are written and read back, and at last what the real tools make of the written files. Most
// comparisons go through describe(), so one line of text stands for an export with all its
// details. The tests that need tools or fixture DLLs skip where these are missing; the others need
// nothing beyond the sources.
class TestDefFile : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void readsTheFixtures_data();
    void readsTheFixtures();
    void limits();
    void writes();
    void namesTheDllAfterItsFile();
    void writesOddNames();
    void leavesOutWhatCannotBeWritten();
    void fixturesRoundTrip_data();
    void fixturesRoundTrip();
    void readsAsASource();
    void importLibraries_data();
    void importLibraries();
    void aRealLibrary_data();
    void aRealLibrary();
    void oddNamesThroughLlvmDlltool();
    void gnuDlltoolAndForwardersByOrdinal();
    void gendefOfWine_data();
    void gendefOfWine();

private:
    // Holds the written .def files and the libraries beside them. Tests that keep files here use
    // different base names, as the libraries are named after the .def file.
    QTemporaryDir m_dir;
};

void TestDefFile::reads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("dllName");
    // In the form describe() gives, in the order of the file.
    QTest::addColumn<QStringList>("exports");

    // Nothing at all is a valid file without a name and without exports, not an error.
    QTest::newRow("empty") << QByteArray() << "<none>" << QStringList();
    QTest::newRow("exports only") << QByteArray("EXPORTS\nfoo\n") << "<none>" << QStringList{"foo"};
    QTest::newRow("library, quoted, with BASE")
        << QByteArray("LIBRARY \"my lib.dll\" BASE=0x10000000\nEXPORTS\n  a @1\n") << "my lib.dll"
        << QStringList{"a @1"};
    QTest::newRow("NAME") << QByteArray("NAME app.exe\nEXPORTS\n  a\n") << "app.exe"
                          << QStringList{"a"};
    // BASE right after LIBRARY is its attribute, not the DLL's name, and EXPORTS may have its
    // first entry on its own line.
    QTest::newRow("BASE without a name, an entry on the EXPORTS line")
        << QByteArray("LIBRARY BASE=268435456\nEXPORTS a @2\n") << "<none>" << QStringList{"a @2"};
    QTest::newRow("LIBRARY without a name")
        << QByteArray("LIBRARY\nEXPORTS\n a\n") << "<none>" << QStringList{"a"};
    // Keywords count only in capitals, so ordinary names such as HeapSize need no quotes. The last
    // one, "name", must not be taken for a statement either.
    QTest::newRow("names that are keywords only in capitals, the last one too")
        << QByteArray("EXPORTS\n HeapSize\n Name\n Version\n Library\n exports\n StackSize\n"
                      " Description\n Sections\n Code\n Base\n name\n")
        << "<none>"
        << QStringList{"HeapSize",    "Name",     "Version", "Library", "exports", "StackSize",
                       "Description", "Sections", "Code",    "Base",    "name"};
    QTest::newRow("CRLF, no line end at the end")
        << QByteArray("LIBRARY x.dll\r\nEXPORTS\r\n a @1\r\n b = c.d\r\n\r\n e") << "x.dll"
        << QStringList{"a @1", "b -> c.d", "e"};
    // The CRs after the comment run straight into an LF, so it ends there however a lone CR is
    // read. refuses_data has the case where an entry follows the CR.
    QTest::newRow("CR line ends, and a CR at a comment's end")
        << QByteArray("LIBRARY x.dll\rEXPORTS ; c\r\r\n a @1\r b = c.d\r e") << "x.dll"
        << QStringList{"a @1", "b -> c.d", "e"};
    QTest::newRow("statements and entries on one line")
        << QByteArray("LIBRARY x EXPORTS a b @2 DATA c = d.e\n") << "x"
        << QStringList{"a", "b @2 DATA", "c -> d.e"};
    // A line end is only a blank between words here: "a", "=", "b.c", "@" and "3" on three lines
    // make one entry, and "d == e" leaves e.
    QTest::newRow("statements and entries spread over lines")
        << QByteArray("LIBRARY\nx.dll\nBASE\n=\n0x10000000\nHEAPSIZE\n1024\n,\n512\nEXPORTS a =\n"
                      " b.c @\n 3\n d ==\n e\n")
        << "x.dll" << QStringList{"a @3 -> b.c", "e"};
    // A word that is no keyword begins the next entry even on the same line, so the misspelt NONAM
    // becomes an export. A small-letter keyword in that place is refused instead, as refuses_data
    // shows.
    QTest::newRow("several entries on a line, as the tools read them")
        << QByteArray("EXPORTS\n a @1 NONAM\n b \"c\" d @2\n version 3\n") << "<none>"
        << QStringList{"a @1", "NONAM", "b", "c", "d @2", "version", "3"};
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                   "EXPORTS\n a\n")
                                     << "<none>" << QStringList{"a"};
    // The comment hides "@5 NONAME", so "a" stays without an ordinal. In "c@4 @2;x" the first @
    // belongs to the name, the second begins the ordinal, and the semicolon needs no blank before
    // it.
    QTest::newRow("comments")
        << QByteArray("; head\n;LIBRARY no\nLIBRARY x ; c\nEXPORTS ; c\n a ; @5 NONAME\n"
                      "  ;b @4\n c@4 @2;x\n")
        << "x" << QStringList{"a", "c@4 @2"};
    // CONSTANT counts as DATA, and PRIVATE is accepted but leaves no trace in the module. A NONAME
    // entry loses its own name and is listed as ordinal_N.
    QTest::newRow("keywords")
        << QByteArray("EXPORTS\n v @1 DATA\n c @2 CONSTANT\n p @3 PRIVATE\n n @4 NONAME\n"
                      " nd @5 NONAME DATA PRIVATE\n pd PRIVATE DATA\n")
        << "<none>"
        << QStringList{
               "v @1 DATA", "c @2 DATA", "p @3", "ordinal_4 @4 NONAME", "ordinal_5 @5 NONAME DATA",
               "pd DATA"};
    // "b" and "b"-like targets without a dot are functions of the DLL itself, so "a=b" shows no
    // forwarder. In "e.f@7 @007" the first @ is part of the target, and the ordinal is 7 in spite
    // of its zeros.
    QTest::newRow("blanks around = and @, or none")
        << QByteArray("EXPORTS\n a=b @ 3\n\tc = KERNEL32.Sleep@4\n d=e.f@7 @007\n g\t@\t8\v\n")
        << "<none>" << QStringList{"a @3", "c -> KERNEL32.Sleep@4", "d @7 -> e.f@7", "g @8"};
    // The dot decides: "NTDLL.RtlAllocateHeap" and "other.#12" are forwarders, while "impl" is
    // only an internal name and is dropped.
    QTest::newRow("forwarders")
        << QByteArray("EXPORTS\n heap = NTDLL.RtlAllocateHeap @4\n byord = other.#12 @3\n"
                      " local = impl\n \"q r\" = \"x y.z\" @9 NONAME\n")
        << "<none>"
        << QStringList{"heap @4 -> NTDLL.RtlAllocateHeap", "byord @3 -> other.#12", "local",
                       "ordinal_9 @9 NONAME -> x y.z"};
    // Inside quotes a semicolon, an equals sign, an @ and the keywords are plain characters of the
    // name.
    QTest::newRow("quoted names")
        << QByteArray("EXPORTS\n \"a b\" @1\n \"c;d\"\n \"e=f\" = g\n \"??0W@@QEAA@XZ\"\n"
                      " \"\xc3\xa9t\xc3\xa9\"\n \"LIBRARY\"\n \"@12\"\n \"NONAME\"\n")
        << "<none>"
        << QStringList{"a b @1",  "c;d", "e=f",   "??0W@@QEAA@XZ", QString("\u00e9t\u00e9"),
                       "LIBRARY", "@12", "NONAME"};
    // A quote opens a quoted name only at the start of a word; further in, it is a character like
    // others.
    QTest::newRow("a quote inside a word")
        << QByteArray("EXPORTS\n a\"b @1\n") << "<none>" << QStringList{"a\"b @1"};
    // A line that begins with an ordinal, a keyword or = belongs to the entry above it.
    QTest::newRow("lines that continue an entry")
        << QByteArray("EXPORTS\n a\n @5\n NONAME\n b\n DATA\n c\n = d.e\n  @ 7\n f\n") << "<none>"
        << QStringList{"ordinal_5 @5 NONAME", "b DATA", "c @7 -> d.e", "f"};
    QTest::newRow("keywords in small letters begin entries, as they do for the tools")
        << QByteArray("EXPORTS\n a\n data\n noname\n") << "<none>"
        << QStringList{"a", "data", "noname"};
    // "@foo@8" on a line of its own is a name, unlike "@5", which would continue "a", and unlike
    // "@abc" after an entry on the same line, which is refused.
    QTest::newRow("a fastcall name begins an entry")
        << QByteArray("EXPORTS\n a\n @foo@8\n") << "<none>" << QStringList{"a", "@foo@8"};
    // Two aliases of one target make a single export, and so do an alias and the target's own
    // entry, which supplies the ordinal: _stricmp appears once, with @3. Without ==, the same
    // repeats are errors in refuses_data.
    QTest::newRow("==: the DLL exports the name after it, once")
        << QByteArray("EXPORTS\n strcasecmp == _stricmp\n _stricmp @3\n onlyalias == target @4\n"
                      " dup1 == t2\n dup2 == t2\n byord == x @6 NONAME\n other @6 NONAME\n")
        << "<none>" << QStringList{"_stricmp @3", "target @4", "t2", "ordinal_6 @6 NONAME"};
    // These statements are checked and then forgotten. DATA is one of them outside EXPORTS and a
    // keyword of an entry inside it.
    QTest::newRow("other statements")
        << QByteArray("LIBRARY x\nDESCRIPTION \"A library\"\nVERSION 1.2\nHEAPSIZE 1024,512\n"
                      "STACKSIZE 0x10000\nSECTIONS\n .shared READ WRITE SHARED\n seg2 EXECUTE\n"
                      "CODE PRELOAD MOVEABLE\nDATA PRELOAD SINGLE\nSEGMENTS .x READ \"y\" WRITE\n"
                      "VERSION 3\nEXPORTS\n a\n")
        << "x" << QStringList{"a"};
    // The second EXPORTS lets "@12" stand first in a list, where no entry precedes it that it
    // could continue. The writer relies on this form.
    QTest::newRow("a statement ends EXPORTS, another EXPORTS goes on")
        << QByteArray("EXPORTS\n a\nVERSION 1\nEXPORTS\n \"@12\"\n b @3\n") << "<none>"
        << QStringList{"a", "@12", "b @3"};
    // A NUL is skipped in a comment and refused everywhere else.
    QTest::newRow("a NUL in a comment")
        << bytes("EXPORTS\n a ; \0 b\n") << "<none>" << QStringList{"a"};
    // A repeated keyword counts once, and 100000 of them on one line must not exhaust the reader.
    QTest::newRow("many words on one line")
        << "EXPORTS\n a" + QByteArray(" DATA").repeated(100000) + " ; and more words\n"
        << "<none>" << QStringList{"a DATA"};
    QTest::newRow("a comment between an entry and its continuation")
        << QByteArray("EXPORTS\n a\n ; c\n\n @5\n") << "<none>" << QStringList{"a @5"};
    // A real name that looks like the label of an unnamed export is no duplicate of it: the
    // ordinals, 6 and 5, keep them apart.
    QTest::newRow("one name as entry and ordinal_N")
        << QByteArray("EXPORTS\n ordinal_5 @6\n x @5 NONAME\n") << "<none>"
        << QStringList{"ordinal_5 @6", "ordinal_5 @5 NONAME"};
}

void TestDefFile::reads()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, dllName);
    QFETCH(QStringList, exports);
    ModuleExports module;
    const Outcome read = readDefFile(text, &module);
    // Shows the reader's own message when a text that should be read is refused.
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.error, QString());
    QCOMPARE(dllNameOf(module), dllName);
    QCOMPARE(describe(module), exports);
    // A .def file says nothing of an image's headers or its processor, so both stay unset instead
    // of getting a default.
    QVERIFY(!module.summary);
    QVERIFY(!module.machine);
    QCOMPARE(module.read.stoppedAt, ReadLimit::None);
}

void TestDefFile::refuses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("ordinal 0") << QByteArray("EXPORTS\n a @0\n")
                               << "line 2: ordinal 0 is outside 1-65535";
    // The leading zero is dropped before the check, so the message shows the value and not the
    // digits as written.
    QTest::newRow("ordinal 65536")
        << QByteArray("EXPORTS\n a @ 065536\n") << "line 2: ordinal 65536 is outside 1-65535";
    // More than 32 bits can hold: the number must neither wrap round into the valid range nor lose
    // digits in the message.
    QTest::newRow("a long ordinal") << QByteArray("EXPORTS\n a @99999999999999999999\n")
                                    << "line 2: ordinal 99999999999999999999 is outside 1-65535";
    QTest::newRow("not a number") << QByteArray("EXPORTS\n a @abc\n")
                                  << "line 2: 'abc' is not an ordinal";
    QTest::newRow("hexadecimal") << QByteArray("EXPORTS\n a @ 0x10\n")
                                 << "line 2: '0x10' is not an ordinal";
    QTest::newRow("no ordinal after @")
        << QByteArray("EXPORTS\n a @\n") << "line 2: '@' needs an ordinal after it";
    QTest::newRow("a second ordinal")
        << QByteArray("EXPORTS\n a @1 @2\n") << "line 2: a second ordinal in an entry";
    QTest::newRow("a name twice") << QByteArray("EXPORTS\n a\n b\n a @3\n")
                                  << "line 4: a is given twice (first on line 2)";
    QTest::newRow("a name twice, once NONAME") << QByteArray("EXPORTS\n a @1 NONAME\n a @3\n")
                                               << "line 3: a is given twice (first on line 2)";
    // The names differ, but unnamed exports are known by ordinal alone, so this is the same export
    // twice. The message names the first holder.
    QTest::newRow("two NONAME at one ordinal")
        << QByteArray("EXPORTS\n a @3 NONAME\n b @3 NONAME\n")
        << "line 3: ordinal 3 is given twice (first on line 2, to a)";
    QTest::newRow("one ordinal, two names") << QByteArray("EXPORTS\n a @3\n\n b @3\n")
                                            << "line 4: ordinal 3 is given twice (first on line "
                                               "2, to a)";
    // Needs bytes(), since a byte array made from the plain literal would end before the NUL and
    // the row would test something else.
    QTest::newRow("NUL in a quoted name")
        << bytes("EXPORTS\n \"a\0b\"\n") << "line 2: a NUL byte, which no export name can hold";
    QTest::newRow("NUL in a name")
        << bytes("EXPORTS\n a\0b\n") << "line 2: a NUL byte, which no export name can hold";
    QTest::newRow("NUL alone") << bytes("EXPORTS\n\0\n")
                               << "line 2: a NUL byte, which no export name can hold";
    // Statements may spread over lines, but a quoted name may not: the quote on the next line does
    // not close it, and the error names the line where it opened.
    QTest::newRow("unterminated quote")
        << QByteArray("EXPORTS\n \"abc\n def\"\n") << "line 2: unterminated quote";
    QTest::newRow("unterminated quote in LIBRARY")
        << QByteArray("LIBRARY \"x.dll\n") << "line 1: unterminated quote";
    QTest::newRow("an entry before EXPORTS")
        << QByteArray("LIBRARY x\n a @1\n") << "line 2: an entry before EXPORTS";
    QTest::newRow("an entry after another statement")
        << QByteArray("EXPORTS\n a\nVERSION 1.0\n b\n") << "line 4: an entry before EXPORTS";
    QTest::newRow("a keyword in small letters")
        << QByteArray("EXPORTS\n a data\n")
        << "line 2: unknown keyword 'data' in an entry (keywords are written in capitals)";
    QTest::newRow("statements in small letters")
        << QByteArray("library x.dll\nExports\n a\n")
        << "line 1: an entry before EXPORTS (keywords are written in capitals)";
    // In capitals NAME is a statement even in the middle of an entry's line, so it counts as the
    // second one after LIBRARY.
    QTest::newRow("a statement in capitals after an entry")
        << QByteArray("LIBRARY x\nEXPORTS\n a NAME y\n")
        << "line 3: a second LIBRARY or NAME statement (the first is on line 1)";
    QTest::newRow("more after LIBRARY's name")
        << QByteArray("LIBRARY x y\nEXPORTS\n a\n") << "line 1: an entry before EXPORTS";
    QTest::newRow("BASE without an address")
        << QByteArray("LIBRARY x BASE=y\n") << "line 1: BASE needs an address after '='";
    // The reader could end the comment at the CR and take "b" as an entry, while the tools would
    // skip it. The text is refused because the two would disagree on the exports.
    QTest::newRow("a comment that a lone CR seems to end")
        << QByteArray("EXPORTS\r a ; c\r b\r")
        << "line 2: a comment that a lone CR seems to end: both dlltools read on to the next LF "
           "as comment";
    // An unnamed export can be reached only by its number, so an entry without one would describe
    // nothing.
    QTest::newRow("NONAME without an ordinal")
        << QByteArray("EXPORTS\n a\n b NONAME\n") << "line 3: NONAME without an ordinal";
    QTest::newRow("NONAME without an entry")
        << QByteArray("EXPORTS\n NONAME\n") << "line 2: NONAME without an entry before it";
    QTest::newRow("an ordinal without an entry")
        << QByteArray("@5\n") << "line 1: @5 without an entry before it";
    QTest::newRow("nothing after =")
        << QByteArray("EXPORTS\n a =\n") << "line 2: '=' needs a name after it";
    QTest::newRow("a keyword after =")
        << QByteArray("EXPORTS\n a = DATA\n") << "line 2: '=' needs a name after it";
    QTest::newRow("an empty name after ==")
        << QByteArray("EXPORTS\n a == \"\"\n") << "line 2: '==' needs a name after it";
    QTest::newRow("a second =") << QByteArray("EXPORTS\n a = b = c\n")
                                << "line 2: a second '=' in an entry";
    QTest::newRow("a comma") << QByteArray("EXPORTS\n a, b\n")
                             << "line 2: unexpected ',' in an entry";
    QTest::newRow("an empty name") << QByteArray("EXPORTS\n \"\" @1\n") << "line 2: an empty name";
    QTest::newRow("no name") << QByteArray("EXPORTS\n = b\n")
                             << "line 2: an entry needs a name first";
    QTest::newRow("a second LIBRARY")
        << QByteArray("LIBRARY a\nNAME b\n")
        << "line 2: a second LIBRARY or NAME statement (the first is on line 1)";
    QTest::newRow("LIBRARY's name")
        << QByteArray("LIBRARY = x\n") << "line 1: LIBRARY needs a name";
    QTest::newRow("VERSION") << QByteArray("VERSION one\n")
                             << "line 1: VERSION needs a version such as 1.2";
    // In capitals it is a statement even within EXPORTS. Written "Version", or in quotes, it would
    // be a name.
    QTest::newRow("an export called VERSION")
        << QByteArray("EXPORTS\n a\n VERSION\n") << "line 3: VERSION needs a version such as 1.2";
    QTest::newRow("HEAPSIZE") << QByteArray("HEAPSIZE\n")
                              << "line 1: HEAPSIZE needs a size, and a commit size after a comma";
    QTest::newRow("STACKSIZE") << QByteArray("STACKSIZE 1,\n")
                               << "line 1: STACKSIZE needs a size, and a commit size after a "
                                  "comma";
    QTest::newRow("DESCRIPTION") << QByteArray("DESCRIPTION\n")
                                 << "line 1: DESCRIPTION needs a text";
    // ".data READ" is a complete section. "a" is then taken for the next one, and "@1" is no
    // attribute, so the message points to both possible causes.
    QTest::newRow("an entry in SECTIONS")
        << QByteArray("SECTIONS\n .data READ\n a @1\n")
        << "line 3: a section needs attributes such as READ or SHARED, and an entry must "
           "follow EXPORTS";
    QTest::newRow("line numbers with CRLF")
        << QByteArray("EXPORTS\r\n a\r\n b @0\r\n") << "line 3: ordinal 0 is outside 1-65535";
    // Each lone CR counts, the empty line included: EXPORTS is 1, "a" is 2, the gap is 3 and "b"
    // is 4.
    QTest::newRow("line numbers with CR")
        << QByteArray("EXPORTS\r a\r\r b @0\r") << "line 4: ordinal 0 is outside 1-65535";
}

void TestDefFile::refuses()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    ModuleExports module;
    // Filled beforehand so that the checks below show that a refusal empties the module, and not
    // merely that nothing was added to it.
    module.names.push_back("left over");
    const Outcome read = readDefFile(text, &module);
    QVERIFY(!read.ok());
    QCOMPARE(read.error, message);
    QVERIFY(module.names.empty());
    QVERIFY(module.details.empty());
    QVERIFY(!module.dllName);
}

void TestDefFile::readsTheFixtures_data()
{
    QTest::addColumn<QString>("def");
    QTest::addColumn<QString>("dllName");
    QTest::addColumn<QStringList>("exports");
    // The order is that of the .def file, which is not the order of the ordinals.
    QTest::newRow("sample.def") << "sample.def"
                                << "sample.dll" << QStringList{"beta @7",
                                                               "alpha @5",
                                                               "gamma @9",
                                                               "ordinal_12 @12 NONAME",
                                                               "ordinal_14 @14 NONAME",
                                                               "alias_of_alpha @6"};
    QTest::newRow("forwards.def") << "forwards.def"
                                  << "forwards.dll"
                                  << QStringList{"alpha @3",
                                                 "heap @4 -> NTDLL.RtlAllocateHeap",
                                                 "tick @7 -> KERNEL32.GetTickCount",
                                                 "ordinal_9 @9 NONAME -> NTDLL.RtlFreeHeap",
                                                 "_ZN6Widget4drawEv @10",
                                                 "??0Widget@@QEAA@XZ @11"};
}

// The .def files that the fixture DLLs are linked from, and against each DLL ld made of them.
void TestDefFile::readsTheFixtures()
{
    QFETCH(QString, def);
    QFETCH(QString, dllName);
    QFETCH(QStringList, exports);
    ModuleExports module;
    // A path that cannot be read gives an empty text, which is valid, so the name and the exports
    // compared next are what catches it.
    const Outcome read = readDefFile(readFile(FIXTURE_SOURCE_DIR "/" + def), &module);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(dllNameOf(module), dllName);
    QCOMPARE(describe(module), exports);

    for (const char *arch : {"i686", "x86_64"}) {
        // "sample.def" becomes "sample-i686.dll" and "sample-x86_64.dll".
        const QString dll = QString(FIXTURE_DIR "/%1-%2.dll").arg(def.chopped(4), arch);
        // Comes after the .def file itself has been checked, so that part runs on machines without
        // cross compilers too.
        if (!QFile::exists(dll))
            QSKIP("the mingw-w64 fixtures were not built (no cross compilers)");
        const ExportSource image = readExportSource(QFile::encodeName(dll));
        QVERIFY2(image.ok(), qPrintable(image.error));
        // ld orders named exports by name and puts the unnamed ones last.
        QStringList fromDll = describeWithoutRva(image.modules.front());
        // A sorted copy, as the order of the two lists differs for reasons of the linker and not
        // of the reader.
        QStringList fromDef = exports;
        fromDll.sort();
        fromDef.sort();
        QCOMPARE(fromDll, fromDef);
    }
}

void TestDefFile::limits()
{
    // One entry past the most names an image gives: reading stops there, as it does there.
    QByteArray text = "EXPORTS\n";
    // Nine bytes a line hold the "n", up to seven digits and the line end, and the 8 is for
    // "EXPORTS" with its own. It only saves regrowing the text; a wrong size would do no harm.
    text.reserve(qsizetype(kMaxExportNames + 1) * 9 + 8);
    // The <= is what makes one entry too many: the numbers run from 0 to kMaxExportNames itself.
    for (quint32 i = 0; i <= kMaxExportNames; ++i)
        text += 'n' + QByteArray::number(i) + '\n';
    ModuleExports module;
    Outcome read = readDefFile(text, &module);
    // Reaching a limit is not an error. The names read so far are kept, and stoppedAt tells that
    // the list is incomplete.
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(module.names.size(), size_t(kMaxExportNames));
    QCOMPARE(module.read.stoppedAt, ReadLimit::Names);
    QCOMPARE(module.names.back(), "n" + QByteArray::number(kMaxExportNames - 1));

    // Names longer in all than an image's reader examines.
    const QByteArray longName(qsizetype(kMaxNameBytes / 4), 'x');
    text = "EXPORTS\n";
    for (int i = 0; i < 5; ++i)
        text += longName + QByteArray::number(i) + '\n';
    // The module still holds the result of the first reading, so the size of 3 also shows that a
    // reading replaces what was there.
    read = readDefFile(text, &module);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(module.names.size(), size_t(3));
    QCOMPARE(module.read.stoppedAt, ReadLimit::NameBytes);
}

void TestDefFile::writes()
{
    ModuleExports m;
    // Differs from the DLL's own name on purpose: the LIBRARY line has to come from dllName and
    // not from the path.
    m.path = "/somewhere/else.dll";
    m.dllName = QByteArray("sample.dll");
    add(&m, "alpha", detail(5));
    add(&m, "ordinal_12", detail(12, nullptr, false, true));
    add(&m, "var", detail(3, nullptr, true));
    add(&m, "heap", detail(4, "NTDLL.RtlAllocateHeap"));
    add(&m, "hidden_fwd", detail(9, "NTDLL.RtlFreeHeap", false, true));
    add(&m, "noord", detail(std::nullopt));
    add(&m, "a b", detail(7));
    add(&m, "DATA", detail(8, nullptr, true));
    // Entries keep the module's order. The unnamed "hidden_fwd" is written as ordinal_9, since its
    // name is not part of the DLL's interface, and "DATA" is quoted because it would read as a
    // keyword.
    QCOMPARE(writeDefFile(m), QByteArray("; Written by tolvane-exports.\n"
                                         "LIBRARY sample.dll\n"
                                         "EXPORTS\n"
                                         "    alpha @5\n"
                                         "    ordinal_12 @12 NONAME\n"
                                         "    var @3 DATA\n"
                                         "    heap = NTDLL.RtlAllocateHeap @4\n"
                                         "    ordinal_9 = NTDLL.RtlFreeHeap @9 NONAME\n"
                                         "    noord\n"
                                         "    \"a b\" @7\n"
                                         "    \"DATA\" @8 DATA\n"));

    // A forwarder by ordinal is quoted, and the file says why.
    add(&m, "byord", detail(6, "KERNEL32.#12"));
    const QByteArray text = writeDefFile(m);
    QVERIFY(text.contains("\n    byord = \"KERNEL32.#12\" @6\n"));
    QVERIFY(text.contains("; GNU dlltool cannot take a forwarder by ordinal (DLL.#12) bare: it "
                          "prints\n; \"Syntax error in def file\", exits 0 and drops the entries "
                          "after it.\n"));
    // The explanation stands among the comments at the top, ahead of the entries it is about.
    QVERIFY(text.indexOf("; GNU dlltool") < text.indexOf("EXPORTS"));

    ModuleExports back;
    const Outcome read = readDefFile(text, &back);
    QVERIFY2(read.ok(), qPrintable(read.error));
    // Index 4 is "hidden_fwd". That name never reached the file, so reading it back cannot restore
    // it.
    m.names[4] = "ordinal_9"; // as every list names an unnamed export
    QCOMPARE(describe(back), describe(m));
    QCOMPARE(dllNameOf(back), "sample.dll");
}

void TestDefFile::namesTheDllAfterItsFile()
{
    ModuleExports m;
    m.path = "/some/folder/lib.dll";
    // Without a name of its own the module takes the last part of its path.
    QVERIFY(writeDefFile(m).contains("\nLIBRARY lib.dll\nEXPORTS\n"));
    m.path = "C:\\some\\folder\\my lib.dll";
    // A backslash separates folders too, whatever system the test runs on. The blank makes the
    // quotes necessary.
    QVERIFY(writeDefFile(m).contains("\nLIBRARY \"my lib.dll\"\nEXPORTS\n"));
    m.path = "plain.dll";
    QVERIFY(writeDefFile(m).contains("\nLIBRARY plain.dll\nEXPORTS\n"));
    m.dllName = QByteArray("Own.DLL");
    QVERIFY(writeDefFile(m).contains("\nLIBRARY Own.DLL\nEXPORTS\n"));
    m.dllName = QByteArray("data.dll"); // a keyword, before its dot
    QVERIFY(writeDefFile(m).contains("\nLIBRARY \"data.dll\"\nEXPORTS\n"));
    // With neither a name nor a path the LIBRARY line is left out, which the reader accepts.
    m.dllName.reset();
    m.path.clear();
    QCOMPARE(writeDefFile(m), QByteArray("; Written by tolvane-exports.\nEXPORTS\n"));
}

namespace {

// Names that need quoting, or an EXPORTS of their own, or no quotes at all, to read back.
ModuleExports oddNames()
{
    ModuleExports m;
    m.dllName = QByteArray("odd names.dll");
    // The names of the loop get 1 to 21 in their order, so "@12" has ordinal 7, "a\"b" 10 and
    // "exports" 12. The names added after it are numbered from 40 on and do not collide.
    quint32 ordinal = 1;
    for (const char *name : {"a b",         "c;d",     "e=f",   "g,h",    "\xc3\xa9t\xc3\xa9",
                             "raw\xff",     "@12",     "@",     "@foo@8", "a\"b",
                             "LIBRARY",     "exports", "Name",  "data",   "NONAME",
                             "?foo@@YAXXZ", "x.y",     "-dash", "1digit", "sp ace.",
                             "trailing "})
        add(&m, name, detail(ordinal++));
    add(&m, "ordinal_40", detail(41));
    // Shares its text with the real name above. "ordinal_40_" below is taken as well, so the
    // writer has to look further for a free placeholder.
    add(&m, "ordinal_40", detail(40, nullptr, false, true));
    add(&m, "ordinal_40_", detail(44, nullptr, true));
    // Targets have to be quoted by the same rules as names: this one holds a blank, the next a
    // quote inside a word.
    add(&m, "forwarded", detail(42, "odd dll.func"));
    add(&m, "forwarded2", detail(43, "a\"b.c"));
    return m;
}

} // namespace

void TestDefFile::writesOddNames()
{
    ModuleExports m = oddNames();
    // Added only here and not in oddNames(), whose names are also given to llvm-dlltool.
    add(&m, "tab\there", detail(50));
    add(&m, "cr\rin", detail(51));
    const QByteArray text = writeDefFile(m);
    ModuleExports back;
    const Outcome read = readDefFile(text, &back);
    QVERIFY2(read.ok(), qPrintable(read.error + "\n" + text));
    QCOMPARE(describe(back), describe(m));
    // Compares the raw bytes. describe() decodes names as UTF-8, where the invalid byte of
    // "raw\xff" becomes a replacement character and a wrong byte could go unnoticed.
    QCOMPARE(back.names, m.names);
    QVERIFY(text.contains("\n    a\"b @10\n"));
    // After another entry, "@12" could be taken for that entry's ordinal, so it is put first under
    // an EXPORTS of its own.
    QVERIFY(text.contains("\nEXPORTS\n    \"@12\" @7\n"));
    QVERIFY(text.contains("\n    \"exports\" @12\n"));
    // Both "ordinal_40" and "ordinal_40_" are real names here, so the placeholder gets two
    // underscores. The reader still lists the export as ordinal_40, going by its number.
    QVERIFY(text.contains("\n    ordinal_40__ @40 NONAME\n"));
}

void TestDefFile::leavesOutWhatCannotBeWritten()
{
    ModuleExports m;
    // The blank calls for quotes, and the quote inside cannot stand between them, so the LIBRARY
    // line is dropped as a whole.
    m.dllName = QByteArray("bad\"dll name");
    add(&m, "ok", detail(1));
    // A quote at the start would open a quoted name, unlike the one inside "a\"b" in oddNames().
    add(&m, "\"quoted", detail(2));
    add(&m, "new\nline", detail(3));
    add(&m, "", detail(4));
    add(&m, "ok", detail(5));                              // a name twice
    add(&m, "twice", detail(1));                           // an ordinal twice
    add(&m, "big", detail(70000));                         // past what a .def file holds
    add(&m, "ordinal_1", detail(1, nullptr, false, true)); // an ordinal twice, unnamed
    add(&m, "ordinal_0", detail(0, nullptr, false, true)); // outside 1-65535, unnamed
    add(&m, "ordinal_?", detail(std::nullopt, nullptr, false, true));
    // Without a dot the target would read back as an internal name and not as a forwarder.
    add(&m, "fwd", detail(6, "nodot"));
    add(&m, "fwd2", detail(7, ""));
    ExportDetail unknown = detail(8);
    unknown.forwardingKnown = false;
    add(&m, "unknown", unknown);
    // One name more than there are details: the writer must not read past the end of the shorter
    // list, and it writes the name alone.
    m.names.push_back("no detail");
    const QByteArray text = writeDefFile(m);
    ModuleExports back;
    const Outcome read = readDefFile(text, &back);
    QVERIFY2(read.ok(), qPrintable(read.error + "\n" + text));
    // An export whose name can be written is kept, and only the ordinal or the forwarder that
    // cannot be is left out: "twice" and "big" have no ordinal, "fwd" has no target. Unwritable
    // names, repeats and the unnamed exports here go altogether.
    QCOMPARE(describe(back), (QStringList{"ok @1", "twice", "big", "fwd @6", "fwd2 @7",
                                          "unknown @8", "no detail"}));
    QVERIFY(!back.dllName);
    // What was left out is told in comments, so the file stays readable by tools. The line end in
    // a name is shown as \x0a, since a real one would end the comment and turn the rest into an
    // entry.
    for (const char *line :
         {"; The DLL's name \"bad\"dll name\" cannot be written here.\n",
          "; The name \"\"quoted\" cannot be written here.\n",
          "; The name \"new\\x0aline\" cannot be written here.\n",
          "; The name \"\" cannot be written here.\n",
          "; \"ok\" is exported twice; written once.\n",
          "    twice ; ordinal 1, which \"ok\" has here: a .def file gives an ordinal once\n",
          "    big ; ordinal 70000, outside 1-65535\n",
          "; Ordinal 1, which \"ok\" has here, is exported unnamed too: a .def file gives an "
          "ordinal once.\n",
          "; An unnamed export at ordinal 0 cannot be written here.\n",
          "; An unnamed export cannot be written here.\n",
          "    fwd @6 ; forwarded to \"nodot\", which cannot be written here\n",
          "    fwd2 @7 ; forwarded to \"\", which cannot be written here\n"})
        QVERIFY2(text.contains(line), qPrintable(QString(line) + "\nnot in\n" + text));
}

void TestDefFile::fixturesRoundTrip_data()
{
    QTest::addColumn<QString>("dll");
    for (const QString &dll : fixtureDlls())
        QTest::newRow(qPrintable(dll)) << QString(FIXTURE_DIR "/" + dll);
}

// Each fixture DLL, written as a .def file and read back: the same names and details.
void TestDefFile::fixturesRoundTrip()
{
    // Comes before QFETCH, which needs a row: without fixtures the table is empty, yet the slot
    // still runs once.
    if (fixtureDlls().isEmpty())
        QSKIP("the mingw-w64 fixtures were not built (no cross compilers)");
    QFETCH(QString, dll);
    const ExportSource image = readExportSource(QFile::encodeName(dll));
    QVERIFY2(image.ok(), qPrintable(image.error));
    const ModuleExports &module = image.modules.front();
    // Two empty lists would compare equal and prove nothing.
    QVERIFY(!module.names.empty());
    ModuleExports back;
    const QByteArray text = writeDefFile(module);
    const Outcome read = readDefFile(text, &back);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(back.names, module.names);
    QCOMPARE(describe(back), describeWithoutRva(module));
    QCOMPARE(back.dllName, module.dllName);
    // None of the fixtures forwards by ordinal, so the note about GNU dlltool must not appear.
    QVERIFY(!text.contains("; GNU dlltool"));
}

void TestDefFile::readsAsASource()
{
    const QString path = m_dir.filePath("written.def");
    ModuleExports m = oddNames();
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(writeDefFile(m));
    file.close();
    // Goes through the reader that also takes images, so this covers how a .def file is recognised
    // as well as how it is parsed.
    const ExportSource source = readExportSource(QFile::encodeName(path));
    QVERIFY2(source.ok(), qPrintable(source.error));
    QCOMPARE(source.kind, SourceKind::ModuleDefinition);
    QVERIFY(!source.release);
    QCOMPARE(source.modules.size(), size_t(1));
    // The path is that of the .def file and not the DLL name written inside it.
    QCOMPARE(source.modules.front().path, QFile::encodeName(path));
    QCOMPARE(describe(source.modules.front()), describe(m));

    // Opening for writing alone empties the file, so only the bad text is left under the same
    // path.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("EXPORTS\n a @0\n");
    file.close();
    const ExportSource bad = readExportSource(QFile::encodeName(path));
    // The parser's message arrives unchanged, with its line number, and no module comes with it.
    QCOMPARE(bad.error, "line 2: ordinal 0 is outside 1-65535");
    QVERIFY(bad.modules.empty());
}

void TestDefFile::importLibraries_data()
{
    QTest::addColumn<QString>("dll");
    QTest::addColumn<bool>("gnu");
    // Only the 64-bit DLLs: importLibrary() asks llvm-dlltool for x86-64, and importsOf() expects
    // thunks of 8 bytes.
    for (const QString &dll : fixtureDlls())
        if (dll.endsWith("-x86_64.dll"))
            for (const bool gnu : {false, true})
                QTest::addRow("%s, %s", qPrintable(dll), gnu ? "GNU dlltool" : "llvm-dlltool")
                    << QString(FIXTURE_DIR "/" + dll) << gnu;
}

// DLL -> .def file -> import library, by each dlltool: the library imports every name of
// the DLL by name with its ordinal as the hint, every unnamed export by ordinal, and has
// no thunk for data.
void TestDefFile::importLibraries()
{
    if (!haveTools())
        QSKIP(kNoTools);
    if (fixtureDlls().isEmpty())
        QSKIP("the mingw-w64 fixtures were not built (no cross compilers)");
    QFETCH(QString, dll);
    QFETCH(bool, gnu);
    const ExportSource image = readExportSource(QFile::encodeName(dll));
    QVERIFY2(image.ok(), qPrintable(image.error));
    const ModuleExports &module = image.modules.front();
    // The rows for both tools write the same .def file again, while their libraries have different
    // names.
    const QString def = m_dir.filePath(QFileInfo(dll).completeBaseName() + ".def");
    writeFile(def, writeDefFile(module));
    const QString library = importLibrary(def, gnu);
    // The first sign of a failed tool, as its exit code is not looked at.
    QVERIFY2(QFile::exists(library), qPrintable(library));
    checkLibrary(library, module);
    // The library names the DLL.
    QVERIFY(readFile(library).contains(*module.dllName + '\0'));
}

void TestDefFile::aRealLibrary_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("gnu");
    for (const char *threads : {"posix", "win32"})
        for (const bool gnu : {false, true})
            QTest::addRow("%s, %s", threads, gnu ? "GNU dlltool" : "llvm-dlltool")
                << QString("/usr/lib/gcc/x86_64-w64-mingw32/12-%1").arg(threads) << gnu;
}

// mingw-w64's C++ runtime, thousands of names and a quarter of them data: the import library
// made from the .def file written of its DLL has the same imports and thunks as the one
// that ships beside it.
void TestDefFile::aRealLibrary()
{
    if (!haveTools())
        QSKIP(kNoTools);
    QFETCH(QString, folder);
    QFETCH(bool, gnu);
    // The shipped library was made by mingw-w64's own build, so it is a reference that does not
    // depend on the writer.
    const QString dll = folder + "/libstdc++-6.dll", shipped = folder + "/libstdc++.dll.a";
    if (!QFile::exists(dll) || !QFile::exists(shipped))
        QSKIP("mingw-w64's C++ runtime and its import library are not installed");
    const ExportSource image = readExportSource(QFile::encodeName(dll));
    QVERIFY2(image.ok(), qPrintable(image.error));
    // The folder's last part keeps the two thread models apart: "12-posix-libstdc++.def" and
    // "12-win32-libstdc++.def".
    const QString def = m_dir.filePath(QFileInfo(folder).fileName() + "-libstdc++.def");
    writeFile(def, writeDefFile(image.modules.front()));
    const QString library = importLibrary(def, gnu);
    // The __imp_ pointers, and the thunks beside those of functions.
    const auto imports = [](const QString &path) {
        const QMap<QString, QChar> symbols = definedSymbols(path);
        QStringList pointers, thunks;
        // The map runs in the order of the names, so the lists of two libraries can be compared
        // without sorting.
        for (auto it = symbols.cbegin(); it != symbols.cend(); ++it) {
            // A symbol without an __imp_ partner belongs to the archive's own machinery, which
            // differs from tool to tool, and is left out.
            if (it.key().startsWith("__imp_"))
                pointers << it.key();
            else if (symbols.contains("__imp_" + it.key()))
                thunks << it.key();
        }
        return std::pair(pointers, thunks);
    };
    const auto [pointers, thunks] = imports(library);
    const auto [shippedPointers, shippedThunks] = imports(shipped);
    // Guards against a pass on two empty lists, as when llvm-nm could not read either library.
    QVERIFY(shippedPointers.size() > 1000);
    QCOMPARE(pointers, shippedPointers);
    QCOMPARE(thunks, shippedThunks);
    // Data has a pointer but no thunk, so equal counts would mean that the DATA marks were lost.
    QVERIFY(thunks.size() < pointers.size());
}

void TestDefFile::oddNamesThroughLlvmDlltool()
{
    if (!haveTools())
        QSKIP(kNoTools);
    const ModuleExports m = oddNames();
    const QString def = m_dir.filePath("odd.def");
    writeFile(def, writeDefFile(m));
    // Only llvm-dlltool gets these names; the other tests give GNU dlltool plainer ones.
    const QString library = importLibrary(def, false);
    QVERIFY2(QFile::exists(library), qPrintable(library));
    checkLibrary(library, m);
}

// A forwarder by ordinal, which GNU dlltool cannot take bare: what the library holds, since
// GNU dlltool exits 0 either way.
void TestDefFile::gnuDlltoolAndForwardersByOrdinal()
{
    if (!haveTools())
        QSKIP(kNoTools);
    ModuleExports m;
    m.dllName = QByteArray("fwd.dll");
    add(&m, "first", detail(1));
    add(&m, "byord", detail(2, "KERNEL32.#12"));
    // Stands after the forwarder because that is where entries get lost when the tool gives up on
    // it.
    add(&m, "last", detail(3));
    const QByteArray text = writeDefFile(m);
    const QString written = m_dir.filePath("byord.def");
    writeFile(written, text);
    // The quoted form, as the writer makes it, must give a full library with either tool.
    for (const bool gnu : {false, true})
        checkLibrary(importLibrary(written, gnu), m);

    // Bare, as people write it: GNU dlltool says "Syntax error in def file", and its library
    // holds only the entries before the forwarder. llvm-dlltool takes it.
    QByteArray bare = text;
    bare.replace("\"KERNEL32.#12\"", "KERNEL32.#12");
    // If the writer stopped quoting, nothing would be replaced and the rest would test the same
    // file twice.
    QVERIFY(bare != text);
    const QString bareDef = m_dir.filePath("bare.def");
    writeFile(bareDef, bare);
    checkLibrary(importLibrary(bareDef, false), m);
    int exitCode = -1;
    // The name importLibrary() would choose. The tool is started directly because run() hides the
    // error output that is checked here.
    const QString library = bareDef.chopped(4) + "-gnu.a";
    QProcess gnu;
    gnu.start(MINGW_DLLTOOL, {"-d", bareDef, "-l", library});
    QVERIFY(gnu.waitForFinished(120000));
    exitCode = gnu.exitCode();
    QVERIFY(gnu.readAllStandardError().contains("Syntax error in def file"));
    // Only logged, as the test rests on the library's contents and not on this code.
    qInfo("GNU dlltool exited %d", exitCode);
    ModuleExports before;
    add(&before, "first", detail(1));
    checkLibrary(library, before);
    // The comparison above already rules it out; this names the very export that is lost without a
    // sign in the library.
    QVERIFY(!definedSymbols(library).contains("__imp_last"));
}

void TestDefFile::gendefOfWine_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("dll");     // one that must be there
    QTest::addColumn<QByteArray>("name"); // a name it must export
    QTest::newRow("x86_64") << "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
                            << "kernel32.dll" << QByteArray("HeapSize");
    // No particular DLL is asked for in this folder, so the test starts with it counted as found.
    QTest::newRow("i386") << "/usr/lib/x86_64-linux-gnu/wine/i386-windows" << QString()
                          << QByteArray();
}

// What gendef writes of each of Wine's images reads, and names what the image exports by
// name. gendef names an unnamed export ord_N and guesses the rest: DATA, and a 32-bit
// stdcall name's decoration (name@8). Those are not the measure.
void TestDefFile::gendefOfWine()
{
    if (!QByteArrayView(GENDEF).size())
        QSKIP("gendef (mingw-w64-tools) is missing, or this is a cross build, whose tests "
              "cannot start it");
    QFETCH(QString, folder);
    QFETCH(QString, dll);
    QFETCH(QByteArray, name);
    if (!QFileInfo(folder).isDir())
        QSKIP(qPrintable("Wine's images are not installed in " + folder));
    QStringList differ;
    int images = 0;
    bool found = dll.isEmpty();
    for (const QString &file : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        const QString path = folder + '/' + file;
        const ExportSource image = readExportSource(QFile::encodeName(path));
        // The folder may hold files that are not images, and images that cannot be listed; neither
        // has exports to compare.
        if (image.kind != SourceKind::Image || !image.ok())
            continue;
        ++images;
        ModuleExports def;
        // The "-" makes gendef print to its standard output. If it fails, the text is empty and
        // reads without an error, and the image's names then show up as left out.
        if (const Outcome read = readDefFile(run(GENDEF, {"-", path}), &def); !read.ok()) {
            differ << file + ": " + read.error;
            continue;
        }
        const ModuleExports &module = image.modules.front();
        // Sets, because gendef's order does not matter. The unnamed ones are kept only to
        // recognise their ord_N labels, so ordinal 12 is skipped as "ord_12".
        QSet<QByteArray> named, unnamed;
        for (size_t i = 0; i < module.names.size(); ++i) {
            const ExportDetail &d = module.details[i];
            if (d.unnamed)
                unnamed.insert("ord_" + QByteArray::number(d.ordinal.value_or(0)));
            else
                named.insert(module.names[i]);
        }
        static const QRegularExpression decorated(R"(^(.+)@\d+$)");
        QSet<QByteArray> written;
        for (const QByteArray &n : def.names) {
            if (unnamed.contains(n))
                continue;
            const auto m = decorated.match(QString::fromLatin1(n));
            // 0x14c is the machine type of 32-bit x86. There "HeapAlloc@12" counts as "HeapAlloc",
            // unless the image really exports the name with its suffix, which is then kept as it
            // is.
            if (module.machine == 0x14c && !named.contains(n) && m.hasMatch())
                written.insert(m.captured(1).toLatin1());
            else
                written.insert(n);
        }
        if (written != named) {
            // One example from each side is enough to find the cause, as the lists can run to
            // thousands of names.
            const QSet<QByteArray> extra = written - named, missing = named - written;
            differ << QString("%1: %2 written that it does not export (%3), %4 left out (%5)")
                          .arg(file)
                          .arg(extra.size())
                          .arg(QString::fromUtf8(extra.isEmpty() ? "" : *extra.begin()))
                          .arg(missing.size())
                          .arg(QString::fromUtf8(missing.isEmpty() ? "" : *missing.begin()));
        }
        // Needs both the file and the name in gendef's output, so an empty or wrong folder cannot
        // pass unnoticed.
        found = found || (file.compare(dll, Qt::CaseInsensitive) == 0 && written.contains(name));
    }
    qInfo("%d images with exports", images);
    // Checked only after the loop, so one run reports every image that differs.
    QVERIFY2(differ.isEmpty(), qPrintable(differ.join('\n')));
    QVERIFY2(found, qPrintable(dll + " is missing or does not export " + name));
}

QTEST_GUILESS_MAIN(TestDefFile)
#include "tst_deffile.moc"
