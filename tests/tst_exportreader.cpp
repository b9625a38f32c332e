// Reading export names from images built here, well-formed and hostile.
#include "image/exportnamelist.h"
#include "image/exportreader.h"
#include "image/imagesummary.h"
#include "image/importreader.h"
#include "image/loadedimage.h"
#include "image/peformat.h"
#include "model/moduleexports.h"
#include "readers/deffile.h"
#include "readers/folder.h"
#include "readers/imagemodule.h"
#include "readers/snapshot.h"
#include "readers/source.h"
#include "tests/support/peakmemory.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <type_traits>

#if defined(__SANITIZE_ADDRESS__)
// GCC and MSVC define a macro of their own under AddressSanitizer, while Clang answers through
// __has_feature. That test stands in a nested #if because a preprocessor without __has_feature
// could not parse the call, even after a defined() on the same line.
#define ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER 1
#endif
#endif
#ifdef ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

// Lets QTest::addColumn and QFETCH carry the type in a QVariant. The macro specialises a template
// of Qt's, so it must stand outside the unnamed namespace and before the first use as a column.
Q_DECLARE_METATYPE(ExportRead)

namespace {

struct Result
{
    ExportRead read;
    QStringList names;
};

// The names come back as the return value and the status through the pointer, so a test can check
// both from one reading of the file.
Result readFile(const QString &path)
{
    Result r;
    r.names = readNames(path, &r.read);
    return r;
}

// Asking for the details changes no name, and gives one detail per name.
void checkDetailsBeside(const QString &path, const QStringList &names)
{
    ScopedNameList list;
    ExportDetails details;
    // The temporary that toUtf8() makes lives until the end of the full expression, which is long
    // enough for the call to use its pointer.
    readExports(path.toUtf8().constData(), &list.list, &details);
    // A failing QCOMPARE returns from this helper and not from the test that called it: the
    // failure is recorded, but the caller runs on.
    QCOMPARE(namesOf(list.list), names);
    QCOMPARE(details.size(), size_t(list.list.count));
}

using Patch = std::function<void(QByteArray &, const PeLayout &)>;

// Three named exports and two unnamed ones, patched one fault at a time.
PeRecipe hostileBase()
{
    // With Base 1, slot i has ordinal i + 1. The names take slots 0, 2 and 4, so slots 1 and 3 are
    // left over and appear as ordinal_2 and ordinal_4.
    return exportTable(1, {0x2000, 0x2010, 0x2020, 0x2030, 0x2040},
                       {{"first", 0}, {"second", 2}, {"third", 4}});
}
// The order matters to the comparisons: first the names as the name table has them, then the
// unnamed slots by rising ordinal.
const QStringList kAllNames = {"first", "second", "third", "ordinal_2", "ordinal_4"};

// A patch that writes one field of the export directory or of the export section's header.
Patch directory(quint64 field, quint32 value)
{
    // The write is put off because file offsets are known once buildPe has filled in the layout.
    // Field and value are captured by copy, since the patch outlives this call.
    return [=](QByteArray &b, const PeLayout &l) { putU32(b, l.exportDirectory + field, value); };
}
Patch section(quint64 field, quint32 value)
{
    // Adds the field to the start of the section table, so it is the first section's header that
    // changes.
    return [=](QByteArray &b, const PeLayout &l) { putU32(b, l.sectionTable + field, value); };
}

// A module as the programs read it, mapped or read.
ModuleExports programsModule(const QString &path, pe::Access access)
{
    // A failure does not stop this helper: it stays in the module's read member, from which
    // changedWhileRead takes its reason.
    ModuleExports module;
    readImageModule(path.toUtf8(), ImageDetails::Read, &module, access);
    return module;
}

QStringList namesOf(const ModuleExports &module)
{
    QStringList names;
    // Latin-1 turns each byte into one character, so bytes above 127 compare one to one and
    // nothing is lost to a failed decoding.
    for (const QByteArray &name : module.names)
        names << QString::fromLatin1(name);
    return names;
}

// What a test does to an image's file once it has loaded and before it is read further: cut
// it to cutTo bytes, or, when cutTo is negative, write over its export section and give it
// another modification time, as copying a file of the same size over it does.
std::atomic<bool> changeArmed{false};
// Zero is a real cut, to an empty file, so "write over" needs a negative value. This and changeAt
// must be stored before changeArmed is set: the hook reads them after it has seen the flag,
// perhaps on another thread.
std::atomic<qint64> changeCutTo{0};
// File offset at which the overwriting begins; not looked at when the file is cut.
std::atomic<quint32> changeAt{0};

// Installed through pe::setLoadedHook by changedWhileRead, which passes its settings in the three
// atomics above because the hook receives nothing but the image.
void changeFile(const pe::LOADED_IMAGE *image)
{
    // The exchange tests and disarms in one step, so one arming gives one change however many
    // images a reading loads. The cleared flag also tells the test that the hook ran.
    if (!changeArmed.exchange(false))
        return;
    QFile file(QString::fromUtf8(image->ModuleName));
    // A QVERIFY here would merely return to the reader under test, which would then read an
    // unchanged file; ending the process makes the cause plain.
    if (!file.open(QIODevice::ReadWrite))
        qFatal("cannot change %s", image->ModuleName);
    // A cut changes the size, so this branch leaves the modification time to the file system.
    if (changeCutTo >= 0) {
        file.resize(changeCutTo);
        return;
    }
    file.seek(changeAt);
    file.write(QByteArray(4096, 'x'));
    // A whole day's difference shows even where the file system keeps coarse times, in which a
    // write made just after the file was created could carry the same stamp.
    file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1),
                     QFileDevice::FileModificationTime);
}

// What one reader of the programs says of the image at path: the reason it gives for not
// reading it, empty when it read it.
using Reading = std::function<QString(const QString &path)>;

} // namespace

// Patch and Reading are declared in the unnamed namespace, so their registration has to wait until
// it closes, and it must come before the data functions that use them as columns.
Q_DECLARE_METATYPE(Patch)
Q_DECLARE_METATYPE(Reading)

class TestExportReader : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs private slots as tests and pairs them by name: names_data() fills the table,
    // then names() runs once for each row. A data function renamed without its test is no longer
    // found.
    void names_data();
    void names();
    void appendsToExisting();
    void hostile_data();
    void hostile();
    void details_data();
    void details();
    void managedAssembly();
    void everyTruncation_data();
    void everyTruncation();
    void sectionTable_data();
    void sectionTable();
    void readInPieces_data();
    void readInPieces();
    void unnamedSlots_data();
    void unnamedSlots();
    void dataInSections_data();
    void dataInSections();
    void realDataExports();
    void changedWhileRead_data();
    void changedWhileRead();
    void readBufferPoisoned_data();
    void readBufferPoisoned();
    void imageReleasedWhenItGoes_data();
    void imageReleasedWhenItGoes();

private:
    // Shared by the tests and removed with the object. Rows write the same file name again and
    // again, which relies on the previous reading having let go of the file.
    QTemporaryDir m_dir;
};

void TestExportReader::names_data()
{
    QTest::addColumn<PeRecipe>("image");
    QTest::addColumn<QStringList>("expected");
    // The two formats place the data directories at different offsets in the optional header, so
    // the same tables are built both ways.
    for (bool plus : {false, true}) {
        const char *kind = plus ? "PE32+" : "PE32";
        QTest::addRow("%s: all named, name-table order", kind)
            << namedExports({"zeta", "Alpha", "mid@4"}, plus)
            << QStringList({"zeta", "Alpha", "mid@4"});
        // Four of the five slots are named. The one left is slot 4, and Base 1 + 4 gives
        // ordinal_5.
        QTest::addRow("%s: Base 1, unnamed slot 4", kind)
            << exportTable(1, {1, 1, 1, 1, 1}, {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}}, plus)
            << QStringList({"a", "b", "c", "d", "ordinal_5"});
        // Base 0 is valid and makes the ordinal equal to the slot: "b" holds slot 1, and slot 0
        // becomes ordinal_0, after the name although its ordinal is lower.
        QTest::addRow("%s: Base 0, unnamed slot 0", kind)
            << exportTable(0, {1, 1}, {{"b", 1}}, plus) << QStringList({"b", "ordinal_0"});
        // A function RVA of zero marks an unused slot. Slots 0, 2 and 3 are zero and give nothing,
        // and slot 1 gives 10 + 1 = 11. The name "empty" is still listed although its slot 5 is
        // zero, since names are not checked against the function table here.
        QTest::addRow("%s: empty slots give nothing", kind)
            << exportTable(10, {0, 7, 0, 0, 9, 0}, {{"named", 4}, {"empty", 5}}, plus)
            << QStringList({"named", "empty", "ordinal_11"});
        // Both names point at slot 0, so slot 1 has no name. It is not listed, because this reader
        // looks for unnamed slots when there are fewer names than functions, and here it is two
        // against two. The unnamedSlots test covers the programs' different rule.
        QTest::addRow("%s: equal counts skip the unnamed pass", kind)
            << exportTable(1, {1, 1}, {{"x", 0}, {"y", 0}}, plus) << QStringList({"x", "y"});
        QTest::addRow("%s: more names than functions", kind)
            << exportTable(1, {1}, {{"x", 0}, {"y", 0}}, plus) << QStringList({"x", "y"});
        // Duplicates are kept: the list mirrors the name table and is not a set.
        QTest::addRow("%s: a name twice", kind)
            << exportTable(1, {1, 1}, {{"same", 0}, {"same", 1}}, plus)
            << QStringList({"same", "same"});
        QTest::addRow("%s: no names, no functions", kind)
            << exportTable(1, {}, {}, plus) << QStringList();
        // Slots 0 and 2 give 100 and 102. The zero in slot 1 leaves a gap in the numbers and does
        // not shift those after it.
        QTest::addRow("%s: only unnamed", kind)
            << exportTable(100, {3, 0, 3}, {}, plus) << QStringList({"ordinal_100", "ordinal_102"});
    }
    // The ordinal is the 32-bit sum of Base and slot: 0xffffffff + 0 is 4294967295, + 1 wraps to 0
    // and + 2 to 1.
    QTest::newRow("Base wraps modulo 2^32")
        << exportTable(0xffffffff, {1, 1, 1}, {})
        << QStringList({"ordinal_4294967295", "ordinal_0", "ordinal_1"});
    // Both bytes are invalid as UTF-8 on their own. They must come through as the Latin-1
    // characters of the same value, 0xe9 as U+00E9 and 0xff as U+00FF.
    QTest::newRow("bytes above 127 kept")
        << namedExports({"caf\xe9", "\xff"}) << QStringList({"caf\u00e9", "\u00ff"});
}

void TestExportReader::names()
{
    QFETCH(PeRecipe, image);
    QFETCH(QStringList, expected);
    const QString path = writeFile(m_dir.filePath("names.dll"), buildPe(image));
    const Result r = readFile(path);
    QCOMPARE(r.read, ExportRead::Read);
    QCOMPARE(r.names, expected);
    // Mapping and reading the file are two ways to the same bytes, so whatever the programs
    // collect must not depend on which was used.
    QCOMPARE(everythingExported(path, pe::Access::Read), everythingExported(path, pe::Access::Map));
    // Checked after the readings, to show that neither leaves the file open or mapped.
    QVERIFY(!processHolds(path));
}

void TestExportReader::appendsToExisting()
{
    const QString path = writeFile(m_dir.filePath("append.dll"), buildPe(namedExports({"new"})));
    ExportNameList list;
    // The list has to be initialised before the first append. The reader then adds behind what is
    // there, neither clearing nor reinitialising it, so the caller owns the list throughout and
    // frees it.
    initNameList(&list);
    appendName(&list, "old");
    QCOMPARE(readExportNamesFromFile(path.toUtf8().constData(), &list), ExportRead::Read);
    QCOMPARE(list.count, 2u);
    QCOMPARE(QString(list.items[0].name), QString("old"));
    QCOMPARE(QString(list.items[1].name), QString("new"));
    freeNameList(&list);
}

void TestExportReader::hostile_data()
{
    using namespace pe;
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<ExportRead>("read");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("damage"); // what is said of a table read in part
    // R means that the export directory entry was found, however damaged what it points to may be.
    // U means that the headers themselves could not be followed, and N that sound headers name no
    // export directory. Damage text therefore goes with R alone.
    const ExportRead R = ExportRead::Read, U = ExportRead::Unloadable, N = ExportRead::NoExports;
    const QStringList unnamed = {"ordinal_2", "ordinal_4"}, named = {"first", "second", "third"};
    // The file offset just past the last byte. The export section is the last thing in the file,
    // so rvaOf(end(b)) is also the first RVA beyond that section.
    const auto end = [](const QByteArray &b) { return quint32(b.size()); };

    QTest::newRow("unchanged") << Patch([](QByteArray &, const PeLayout &) {}) << R << kAllNames
                               << QString();
    QTest::newRow("no MZ") << Patch([](QByteArray &b, const PeLayout &) { b[kDosMagic] = 'Z'; })
                           << U << QStringList() << QString();
    // So close to 2^32 that adding the header sizes in 32 bits would wrap to a small offset inside
    // the file, for example 0xfffffff0 + 24 = 8.
    QTest::newRow("e_lfanew past the end")
        << Patch([](QByteArray &b, const PeLayout &) { putU32(b, kDosLfanew, 0xfffffff0); }) << U
        << QStringList() << QString();
    // Two bytes remain for a signature of four: the offset itself is inside the file, the thing it
    // points at is not.
    QTest::newRow("e_lfanew at the last bytes")
        << Patch([=](QByteArray &b, const PeLayout &) { putU32(b, kDosLfanew, end(b) - 2); }) << U
        << QStringList() << QString();
    // Changes the third byte, which should be zero, and leaves "PE" in place, so a check of the
    // two letters alone would let it through.
    QTest::newRow("no PE signature")
        << Patch([](QByteArray &b, const PeLayout &l) { b[int(l.nt) + 2] = 'x'; }) << U
        << QStringList() << QString();
    // Neither 0x10b for PE32 nor 0x20b for PE32+, so the place of the data directories is unknown.
    QTest::newRow("unknown optional header magic") << Patch([](QByteArray &b, const PeLayout &l) {
        putU16(b, l.optionalHeader + kOptionalMagic, 0x107);
    }) << U << QStringList() << QString();
    // In PE32 the fields before the data directories take 96 bytes, ending with
    // NumberOfRvaAndSizes; 95 cuts that field by one byte. PE32+ needs 112, so it is short there
    // too.
    QTest::newRow("optional header too short") << Patch([](QByteArray &b, const PeLayout &l) {
        putU16(b, l.coffHeader + kCoffSizeOfOptionalHeader, 95);
    }) << U << QStringList() << QString();
    QTest::newRow("optional header past the end") << Patch([](QByteArray &b, const PeLayout &l) {
        putU16(b, l.coffHeader + kCoffSizeOfOptionalHeader, 0xffff);
    }) << U << QStringList() << QString();
    // 65,535 headers of 40 bytes would need over 2.6 million bytes, far more than this image has.
    QTest::newRow("section table past the end") << Patch([](QByteArray &b, const PeLayout &l) {
        putU16(b, l.coffHeader + kCoffNumberOfSections, 0xffff);
    }) << U << QStringList() << QString();
    // The export entry's bytes are still in place, but a count of zero says that there are no
    // entries, so they must not be used.
    QTest::newRow("no data directory entries")
        << Patch([](QByteArray &b, const PeLayout &l) { putU32(b, l.numberOfRvaAndSizes, 0); }) << N
        << QStringList() << QString();
    // The headers are sound, so the image counts as read, with no names and the reason given as
    // damage.
    QTest::newRow("export directory in no section")
        << Patch([](QByteArray &b, const PeLayout &l) { putU32(b, l.exportEntry, 0x9000); }) << R
        << QStringList() << QString("the export directory lies in no section");
    // RVA 0x40 lies in the headers, which a loader would map at that address. This reader
    // translates through sections alone, so with none of them the directory cannot be found.
    QTest::newRow("no sections, the export directory in the headers")
        << Patch([](QByteArray &b, const PeLayout &l) {
               putU16(b, l.coffHeader + kCoffNumberOfSections, 0);
               putU32(b, l.exportEntry, 0x40);
           })
        << R << QStringList() << QString("the export directory lies in no section");
    // Starts the directory one byte too late for it to fit: its start is in the section and in the
    // file, its last byte is not.
    QTest::newRow("export directory running off the file")
        << Patch([=](QByteArray &b, const PeLayout &l) {
               putU32(b, l.exportEntry, l.rvaOf(end(b) - quint32(kExportDirectorySize) + 1));
           })
        << R << QStringList() << QString("the export directory lies outside the file");
    QTest::newRow("section raw data past the end")
        << section(kSectionPointerToRawData, 0x7ffffff0) << R << QStringList()
        << QString("the export directory lies outside the file");
    // The claimed size reaches far beyond the file. It merely widens the range of RVAs the section
    // holds; the bytes asked for are checked against the file itself, and they are there.
    QTest::newRow("section raw size past the end: the table still reads")
        << section(kSectionSizeOfRawData, 0xfffff000) << R << kAllNames << QString();
    QTest::newRow("section raw size cut before the names")
        << Patch([](QByteArray &b, const PeLayout &l) {
               // The strings follow the directory and its tables, so the section now ends exactly
               // where the first name begins: the tables still translate, the three names do not.
               putU32(b, l.sectionTable + kSectionSizeOfRawData, l.strings - l.sectionData);
           })
        << R << unnamed << QString("3 names lie outside the file");
    // The unnamed slots are still told apart, because the name-ordinal table, which is whole, says
    // that slots 0, 2 and 4 have names. Their names are lost and they are not listed as ordinals
    // instead.
    QTest::newRow("name table in no section")
        << directory(kExportAddressOfNames, 0x9000) << R << unnamed
        << QString("the name table lies in no section");
    // Three entries of four bytes need 12 and 8 are left. The table is refused whole, so the two
    // entries that would fit give no names either.
    QTest::newRow("name table running off the file")
        << Patch([=](QByteArray &b, const PeLayout &l) {
               putU32(b, l.exportDirectory + kExportAddressOfNames, l.rvaOf(end(b) - 8));
           })
        << R << unnamed << QString("the name table lies outside the file");
    // Offset 4 is the second name's entry. That name is skipped, yet no ordinal_3 takes its place,
    // since its ordinal entry still marks slot 2 as named.
    QTest::newRow("name RVA in no section")
        << Patch([](QByteArray &b, const PeLayout &l) { putU32(b, l.names + 4, 0x50); }) << R
        << QStringList{"first", "third", "ordinal_2", "ordinal_4"}
        << QString("1 name lies outside the file");
    // The last byte of the file is overwritten so that no NUL ends the string. The name is dropped
    // and not cut short at the end of the file.
    QTest::newRow("name without NUL before the end")
        << Patch([=](QByteArray &b, const PeLayout &l) {
               putU32(b, l.names + 8, l.rvaOf(end(b) - 4));
               b[b.size() - 1] = 'x';
           })
        << R << QStringList{"first", "second", "ordinal_2", "ordinal_4"}
        << QString("1 name lies outside the file");
    // The last byte is a NUL, so this is a valid name of length zero and no damage. The next row
    // moves one byte further and gets a damaged name: the two fix the boundary from both sides.
    QTest::newRow("name at the last byte of the section")
        << Patch([=](QByteArray &b, const PeLayout &l) {
               putU32(b, l.names + 8, l.rvaOf(end(b) - 1));
           })
        << R << QStringList{"first", "second", "", "ordinal_2", "ordinal_4"} << QString();
    QTest::newRow("name just past the section")
        << Patch([=](QByteArray &b, const PeLayout &l) { putU32(b, l.names + 8, l.rvaOf(end(b))); })
        << R << QStringList{"first", "second", "ordinal_2", "ordinal_4"}
        << QString("1 name lies outside the file");
    // Entries are slots counted from 0, so with five functions 4 is the highest and 5 the first
    // that is wrong. "second" keeps its place in the list, but nothing claims slot 2 any more and
    // it appears as ordinal_3.
    QTest::newRow("ordinal entry at NumberOfFunctions")
        << Patch([](QByteArray &b, const PeLayout &l) { putU16(b, l.ordinals + 2, 5); }) << R
        << QStringList{"first", "second", "third", "ordinal_2", "ordinal_3", "ordinal_4"}
        << QString("1 ordinal entry points past the function table");
    // The name is skipped, so no name goes without its ordinal.
    QTest::newRow("name RVA in no section, its ordinal entry 0xffff")
        << Patch([](QByteArray &b, const PeLayout &l) {
               // Two faults in one entry give one message, for the name. The bad ordinal still has
               // its effect, as slot 2 is left unclaimed and listed as ordinal_3.
               putU32(b, l.names + 4, 0x50);
               putU16(b, l.ordinals + 2, 0xffff);
           })
        << R << QStringList{"first", "third", "ordinal_2", "ordinal_3", "ordinal_4"}
        << QString("1 name lies outside the file");
    // The largest 16-bit value, put in the first name's entry: slot 0 loses its claim and shows as
    // ordinal_1, before the other unnamed slots.
    QTest::newRow("ordinal entry 0xffff")
        << Patch([](QByteArray &b, const PeLayout &l) { putU16(b, l.ordinals, 0xffff); }) << R
        << QStringList{"first", "second", "third", "ordinal_1", "ordinal_2", "ordinal_4"}
        << QString("1 ordinal entry points past the function table");
    // Three entries of two bytes need 6 and 4 are left. Without this table nothing tells which
    // slots have names, so no unnamed slot is listed, rather than "first" appearing again as
    // ordinal_1.
    QTest::newRow("ordinal table running off the file")
        << Patch([=](QByteArray &b, const PeLayout &l) {
               putU32(b, l.exportDirectory + kExportAddressOfNameOrdinals, l.rvaOf(end(b) - 4));
           })
        << R << named << QString("the name-ordinal table lies outside the file");
    // The names do not depend on the function table and stay; the unnamed slots need it to tell
    // used slots from empty ones, and are left out.
    QTest::newRow("function table in no section")
        << directory(kExportAddressOfFunctions, 0x9000) << R << named
        << QString("the function table lies in no section");
    // Different reasons are joined by a semicolon, the one for "no section" first. Tables that
    // share a reason are named together, as two rows below show.
    QTest::newRow("function table in no section, name table outside the file")
        << Patch([=](QByteArray &b, const PeLayout &l) {
               putU32(b, l.exportDirectory + kExportAddressOfFunctions, 0x9000);
               putU32(b, l.exportDirectory + kExportAddressOfNames, l.rvaOf(end(b) - 8));
           })
        << R << QStringList()
        << QString("the function table lies in no section; the name table lies outside the file");
    // Four bytes for each function make nearly 16 GiB. A size worked out in 32 bits would wrap, to
    // 0xfffffffc here, so the product needs a wider type, and the refusal has to come before
    // memory is set aside for the count.
    QTest::newRow("NumberOfFunctions 0xffffffff")
        << directory(kExportNumberOfFunctions, 0xffffffff) << R << named
        << QString("the function table lies outside the file");
    // The count sizes both the name table and the name-ordinal table, so one bad field takes both.
    // The function table is whole, but its unnamed slots can no longer be told from the named
    // ones.
    QTest::newRow("NumberOfNames 0xffffffff")
        << directory(kExportNumberOfNames, 0xffffffff) << R << QStringList()
        << QString("the name table and the name-ordinal table lie outside the file");
    QTest::newRow("both counts 0xffffffff")
        << Patch([](QByteArray &b, const PeLayout &l) {
               putU32(b, l.exportDirectory + kExportNumberOfFunctions, 0xffffffff);
               putU32(b, l.exportDirectory + kExportNumberOfNames, 0xffffffff);
           })
        << R << QStringList()
        << QString("the name table, the name-ordinal table and the function table lie outside "
                   "the file");
    // Slot 1 gives 0xfffffffe + 1 = 4294967295, and slot 3 gives 0xfffffffe + 3, which wraps to 1.
    // The list keeps slot order, so the larger number comes first.
    QTest::newRow("huge Base wraps")
        << directory(kExportBase, 0xfffffffe) << R
        << QStringList{"first", "second", "third", "ordinal_4294967295", "ordinal_1"} << QString();
}

void TestExportReader::hostile()
{
    QFETCH(Patch, patch);
    QFETCH(ExportRead, read);
    QFETCH(QStringList, names);
    QFETCH(QString, damage);
    for (bool plus : {false, true}) {
        // Built afresh for both formats, since the patch works on the bytes and its offsets come
        // from the layout of that very build.
        PeRecipe s = hostileBase();
        s.pe32Plus = plus;
        PeLayout layout;
        QByteArray bytes = buildPe(s, &layout);
        patch(bytes, layout);
        const QString path = writeFile(m_dir.filePath("hostile.dll"), bytes);
        const Result r = readFile(path);
        QCOMPARE(r.read, read);
        QCOMPARE(r.names, names);
        checkDetailsBeside(path, names);
        // A second reading, through the call that returns the damage; readFile above reports
        // status and names alone.
        ScopedNameList list;
        const QString said =
            damageDescription(readExports(path.toUtf8().constData(), &list.list).damage);
        // An undamaged table must give an empty description, without even the prefix.
        QCOMPARE(said, damage.isEmpty() ? damage : "export table damaged, read in part: " + damage);
        QCOMPARE(everythingExported(path, pe::Access::Read),
                 everythingExported(path, pe::Access::Map));
        QVERIFY(!processHolds(path));
    }
}

void TestExportReader::details_data()
{
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<QStringList>("details");
    // One line for each export: name, ordinal after "@", and for a forwarder its target after
    // "->". Slots 1 and 3 are the forwarders, which Base 1 turns into ordinals 2 and 4.
    const QStringList plain = {"first @1", "second @3", "third @5", "ordinal_2 @2 -> A.b",
                               "ordinal_4 @4 -> C.#7"};
    QTest::newRow("forwarders") << Patch([](QByteArray &, const PeLayout &) {}) << plain;
    // The first name's entry points one past the table, so the name has no known ordinal and shows
    // "@?". Slot 0 is unclaimed and comes up as ordinal_1.
    QTest::newRow("ordinal entry past the function table")
        << Patch([](QByteArray &b, const PeLayout &l) { putU16(b, l.ordinals, 5); })
        << QStringList{"first @?",     "second @3",           "third @5",
                       "ordinal_1 @1", "ordinal_2 @2 -> A.b", "ordinal_4 @4 -> C.#7"};
    QTest::newRow("forwarder without NUL")
        << Patch([](QByteArray &b, const PeLayout &l) {
               // Slot 0 now points at the last byte, inside the directory's range, which makes it
               // a forwarder. With no NUL to end the target, the line shows an empty one, and the
               // export itself stays.
               b[b.size() - 1] = 'x';
               putU32(b, l.functions, l.rvaOf(quint32(b.size() - 1)));
           })
        << QStringList{"first @1 -> ", "second @3", "third @5", "ordinal_2 @2 -> A.b",
                       "ordinal_4 @4 -> C.#7"};
    // The directory's range, [RVA, RVA + Size), may reach past 2^32; an export below it is
    // no forwarder, and those above it are, whose targets here lie in no section.
    const QStringList wrapped = {"first @1", "second @3 -> ", "third @5 -> ", "ordinal_2 @2 -> A.b",
                                 "ordinal_4 @4 -> C.#7"};
    // Slot 0 lies two bytes below the directory. Testing by 32-bit subtraction would give
    // 0xfffffffe, less than the size of 0xffffffff, and wrongly make it a forwarder.
    QTest::newRow("directory size 0xffffffff, an export just below it")
        << Patch([](QByteArray &b, const PeLayout &l) {
               // The directory entry holds the RVA and then the size, so + 4 is the size.
               putU32(b, l.exportEntry + 4, 0xffffffff);
               putU32(b, l.functions, l.rvaOf(l.exportDirectory) - 2);
           })
        << wrapped;
    QTest::newRow("directory end just past 2^32, an export far below it")
        << Patch([](QByteArray &b, const PeLayout &l) {
               // The subtraction wraps on purpose: RVA + Size is then 2^32 + 0x10, which is 0x10
               // in 32 bits. Slot 0 at RVA 8 is below that wrapped end, but far below the
               // directory's start.
               putU32(b, l.exportEntry + 4, 0x10 - l.rvaOf(l.exportDirectory));
               putU32(b, l.functions, 8);
           })
        << wrapped;
    QTest::newRow("directory size leaves the targets out")
        << Patch([](QByteArray &b, const PeLayout &l) {
               // Ends the directory where the strings begin. Being a forwarder depends on the
               // address lying within that range, so slots 1 and 3 become ordinary exports
               // although the target strings are still there.
               putU32(b, l.exportEntry + 4, l.strings - l.exportDirectory);
           })
        << QStringList{"first @1", "second @3", "third @5", "ordinal_2 @2", "ordinal_4 @4"};
}

// An image with .NET's header and no export directory is said to be an assembly.
void TestExportReader::managedAssembly()
{
    PeRecipe s = hostileBase();
    s.exportDirectory = false;
    PeLayout layout;
    QByteArray bytes = buildPe(s, &layout);
    const QString plain = writeFile(m_dir.filePath("plain.dll"), bytes);
    // Fills in the RVA of the entry and leaves its size alone, which is enough for the image to be
    // called an assembly.
    putU32(bytes, layout.dataDirectory + pe::kDataDirectoryClr, 0x2000);
    const QString managed = writeFile(m_dir.filePath("managed.dll"), bytes);
    ScopedNameList list;
    QCOMPARE(failureReason(readExports(plain.toUtf8().constData(), &list.list)),
             "no export directory");
    const ExportReadOutcome outcome = readExports(managed.toUtf8().constData(), &list.list);
    QCOMPARE(outcome.status, ExportRead::NoExports);
    QCOMPARE(failureReason(outcome), "no export directory: a .NET assembly");
    // A table short of the entry has no such header.
    putU32(bytes, layout.numberOfRvaAndSizes, 14);
    // The CLR entry has index 14, so a count of 14 ends the table at index 13. The bytes written
    // above are still there but no longer belong to it.
    QCOMPARE(failureReason(readExports(
                 writeFile(m_dir.filePath("short.dll"), bytes).toUtf8().constData(), &list.list)),
             "no export directory");
}

// Ordinals and forward targets beside the names, and where a table fault leaves them out.
void TestExportReader::details()
{
    QFETCH(Patch, patch);
    QFETCH(QStringList, details);
    PeRecipe s = hostileBase();
    // Keyed by slot and not by ordinal: slot 1 is ordinal 2, slot 3 is ordinal 4.
    s.forwarders = {{1, "A.b"}, {3, "C.#7"}};
    PeLayout layout;
    QByteArray bytes = buildPe(s, &layout);
    patch(bytes, layout);
    QCOMPARE(readDetailLines(writeFile(m_dir.filePath("details.dll"), bytes), false), details);
}

// Every prefix of a valid image is refused or read within bounds; none crashes.
void TestExportReader::everyTruncation_data()
{
    QTest::addColumn<bool>("pe32Plus");
    QTest::newRow("PE32") << false;
    QTest::newRow("PE32+") << true;
}

void TestExportReader::everyTruncation()
{
    QFETCH(bool, pe32Plus);
    PeRecipe s = hostileBase();
    s.pe32Plus = pe32Plus;
    PeLayout layout;
    const QByteArray full = buildPe(s, &layout);
    const QString path = m_dir.filePath("cut.dll");
    // Stops one byte short of the whole image, which the last line of the test reads for
    // comparison.
    for (int size = 0; size < full.size(); ++size) {
        writeFile(path, full.left(size));
        const Result r = readFile(path);
        // The headers end with the one section header. From there on the image loads, and whatever
        // is cut off counts as damage in the export table instead of a failure to load.
        const bool headersWhole = quint32(size) >= layout.sectionTable + pe::kSectionHeaderSize;
        QCOMPARE(r.read, headersWhole ? ExportRead::Read : ExportRead::Unloadable);
        // The directory stands at the start of the section, so until its last byte is in the file
        // there are no tables to follow.
        if (quint32(size) < layout.sectionData + pe::kExportDirectorySize)
            QVERIFY(r.names.isEmpty());
        // A name cut by the end of the file must be left out: "sec" in place of "second" would
        // fail here. Unnamed slots may already be listed while names are still missing.
        for (const QString &name : r.names)
            QVERIFY(kAllNames.contains(name));
        checkDetailsBeside(path, r.names);
        QCOMPARE(everythingExported(path, pe::Access::Read),
                 everythingExported(path, pe::Access::Map));
    }
    QCOMPARE(readFile(writeFile(path, full)).names, kAllNames);
}

// RVAs translate through the first section that holds them, however many there are and
// however they overlap.
void TestExportReader::sectionTable_data()
{
    using namespace pe;
    QTest::addColumn<int>("extraSections");
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<QStringList>("names");
    const QStringList names = {"a", "b"};
    const auto header = [](const PeLayout &l, quint32 i) {
        return l.sectionTable + kSectionHeaderSize * i;
    };
    // Copies section from's fields that translate RVAs into section to.
    const auto copy = [=](QByteArray &b, const PeLayout &l, quint32 from, quint32 to) {
        // The virtual size is left out, as it plays no part in turning an RVA into a file offset.
        for (quint64 field :
             {kSectionVirtualAddress, kSectionSizeOfRawData, kSectionPointerToRawData})
            b.replace(int(header(l, to) + field), 4, b.mid(int(header(l, from) + field), 4));
    };
    QTest::newRow("a later section over the same RVAs does not win")
        << 1 << Patch([=](QByteArray &b, const PeLayout &l) {
               // Both sections hold the same RVAs, but the second points at file offset 0. If it
               // were chosen, the DOS header would be read as the export directory.
               copy(b, l, 0, 1);
               putU32(b, header(l, 1) + kSectionPointerToRawData, 0);
           })
        << names;
    QTest::newRow("a later section holds what the first no longer does")
        << 1 << Patch([=](QByteArray &b, const PeLayout &l) {
               // The copy must come first: it gives section 1 the old address, which section 0
               // then gives up.
               copy(b, l, 0, 1);
               putU32(b, header(l, 0) + kSectionVirtualAddress, 0x7000000);
           })
        << names;
    QTest::newRow("an earlier section holding only the names' end")
        << 1 << Patch([=](QByteArray &b, const PeLayout &l) {
               copy(b, l, 0, 1);
               // Section 0 now starts at the first name: the directory and tables come
               // from section 1, the names from section 0 at a shifted file offset.
               putU32(b, header(l, 0) + kSectionVirtualAddress, l.rvaOf(l.strings));
               // One byte too far, to show which section was used: the strings begin "a", NUL,
               // "b", NUL, so both names start at their NUL and come out empty. Correct names
               // would mean that one translation was reused for the whole table.
               putU32(b, header(l, 0) + kSectionPointerToRawData, l.strings + 1);
           })
        << QStringList{"", ""};
    QTest::newRow("an earlier section whose end wraps past 2^32 holds no low RVA")
        << 1 << Patch([=](QByteArray &b, const PeLayout &l) {
               copy(b, l, 0, 1);
               // The section ends at 0xfffff000 + 0x2000 = 0x100001000, which is 0x1000 in 32
               // bits. Its file offset of 0 would give wrong bytes if it were taken to hold the
               // export directory.
               putU32(b, header(l, 0) + kSectionVirtualAddress, 0xfffff000);
               putU32(b, header(l, 0) + kSectionSizeOfRawData, 0x00002000);
               putU32(b, header(l, 0) + kSectionPointerToRawData, 0);
           })
        << names;
    // 65,535 is the most that the 16-bit section count can hold. The export section's address
    // moves to index 65534, so a search that stops early, or an index too narrow, finds nothing.
    QTest::newRow("65,535 sections, the export section last")
        << 65534 << Patch([=](QByteArray &b, const PeLayout &l) {
               copy(b, l, 0, 65534);
               putU32(b, header(l, 0) + kSectionVirtualAddress, 0x7000000);
           })
        << names;
}

void TestExportReader::sectionTable()
{
    QFETCH(int, extraSections);
    QFETCH(Patch, patch);
    QFETCH(QStringList, names);
    PeRecipe recipe = namedExports({"a", "b"});
    recipe.extraSections = extraSections;
    PeLayout layout;
    QByteArray bytes = buildPe(recipe, &layout);
    patch(bytes, layout);
    const QString path = writeFile(m_dir.filePath("sections.dll"), bytes);
    QCOMPARE(readFile(path).names, names);
    QCOMPARE(everythingExported(path, pe::Access::Read), everythingExported(path, pe::Access::Map));
}

// An image read rather than mapped is read a piece at a time: tables and names that cross
// the pieces' edges, a name longer than a piece, and the file cut inside one.
void TestExportReader::readInPieces_data()
{
    QTest::addColumn<int>("names");
    QTest::addColumn<int>("longName");
    QTest::addColumn<int>("cutBy");
    QTest::addColumn<quint32>("padding"); // before the tables
    // 6,000 names need 24,000 bytes each for the function and name tables and 12,000 for the
    // ordinals, and the names themselves take about 150,000.
    QTest::newRow("tables and names across pieces") << 6000 << 0 << 0 << 0u;
    QTest::newRow("a name of 40,000 bytes") << 50 << 40000 << 0 << 0u;
    // 30,000 bytes are about 1,200 names of 24 characters with their NUL. Both ways of reading
    // must lose the same ones.
    QTest::newRow("cut inside the names") << 6000 << 0 << 30000 << 0u;
    QTest::newRow("cut inside the long name") << 50 << 40000 << 20000 << 0u;
    // Larger than the buffer a thread keeps: read into address space of its own.
    QTest::newRow("tables 48 MiB into the file") << 6000 << 0 << 0 << (48u << 20);
    QTest::newRow("a file of 48 MiB cut inside the names") << 6000 << 0 << 30000 << (48u << 20);
}

void TestExportReader::readInPieces()
{
    QFETCH(int, names);
    QFETCH(int, longName);
    QFETCH(int, cutBy);
    QFETCH(quint32, padding);
    PeRecipe recipe;
    recipe.padding = padding;
    for (int i = 0; i < names; ++i) {
        recipe.functions << quint32(0x1000 + i);
        // Equal lengths with different contents: 42 becomes 22 times "n" and then "42", so a name
        // read from the wrong place does not match.
        const QByteArray name = QByteArray::number(i).rightJustified(24, 'n');
        // The long name replaces the middle one, index 25 of 50, so there are ordinary names on
        // both sides of it.
        recipe.names << qMakePair(i == names / 2 && longName ? QByteArray(longName, 'L') : name,
                                  quint16(i));
    }
    // The last slot forwards, so a target string is read as well as names.
    recipe.forwarders << qMakePair(quint16(names - 1), QByteArray("OTHER.last"));
    QByteArray bytes = buildPe(recipe);
    bytes.chop(cutBy);
    const QString path = writeFile(m_dir.filePath("pieces.dll"), bytes);
    // Gives back the image's memory, 48 MiB in the large rows, before the probe starts, so that
    // the growth measured is that of the reading.
    bytes.clear();
    bytes.squeeze();
    const PeakMemoryProbe probe;
    const QStringList read = everythingExported(path, pe::Access::Read);
    // Taken before the file is mapped for the comparison, since pages touched through a mapping
    // could count towards the peak. The limit below, 16 MiB, is a third of the large file.
    const qint64 grown = probe.grown();
    QCOMPARE(read, everythingExported(path, pe::Access::Map));
    // everythingExported gives three entries beside one for each export. After a cut the number
    // depends on where it fell, so there the comparison with the mapped reading has to do.
    if (!cutBy)
        QCOMPARE(read.size(), 3 + names);
    QVERIFY(!processHolds(path));
    // A large file costs the pieces read of it, not its size.
    if (padding && !probe.unmeasurable())
        QVERIFY2(grown < qint64(16) << 20, qPrintable(QString("grew by %1 KiB").arg(grown >> 10)));
}

// Function slots that no name reaches: the programs list every one; the window, by its own
// rule, none at all unless there are fewer names than functions.
void TestExportReader::unnamedSlots_data()
{
    QTest::addColumn<PeRecipe>("image");
    QTest::addColumn<QStringList>("window");
    QTest::addColumn<QStringList>("programs");
    // Slot 1 has no name and is ordinal 5 + 1 = 6. With two names for two slots the window does
    // not look for it; the programs do.
    QTest::newRow("two names of one slot, as many names as slots")
        << exportTable(5, {1, 1}, {{"x", 0}, {"y", 0}}) << QStringList{"x", "y"}
        << QStringList{"x", "y", "ordinal_6"};
    // The names share slot 1, which leaves slots 0 and 2, ordinals 1 and 3, to the programs alone.
    QTest::newRow("three names of one slot, more names than slots")
        << exportTable(1, {1, 1, 1}, {{"x", 1}, {"y", 1}, {"z", 1}}, true)
        << QStringList{"x", "y", "z"} << QStringList{"x", "y", "z", "ordinal_1", "ordinal_3"};
    // Two names against three functions, so the window looks too, and both lists agree on slots 1
    // and 2.
    QTest::newRow("fewer names: both list it") << exportTable(1, {1, 1, 1}, {{"x", 0}, {"y", 0}})
                                               << QStringList{"x", "y", "ordinal_2", "ordinal_3"}
                                               << QStringList{"x", "y", "ordinal_2", "ordinal_3"};
    // Slot 1 has RVA zero, so even the programs' fuller rule leaves it out.
    QTest::newRow("an empty slot is no export") << exportTable(1, {1, 0}, {{"x", 0}, {"y", 0}})
                                                << QStringList{"x", "y"} << QStringList{"x", "y"};
    QTest::newRow("every slot named") << exportTable(1, {1, 1}, {{"x", 0}, {"y", 1}, {"z", 1}})
                                      << QStringList{"x", "y", "z"} << QStringList{"x", "y", "z"};
}

void TestExportReader::unnamedSlots()
{
    QFETCH(PeRecipe, image);
    QFETCH(QStringList, window);
    QFETCH(QStringList, programs);
    const QString path = writeFile(m_dir.filePath("slots.dll"), buildPe(image));
    QCOMPARE(readFile(path).names, window);
    checkDetailsBeside(path, window);
    for (pe::Access access : {pe::Access::Map, pe::Access::Read}) {
        const ModuleExports module = programsModule(path, access);
        QCOMPARE(namesOf(module), programs);
        // Details are matched to names by position, so the loop below needs equal lengths.
        QCOMPARE(module.details.size(), module.names.size());
        for (size_t i = 0; i < module.names.size(); ++i) {
            const ExportDetail &d = module.details[i];
            // The prefix can stand for "unnamed" because none of these images has a real name that
            // begins with it.
            QCOMPARE(d.unnamed, module.names[i].startsWith("ordinal_"));
            if (d.unnamed)
                QCOMPARE(QByteArray("ordinal_") + QByteArray::number(*d.ordinal), module.names[i]);
        }
    }
}

// An export is a variable when the section whose extent in memory holds it does not
// execute: that extent is the virtual size, or the raw size where that is larger, so that
// variables in uninitialised data, which has no bytes in the file, count.
void TestExportReader::dataInSections_data()
{
    using namespace pe;
    QTest::addColumn<quint32>("virtualSize");
    QTest::addColumn<quint32>("rawSize");
    QTest::addColumn<quint32>("characteristics");
    QTest::addColumn<quint32>("offset"); // of the export in the section
    QTest::addColumn<bool>("data");
    // The execute flag, 0x20000000, is set in the first value and clear in the other two; it
    // decides, and not the flags for the kind of contents.
    const quint32 code = 0x60000020, initialised = 0xc0000040, uninitialised = 0xc0000080;
    QTest::newRow("code") << 0x200u << 0x200u << code << 0x10u << false;
    QTest::newRow("initialised data") << 0x200u << 0x200u << initialised << 0x10u << true;
    // The raw size is 0, so a lookup by bytes in the file would find no section here. The virtual
    // extent, 0x1c60, holds offset 0x1c00.
    QTest::newRow("uninitialised data, no bytes in the file")
        << 0x1c60u << 0u << uninitialised << 0x1c00u << true;
    QTest::newRow("data past the raw size, inside the virtual size")
        << 0x1000u << 0x200u << initialised << 0x800u << true;
    QTest::newRow("virtual size 0, inside the raw size")
        << 0u << 0x200u << initialised << 0x100u << true;
    // Offset 0x180 is past the virtual size of 0x100 but below the raw size of 0x200, and the
    // larger of the two counts.
    QTest::newRow("raw size larger than the virtual size")
        << 0x100u << 0x200u << initialised << 0x180u << true;
    QTest::newRow("code with no bytes in the file") << 0x1000u << 0u << code << 0x10u << false;
    // The extent is the larger size, 0x1000, and its end is exclusive, so offset 0x1000 is the
    // first one outside. An export in no section is not called data.
    QTest::newRow("past both sizes: in no section")
        << 0x1000u << 0x200u << uninitialised << 0x1000u << false;
}

void TestExportReader::dataInSections()
{
    using namespace pe;
    QFETCH(quint32, virtualSize);
    QFETCH(quint32, rawSize);
    QFETCH(quint32, characteristics);
    QFETCH(quint32, offset);
    QFETCH(bool, data);
    PeRecipe recipe = namedExports({"variable", "code"});
    recipe.extraSections = 1;
    PeLayout l;
    QByteArray bytes = buildPe(recipe, &l);
    // The extra section's header follows the export section's. The builder gives it the second
    // section address, so an export at rva + offset falls in it and not among the tables.
    const quint32 header = l.sectionTable + kSectionHeaderSize, rva = 2 * PeLayout::kSectionRva;
    putU32(bytes, header + kSectionVirtualSize, virtualSize);
    putU32(bytes, header + kSectionSizeOfRawData, rawSize);
    // The extra section borrows the export section's bytes when it claims some, which keeps its
    // raw data inside the file; their contents do not matter here.
    putU32(bytes, header + kSectionPointerToRawData, rawSize ? l.sectionData : 0);
    putU32(bytes, header + kSectionCharacteristics, characteristics);
    // Moves slot 0, "variable", into the extra section and leaves "code" where it was, as the
    // control.
    putU32(bytes, l.functions, rva + offset);
    const QString path = writeFile(m_dir.filePath("data.dll"), bytes);
    for (pe::Access access : {pe::Access::Map, pe::Access::Read}) {
        const ModuleExports module = programsModule(path, access);
        QCOMPARE(module.details.size(), size_t(2));
        QCOMPARE(module.details[0].data, data);
        QCOMPARE(module.details[0].rva, std::optional<quint32>(rva + offset));
        QVERIFY(!module.details[1].data); // in no section
    }
}

// Wine's C runtime exports its variables from .bss: the .def file and the snapshot written
// of it mark them as data, and its functions not.
void TestExportReader::realDataExports()
{
    const QString path = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/msvcrt.dll";
    if (!QFile::exists(path))
        QSKIP("needs Wine's 64-bit msvcrt.dll (Debian's wine64)");
    ModuleExports module = programsModule(path, pe::Access::Read);
    // printf joins them below as the counterexample: a function, which must not be marked.
    const QList<QByteArray> variables = {"_iob", "_environ", "__argc"};
    const QByteArray def = writeDefFile(module);
    for (const QByteArray &name : variables + QList<QByteArray>{"printf"}) {
        const bool data = name != "printf";
        // The first group is an optional ordinal, the second the DATA mark. In multiline mode "$"
        // matches before a line feed but not before a carriage return, hence the optional \r.
        const QRegularExpression line("^ +" +
                                          QRegularExpression::escape(QString::fromLatin1(name)) +
                                          "( @\\d+)?( DATA)?\\r?$",
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(QString::fromLatin1(def));
        QVERIFY2(match.hasMatch(), name.constData());
        QCOMPARE(match.captured(2) == " DATA", data);
    }
    // The module is moved into the snapshot, so the .def text had to be written from it first.
    const QByteArray snapshot = writeSnapshot(Snapshot{{std::move(module)}, false});
    for (const QByteArray &line : snapshot.split('\n')) {
        // Relies on the snapshot keeping an export's name and its data mark on one line.
        for (const QByteArray &name : variables)
            if (line.contains("\"name\": \"" + name + '"'))
                QVERIFY2(line.contains("\"data\": true"), line.constData());
        // A function has no "data" key at all, not one that says false.
        if (line.contains("\"name\": \"printf\""))
            QVERIFY2(!line.contains("\"data\""), line.constData());
    }
}

// A file cut, or written over, once it has loaded and while the programs read it gives a
// reason, not a signal: none of them maps it.
void TestExportReader::changedWhileRead_data()
{
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<quint32>("padding"); // before the tables: past 32 MiB, the file is large
    QTest::addColumn<qint64>("cutTo");    // -1: written over, its size kept
    // 40 MiB, past the 32 MiB at which a file counts as large. The attribute is for Windows, where
    // the rows that use it are left out.
    [[maybe_unused]] const quint32 large = 40u << 20;
    const auto exports = [](pe::Access access) {
        return Reading(
            [=](const QString &path) { return failureReason(programsModule(path, access).read); });
    };
    // Each of these readers reports failure in a place of its own; the lambdas bring them to one
    // string, empty on success, so that one test body serves them all.
    const Reading imports = [](const QString &path) {
        std::vector<ImportedModule> modules;
        return failureReason(
            readImports(path.toUtf8().constData(), &modules, pe::Access::Read).loadError);
    };
    const Reading summary = [](const QString &path) {
        return failureReason(
            readImageSummary(path.toUtf8().constData(), path.toUtf8(), pe::Access::Read).loadError);
    };
    const Reading twoFiles = [](const QString &path) {
        return readExportSource(path.toUtf8()).error;
    };
    // Reads the directory the file is in, not the file, and gives the first trouble noted there.
    // The test therefore puts its image in a fresh directory with nothing beside it.
    const Reading release = [](const QString &path) {
        const ExportSource source = readFolder(QFileInfo(path).absolutePath().toUtf8());
        return source.trouble.empty() ? QString() : source.trouble[0].second;
    };
    QTest::newRow("exports, cut to nothing") << exports(pe::Access::Read) << 0u << qint64(0);
    QTest::newRow("summary, cut") << summary << 0u << qint64(100);
    QTest::newRow("two files compared, written over") << twoFiles << 0u << qint64(-1);
#ifndef Q_OS_WIN
    // Windows maps a large file, and refuses to cut a file while it is mapped: a cut cannot
    // happen there, and bytes written over show in the mapping, as in any read.
    QTest::newRow("exports of a large file, cut before its tables")
        << exports(pe::Access::Read) << large << qint64(1 << 20);
    QTest::newRow("exports of a large file, written over")
        << exports(pe::Access::Read) << large << qint64(-1);
    QTest::newRow("imports of a large file, cut") << imports << large << qint64(4096);
    QTest::newRow("two files compared, a large one cut") << twoFiles << large << qint64(1 << 20);
    QTest::newRow("a release, a large module cut") << release << large << qint64(1 << 20);
#endif
}

void TestExportReader::changedWhileRead()
{
    QFETCH(Reading, reading);
    QFETCH(quint32, padding);
    QFETCH(qint64, cutTo);
    PeRecipe recipe = hostileBase();
    recipe.padding = padding;
    PeLayout layout;
    const QByteArray bytes = buildPe(recipe, &layout);
    // The X's are replaced to make a unique name, so modules left by other tests or rows are not
    // read along with this one by the release reader.
    QTemporaryDir release(m_dir.filePath("release-XXXXXX"));
    const QString path = writeFile(release.filePath("cut.dll"), bytes);
    // First without the hook: the image reads well untouched, so the reason found below can come
    // from the change alone.
    QCOMPARE(reading(path), QString());
    changeCutTo = cutTo;
    // The overwriting starts at the export section and leaves the headers as they were when the
    // file loaded.
    changeAt = layout.sectionData;
    changeArmed = true;
    const pe::LoadedHook before = pe::setLoadedHook(changeFile);
    const QString said = reading(path);
    // Put back before the checks, because a failing one returns from the test and would leave the
    // hook installed for the tests after it.
    pe::setLoadedHook(before);
    // Still armed would mean that the hook did not run and the file was not changed.
    QVERIFY(!changeArmed);
    QCOMPARE(said, QString("changed while it was read"));
    QVERIFY(!processHolds(path));
}

void TestExportReader::readBufferPoisoned_data()
{
    QTest::addColumn<quint32>("padding");
    // 64 KiB of padding keeps the tables away from the headers, so that loading the image does not
    // already read them.
    QTest::newRow("a buffer") << 0x10000u;
#ifndef Q_OS_WIN
    QTest::newRow("address space, for a large file") << (40u << 20);
#endif
}

// The memory an image is read into is reused for the next one: under AddressSanitizer, only
// the bytes read for the image at hand may be addressable, so that a reader that skips its
// check is caught looking at an earlier file's bytes.
void TestExportReader::readBufferPoisoned()
{
#ifndef ADDRESS_SANITIZER
    QSKIP("needs a build with AddressSanitizer");
#else
    QFETCH(quint32, padding);
    PeRecipe recipe = hostileBase();
    recipe.padding = padding;
    PeLayout layout;
    const QString path = writeFile(m_dir.filePath("poisoned.dll"), buildPe(recipe, &layout));
    const QByteArray name = QFile::encodeName(path);
    const auto poisoned = [](const pe::LOADED_IMAGE &image, quint64 offset) {
        return __asan_address_is_poisoned(image.MappedAddress + offset) != 0;
    };
    pe::LOADED_IMAGE image;
    // Loading reads the headers: the next two checks find them addressable and the export
    // directory, not yet asked for, still poisoned.
    QVERIFY(pe::ReadAndLoad(name.constData(), &image));
    QVERIFY(!poisoned(image, layout.nt));
    QVERIFY(poisoned(image, layout.exportDirectory));
    // 40 bytes is the size of the export directory. The checks of its first and last byte show
    // that the whole of the range was opened.
    QVERIFY(pe::Fetch(&image, image.MappedAddress + layout.exportDirectory, 40));
    QVERIFY(!poisoned(image, layout.exportDirectory));
    QVERIFY(!poisoned(image, layout.exportDirectory + 39));
    QVERIFY(poisoned(image, image.SizeOfImage)); // past the file's end
    // Noted before the image is released, when the pointer is no longer to be relied on.
    const uchar *before = image.MappedAddress;
    pe::UnMapAndLoad(&image);
    QVERIFY(pe::ReadAndLoad(name.constData(), &image));
    // The rest depends on this: had the second load got other memory, finding the directory
    // poisoned would say nothing about bytes left from the first.
    QCOMPARE(image.MappedAddress, before); // the same memory, with the last file's bytes
    QVERIFY(!poisoned(image, layout.nt));
    // It was addressable at the end of the first load, so the poison must have been laid again.
    QVERIFY(poisoned(image, layout.exportDirectory));
    pe::UnMapAndLoad(&image);
#endif
}

void TestExportReader::imageReleasedWhenItGoes_data()
{
    QTest::addColumn<bool>("read"); // read rather than mapped
    QTest::newRow("mapped") << false;
    QTest::newRow("read") << true;
}

// An image held by the programs' type is released once, whichever object it ends in.
void TestExportReader::imageReleasedWhenItGoes()
{
    // Checked by the compiler: two copies of one image would both release it. Ownership can thus
    // change hands by moving alone.
    static_assert(!std::is_copy_constructible_v<pe::Image> &&
                  !std::is_copy_assignable_v<pe::Image>);
    QFETCH(bool, read);
    const pe::Access access = read ? pe::Access::Read : pe::Access::Map;
    const QString path = writeFile(m_dir.filePath("held.dll"), buildPe(hostileBase()));
    // A second file, so that it can be seen when the image that "assigned" already holds is
    // released.
    const QString other = writeFile(m_dir.filePath("other.dll"), buildPe(hostileBase()));
    const QByteArray name = QFile::encodeName(path);
    {
        pe::Image image;
        QVERIFY(image.load(name.constData(), access));
        pe::Image moved(std::move(image));
        // The object moved from must know that it is empty, or its destructor would release the
        // image a second time.
        QVERIFY(!image.loaded());
        QCOMPARE(QByteArray(moved->ModuleName), name);
        pe::Image assigned;
        QVERIFY(assigned.load(QFile::encodeName(other).constData(), access));
        // Moving onto an object that holds an image has to release that one first; the check on
        // the other file below sees to it.
        assigned = std::move(moved);
        QVERIFY(!moved.loaded());
        QVERIFY(!processHolds(other));
        QCOMPARE(QByteArray(assigned->ModuleName), name);
#ifdef Q_OS_LINUX
        // Shows that processHolds does notice a file in use, without which the negative checks
        // would prove little. Both ways of loading keep hold of the file while the image lives.
        QVERIFY(processHolds(path));
#endif
    }
    // The inner block has ended, so the destructors of three objects have run: two had been
    // emptied by moves and the third held the image.
    QVERIFY(!processHolds(path));
    pe::Image missing;
    pe::LoadFailure why;
    QVERIFY(
        !missing.load(QFile::encodeName(m_dir.filePath("missing.dll")).constData(), access, &why));
    // A failed load gives its reason through the optional third argument and leaves the object
    // empty, with nothing to release.
    QCOMPARE(why.error, pe::LoadError::CannotOpen);
    QVERIFY(!missing.loaded());
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestExportReader)
#include "tst_exportreader.moc"
