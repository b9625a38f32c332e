// Import libraries as real tools write them, read into the same lists as their DLLs; and
// archives built or damaged byte by byte.
#include "compare/release.h"
#include "model/moduleexports.h"
#include "readers/importlibrary.h"
#include "readers/snapshot.h"
#include "readers/source.h"
#include "support/testfiles.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Writes little-endian, low byte first: 0x8664 becomes 64 86. It overwrites in place, so the array
// must already hold both bytes; the builders below fill a header with zeros before they call it.
void put16(QByteArray *b, qsizetype at, quint16 v)
{
    (*b)[at] = char(v & 0xff);
    (*b)[at + 1] = char(v >> 8);
}

// The low half goes first, so the four bytes come out little-endian as well. The array must
// already reach at + 4.
void put32(QByteArray *b, qsizetype at, quint32 v)
{
    put16(b, at, quint16(v));
    put16(b, at + 2, quint16(v >> 16));
}

// Reverses put32. Each byte passes through uchar, because a plain char of 0x80 or more could
// sign-extend and smear ones over the higher bits. The top byte is widened to quint32 before its
// shift so that it can't land in an int's sign bit. The caller must make sure that four bytes
// exist at the offset.
quint32 get32(const QByteArray &b, qsizetype at)
{
    return quint32(uchar(b[at]) | uchar(b[at + 1]) << 8 | uchar(b[at + 2]) << 16 |
                   quint32(uchar(b[at + 3])) << 24);
}

// One ar member: a 60-byte header whose name field is name, then data, padded to even.
QByteArray member(const QByteArray &name, const QByteArray &data)
{
    // The name arrives with its dialect's ending already on it, such as "a.dll/" or "#1/12". The
    // last argument truncates, so a name over 16 bytes is cut and can't shift the fields after it.
    QByteArray header = name.leftJustified(16, ' ', true);
    // The fields after the name are date, owner, group, mode and size: 12 + 6 + 6 + 8 + 10 bytes,
    // then the two end bytes. With the 16 of the name that makes 60, with the size at offset 48
    // and the end bytes at 58, offsets that the damage tests patch directly.
    header += QByteArray("0").leftJustified(12, ' ') + QByteArray("0").leftJustified(6, ' ') +
              QByteArray("0").leftJustified(6, ' ') + QByteArray("644").leftJustified(8, ' ') +
              QByteArray::number(data.size()).leftJustified(10, ' ') + "`\n";
    // The size field holds the unpadded length. The padding byte lies outside it, so a reader has
    // to step over it by itself to find the next header.
    return header + data + (data.size() % 2 ? QByteArray("\n") : QByteArray());
}

enum : quint16 { kAmd64 = 0x8664, kI386 = 0x14c };
// How the exported name is derived from the symbol. The value is stored from bit 2 up in the field
// at offset 18, above the import type.
enum : int { kOrdinal = 0, kName = 1, kNoPrefix = 2, kUndecorate = 3, kExportAs = 4 };
// What is imported, kept in the low two bits of that same field.
enum : int { kCode = 0, kData = 1, kConst = 2 };

// A short import object as the Microsoft format lays it out.
QByteArray shortImport(const QByteArray &symbol, const QByteArray &dll, int nameType = kName,
                       quint16 ordinalOrHint = 0, int type = kCode, quint16 machine = kAmd64,
                       const QByteArray &exportAs = {})
{
    // Each string carries its own NUL, and the size written below counts them: "f" and "a.dll"
    // give 2 + 6 = 8 bytes, so the whole object is 28 bytes.
    QByteArray strings = symbol + '\0' + dll + '\0';
    if (nameType == kExportAs)
        strings += exportAs + '\0';
    // The first two bytes stay zero. Together with the 0xffff at offset 2 they set a short import
    // apart from a COFF object, which has its machine and section count there.
    QByteArray b(20, '\0');
    put16(&b, 2, 0xffff);
    put16(&b, 6, machine);
    put32(&b, 12, quint32(strings.size()));
    // One field with two meanings: the export's ordinal when the name type is kOrdinal, otherwise
    // a hint, which a reader must not report as an ordinal.
    put16(&b, 16, ordinalOrHint);
    // For example kConst with kNoPrefix gives 2 | 2 << 2 = 10. The shift binds tighter than the |,
    // so no parentheses are needed.
    put16(&b, 18, quint16(type | nameType << 2));
    return b + strings;
}

// The members must come from member(), already padded to an even size, since they are joined with
// nothing between them. Some tests pass a cut or patched member on purpose.
QByteArray archive(const QByteArrayList &members)
{
    return "!<arch>\n" + members.join();
}

// Input for coffObject, which works out the file offsets and counts, so a test states contents and
// not layout.
struct CoffSection
{
    QByteArray name; // at most 8 bytes
    QByteArray data;
    // The offset counts from the start of the section's data. The symbol index is zero-based into
    // the list given to coffObject, unlike section numbers, which start at 1.
    QList<QPair<quint32, quint32>> relocations; // offset, symbol index
};

// The defaults describe an undefined external symbol, so {name, 0} is a reference that another
// member has to satisfy and {name, 1} a definition at the start of the first section.
struct CoffSymbol
{
    QByteArray name;
    qint16 section = 0;      // 1-based; 0 undefined
    quint8 storageClass = 2; // external; 3 static
    quint32 value = 0;
};

// A COFF object: header, section table, each section's data and relocations, symbols, and
// the string table for names longer than 8 bytes.
QByteArray coffObject(quint16 machine, const QList<CoffSection> &sections,
                      const QList<CoffSymbol> &symbols)
{
    // The header and the whole section table are reserved first, zero-filled. Everything later is
    // appended, so b.size() is at each moment the file offset of the next piece. The optional
    // header's size stays 0, which puts the table right at offset 20.
    QByteArray b(20 + 40 * sections.size(), '\0');
    put16(&b, 0, machine);
    put16(&b, 2, quint16(sections.size()));
    for (int i = 0; i < sections.size(); ++i) {
        const CoffSection &s = sections[i];
        const qsizetype header = 20 + 40 * i;
        // Replaces as many bytes as it inserts, so nothing moves. A name shorter than 8 keeps the
        // zeros after it; a longer one would run into the next header field.
        b.replace(header, s.name.size(), s.name);
        put32(&b, header + 16, quint32(s.data.size()));
        // The data's offset has to be taken before the data is appended, and the relocation
        // table's offset after it, because both are read from the current size.
        put32(&b, header + 20, quint32(b.size()));
        b += s.data;
        put32(&b, header + 24, quint32(b.size()));
        put16(&b, header + 32, quint16(s.relocations.size()));
        put32(&b, header + 36, 0xc0300040); // initialized data, read and write
        for (const auto &[offset, symbol] : s.relocations) {
            // A relocation is 10 bytes: offset, symbol index, type. They are packed without
            // padding, so the next table may start at an offset that is not a multiple of four.
            QByteArray r(10, '\0');
            put32(&r, 0, offset);
            put32(&r, 4, symbol);
            // The same kind of relocation, an address relative to the image base, has a different
            // number on each machine.
            put16(&r, 8, machine == kAmd64 ? 3 : 7); // ADDR32NB
            b += r;
        }
    }
    // The symbol table starts where the last section's bytes end. The string table needs no offset
    // of its own: it is found straight after the symbols, which is why the count here must be
    // exact.
    put32(&b, 8, quint32(b.size()));
    put32(&b, 12, quint32(symbols.size()));
    // The first four bytes are kept for the table's own length, so the first long name gets offset
    // 4. "__x_iname" takes 9 bytes and a NUL, which would put the next long name at 14.
    QByteArray strings(4, '\0');
    for (const CoffSymbol &symbol : symbols) {
        QByteArray entry(18, '\0');
        // A name of exactly 8 bytes still fits in the entry and then has no NUL after it.
        if (symbol.name.size() <= 8) {
            entry.replace(0, symbol.name.size(), symbol.name);
        } else {
            // The entry's first four bytes stay zero, which marks the next four as an offset into
            // the string table instead of letters.
            put32(&entry, 4, quint32(strings.size()));
            strings += symbol.name + '\0';
        }
        put32(&entry, 8, symbol.value);
        put16(&entry, 12, quint16(symbol.section));
        // Byte 17, the number of auxiliary records, stays zero. So each symbol takes one 18-byte
        // slot and its place in the list is the index that relocations use.
        entry[16] = char(symbol.storageClass);
        b += entry;
    }
    // The length counts its own four bytes, so a table without long names says 4 and not 0.
    put32(&strings, 0, quint32(strings.size()));
    return b + strings;
}

// The head member of a DLL as GNU dlltool writes it: an import descriptor whose Name a
// tail member's symbol gives.
QByteArray gnuHead(quint16 machine, const QByteArray &symbol = "__x_iname")
{
    // Offset 12 is the Name field of the 20-byte import descriptor. Its relocation points at
    // symbol 1, which has section 0 and is therefore undefined here: a reader has to look through
    // the other members for the one that defines it.
    return coffObject(machine, {{".idata$2", QByteArray(20, '\0'), {{12, 1}}}},
                      {{"_head_x", 1}, {symbol, 0}});
}

// Defines the symbol that gnuHead refers to by default, at the start of a section holding the
// DLL's name. The padding adds at least one NUL even when the length is a multiple of 8: "x.dll"
// gets 3 and fills 8 bytes, while an 8-letter name gets 8 more.
QByteArray gnuTail(quint16 machine, const QByteArray &dll)
{
    return coffObject(machine, {{".idata$7", dll + QByteArray(8 - dll.size() % 8, '\0'), {}}},
                      {{"__x_iname", 1}});
}

// The head member as LLVM's and Microsoft's tools write it: the descriptor's Name is the
// string in its own .idata$6, at the descriptor's addend past the symbol.
QByteArray llvmHead(quint16 machine, const QByteArray &names, quint32 addend = 0,
                    int descriptorSize = 20)
{
    // A size under 20 makes a descriptor that is cut short. The addend takes bytes 12 to 15, so it
    // is written only when the descriptor reaches that far.
    QByteArray descriptor(descriptorSize, '\0');
    if (descriptorSize >= 16)
        put32(&descriptor, 12, addend);
    // The relocation leads to symbol 1, the static .idata$6 in section 2, so the name is found
    // without another member. With names "pad", NUL, "x.dll", NUL and addend 4, it starts at byte
    // 4 and reads "x.dll".
    return coffObject(machine, {{".idata$2", descriptor, {{12, 1}}}, {".idata$6", names, {}}},
                      {{"__IMPORT_DESCRIPTOR_x", 1}, {".idata$6", 2, 3}});
}

// What LLVM's tools put beside the head: the descriptor that ends the table, and the thunk
// that ends the DLL's lookup and address tables.
QByteArrayList llvmEnds(quint16 machine)
{
    // Neither object holds an import or names a DLL. A reader must still know them as parts of an
    // import library, since the built LLVM row expects no skipped members.
    return {member("x.dll/", coffObject(machine, {{".idata$3", QByteArray(20, '\0'), {}}},
                                        {{"__NULL_IMPORT_DESCRIPTOR", 1}})),
            member("x.dll/", coffObject(machine,
                                        {{".idata$5", QByteArray(8, '\0'), {}},
                                         {".idata$4", QByteArray(8, '\0'), {}}},
                                        {{"x_NULL_THUNK_DATA", 1}}))};
}

// One read's outcome and outputs together, so that a test can check the error, the modules and the
// skipped count of the same call.
struct Read
{
    bool ok = false;
    std::vector<ModuleExports> modules;
    quint64 skipped = 0;
    QString error;
};

// Calls the archive reader directly on bytes, without the file access and the choice of format
// that readExportSource adds. The outputs are kept on failure too, so that a test can see what a
// refused archive left behind.
Read readBytes(const QByteArray &bytes)
{
    Read r;
    const Outcome read = readImportLibrary(bytes, &r.modules, &r.skipped);
    r.ok = read.ok();
    r.error = read.error;
    return r;
}

// A module's exports as "name" or "name @N" for one exported by ordinal only, plus " DATA".
QStringList linesOf(const ModuleExports &m, bool withData = true)
{
    QStringList lines;
    for (size_t i = 0; i < m.names.size(); ++i) {
        // names and details run in parallel: entry i of one describes entry i of the other.
        const ExportDetail &d = m.details[i];
        QString line = QString::fromLatin1(m.names[i]);
        if (d.unnamed)
            line += QStringLiteral(" @%1").arg(d.ordinal.value_or(0));
        if (withData && d.data)
            line += QStringLiteral(" DATA");
        lines << line;
    }
    // Sorting takes the tool's member order out of the comparison. Expected lists must be written
    // in the same order, by character code, so "?cpp@@YAXXZ" comes before "alpha".
    lines.sort();
    return lines;
}

// Runs a tool to its end and returns whether it succeeded. On failure why gets the program's name
// and what it wrote to standard error; on success why is left alone.
bool run(const QString &program, const QStringList &arguments, const QString &folder, QString *why)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // The order matters: the exit status and code mean something only once the process has
    // finished. A program that can't start, or takes over 60 seconds, fails the first test.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *why = program + ": " + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

// The members of an ar archive by name, with where each one's data starts.
qsizetype memberData(const QByteArray &bytes, const QByteArray &nameEnd, qsizetype *size)
{
    // The first header follows the 8-byte archive signature.
    qsizetype at = 8;
    while (at + 60 <= bytes.size()) {
        const QByteArray name = bytes.mid(at, 16).trimmed();
        const qsizetype length = bytes.mid(at + 48, 10).trimmed().toLongLong();
        // Compares the end of the raw name field, with or without the closing slash, and takes the
        // first match. The tool may put anything before the given ending. Long names kept in a
        // table are not resolved, so the name looked for has to fit the 16-byte field.
        if (name.endsWith(nameEnd + '/') || name.endsWith(nameEnd)) {
            *size = length;
            return at + 60;
        }
        // Adds the padding byte after an odd length: a member of 45 bytes is followed by the next
        // header 60 + 46 bytes on.
        at += 60 + length + (length & 1);
    }
    // No match gives -1 and leaves size unset, so the caller must check the result before using
    // either.
    return -1;
}

} // namespace

// Each slot ending in _data fills the rows for the slot of the same name, which Qt Test then runs
// once per row. All of them write into one temporary folder that lives as long as the object, so a
// fixed file name such as "x.def" is overwritten from row to row.
class TestImportLibrary : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // Libraries from each tool, for both machines, against what the .def file exports.
    void toolLibraries_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("machine");
        QTest::addColumn<QStringList>("expected");
        // What linesOf makes of the .def file below. beta is exported as NONAME, so its name is
        // gone and only ordinal 5 remains; the calling-convention suffix of stdcall@8 is part of
        // the exported name.
        const QStringList plain = {"?cpp@@YAXXZ", "alpha", "gamma DATA", "ordinal_5 @5",
                                   "stdcall@8"};
        // With -k the tool drops the @8 from the name the DLL exports. The C++ name keeps its @
        // signs.
        const QStringList killed = {"?cpp@@YAXXZ", "alpha", "gamma DATA", "ordinal_5 @5",
                                    "stdcall"};
        QTest::newRow("llvm-dlltool x86-64")
            << "llvm-dlltool-14" << QStringList{"-m", "i386:x86-64"} << int(kAmd64) << plain;
        QTest::newRow("llvm-dlltool i386")
            << "llvm-dlltool-14" << QStringList{"-m", "i386"} << int(kI386) << plain;
        QTest::newRow("llvm-dlltool i386 kill-at")
            << "llvm-dlltool-14" << QStringList{"-m", "i386", "-k"} << int(kI386) << killed;
        QTest::newRow("mingw dlltool x86-64")
            << "x86_64-w64-mingw32-dlltool" << QStringList{} << int(kAmd64) << plain;
        QTest::newRow("mingw dlltool i686")
            << "i686-w64-mingw32-dlltool" << QStringList{} << int(kI386) << plain;
        QTest::newRow("mingw dlltool i686 kill-at")
            << "i686-w64-mingw32-dlltool" << QStringList{"-k"} << int(kI386) << killed;
    }

    void toolLibraries()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        QFETCH(int, machine);
        QFETCH(QStringList, expected);
        const QString program = QStandardPaths::findExecutable(tool);
        // A missing tool skips the row instead of failing it, so the test runs on machines that
        // have some of the tools or none.
        if (program.isEmpty())
            QSKIP(qPrintable(tool + " is not installed"));
        QVERIFY(m_dir.isValid());
        const QString def = writeFile(path("tool.def"), "LIBRARY tool.dll\n"
                                                        "EXPORTS\n"
                                                        "  alpha\n"
                                                        "  beta @5 NONAME\n"
                                                        "  gamma DATA\n"
                                                        "  stdcall@8\n"
                                                        "  ?cpp@@YAXXZ\n");
        // The row's tag becomes the file name, with blanks replaced, so each tool's library has
        // its own file.
        const QString lib = path(QString(QTest::currentDataTag()).replace(' ', '_') + ".a");
        QString why;
        QVERIFY2(run(program, arguments + QStringList{"-d", def, "-l", lib}, m_dir.path(), &why),
                 qPrintable(why));

        const ExportSource source = readExportSource(QFile::encodeName(lib));
        QVERIFY2(source.ok(), qPrintable(source.error));
        QCOMPARE(source.kind, SourceKind::ImportLibrary);
        // Heads, tails and table ends belong to the library, so they must not be counted as
        // members of other kinds.
        QCOMPARE(source.skippedMembers, quint64(0));
        QCOMPARE(source.modules.size(), size_t(1));
        const ModuleExports &m = source.modules.front();
        QCOMPARE(m.dllName, std::optional<QByteArray>("tool.dll"));
        QCOMPARE(m.machine, std::optional<quint16>(quint16(machine)));
        QCOMPARE(linesOf(m), expected);
        // With a single DLL the module keeps the library's own path. In an archive of several DLLs
        // the path is the DLL's name instead, as severalDlls checks.
        QCOMPARE(m.path, QFile::encodeName(lib));
        for (const ExportDetail &d : m.details) {
            // An import library says which names can be linked, not where they lie in the DLL or
            // whether they are forwarded, so these fields must stay unset.
            QVERIFY(!d.forwardingKnown && !d.rva && !d.forwarder);
            QCOMPARE(bool(d.ordinal), d.unnamed); // a hint is no ordinal
        }
        QVERIFY(!m.summary);
    }

    // A DLL without exports: each tool makes a head (and a tail or the table's ends) and no
    // import, which is a module with no exports under the DLL's name.
    void emptyLibraries_data()
    {
        QTest::addColumn<QString>("tool"); // or none: the archive is built
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<int>("machine");
        QTest::newRow("llvm-dlltool x86-64")
            << "llvm-dlltool-14" << QStringList{"-m", "i386:x86-64"} << QByteArray() << int(kAmd64);
        QTest::newRow("llvm-dlltool i386")
            << "llvm-dlltool-14" << QStringList{"-m", "i386"} << QByteArray() << int(kI386);
        QTest::newRow("mingw dlltool x86-64")
            << "x86_64-w64-mingw32-dlltool" << QStringList{} << QByteArray() << int(kAmd64);
        QTest::newRow("mingw dlltool i686")
            << "i686-w64-mingw32-dlltool" << QStringList{} << QByteArray() << int(kI386);
        // As the tools lay them out, for machines without the tools.
        QTest::newRow("built GNU tail and head")
            << QString() << QStringList{}
            << archive(
                   {member("x_t.o/", gnuTail(kI386, "x.dll")), member("x_h.o/", gnuHead(kI386))})
            << int(kI386);
        // The length 6 given with "x.dll" takes in the literal's closing NUL, which the name must
        // have.
        QTest::newRow("built LLVM head and ends")
            << QString() << QStringList{}
            << archive(QByteArrayList{member("x.dll/", llvmHead(kAmd64, QByteArray("x.dll", 6)))} +
                       llvmEnds(kAmd64))
            << int(kAmd64);
        // The ten bytes are "pad", NUL, "x.dll", NUL. Addend 4 skips the first string, so a reader
        // that ignored the addend would report "pad".
        QTest::newRow("built LLVM head, name past an addend")
            << QString() << QStringList{}
            << archive({member("x.dll/", llvmHead(kAmd64, QByteArray("pad\0x.dll\0", 10), 4))})
            << int(kAmd64);
    }

    void emptyLibraries()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, built);
        QFETCH(int, machine);
        const QString lib = path(QString(QTest::currentDataTag()).replace(' ', '_') + ".a");
        // A row without a tool brings its own bytes and needs nothing installed; the others
        // produce the library from a .def file with an empty export list.
        if (tool.isEmpty()) {
            writeFile(lib, built);
        } else {
            const QString program = QStandardPaths::findExecutable(tool);
            if (program.isEmpty())
                QSKIP(qPrintable(tool + " is not installed"));
            const QString def = writeFile(path("x.def"), "LIBRARY x.dll\nEXPORTS\n");
            QString why;
            QVERIFY2(
                run(program, arguments + QStringList{"-d", def, "-l", lib}, m_dir.path(), &why),
                qPrintable(why));
        }
        const ExportSource source = readExportSource(QFile::encodeName(lib));
        QVERIFY2(source.ok(), qPrintable(source.error));
        QCOMPARE(source.kind, SourceKind::ImportLibrary);
        // One DLL is a plain module. An archive counts as a release when it names several.
        QVERIFY(!source.release);
        QCOMPARE(source.skippedMembers, quint64(0));
        QCOMPARE(source.modules.size(), size_t(1));
        const ModuleExports &m = source.modules.front();
        QCOMPARE(m.path, QFile::encodeName(lib));
        QCOMPARE(m.dllName, std::optional<QByteArray>("x.dll"));
        QCOMPARE(m.machine, std::optional<quint16>(quint16(machine)));
        // The module must exist although nothing is imported: its name and machine come from the
        // head alone.
        QVERIFY(m.names.empty() && m.details.empty());
        QCOMPARE(m.read.stoppedAt, ReadLimit::None);
    }

    // An archive of code alone is no import library, and says how many members it passed.
    void noImportObjects_data()
    {
        QTest::addColumn<QByteArrayList>("members");
        QTest::addColumn<QString>("counted");
        const QByteArray code = member("a.o/", coffObject(kAmd64, {{".text", "\xc3", {}}}, {}));
        // Two rows because the message has a singular and a plural form.
        QTest::newRow("one member") << QByteArrayList{code} << "1 member";
        QTest::newRow("two members") << QByteArrayList{code, code} << "2 members";
    }

    void noImportObjects()
    {
        QFETCH(QByteArrayList, members);
        QFETCH(QString, counted);
        const QString lib = writeFile(path("code.a"), archive(members));
        const ExportSource source = readExportSource(QFile::encodeName(lib));
        QVERIFY(!source.ok());
        QCOMPARE(source.error, "an archive without import objects, so no import library (" +
                                   counted + " of other kinds)");
    }

    // The linker's own import library of each fixture lists what the DLL exports.
    void linkerLibraries_data()
    {
        QTest::addColumn<QString>("dll");
        for (const char *arch : {"i686", "x86_64"})
            for (const char *def : {"sample", "newer", "forwards", "moved"}) {
                // Gives names such as "sample-i686.dll". The library is looked for beside the DLL
                // under the same name with ".a" added.
                const QString name = QStringLiteral("%1-%2.dll").arg(def, arch);
                QTest::newRow(qPrintable(name)) << QString(FIXTURE_DIR "/" + name);
            }
    }

    void linkerLibraries()
    {
        QFETCH(QString, dll);
        if (!QFile::exists(dll + ".a"))
            QSKIP("the mingw-w64 fixtures were not built (no cross compilers)");
        const ExportSource image = readExportSource(QFile::encodeName(dll));
        const ExportSource library = readExportSource(QFile::encodeName(dll + ".a"));
        QVERIFY2(image.ok(), qPrintable(image.error));
        QVERIFY2(library.ok(), qPrintable(library.error));
        QCOMPARE(library.modules.size(), size_t(1));
        const ModuleExports &fromImage = image.modules.front();
        const ModuleExports &fromLibrary = library.modules.front();
        QCOMPARE(fromLibrary.dllName, fromImage.dllName);
        QCOMPARE(fromLibrary.machine, fromImage.machine);
        // Compared without the DATA mark, because a DLL's export table has no flag that tells data
        // from code while the import library has one.
        QCOMPARE(linesOf(fromLibrary, false), linesOf(fromImage, false));
    }

    // Debian's C runtime library: one archive for fifteen DLLs, with code objects beside.
    void debianUcrt()
    {
        const QString lib = "/usr/x86_64-w64-mingw32/lib/libucrt.a";
        if (!QFile::exists(lib))
            QSKIP("mingw-w64's libucrt.a is not installed");
        const ExportSource source = readExportSource(QFile::encodeName(lib));
        QVERIFY2(source.ok(), qPrintable(source.error));
        QCOMPARE(source.modules.size(), size_t(15));
        QVERIFY(source.release);
        // The code objects beside the imports are passed over and counted; they don't make the
        // archive unreadable.
        QVERIFY(source.skippedMembers > 0);
        for (const ModuleExports &m : source.modules) {
            // The optional is tested before it is used, and a failed check ends the test. So the
            // lines after this loop may dereference dllName in each module.
            QVERIFY(m.dllName && m.dllName->startsWith("api-ms-win-crt-"));
            QVERIFY(m.dllName->endsWith(".dll"));
            QVERIFY(!m.names.empty());
            QCOMPARE(m.names.size(), m.details.size());
            if (*m.dllName == "api-ms-win-crt-heap-l1-1-0.dll")
                QVERIFY(std::count(m.names.begin(), m.names.end(), "malloc") == 1);
        }
        // Aliases (strcasecmp importing _stricmp) name one export twice.
        const auto string =
            std::find_if(source.modules.begin(), source.modules.end(), [](const auto &m) {
                return *m.dllName == "api-ms-win-crt-string-l1-1-0.dll";
            });
        // Must come before the next line, which dereferences the iterator.
        QVERIFY(string != source.modules.end());
        QCOMPARE(std::count(string->names.begin(), string->names.end(), "_stricmp"), 1);
    }

    // An archive of several DLLs is a release whose modules lie under their DLLs' names: it
    // equals itself, with no letter-case clash, and its snapshot reads back as the same.
    void severalDlls_data()
    {
        QTest::addColumn<QString>("file"); // or none: the archive is built
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<int>("count");
        // a.dll comes first and last with other DLLs between, so its two imports have to be
        // gathered into one module. c.dll has a head and no import and still counts, which makes
        // three.
        QTest::newRow("built, one DLL without exports")
            << QString()
            << archive({member("a.dll/", shortImport("f", "a.dll")),
                        member("b.dll/", shortImport("g", "b.dll")),
                        member("c.dll/", llvmHead(kAmd64, QByteArray("c.dll", 6))),
                        member("a.dll/", shortImport("h", "a.dll"))})
            << 3;
        for (const char *arch : {"x86_64", "i686"})
            QTest::newRow(qPrintable(QStringLiteral("%1 libucrt.a").arg(arch)))
                << QStringLiteral("/usr/%1-w64-mingw32/lib/libucrt.a").arg(arch) << QByteArray()
                << 15;
        QTest::newRow("x86_64 libwindowsapp.a")
            << "/usr/x86_64-w64-mingw32/lib/libwindowsapp.a" << QByteArray() << 149;
    }

    void severalDlls()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, built);
        QFETCH(int, count);
        if (file.isEmpty())
            file = writeFile(path("several.a"), built);
        else if (!QFile::exists(file))
            QSKIP(qPrintable(file + " is not installed (Debian's mingw-w64-*-dev)"));
        const ExportSource source = readExportSource(QFile::encodeName(file));
        QVERIFY2(source.ok(), qPrintable(source.error));
        QVERIFY(source.release);
        QCOMPARE(source.modules.size(), size_t(count));
        // Inside a release a module is identified by its DLL's name, and the comparison below
        // pairs modules by it.
        for (const ModuleExports &m : source.modules)
            QCOMPARE(m.path, *m.dllName);

        // Writes the modules out as a snapshot and reads them back, to show that nothing the
        // comparison looks at is lost, the release flag included.
        Snapshot snapshot;
        const Outcome read =
            readSnapshot(writeSnapshot(Snapshot{source.modules, source.release}), &snapshot);
        QVERIFY2(read.ok(), qPrintable(read.error));
        ExportSource back;
        back.kind = SourceKind::Snapshot;
        back.modules = std::move(snapshot.modules);
        back.release = snapshot.release;
        QVERIFY(back.release);
        // as_const gives both pointers the same type; without it the braces would hold a const and
        // a non-const pointer and the loop would not compile. The first pass compares the archive
        // with itself, the second with its snapshot.
        for (const ExportSource *other : {&source, &std::as_const(back)}) {
            const ReleaseComparison c = compareReleases(source, *other);
            QVERIFY(c.caseClashes.empty());
            // A module that failed to find its partner would appear once as removed and once as
            // added, so the count would be higher than the number of DLLs.
            QCOMPARE(c.modules.size(), size_t(count));
            for (const ModuleComparison &m : c.modules)
                QVERIFY2(m.status == ModuleStatus::Unchanged, m.path.constData());
        }
    }

    // What each name type of a short import makes of its symbol name.
    void shortImportNames_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("expected");
        // The hint 7 must leave no trace: the expected line has no ordinal.
        QTest::newRow("name as is")
            << shortImport("?cpp@@YAXXZ", "a.dll", kName, 7) << "?cpp@@YAXXZ";
        QTest::newRow("name keeps underscore") << shortImport("_x", "a.dll") << "_x";
        // NOPREFIX takes off one leading ?, @ or _ and leaves the rest, so "_f@4" keeps its @4.
        QTest::newRow("noprefix _") << shortImport("_f@4", "a.dll", kNoPrefix) << "f@4";
        QTest::newRow("noprefix ?") << shortImport("?g", "a.dll", kNoPrefix) << "g";
        QTest::newRow("noprefix @") << shortImport("@h@8", "a.dll", kNoPrefix) << "h@8";
        QTest::newRow("noprefix none") << shortImport("plain", "a.dll", kNoPrefix) << "plain";
        // UNDECORATE takes off the prefix as above and then cuts at the first @ that is left:
        // "_f@12" becomes "f@12" and then "f".
        QTest::newRow("undecorate stdcall") << shortImport("_f@12", "a.dll", kUndecorate) << "f";
        QTest::newRow("undecorate fastcall") << shortImport("@g@8", "a.dll", kUndecorate) << "g";
        // The exported name is the third string, and the symbol "_sym" has no part in it.
        QTest::newRow("exportas") << shortImport("_sym", "a.dll", kExportAs, 0, kCode, kAmd64,
                                                 "Other")
                                  << "Other";
        // Here the shared field holds the ordinal. The DLL exports no name for it, so the symbol
        // "_f" is not listed either.
        QTest::newRow("ordinal, not the hint")
            << shortImport("_f", "a.dll", kOrdinal, 42) << "ordinal_42 @42";
        QTest::newRow("data") << shortImport("v", "a.dll", kName, 0, kData) << "v DATA";
        // Const imports are reported as data, with no mark of their own.
        QTest::newRow("const") << shortImport("c", "a.dll", kName, 0, kConst) << "c DATA";
        QTest::newRow("ordinal data")
            << shortImport("d", "a.dll", kOrdinal, 3, kData) << "ordinal_3 @3 DATA";
    }

    void shortImportNames()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, expected);
        const Read r = readBytes(archive({member("a.dll/", object)}));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.modules.size(), size_t(1));
        QCOMPARE(linesOf(r.modules.front()), QStringList{expected});
        // An ordinal may be present exactly when the export has no name, which catches a hint
        // passed on as an ordinal.
        QCOMPARE(bool(r.modules.front().details.front().ordinal),
                 r.modules.front().details.front().unnamed);
    }

    // Member names of each ar dialect, tables that are skipped, and modules in the order
    // their DLLs first appear, each name once.
    void archiveLayout()
    {
        // 29 characters, too long for the 16-byte name field, so the header holds an offset into
        // the "//" member instead.
        const QByteArray longName = "a_rather_long_member_name.obj";
        // Two ways to end an entry in one table: a slash and newline as GNU writes it, and a NUL
        // as Microsoft does. The second name starts at 29 + 2 = 31, so its member is called "/31".
        const QByteArray longNames = longName + "/\n" + "msvc_style_long_name.obj" + '\0';
        const QByteArray bytes = archive({
            member("/", QByteArray(4, '\0')),
            member("/SYM64/", QByteArray(8, '\0')),
            member("#1/12", QByteArray("__.SYMDEF\0\0\0", 12) + QByteArray(8, '\0')),
            member("//", longNames),
            member("/0", shortImport("one", "first.dll", kName, 0, kCode, kI386)),
            member("/" + QByteArray::number(longName.size() + 2), shortImport("two", "second.dll")),
            member("#1/9", QByteArray("bsd_name\0", 9) + shortImport("three", "first.dll")),
            member("odd.o/", "text that is no object"), // odd size: padded
            member("\x7f"
                   "ELF.o/",
                   "\x7f"
                   "ELF\2\1\1"),
            member("dup.obj/", shortImport("one", "first.dll", kName, 9)),
            member("dup2.obj/", shortImport("_one", "first.dll", kNoPrefix)),
        });
        const Read r = readBytes(bytes);
        QVERIFY2(r.ok, qPrintable(r.error));
        // The two are the text member and the ELF object. The symbol indexes and the long-name
        // table are part of the archive format and are not counted.
        QCOMPARE(r.skipped, quint64(2));
        QCOMPARE(r.modules.size(), size_t(2));
        QCOMPARE(r.modules[0].dllName, std::optional<QByteArray>("first.dll"));
        // first.dll's first import is for i386 and its later ones for x86-64. The module keeps the
        // machine of the first.
        QCOMPARE(r.modules[0].machine, std::optional<quint16>(kI386));
        // "one" comes three times: as is, with a different hint, and as "_one" with its prefix
        // taken off. Duplicates are judged by the resulting export name, and the first place is
        // kept.
        QCOMPARE(r.modules[0].names, (NameList{"one", "three"}));
        QCOMPARE(r.modules[1].dllName, std::optional<QByteArray>("second.dll"));
        QCOMPARE(r.modules[1].names, NameList{"two"});
        for (const ModuleExports &m : r.modules) {
            QCOMPARE(m.details.size(), m.names.size());
            QCOMPARE(m.path, *m.dllName);
        }

        // Errors name the member by its resolved name.
        const Read bad = readBytes(
            archive({member("//", longNames), member("/0", shortImport("x", "y").left(22))}));
        QVERIFY(!bad.ok);
        // The strings need 4 bytes, and the cut to 22 leaves 2 after the 20-byte header. The
        // number is 1 although the name table comes first, because such tables are not numbered.
        QCOMPARE(bad.error, QString("member 1 (a_rather_long_member_name.obj): its SizeOfData 4 "
                                    "runs past its end"));
    }

    // Damaged archives built byte by byte, each refused with what is wrong.
    void damagedArchive_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // A valid member of 60 + 28 bytes, which the rows below copy and then spoil in one place.
        const QByteArray good = member("a.dll/", shortImport("f", "a.dll"));
        QTest::newRow("not an archive") << QByteArray("!<arch>") << "not an ar archive";
        QTest::newRow("truncated header")
            << archive({good.left(59)}) << "member 1: its header runs past the end of the archive";
        QByteArray badMagic = good;
        // Byte 58 is the first of the two that end a header.
        badMagic[58] = 'x';
        QTest::newRow("bad header end")
            << archive({badMagic}) << "member 1: its header is not a valid ar member header";
        QByteArray badSize = good;
        // The replacement has the field's full ten characters, so the bytes after it stay where
        // they were. A parser that stopped at the first non-digit would accept it as 12.
        badSize.replace(48, 10, "12x       ");
        QTest::newRow("size not decimal")
            << archive({badSize}) << "member 1: its header is not a valid ar member header";
        QByteArray hugeSize = good;
        // Ten nines fill the field and exceed 32 bits, so the size has to be parsed and compared
        // in a wider type.
        hugeSize.replace(48, 10, "9999999999");
        QTest::newRow("size past the end")
            << archive({good, hugeSize})
            << "member 2: its size 9999999999 runs past the end of the archive";
        // 70 bytes leave 2 of the member's 28 after the 8-byte signature and the 60-byte header.
        QTest::newRow("truncated member")
            << archive({good}).left(70) << "member 1: its size 28 runs past the end of the archive";
        QTest::newRow("long name without table")
            << archive({member("/0", shortImport("f", "a.dll"))})
            << "member 1: its long name lies outside the long-name table";
        // The table holds 3 bytes, so offset 3 is the first one outside it, although a padding
        // byte follows there.
        QTest::newRow("long name past table")
            << archive({member("//", "x/\n"), member("/3", shortImport("f", "a.dll"))})
            << "member 1: its long name lies outside the long-name table";
        QTest::newRow("BSD name past data")
            << archive({member("#1/99", "short")}) << "member 1: its BSD name runs past its end";
        QTest::newRow("short header cut")
            << archive({member("a.dll/", shortImport("f", "a.dll").left(19))})
            << "member 1 (a.dll): its short import header runs past its end";
        QByteArray hostile = shortImport("f", "a.dll");
        // Added to the 20-byte header in 32 bits this would wrap to 4 and look small, so the check
        // must not be done that way.
        put32(&hostile, 12, 0xfffffff0);
        QTest::newRow("SizeOfData hostile")
            << archive({member("a.dll/", hostile)})
            << "member 1 (a.dll): its SizeOfData 4294967280 runs past its end";
        QByteArray noNul = shortImport("f", "a.dll");
        noNul.chop(1);
        // The size is corrected after the NUL is removed. Otherwise the size check would refuse
        // the member first and the search for the string's end would not be reached.
        put32(&noNul, 12, quint32(noNul.size() - 20));
        QTest::newRow("strings past data")
            << archive({member("a.dll/", noNul)})
            << "member 1 (a.dll): its symbol and DLL names run past its data";
        // The empty export name still adds its NUL, so the size says 9, and after the cut 8 bytes
        // are left.
        QTest::newRow("exportas without its name")
            << archive({member("a.dll/", shortImport("f", "a.dll", kExportAs).chopped(1))})
            << "member 1 (a.dll): its SizeOfData 9 runs past its end";
        // The name type is changed afterwards, so the size of 8 is right for two strings and the
        // third is simply absent.
        QByteArray noExportAs = shortImport("f", "a.dll");
        put16(&noExportAs, 18, quint16(kExportAs << 2));
        QTest::newRow("exportas name missing")
            << archive({member("a.dll/", noExportAs)})
            << "member 1 (a.dll): its export name runs past its data";
        QTest::newRow("name type unknown")
            << archive({member("a.dll/", shortImport("f", "a.dll", 5))})
            << "member 1 (a.dll): its name type 5 is unknown";
        // The symbol is nothing but a prefix, so taking it off leaves an empty string.
        QTest::newRow("empty name")
            << archive({member("a.dll/", shortImport("_", "a.dll", kNoPrefix))})
            << "member 1 (a.dll): it imports an empty name";
        QByteArray coff(20, '\0');
        put16(&coff, 0, kAmd64);
        QTest::newRow("COFF header cut") << archive({member("x.o/", coff.left(10))})
                                         << "member 1 (x.o): its COFF header runs past its end";
        // Three sections need a table of 120 bytes, and the object ends after its header. The row
        // above already holds its own cut copy, so changing coff here doesn't affect it.
        put16(&coff, 2, 3);
        QTest::newRow("section table outside")
            << archive({member("x.o/", coff)})
            << "member 1 (x.o): its section table lies outside it";
        QTest::newRow("head without its tail")
            << archive({member("x_h.o/", gnuHead(kAmd64))})
            << "member 1 (x_h.o): no member defines __x_iname, its DLL's name";
        // The tail is there but defines __x_iname, so the head must be matched by symbol and not
        // by standing beside a tail.
        QTest::newRow("head's tail of another name")
            << archive({member("x_h.o/", gnuHead(kAmd64, "__y_iname")),
                        member("x_t.o/", gnuTail(kAmd64, "x.dll"))})
            << "member 1 (x_h.o): no member defines __y_iname, its DLL's name";
        // 19 bytes still hold the Name field and its relocation, so it is the length check itself
        // that refuses this one.
        QTest::newRow("descriptor cut")
            << archive({member("x.dll/", llvmHead(kAmd64, QByteArray("x.dll", 6), 0, 19))})
            << "member 1 (x.dll): its import descriptor is shorter than 20 bytes";
        // The relocation is at 16, the field after Name, and must not be taken for the name's.
        QTest::newRow("descriptor without its name")
            << archive({member("x.dll/",
                               coffObject(kAmd64, {{".idata$2", QByteArray(20, '\0'), {{16, 0}}}},
                                          {{"d", 1}}))})
            << "member 1 (x.dll): its import descriptor has no relocation to its DLL's name";
        // The symbol claims section 7 in an object that has one, so the number must be checked
        // before it is used as an index.
        QTest::newRow("DLL name in no section")
            << archive({member("x.dll/",
                               coffObject(kAmd64, {{".idata$2", QByteArray(20, '\0'), {{12, 0}}}},
                                          {{"d", 7}}))})
            << "member 1 (x.dll): its DLL's name is in no section of it";
        QTest::newRow("DLL name without NUL")
            << archive({member("x.dll/", llvmHead(kAmd64, "x.dll"))})
            << "member 1 (x.dll): its DLL's name runs past its section";
        // An offset near the 32-bit limit, to catch a sum that wraps round to a place inside the
        // section.
        QTest::newRow("DLL name past its section")
            << archive({member("x.dll/", llvmHead(kAmd64, QByteArray("x.dll", 6), 0xfffffff0))})
            << "member 1 (x.dll): its DLL's name runs past its section";
        QTest::newRow("DLL name empty")
            << archive({member("x.dll/", llvmHead(kAmd64, QByteArray(2, '\0')))})
            << "member 1 (x.dll): its DLL's name is empty";
    }

    void damagedArchive()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const Read r = readBytes(bytes);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, message);
        // A refused archive must leave no partly filled list for a caller to use by mistake.
        QVERIFY(r.modules.empty());
    }

    // A real GNU-style library with one field made hostile at a time.
    void damagedGnuMember_data()
    {
        QTest::addColumn<QByteArray>("memberName");
        QTest::addColumn<QString>("where"); // "header", "raw N" or "relocations N"
        QTest::addColumn<int>("offset");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QString>("message");
        // An import member's sections: .text .data .bss .idata$7 .idata$5 .idata$4 .idata$6.
        const QByteArray import = "gnu_a_s00000.o";
        QTest::newRow("section count")
            << import << "header" << 2 << 0xffffu << "its section table lies outside it";
        // 20 bytes of file header plus 20 into the first section header: the offset of that
        // section's data.
        QTest::newRow("section data") << import << "header" << 20 + 20 << 0xfffffff0u
                                      << "its section 1 (.text) lies outside it";
        QTest::newRow("relocation table")
            << import << "header" << 20 + 24 << 0xfffffff0u
            << "the relocation table of its section 1 (.text) lies outside it";
        // The relocation count of section 4: 20 + 40 * 3 + 32 = 172. Being a multiple of 4, it is
        // written as 32 bits, which also sets the line-number count beside it to 0.
        QTest::newRow("relocation count")
            << import << "header" << 20 + 40 * 3 + 32 << 0xffffu
            << "the relocation table of its section 4 (.idata$7) lies outside it";
        QTest::newRow("symbol table")
            << import << "header" << 8 << 0xfffffff0u << "its symbol table lies outside it";
        // At 18 bytes a symbol this count passes 32 bits, so the table's size has to be computed
        // in a wider type.
        QTest::newRow("symbol count")
            << import << "header" << 12 << 0x10000000u << "its symbol table lies outside it";
        // Offset 4 of a relocation is its symbol index. The first relocation of section 4,
        // .idata$7, is the import's link to the head member.
        QTest::newRow("head symbol index") << import << "relocations 4" << 4 << 0xffffffu
                                           << "a relocation refers to symbol 16777215";
        // Symbol 0 exists, so the index passes, but it is .text and leads to no head.
        QTest::newRow("head not found") << import << "relocations 4" << 4 << 0u
                                        << "no member names the DLL that its head .text leads to";
        // Offset 0 of a relocation is the place it applies to, moved here from 0 to 4.
        QTest::newRow("link not at the start") << import << "relocations 4" << 0 << 4u
                                               << "its .idata$7 has no relocation at its start";
        QTest::newRow("lookup entry relocation")
            << import << "relocations 6" << 0 << 4u
            << "its import lookup entry has neither an ordinal nor a relocation to a hint/name "
               "entry";
        // Section 6 is .idata$4, the lookup table. The value stored in its entry is added to the
        // relocation's target, so 0x1000 points far behind the hint/name section.
        QTest::newRow("hint/name past section")
            << import << "raw 6" << 0 << 0x1000u << "its hint/name entry runs past its section";
        QTest::newRow("hint/name addend wraps")
            << import << "raw 6" << 0 << 0xffffffffu << "its hint/name entry runs past its section";
        // The tail's sections: .text .data .bss .idata$4 .idata$5 .idata$7 (the DLL's name).
        QTest::newRow("DLL name without NUL")
            << QByteArray("gnu_a_t.o") << "raw 6" << 4 << 0x41414141u
            << "the DLL name in its .idata$7 runs past the section";
        // With one symbol left in the count, the string table is looked for right after the first
        // 18-byte entry, and the bytes of the second symbol are read as its length.
        QTest::newRow("string table") << QByteArray("gnu_a_h.o") << "header" << 12 << 1u
                                      << "its string table runs past its end";
    }

    void damagedGnuMember()
    {
        QFETCH(QByteArray, memberName);
        QFETCH(QString, where);
        QFETCH(int, offset);
        QFETCH(quint32, value);
        QFETCH(QString, message);
        const QString program = QStandardPaths::findExecutable("x86_64-w64-mingw32-dlltool");
        if (program.isEmpty())
            QSKIP("x86_64-w64-mingw32-dlltool is not installed");
        const QString def = writeFile(path("gnu.def"), "LIBRARY gnu.dll\nEXPORTS\n  f\n");
        const QString lib = path("gnu.a");
        QString why; // run in its folder, so that its members' names are gnu_a_*
        QVERIFY2(run(program, {"-d", def, "-l", "gnu.a"}, m_dir.path(), &why), qPrintable(why));
        QFile file(lib);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        // The library must read well before it is changed, so that the failure below can come from
        // the changed field alone.
        QVERIFY(readBytes(bytes).ok);

        qsizetype size = 0;
        const qsizetype data = memberData(bytes, memberName, &size);
        QVERIFY(data > 0);
        qsizetype at = data + offset;
        const QStringList parts = where.split(' ');
        if (parts.size() == 2) {
            // N counts sections from 1. "relocations 4" reads the header at data + 20 + 40 * 3 and
            // takes the table's offset from 24 bytes into it; "raw" takes the data's offset from
            // 20. Both count from the member's start, hence the data added back.
            const qsizetype header = data + 20 + 40 * (parts[1].toInt() - 1);
            at = data + get32(bytes, header + (parts[0] == "raw" ? 20 : 24)) + offset;
        }
        // Fields are 32 bits wide except a small value at a header offset that is not a multiple
        // of 4. That is the section count at offset 2, where four bytes would also overwrite the
        // start of the timestamp.
        if (value > 0xffff || where != "header" || offset % 4 == 0)
            put32(&bytes, at, value);
        else
            put16(&bytes, at, quint16(value));
        const Read r = readBytes(bytes);
        QVERIFY(!r.ok);
        // Checks for the member's name and the message but not its number, which depends on the
        // order the tool wrote the members in.
        QVERIFY2(r.error.contains(QStringLiteral("(%1): ").arg(QString(memberName)) + message),
                 qPrintable(r.error));
    }

    // At a module's limits reading stops there, and the other modules are read in full.
    void limits()
    {
        QByteArrayList members;
        // 33 names of at most a MiB each, the last past kMaxNameBytes.
        for (int i = 0; i < 33; ++i)
            members << member(
                "big.dll/",
                shortImport(QByteArray((1 << 20) - 2, 'a') + QByteArray::number(i), "big.dll"));
        members << member("small.dll/", shortImport("f", "small.dll"));
        Read r = readBytes(archive(members));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.modules.size(), size_t(2));
        QCOMPARE(r.modules[0].read.stoppedAt, ReadLimit::NameBytes);
        // The name that would pass the limit is left out whole, so 32 of the 33 remain, each with
        // its details.
        QCOMPARE(r.modules[0].names.size(), size_t(32));
        QCOMPARE(r.modules[0].details.size(), r.modules[0].names.size());
        // small.dll comes after the limit was reached, so its import shows that reading went on
        // for other modules.
        QCOMPARE(r.modules[1].read.stoppedAt, ReadLimit::None);
        QCOMPARE(r.modules[1].names.size(), size_t(1));
        members.clear();

        // One name more than kMaxExportNames.
        QByteArray bytes = "!<arch>\n";
        // Only sets aside capacity to save copying while the loop appends; the array still grows
        // if the members need more.
        bytes.reserve(qsizetype(kMaxExportNames + 2) * 84);
        // The <= makes kMaxExportNames + 1 members, all with different names, since a repeated one
        // would not count towards the limit.
        for (quint32 i = 0; i <= kMaxExportNames; ++i)
            bytes += member("n.dll/", shortImport(QByteArray::number(i), "n.dll"));
        bytes += member("n.dll/", shortImport("last", "other.dll"));
        r = readBytes(bytes);
        bytes.clear();
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.modules.size(), size_t(2));
        QCOMPARE(r.modules[0].read.stoppedAt, ReadLimit::Names);
        QCOMPARE(r.modules[0].names.size(), size_t(kMaxExportNames));
        // Names count up from 0, so the last one kept is the limit less one: the first names stay
        // and the excess is dropped.
        QCOMPARE(r.modules[0].names.back(), QByteArray::number(kMaxExportNames - 1));
        QCOMPARE(r.modules[1].names, NameList{"last"});

        // DLLs are bounded too: a module costs more than the member that names it.
        bytes = "!<arch>\n";
        // Runs 65537 times, each with a new DLL name, one more than allowed. Unlike the limits on
        // names, which end one module early, this one refuses the archive, at the member that goes
        // over.
        for (int i = 0; i <= 1 << 16; ++i)
            bytes += member("d/", shortImport("f", QByteArray::number(i)));
        r = readBytes(bytes);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QString("member 65537 (d): it names more than 65536 DLLs"));
    }

    // Qt Test runs this before the other slots wherever it stands in the class. If the folder
    // could not be made, it fails here and the tests are not run.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
};

// Supplies main() with a core application only, so no display is needed. The .moc below has to be
// included by hand because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestImportLibrary)
#include "tst_importlibrary.moc"
