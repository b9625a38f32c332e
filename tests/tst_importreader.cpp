// Reading import and delay-load tables from images built here, well-formed and hostile.
#include "image/importreader.h"
#include "image/peformat.h"
#include "tests/support/importbuilder.h"
#include "tests/support/testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Checks readImports by building PE images in memory, writing them to a temporary directory and
// comparing what is read back. Well-formed rows describe an image by an ImportRecipe and the text
// lines expected of it. Hostile rows start from one small image, damage it through a Patch that
// gets the bytes and the layout filled in by the builder, then expect counts of surviving modules
// and functions, a damage text and the limit reached. Both tests also demand that the Read and Map
// ways of access give equal results. The two metatype declarations let recipes and limits travel
// through test data columns.
Q_DECLARE_METATYPE(ImportRecipe)
Q_DECLARE_METATYPE(ImportLimit)

namespace {

// "dll: name@hint", "dll: #ordinal", with " (delay)" on the DLL of a delay-load descriptor.
QStringList linesOf(const std::vector<ImportedModule> &modules)
{
    // Names are taken as Latin-1, one character per byte, so no byte is lost or merged. A module
    // without functions still gives a line, "empty.dll:", otherwise its loss would go unnoticed.
    QStringList lines;
    for (const ImportedModule &m : modules) {
        const QString dll = QString::fromLatin1(m.dllName) + (m.delayLoad ? " (delay)" : "");
        if (m.functions.empty())
            lines << dll + ":";
        for (const ImportedFunction &f : m.functions)
            lines << dll + ": " +
                         (f.name ? QString("%1@%2").arg(QString::fromLatin1(*f.name)).arg(f.hint)
                                 : QString("#%1").arg(f.ordinal));
    }
    return lines;
}

ImportedDllRecipe dll(const QByteArray &name, QList<QByteArray> names, QList<quint16> ordinals = {},
                      bool delayLoad = false)
{
    return {name, std::move(names), std::move(ordinals), delayLoad};
}

using Patch = std::function<void(QByteArray &, const ImportLayout &)>;

// Appends bytes at the end of the section, returning their RVA.
quint32 append(QByteArray &image, const ImportLayout &l, const QByteArray &bytes)
{
    // The old size is the file offset of the new bytes, so it is taken before they are added. The
    // section has to grow before the bytes count as part of it. Whatever is appended last ends the
    // file, which the rows about cut tables and missing NULs depend on.
    const quint32 offset = quint32(image.size());
    image += bytes;
    growSection(image, l.pe);
    return l.pe.rvaOf(offset);
}

QByteArray u32s(quint32 value, int count)
{
    QByteArray bytes(4 * count, '\0');
    for (int i = 0; i < count; ++i)
        putU32(bytes, quint32(4 * i), value);
    return bytes;
}

// A descriptor naming the DLL at nameRva with the lookup table at tableRva.
QByteArray descriptor(quint32 nameRva, quint32 tableRva)
{
    // Both thunk fields point to the same table, so the lookup table and the address table are
    // one. The remaining fields stay zero.
    QByteArray d(int(pe::kImportDescriptorSize), '\0');
    putU32(d, pe::kImportOriginalFirstThunk, tableRva);
    putU32(d, pe::kImportName, nameRva);
    putU32(d, pe::kImportFirstThunk, tableRva);
    return d;
}

} // namespace

class TestImportReader : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void hostile_data();
    void hostile();

private:
    // One directory serves all rows. Each test writes to a fixed file name in it, so a row
    // replaces the file of the row before.
    QTemporaryDir m_dir;
};

void TestImportReader::reads_data()
{
    QTest::addColumn<ImportRecipe>("recipe");
    QTest::addColumn<QStringList>("lines");
    ImportRecipe byName;
    // The hints expected below are positions in this list: GetTickCount gets 0 and Sleep gets 1.
    byName.dlls = {dll("KERNEL32.dll", {"GetTickCount", "Sleep"})};
    const QStringList byNameLines = {"KERNEL32.dll: GetTickCount@0", "KERNEL32.dll: Sleep@1"};
    QTest::newRow("by name, PE32+") << byName << byNameLines;
    ImportRecipe pe32 = byName;
    pe32.pe32Plus = false;
    QTest::newRow("by name, PE32") << pe32 << byNameLines;
    // Without lookup tables the names have to come from the address table, and the result must be
    // the same.
    ImportRecipe noLookup = byName;
    noLookup.lookupTables = false;
    QTest::newRow("address table only") << noLookup << byNameLines;

    ImportRecipe ordinals;
    // Ordinals follow the names within a DLL. 65535 is the largest value the 16-bit ordinal field
    // holds, and the ordinal flag sits in bit 63 of a PE32+ thunk but bit 31 of a PE32 one.
    ordinals.dlls = {dll("ws2_32.dll", {"send"}, {1, 65535})};
    const QStringList ordinalLines = {"ws2_32.dll: send@0", "ws2_32.dll: #1", "ws2_32.dll: #65535"};
    QTest::newRow("by ordinal, PE32+") << ordinals << ordinalLines;
    ordinals.pe32Plus = false;
    QTest::newRow("by ordinal, PE32") << ordinals << ordinalLines;

    ImportRecipe both;
    // late.dll comes first in the recipe but last in the expected lines, since ordinary imports
    // are listed before delay-loaded ones.
    both.dlls = {dll("late.dll", {"later"}, {3}, true), dll("a.dll", {"now"}),
                 dll("empty.dll", {})};
    const QStringList bothLines = {"a.dll: now@0", "empty.dll:", "late.dll (delay): later@0",
                                   "late.dll (delay): #3"};
    QTest::newRow("ordinary then delay-load") << both << bothLines;
    // Delay-load descriptors now hold virtual addresses instead of RVAs, so the image base has to
    // be subtracted to give the same lines.
    both.delayAddresses = true;
    QTest::newRow("delay-load as addresses") << both << bothLines;
    both.pe32Plus = false;
    QTest::newRow("delay-load as addresses, PE32") << both << bothLines;
    QTest::newRow("no import table") << ImportRecipe() << QStringList();
}

void TestImportReader::reads()
{
    QFETCH(ImportRecipe, recipe);
    QFETCH(QStringList, lines);
    const QString path = writeFile(m_dir.filePath("imports.dll"), buildImportingPe(recipe));
    std::vector<ImportedModule> modules;
    const ImportReadOutcome outcome = readImports(path.toUtf8().constData(), &modules);
    QVERIFY(outcome.ok());
    QCOMPARE(linesOf(modules), lines);
    QCOMPARE(importDamageDescription(outcome.damage), QString());
    QCOMPARE(outcome.stoppedAt, ImportLimit::None);
    // Reading the file and mapping it must agree, whatever the lines say.
    QCOMPARE(everythingImported(path, pe::Access::Read), everythingImported(path, pe::Access::Map));
}

void TestImportReader::hostile_data()
{
    // The modules and functions columns count what is still read after the patch. An empty damage
    // text means that no damage may be reported.
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<int>("modules");
    QTest::addColumn<int>("functions");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<ImportLimit>("limit");
    // Only the import directory moves, so late.dll with its one function is still read.
    const Patch directoryAt = [](QByteArray &b, const ImportLayout &l) {
        putU32(b, l.importEntry, 0x7fff0000);
    };
    QTest::newRow("import directory in no section")
        << directoryAt << 1 << 1 << "the import directory lies in no section" << ImportLimit::None;
    QTest::newRow("delay-load directory in no section")
        << Patch([](QByteArray &b, const ImportLayout &l) { putU32(b, l.delayEntry, 0x7fff0000); })
        << 1 << 1 << "the delay-load directory lies in no section" << ImportLimit::None;
    QTest::newRow("descriptors cut by the end of the file")
        << Patch([](QByteArray &b, const ImportLayout &l) {
               // Two whole descriptors are followed by 10 bytes of a third. The two copies of
               // a.dll and late.dll make 3 modules with one function each.
               const QByteArray first = b.mid(int(l.descriptors), int(pe::kImportDescriptorSize));
               putU32(b, l.importEntry, append(b, l, first + first + first.left(10)));
           })
        << 3 << 3 << "1 table runs off the end of the file" << ImportLimit::None;
    QTest::newRow("lookup table cut by the end of the file")
        << Patch([](QByteArray &b, const ImportLayout &l) {
               // Three whole 8-byte thunks and 5 bytes of a fourth: a.dll keeps 3 functions and
               // late.dll adds 1, giving 4.
               const QByteArray thunk = b.mid(int(l.firstLookupTable), 8);
               putU32(b, l.descriptors + pe::kImportOriginalFirstThunk,
                      append(b, l, thunk + thunk + thunk + thunk.left(5)));
           })
        << 2 << 4 << "1 table runs off the end of the file" << ImportLimit::None;
    QTest::newRow("function name in no section") << Patch([](QByteArray &b, const ImportLayout &l) {
        // This overwrites the low half of the thunk. The top half, which holds the ordinal flag,
        // is untouched, so the value is still taken as a name's RVA. a.dll stays, without
        // functions.
        putU32(b, l.firstLookupTable, 0x7fff0000);
    }) << 2 << 1 << "1 name lies outside the file"
                                                 << ImportLimit::None;
    QTest::newRow("DLL name without its NUL") << Patch([](QByteArray &b, const ImportLayout &l) {
        // The five letters end the file with no terminator after them. The whole module is
        // dropped, not only its name, and late.dll remains.
        putU32(b, l.descriptors + pe::kImportName, append(b, l, "a.dll"));
    }) << 1 << 1 << "1 name lies outside the file"
                                              << ImportLimit::None;
    QTest::newRow("lookup table in no section") << Patch([](QByteArray &b, const ImportLayout &l) {
        // a.dll is kept with no functions: a bad lookup table is reported, and the address table
        // is not read in its place.
        putU32(b, l.descriptors + pe::kImportOriginalFirstThunk, 0x7fff0000);
    }) << 2 << 1 << "1 lookup table lies outside the file"
                                                << ImportLimit::None;
    QTest::newRow("old delay-load address below the image base")
        << Patch([](QByteArray &b, const ImportLayout &l) {
               // Zero attributes mark the descriptor's fields as virtual addresses. Its small RVAs
               // now lie below the base, so subtracting the base would wrap around; late.dll is
               // dropped and a.dll stays.
               putU32(b, l.pe.optionalHeader + pe::kPe32PlusImageBase, 0x10000000);
               putU32(b, l.delayDescriptors + pe::kDelayAttributes, 0);
           })
        << 1 << 1 << "1 name lies outside the file" << ImportLimit::None;
    // Many descriptors of one table and one name: the limits, not the file, bound the work.
    QTest::newRow("descriptors sharing a long lookup table")
        << Patch([](QByteArray &b, const ImportLayout &l) {
               const quint32 name =
                   qFromLittleEndian<quint32>(b.constData() + l.descriptors + pe::kImportName);
               const QByteArray thunk = b.mid(int(l.firstLookupTable), 8);
               QByteArray table;
               // Each descriptor yields 1000 functions, so 1048 of them give 1,048,000 and the
               // limit is met within the 1049th. No zero descriptor ends the array, but reading
               // stops before the end of the file could count as damage.
               for (int i = 0; i < 1000; ++i)
                   table += thunk;
               const quint32 tableRva = append(b, l, table + QByteArray(8, '\0'));
               QByteArray descriptors;
               for (int i = 0; i < 1100; ++i)
                   descriptors += descriptor(name, tableRva);
               putU32(b, l.importEntry, append(b, l, descriptors));
           })
        << 1049 << int(kMaxImportedFunctions) << QString() << ImportLimit::Functions;
    QTest::newRow("more descriptors than DLLs an image may import")
        << Patch([](QByteArray &b, const ImportLayout &l) {
               const quint32 empty = append(b, l, QByteArray(8, '\0'));
               // The length of 6 takes in the terminating NUL, so this name is valid.
               const quint32 name = append(b, l, QByteArray("x.dll", 6));
               QByteArray descriptors;
               // Each table is a lone zero thunk, so no functions are counted. late.dll must not
               // be read once the limit is reached, or its function would make the total 1.
               for (quint32 i = 0; i < kMaxImportedModules + 10; ++i)
                   descriptors += descriptor(name, empty);
               putU32(b, l.importEntry, append(b, l, descriptors));
           })
        << int(kMaxImportedModules) << 0 << QString() << ImportLimit::Modules;
    QTest::newRow("thunks sharing one long name")
        << Patch([](QByteArray &b, const ImportLayout &l) {
               // The first two bytes serve as the hint, leaving names of 59,998 bytes. 559 of them
               // take 33,538,882 bytes and a 560th would make 33,598,880; the limit on name bytes
               // falls between.
               const quint32 entry = append(b, l, QByteArray(60000, 'n') + '\0');
               QByteArray table;
               for (int i = 0; i < 600; ++i)
                   table += u32s(entry, 1) + QByteArray(4, '\0');
               putU32(b, l.descriptors + pe::kImportOriginalFirstThunk,
                      append(b, l, table + QByteArray(8, '\0')));
           })
        << 1 << 559 << QString() << ImportLimit::NameBytes;
}

void TestImportReader::hostile()
{
    QFETCH(Patch, patch);
    QFETCH(int, modules);
    QFETCH(int, functions);
    QFETCH(QString, damage);
    QFETCH(ImportLimit, limit);
    // One ordinary DLL with one function, one delay-loaded with one.
    ImportRecipe recipe;
    // Undamaged, this reads as 2 modules and 2 functions, the baseline for the counts in the rows.
    recipe.dlls = {dll("a.dll", {"f"}), dll("late.dll", {"g"}, {}, true)};
    ImportLayout layout;
    QByteArray bytes = buildImportingPe(recipe, &layout);
    patch(bytes, layout);
    const QString path = writeFile(m_dir.filePath("hostile.dll"), bytes);
    std::vector<ImportedModule> read;
    const ImportReadOutcome outcome = readImports(path.toUtf8().constData(), &read);
    // Damage and limits are not failures: the outcome stays ok and carries them separately.
    QVERIFY(outcome.ok());
    QCOMPARE(everythingImported(path, pe::Access::Read), everythingImported(path, pe::Access::Map));
    size_t total = 0;
    for (const ImportedModule &m : read)
        total += m.functions.size();
    QCOMPARE(int(read.size()), modules);
    QCOMPARE(int(total), functions);
    QCOMPARE(outcome.stoppedAt, limit);
    // An empty expected text needs its own check, because every string contains the empty one.
    const QString said = importDamageDescription(outcome.damage);
    if (damage.isEmpty())
        QCOMPARE(said, QString());
    else
        QVERIFY2(said.contains(damage), qPrintable(said));
}

QTEST_APPLESS_MAIN(TestImportReader)
#include "tst_importreader.moc"
