// An image's facts beyond its names, from images built here (well-formed and hostile), from
// the mingw-w64 fixtures against objdump, and from Wine's DLLs against wrestool.
#include "image/imagefacts.h"
#include "image/peformat.h"
#include "tests/support/importbuilder.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Checks what readImageFacts learns of an image by turning the facts into a map of strings, with
// "?" for the unknown, and comparing them with expected text. Most tests build an image, patch it
// at offsets that the builder's layout gives, write it out and read it back through readFacts,
// which takes it both mapped and read and notes where the two disagree. The fixture and Wine tests
// get their expected text from another tool's output, and skip where that cannot be had.
Q_DECLARE_METATYPE(ImportRecipe)

namespace {

using Facts = QMap<QString, QString>;

QString hex(quint32 value)
{
    return "0x" + QString::number(value, 16);
}

// Keeps unknown apart from empty: an image without imports shows "", one whose imports cannot be
// read shows "?".
template <class T, class Show> QString shown(const std::optional<T> &value, Show show)
{
    return value ? show(*value) : QStringLiteral("?");
}

// The names stay in the order given, so comparing the text also checks the order of the DLLs.
QString imported(const std::vector<ImportedDll> &dlls)
{
    QStringList names;
    for (const ImportedDll &dll : dlls)
        names << QString::fromLatin1(dll.name) + (dll.delayLoad ? " (delay)" : "");
    return names.join(", ");
}

// Each fact by name, "?" where it is unknown.
Facts factsOf(const ImageFacts &f)
{
    const auto number = [](quint32 v) { return QString::number(v); };
    const auto version = [](const auto &v) { return QString::fromLatin1(v.text()); };
    Facts facts = {
        {"machine", shown(f.machine, hex)},
        {"pe32+", shown(f.pe32Plus, [](bool b) { return QString(b ? "yes" : "no"); })},
        {"dll name", shown(f.dllName, [](const QByteArray &n) { return QString::fromLatin1(n); })},
        {"ordinal base", shown(f.ordinalBase, number)},
        {"file version", shown(f.fileVersion, version)},
        {"product version", shown(f.productVersion, version)},
        {"dll characteristics", shown(f.dllCharacteristics, hex)},
        {"subsystem", shown(f.subsystem, number)},
        {"subsystem version", shown(f.subsystemVersion, version)},
        {"imports", shown(f.importedDlls, imported)},
    };
    QStringList hardening;
    // names[i] belongs to kHardeningBits[i]. The loop below runs to the length of kHardeningBits,
    // so a bit added there needs its name here at the same place.
    const char *const names[] = {"dynamic base", "high-entropy VA", "NX", "CFG", "force integrity"};
    for (size_t i = 0; i < std::size(kHardeningBits); ++i)
        hardening << QString("%1 %2").arg(names[i]).arg(
            shown(f.hardened(kHardeningBits[i]), [](bool b) { return QString(b ? "yes" : "no"); }));
    facts["hardening"] = hardening.join(", ");
    return facts;
}

// The facts of the image at path, mapped; "differs" says what reading it instead of mapping
// it said otherwise, and "load error" why it did not load.
Facts readFacts(const QString &path)
{
    const ImageFactsOutcome mapped = readImageFacts(path.toUtf8().constData(), pe::Access::Map);
    const ImageFactsOutcome read = readImageFacts(path.toUtf8().constData(), pe::Access::Read);
    Facts facts = factsOf(mapped.facts);
    // The key is set on a difference alone, so the tests expect value("differs") to be an empty
    // string. Two failed loads agree if they give the same error as well as the same facts.
    if (factsOf(read.facts) != facts || read.loadError.error != mapped.loadError.error)
        facts["differs"] = "read rather than mapped";
    if (!mapped.ok())
        facts["load error"] = QString::number(int(mapped.loadError.error));
    return facts;
}

using Patch = std::function<void(QByteArray &, const PeLayout &)>;

// A version resource whose parts all differ, so that swapped halves or fields show.
VersionRecipe someVersion()
{
    VersionRecipe version;
    version.fileMs = 0x00010002;
    version.fileLs = 0x00030004;
    version.productMs = 0x00050006;
    version.productLs = 0x00070008;
    return version;
}

// What `objdump -p` printed of a fixture at build time; empty when it printed nothing.
QString objdumpOutput(const QString &path)
{
    QFile objdump(path + ".objdump");
    // A file that cannot be opened gives the same empty string as one without output, and
    // mingwFixtures skips on either.
    return objdump.open(QIODevice::ReadOnly) ? QString::fromLatin1(objdump.readAll()) : QString();
}

// The first capture of pattern, one line of out.
QString field(const QString &out, const QString &pattern)
{
    // MultilineOption lets ^ and $ match at line ends inside out. Without a match the capture is
    // empty, which toUInt in objdumpFacts turns into 0.
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(out).captured(1);
}

// The facts that objdump prints, as factsOf shows them.
Facts objdumpFacts(const QString &out)
{
    const QString format = field(out, R"(file format (\S+)$)");
    const bool pe32Plus = field(out, R"(^Magic\s+(\S+))") == "020b";
    // Output without this line is taken as that of an image without an export directory: ordinal
    // base and DLL name are then both "?", not the empty string that field returns.
    const QString base = field(out, R"(^Ordinal Base\s+(\d+)$)");
    // The names are taken in the order printed and get no "(delay)" mark, so a fixture with a
    // delay-loaded DLL would not compare equal.
    QStringList dlls;
    for (auto it = QRegularExpression(R"(^\tDLL Name: (\S+)$)", QRegularExpression::MultilineOption)
                       .globalMatch(out);
         it.hasNext();)
        dlls << it.next().captured(1);
    // mingwFixtures walks the keys of this map, so facts left out here, such as versions and
    // hardening, are not compared through it. The characteristics and the subsystem are parsed as
    // hex; the subsystem is then shown in decimal, as factsOf does.
    return {
        {"machine", format == "pei-i386"     ? "0x14c"
                    : format == "pei-x86-64" ? "0x8664"
                                             : format},
        {"pe32+", pe32Plus ? "yes" : "no"},
        {"dll name", base.isEmpty() ? "?" : field(out, R"(^Name\s+[0-9a-f]+ (\S+)$)")},
        {"ordinal base", base.isEmpty() ? "?" : base},
        {"dll characteristics",
         hex(field(out, R"(^DllCharacteristics\s+([0-9a-f]+)$)").toUInt(nullptr, 16))},
        {"subsystem",
         QString::number(field(out, R"(^Subsystem\s+([0-9a-f]+))").toUInt(nullptr, 16))},
        {"subsystem version", field(out, R"(^MajorSubsystemVersion\s+(\d+)$)") + "." +
                                  field(out, R"(^MinorSubsystemVersion\s+(\d+)$)")},
        {"imports", dlls.join(", ")},
    };
}

// The file and product version in the first version resource of the DLL at path, as
// wrestool extracts its bytes: "?" for both when it has none.
QPair<QString, QString> wrestoolVersions(const QString &path)
{
    QProcess list;
    list.start(WRESTOOL, {"-l", "-t", "16", path});
    list.waitForFinished();
    // Type 16 is RT_VERSION. An image may hold several such resources, one to a line; the first
    // line gives the name and language that pick a single one for extraction.
    const QString first = QString::fromLatin1(list.readAllStandardOutput()).section('\n', 0, 0);
    const QString name = field(first, R"(--name=(\S+))"),
                  language = field(first, R"(--language=(\S+))");
    // An empty listing has no name to match, so a DLL without a version resource ends here, with
    // the same "?" that factsOf shows.
    if (name.isEmpty())
        return {"?", "?"};
    QProcess extract;
    extract.start(WRESTOOL, {"-x", "--raw", "-t", "16", "-n", name, "-L", language, path});
    extract.waitForFinished();
    const QByteArray info = extract.readAllStandardOutput();
    // The signature 0xfeef04bd in little-endian order. Searching for it finds VS_FIXEDFILEINFO
    // without parsing the key and padding before it, so this check shares none of the reader's
    // parsing.
    const qsizetype fixed = info.indexOf(QByteArray("\xbd\x04\xef\xfe", 4));
    // The last field used is the 16-bit half at fixed + 22, so 24 bytes from the signature
    // suffice. The text returned otherwise equals no version, so the comparison fails and shows
    // why.
    if (fixed < 0 || info.size() < fixed + 24)
        return {"wrestool found no VS_FIXEDFILEINFO", ""};
    // A version is two little-endian 32-bit words, the more significant first, and the high half
    // of each lies 2 bytes in: the bytes 02 00 01 00 04 00 03 00 give 1.2.3.4.
    const auto version = [&](qsizetype at) {
        const auto u16 = [&](qsizetype o) {
            return qFromLittleEndian<quint16>(info.constData() + o);
        };
        return QString("%1.%2.%3.%4")
            .arg(u16(at + 2))
            .arg(u16(at))
            .arg(u16(at + 6))
            .arg(u16(at + 4));
    };
    // The signature and the structure's own version take the first 8 bytes; the file version
    // follows at 8 and the product version at 16.
    return {version(fixed + 8), version(fixed + 16)};
}

const char *const kWineDlls = "/usr/lib/x86_64-linux-gnu/wine";

} // namespace

// A slot with a _data twin runs once for each row the twin adds. The rows carry the damage and the
// expected text; the slot builds the image, applies the damage and compares.
class TestImageFacts : public QObject
{
    Q_OBJECT

private slots:
    void optionalHeader_data();
    void optionalHeader();
    void exportDirectory_data();
    void exportDirectory();
    void versionResource_data();
    void versionResource();
    void resourceBudget_data();
    void resourceBudget();
    void importedDlls_data();
    void importedDlls();
    void importLimits();
    void truncated();
    void unloadable();
    void mingwFixtures_data();
    void mingwFixtures();
    void wineVersions_data();
    void wineVersions();

private:
    // Calls share one path within m_dir, so an image has to be read before the next one is
    // written.
    QString write(const QByteArray &bytes) { return writeFile(m_dir.filePath("facts.dll"), bytes); }
    QTemporaryDir m_dir;
};

// The fields sit at the same offsets in PE32 and PE32+ (the layouts part after them), but
// high-entropy VA means something in PE32+ alone.
void TestImageFacts::optionalHeader_data()
{
    QTest::addColumn<bool>("pe32Plus");
    QTest::addColumn<int>("characteristics");
    QTest::addColumn<int>("subsystem");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("hardening");
    // CFG is 0x4000, NX 0x100, force integrity 0x80, dynamic base 0x40 and high-entropy VA 0x20,
    // together 0x41e0.
    const int all = 0x4000 | 0x100 | 0x80 | 0x40 | 0x20;
    QTest::newRow("PE32, every bit")
        << false << all << 3 << 6 << 1
        << "dynamic base yes, high-entropy VA ?, NX yes, CFG yes, force integrity yes";
    QTest::newRow("PE32+, every bit")
        << true << all << 3 << 6 << 1
        << "dynamic base yes, high-entropy VA yes, NX yes, CFG yes, force integrity yes";
    QTest::newRow("PE32+, none")
        << true << 0 << 2 << 5 << 2
        << "dynamic base no, high-entropy VA no, NX no, CFG no, force integrity no";
    QTest::newRow("PE32+, high-entropy VA alone")
        << true << 0x20 << 10 << 10 << 0
        << "dynamic base no, high-entropy VA yes, NX no, CFG no, force integrity no";
    // 0x140 is NX (0x100) and dynamic base (0x40). High-entropy VA stays "?" in PE32 whether its
    // bit is set, as in the first row, or clear, as here.
    QTest::newRow("PE32, dynamic base and NX")
        << false << 0x140 << 3 << 4 << 0
        << "dynamic base yes, high-entropy VA ?, NX yes, CFG no, force integrity no";
    // Bits beside the hardening ones (terminal-server aware, no SEH) are not hardening.
    QTest::newRow("PE32, other bits only")
        << false << (0x8000 | 0x400) << 3 << 4 << 0
        << "dynamic base no, high-entropy VA ?, NX no, CFG no, force integrity no";
}

void TestImageFacts::optionalHeader()
{
    QFETCH(bool, pe32Plus);
    QFETCH(int, characteristics);
    QFETCH(int, subsystem);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, hardening);
    PeRecipe recipe = namedExports({"f"}, pe32Plus);
    recipe.dllCharacteristics = quint16(characteristics);
    recipe.subsystem = quint16(subsystem);
    recipe.subsystemMajor = quint16(major);
    recipe.subsystemMinor = quint16(minor);
    const Facts facts = readFacts(write(buildPe(recipe)));
    QCOMPARE(facts.value("differs"), QString());
    QCOMPARE(facts["machine"], pe32Plus ? "0x8664" : "0x14c");
    QCOMPARE(facts["pe32+"], pe32Plus ? "yes" : "no");
    QCOMPARE(facts["dll characteristics"], hex(quint32(characteristics)));
    QCOMPARE(facts["hardening"], hardening);
    QCOMPARE(facts["subsystem"], QString::number(subsystem));
    QCOMPARE(facts["subsystem version"], QString("%1.%2").arg(major).arg(minor));
}

// The rows show which facts a damaged part takes with it. Without a readable directory both are
// unknown; a bad name leaves the ordinal base at 7, since that lies in the directory itself.
void TestImageFacts::exportDirectory_data()
{
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    QTest::newRow("intact") << Patch() << "built.dll"
                            << "7";
    QTest::newRow("no export directory")
        << Patch([](QByteArray &b, const PeLayout &l) { putU32(b, l.exportEntry, 0); }) << "?"
        << "?";
    QTest::newRow("directory in no section")
        << Patch([](QByteArray &b, const PeLayout &l) { putU32(b, l.exportEntry, 0x7fff0000); })
        << "?"
        << "?";
    QTest::newRow("directory cut by the end of the file")
        << Patch([](QByteArray &b, const PeLayout &l) {
               // An export directory takes 40 bytes. Placed 39 bytes before the end of the file,
               // it lacks its last byte.
               putU32(b, l.exportEntry, l.rvaOf(quint32(b.size()) - 39));
           })
        << "?"
        << "?";
    QTest::newRow("name in no section") << Patch([](QByteArray &b, const PeLayout &l) {
        putU32(b, l.exportDirectory + pe::kExportName, 0x7fff0000);
    }) << "?"
                                        << "7";
    QTest::newRow("name without its NUL")
        << Patch([](QByteArray &b, const PeLayout &) { b.chop(1); }) << "?"
        << "7";
    QTest::newRow("empty name") << Patch([](QByteArray &b, const PeLayout &) {
        // "built.dll" and its NUL are the last 10 bytes of the file, so this puts a NUL over the
        // first letter. The name is then known to be empty, which is not the same as unknown.
        b[b.size() - 10] = '\0';
    }) << ""
                                << "7";
}

void TestImageFacts::exportDirectory()
{
    QFETCH(Patch, patch);
    QFETCH(QString, name);
    QFETCH(QString, base);
    PeLayout layout;
    // With a base of 7 the test shows that the value comes from the directory; a reader that
    // assumed the usual 1 would fail.
    QByteArray bytes = buildPe(exportTable(7, {0x1000}, {{"f", 0}}), &layout);
    // Rows without damage carry an empty std::function, which tests as false here; calling it
    // would throw.
    if (patch)
        patch(bytes, layout);
    const Facts facts = readFacts(write(bytes));
    QCOMPARE(facts.value("differs"), QString());
    QCOMPARE(facts["dll name"], name);
    QCOMPARE(facts["ordinal base"], base);
}

// The walk goes from the resource root through the type, name and language entries to the data
// entry, and from there to VS_VERSIONINFO and VS_FIXEDFILEINFO. Nearly every row breaks one step
// of it, and known says whether both versions must still come out.
void TestImageFacts::versionResource_data()
{
    QTest::addColumn<bool>("pe32Plus");
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<bool>("known");
    const auto row = [](const char *name, Patch patch, bool known) {
        QTest::newRow(name) << true << patch << known;
    };
    // The first argument is a pointer to a member of PeLayout: a row names the part to patch now,
    // and l.*at gives its file offset once the image has been built.
    const auto u16 = [](quint32(PeLayout::*at), quint64 offset, quint16 value) {
        return Patch(
            [=](QByteArray &b, const PeLayout &l) { putU16(b, quint32(l.*at + offset), value); });
    };
    const auto u32 = [](quint32(PeLayout::*at), quint64 offset, quint32 value) {
        return Patch(
            [=](QByteArray &b, const PeLayout &l) { putU32(b, quint32(l.*at + offset), value); });
    };
    // Entry offsets count from the root.
    const auto target = [](quint32(PeLayout::*entry), quint32(PeLayout::*to), quint32 flag) {
        // The value written is the target's distance from the root, joined with a flag that tells
        // a directory from a data entry. Passing a flag that does not fit the target makes the
        // rows where one kind poses as the other.
        return Patch([=](QByteArray &b, const PeLayout &l) {
            putU32(b, l.*entry + quint32(pe::kResourceEntryOffset),
                   flag | (l.*to - l.resourceRoot));
        });
    };
    const quint32 dir = pe::kResourceIsDirectory;
    QTest::newRow("intact, PE32") << false << Patch() << true;
    row("intact, PE32+", Patch(), true);
    row("no resource directory", u32(&PeLayout::resourceEntry, 0, 0), false);
    row("root in no section", u32(&PeLayout::resourceEntry, 0, 0x7fff0000), false);
    row("root cut by the end of the file", Patch([](QByteArray &b, const PeLayout &l) {
            // The header of a resource directory takes 16 bytes, and this root starts 15 bytes
            // before the end of the file.
            putU32(b, l.resourceEntry, l.rvaOf(quint32(b.size()) - 15));
        }),
        false);
    // Loops: each level takes one step down, so a tree that points back up ends the walk.
    row("type entry leads back to the root",
        target(&PeLayout::versionTypeEntry, &PeLayout::resourceRoot, dir), false);
    row("name entry leads back to its own directory",
        target(&PeLayout::nameEntry, &PeLayout::nameDirectory, dir), false);
    row("language entry leads back to the root",
        target(&PeLayout::languageEntry, &PeLayout::resourceRoot, dir), false);
    row("name entry leads to the data entry", target(&PeLayout::nameEntry, &PeLayout::dataEntry, 0),
        false);
    row("language entry leads to a directory",
        target(&PeLayout::languageEntry, &PeLayout::languageDirectory, dir), false);
    // Each level's kind: the data entry's bytes taken as a directory, or the other way round,
    // would lead to the version.
    row("language entry leads to the data entry as a directory",
        target(&PeLayout::languageEntry, &PeLayout::dataEntry, dir), false);
    row("name entry leads to the language directory as data",
        target(&PeLayout::nameEntry, &PeLayout::languageDirectory, 0), false);
    // The root's entries: the version's type is an ID entry after the named ones.
    row("no RT_VERSION type", u32(&PeLayout::versionTypeEntry, pe::kResourceEntryName, 24), false);
    // The low bits still hold 16, the number of RT_VERSION, but the flag makes them the offset of
    // a name string. A reader that masked the flag off would wrongly find the version.
    row("RT_VERSION as a name's offset",
        u32(&PeLayout::versionTypeEntry, pe::kResourceEntryName, pe::kResourceNameIsString | 16),
        false);
    row("every root entry counted as named", Patch([](QByteArray &b, const PeLayout &l) {
            // The total stays at three entries, but with an ID count of 0 none of them may be
            // matched by number, though the entry for 16 is still in its place.
            putU16(b, l.resourceRoot + quint32(pe::kResourceNumberOfNamedEntries), 3);
            putU16(b, l.resourceRoot + quint32(pe::kResourceNumberOfIdEntries), 0);
        }),
        false);
    // RT_VERSION is the second ID entry, so a count of 1 ends the search just before it.
    row("ID count one short of RT_VERSION",
        u16(&PeLayout::resourceRoot, pe::kResourceNumberOfIdEntries, 1), false);
    // The RT_VERSION entry is untouched, yet a table of 0xffff entries would run past the file.
    // The version is expected to be unknown, not taken from the part that is there.
    row("huge ID count past the file",
        u16(&PeLayout::resourceRoot, pe::kResourceNumberOfIdEntries, 0xffff), false);
    row("huge named count past the file",
        u16(&PeLayout::nameDirectory, pe::kResourceNumberOfNamedEntries, 0xffff), false);
    row("name directory with no entries",
        u16(&PeLayout::nameDirectory, pe::kResourceNumberOfIdEntries, 0), false);
    // The directory flag is kept, so the kind is right and it is the offset alone that leads
    // nowhere.
    row("language directory in no section",
        u32(&PeLayout::nameEntry, pe::kResourceEntryOffset, dir | 0x7ff00000), false);
    row("data entry past the file",
        u32(&PeLayout::languageEntry, pe::kResourceEntryOffset, 0x7ff00000), false);
    row("version data in no section", u32(&PeLayout::dataEntry, pe::kResourceDataRva, 0x7fff0000),
        false);
    // VS_VERSIONINFO and its VS_FIXEDFILEINFO, 92 bytes that end the file.
    row("data size ends with VS_FIXEDFILEINFO",
        u32(&PeLayout::dataEntry, pe::kResourceDataSize, 92), true);
    // The 92 bytes are 6 of lengths and type, 32 of key with its NUL, 2 of padding and 52 of
    // VS_FIXEDFILEINFO. With the row before, this pins the limit to the byte.
    row("data size one short of VS_FIXEDFILEINFO's end",
        u32(&PeLayout::dataEntry, pe::kResourceDataSize, 91), false);
    row("VS_FIXEDFILEINFO cut by the end of the file",
        Patch([](QByteArray &b, const PeLayout &) { b.chop(1); }), false);
    row("structure length one short", u16(&PeLayout::versionInfo, pe::kVersionInfoLength, 91),
        false);
    // VS_FIXEDFILEINFO takes 52 bytes, so a value of 51 cannot hold it.
    row("value length one short", u16(&PeLayout::versionInfo, pe::kVersionInfoValueLength, 51),
        false);
    row("no value", u16(&PeLayout::versionInfo, pe::kVersionInfoValueLength, 0), false);
    // The key is UTF-16, so 2 bytes in is its second character: "VS_VERSION_INFO" becomes
    // "VT_VERSION_INFO".
    row("wrong key", u16(&PeLayout::versionInfo, pe::kVersionInfoKey + 2, 'T'), false);
    // The key has 15 characters of 2 bytes, which puts its NUL at offset 30.
    row("key without its NUL", u16(&PeLayout::versionInfo, pe::kVersionInfoKey + 30, 'X'), false);
    // One less than the true signature 0xfeef04bd, so a check of a part of the word, say its high
    // half, would not catch it.
    row("wrong signature",
        u32(&PeLayout::versionInfo, pe::kVersionInfoFixed + pe::kFixedSignature, 0xfeef04bc),
        false);
}

void TestImageFacts::versionResource()
{
    QFETCH(bool, pe32Plus);
    QFETCH(Patch, patch);
    QFETCH(bool, known);
    PeRecipe recipe = namedExports({"f"}, pe32Plus);
    recipe.version = someVersion();
    PeLayout layout;
    QByteArray bytes = buildPe(recipe, &layout);
    if (patch)
        patch(bytes, layout);
    const Facts facts = readFacts(write(bytes));
    QCOMPARE(facts.value("differs"), QString());
    QCOMPARE(facts["file version"], known ? "1.2.3.4" : "?");
    QCOMPARE(facts["product version"], known ? "5.6.7.8" : "?");
    QCOMPARE(facts["dll name"], "built.dll"); // the rest is read as ever
}

// The root's RT_VERSION after many other types: found while the walk, which also looks at
// one entry of each level below, stays within its budget.
void TestImageFacts::resourceBudget_data()
{
    QTest::addColumn<quint32>("typesBefore");
    QTest::addColumn<bool>("known");
    // Beyond the types before it, the walk looks at the RT_VERSION entry, one name entry and one
    // language entry, 3 more. So kMaxResourceEntries - 3 types use up the budget exactly, and the
    // next row goes over it by one.
    QTest::newRow("the last entry within the budget") << kMaxResourceEntries - 3 << true;
    QTest::newRow("one entry past the budget") << kMaxResourceEntries - 2 << false;
}

void TestImageFacts::resourceBudget()
{
    QFETCH(quint32, typesBefore);
    QFETCH(bool, known);
    PeRecipe recipe = namedExports({"f"}, true);
    recipe.version = someVersion();
    recipe.version->typesBefore = typesBefore;
    const Facts facts = readFacts(write(buildPe(recipe)));
    QCOMPARE(facts.value("differs"), QString());
    QCOMPARE(facts["file version"], known ? "1.2.3.4" : "?");
}

void TestImageFacts::importedDlls_data()
{
    QTest::addColumn<ImportRecipe>("recipe");
    QTest::addColumn<std::function<void(QByteArray &, const ImportLayout &)>>("patch");
    QTest::addColumn<QString>("imports");
    ImportRecipe recipe;
    recipe.dlls = {{"late.dll", {"later"}, {}, true},
                   {"KERNEL32.dll", {"Sleep"}, {}, false},
                   {"ws2_32.dll", {}, {3}, false},
                   {"api-ms-win-core-synch-l1-2-0.dll", {"WaitOnAddress"}, {}, true}};
    // late.dll comes first in the recipe, but the DLLs of the import directory are listed ahead of
    // the delay-loaded ones. Within each group the recipe's order holds.
    const QString all =
        "KERNEL32.dll, ws2_32.dll, late.dll (delay), api-ms-win-core-synch-l1-2-0.dll (delay)";
    using ImportPatch = std::function<void(QByteArray &, const ImportLayout &)>;
    QTest::newRow("PE32+") << recipe << ImportPatch() << all;
    ImportRecipe pe32 = recipe;
    pe32.pe32Plus = false;
    // The delay-load descriptors now hold addresses in place of RVAs; the same list must come out.
    pe32.delayAddresses = true;
    QTest::newRow("PE32, delay-load as addresses") << pe32 << ImportPatch() << all;
    // Having no import tables is a known fact, so the list is empty and not "?".
    QTest::newRow("no import tables") << ImportRecipe() << ImportPatch() << "";
    // From here to the cut descriptors, one directory or DLL name that cannot be read makes the
    // whole list unknown, even where the other DLLs could still be named.
    QTest::newRow("import directory in no section")
        << recipe << ImportPatch([](QByteArray &b, const ImportLayout &l) {
               putU32(b, l.importEntry, 0x7fff0000);
           })
        << "?";
    QTest::newRow("delay-load directory in no section")
        << recipe << ImportPatch([](QByteArray &b, const ImportLayout &l) {
               putU32(b, l.delayEntry, 0x7fff0000);
           })
        << "?";
    QTest::newRow("DLL name in no section")
        << recipe << ImportPatch([](QByteArray &b, const ImportLayout &l) {
               putU32(b, l.descriptors + pe::kImportName, 0x7fff0000);
           })
        << "?";
    QTest::newRow("delay-loaded DLL name in no section")
        << recipe << ImportPatch([](QByteArray &b, const ImportLayout &l) {
               putU32(b, l.delayDescriptors + pe::kDelayDllName, 0x7fff0000);
           })
        << "?";
    QTest::newRow("descriptors cut by the end of the file")
        << recipe << ImportPatch([](QByteArray &b, const ImportLayout &l) {
               // An import descriptor takes 20 bytes, so the last 30 bytes of the file have room
               // for one and half of the next.
               putU32(b, l.importEntry, l.pe.rvaOf(quint32(b.size()) - 30));
           })
        << "?";
    // Damage to what a DLL's functions are leaves the DLLs known.
    QTest::newRow("lookup table in no section")
        << recipe << ImportPatch([](QByteArray &b, const ImportLayout &l) {
               // Both tables can list a DLL's functions in a file on disk, so damage to one alone
               // might leave the functions readable through the other.
               putU32(b, l.descriptors + pe::kImportOriginalFirstThunk, 0x7fff0000);
               putU32(b, l.descriptors + pe::kImportFirstThunk, 0x7fff0000);
           })
        << all;
    QTest::newRow("function name in no section")
        << recipe << ImportPatch([](QByteArray &b, const ImportLayout &l) {
               // This overwrites the first entry of the lookup table, which leads to a function's
               // name; the table itself can still be read.
               putU32(b, l.firstLookupTable, 0x7fff0000);
           })
        << all;
}

void TestImageFacts::importedDlls()
{
    QFETCH(ImportRecipe, recipe);
    QFETCH(std::function<void(QByteArray &, const ImportLayout &)>, patch);
    QFETCH(QString, imports);
    ImportLayout layout;
    QByteArray bytes = buildImportingPe(recipe, &layout);
    if (patch)
        patch(bytes, layout);
    const Facts facts = readFacts(write(bytes));
    QCOMPARE(facts.value("differs"), QString());
    QCOMPARE(facts["imports"], imports);
}

// A limit that stopped the import reader leaves DLLs out, whichever it was.
void TestImageFacts::importLimits()
{
    const std::vector<ImportedModule> modules = {{"a.dll", false, {}}};
    // The same module gives a known list here and none below, so the limit alone makes the
    // difference.
    QVERIFY(importedDllsOf(modules, ImportLimit::None, ImportDamage()));
    // The limits are listed by hand: a new value of ImportLimit is not tested until it is added
    // here.
    for (const ImportLimit limit : {ImportLimit::Modules, ImportLimit::Functions,
                                    ImportLimit::NameBytes, ImportLimit::Memory})
        QVERIFY(!importedDllsOf(modules, limit, ImportDamage()));
}

// Every prefix of an image with every fact: each fact is what the whole file says, or
// unknown, never another value.
void TestImageFacts::truncated()
{
    ImportRecipe recipe;
    recipe.exports = namedExports({"f"});
    recipe.exports.version = someVersion();
    // NX (0x100), dynamic base (0x40) and high-entropy VA (0x20).
    recipe.exports.dllCharacteristics = 0x160;
    recipe.dlls = {{"a.dll", {"f"}, {}, false}, {"late.dll", {"g"}, {}, true}};
    const QByteArray whole = buildImportingPe(recipe);
    const Facts all = readFacts(write(whole));
    // These facts must be known for the whole file. Were one already "?" here, finding it unknown
    // in a shorter file would prove nothing.
    QCOMPARE(all["file version"], "1.2.3.4");
    QCOMPARE(all["imports"], "a.dll, late.dll (delay)");
    QCOMPARE(all["dll name"], "built.dll");
    QSet<QString> becameUnknown;
    for (int size = 1; size < whole.size(); ++size) {
        const Facts facts = readFacts(write(whole.left(size)));
        // This comes before the skip below, so mapping and reading must agree even on files too
        // short to load.
        QVERIFY2(!facts.contains("differs"), qPrintable(QString::number(size)));
        // With its headers cut the image does not load, and there are no facts to hold against the
        // whole file's.
        if (facts.contains("load error"))
            continue;
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            // operator[] on a const QMap returns a copy, and binding it to this reference keeps it
            // alive for the rest of the loop body.
            const QString &fact = facts[it.key()];
            // The hardening text names its bits, so it is not "?" as a whole even when all of them
            // are unknown. An image that loads must therefore show it exactly as the whole file
            // does.
            if (fact == "?")
                becameUnknown << it.key();
            else
                QVERIFY2(fact == it.value(),
                         qPrintable(QString("%1 bytes: %2 is %3").arg(size).arg(it.key(), fact)));
        }
    }
    // Cut short, every fact that lies past the headers was lost at some length.
    for (const char *fact : {"dll name", "ordinal base", "file version", "imports"})
        QVERIFY2(becameUnknown.contains(fact), fact);
}

// A file that starts with MZ but has no PE signature gives an error and no facts. Each value is a
// lone "?", except for the hardening text, which has one "?" for each of its five bits.
void TestImageFacts::unloadable()
{
    const ImageFactsOutcome outcome =
        readImageFacts(write("MZ not a PE image").toUtf8().constData());
    QVERIFY(!outcome.ok());
    QCOMPARE(outcome.loadError.error, pe::LoadError::NoPeSignature);
    for (const QString &fact : factsOf(outcome.facts))
        QVERIFY(fact == "?" || fact.count("?") == 5);
}

void TestImageFacts::mingwFixtures_data()
{
    QTest::addColumn<QString>("path");
    for (const char *arch : {"i686", "x86_64"})
        for (const char *def : {"sample", "newer", "forwards", "moved"})
            QTest::addRow("%s-%s", def, arch) << QString(FIXTURE_DIR "/%1-%2.dll").arg(def, arch);
    // This makes nine rows: four DLLs for each of two architectures, and one program.
    QTest::newRow("app-x86_64.exe") << QString(FIXTURE_DIR "/app-x86_64.exe");
}

// Against what objdump printed of the same file; none has a version resource.
void TestImageFacts::mingwFixtures()
{
    QFETCH(QString, path);
    const QString out = objdumpOutput(path);
    if (out.isEmpty())
        QSKIP("the mingw-w64 fixtures or objdump were missing when the fixtures were built");
    Facts facts = readFacts(path);
    QCOMPARE(facts.value("differs"), QString());
    // Checked on its own because objdumpFacts returns no version to compare with.
    QCOMPARE(facts["file version"], "?");
    const Facts expected = objdumpFacts(out);
    // The key stands in front of both sides so that a failed comparison tells which fact differs.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(it.key() + ": " + facts[it.key()], it.key() + ": " + it.value());
}

void TestImageFacts::wineVersions_data()
{
    QTest::addColumn<QString>("path");
    // Rows are added whether or not the files exist. The test skips a missing one, so each DLL is
    // reported by itself.
    for (const char *dll :
         {"x86_64-windows/kernel32.dll", "x86_64-windows/ntdll.dll", "x86_64-windows/comctl32.dll",
          "x86_64-windows/zlib1.dll", "x86_64-windows/acledit.dll", "i386-windows/zlib1.dll"})
        QTest::newRow(dll) << QString("%1/%2").arg(kWineDlls, dll);
}

// The first version resource of Wine's DLLs (built by another linker and resource compiler
// than mingw-w64's fixtures), against the bytes wrestool extracts of it.
void TestImageFacts::wineVersions()
{
    QFETCH(QString, path);
    if (!QFile::exists(path))
        QSKIP("Wine's DLLs are not installed (Debian's wine64 and wine32)");
    // An empty WRESTOOL starts with its NUL, which ends the test before any process is started.
    if (!*WRESTOOL)
        QSKIP("wrestool (Debian's icoutils) was not found, or this build's tests run under Wine");
    const Facts facts = readFacts(path);
    QCOMPARE(facts.value("differs"), QString());
    // For a DLL without a version resource both sides are "?", so the reader must not find one
    // that wrestool does not list.
    const QPair<QString, QString> expected = wrestoolVersions(path);
    QCOMPARE(facts["file version"], expected.first);
    QCOMPARE(facts["product version"], expected.second);
}

// No application object is made and no event loop runs. wrestoolVersions can still use QProcess
// because waitForFinished blocks without needing one.
QTEST_APPLESS_MAIN(TestImageFacts)
#include "tst_imagefacts.moc"
