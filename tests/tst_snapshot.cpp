// Snapshots: what writeSnapshot writes, readSnapshot reads back field by field, and what
// the reader refuses, with the JSON path it names.
#include "readers/snapshot.h"
#include "readers/source.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Turns an optional into text that keeps three states apart: absent gives "none", a present zero
// gives "0", a present empty byte array gives "". No present value can read "none", since numbers
// print as decimal digits and bytes as hex digits.
template <class T> QString shown(const std::optional<T> &value)
{
    if (!value)
        return QStringLiteral("none");
    // The branch must be chosen at compile time: QString::number takes no QByteArray, so an
    // ordinary if would not compile for byte arrays. Hex shows bytes that would be unreadable or
    // ambiguous in a failure message.
    if constexpr (std::is_same_v<T, QByteArray>)
        return QString::fromLatin1(value->toHex());
    else
        return QString::number(*value);
}

// The first field in which two modules differ, as "what: first / second"; empty when none.
QString difference(const ModuleExports &a, const ModuleExports &b)
{
    // Gives a null string for equal values. A description of a real difference holds at least its
    // label and ": ", so the clean-up at the end of the method cannot take one away.
    const auto differs = [](const QString &what, const QString &x, const QString &y) {
        return x == y ? QString() : what + ": " + x + " / " + y;
    };
    // Collects the comparisons in a fixed order and reports the first that differs. The order
    // therefore matters: cheap facts about the whole module come first, and element by element
    // results last.
    QStringList found;
    found << differs("path", a.path.toHex(), b.path.toHex())
          << differs("dllName", shown(a.dllName), shown(b.dllName))
          << differs("machine", shown(a.machine), shown(b.machine))
          << differs("summary", a.summary ? "given" : "none", b.summary ? "given" : "none");
    // Both optionals are dereferenced below, so both must be set. When just one side has a
    // summary, the "summary" entry above has already recorded it as "given / none".
    if (a.summary && b.summary) {
        const ImageSummary &x = *a.summary, &y = *b.summary;
        found << differs("loadError", QString::number(int(x.loadError.error)),
                         QString::number(int(y.loadError.error)))
              << differs("systemError", QString::number(x.loadError.systemError),
                         QString::number(y.loadError.systemError))
              << differs("moduleName", x.moduleName.toHex(), y.moduleName.toHex())
              << differs("characteristics", QString::number(x.characteristics),
                         QString::number(y.characteristics))
              << differs("numberOfSections", QString::number(x.numberOfSections),
                         QString::number(y.numberOfSections))
              << differs("sizeOfImage", QString::number(x.sizeOfImage),
                         QString::number(y.sizeOfImage))
              << differs("md5", shown(x.md5), shown(y.md5));
    }
    // The two sizes go into the list ahead of the elements, so lists of unequal length are
    // reported as such, for example "names: 3 / 2", and not by some later element.
    found << differs("read.status", QString::number(int(a.read.status)),
                     QString::number(int(b.read.status)))
          << differs("read.stoppedAt", QString::number(int(a.read.stoppedAt)),
                     QString::number(int(b.read.stoppedAt)))
          << differs("damage", a.damage, b.damage)
          << differs("names", QString::number(a.names.size()), QString::number(b.names.size()))
          << differs("details", QString::number(a.details.size()),
                     QString::number(b.details.size()));
    // Stops at the shorter list, so neither index runs past its end. With 3 names against 2 it
    // compares the first two; the odd one is covered by the count above.
    for (size_t i = 0; i < qMin(a.names.size(), b.names.size()); ++i)
        found << differs(QString("names[%1]").arg(i), a.names[i].toHex(), b.names[i].toHex());
    // Walks the details with a bound of their own and not that of the names, because a module read
    // without its details has names beside an empty details list.
    for (size_t i = 0; i < qMin(a.details.size(), b.details.size()); ++i) {
        const ExportDetail &x = a.details[i], &y = b.details[i];
        const QString at = QString("details[%1].").arg(i);
        found << differs(at + "ordinal", shown(x.ordinal), shown(y.ordinal))
              << differs(at + "rva", shown(x.rva), shown(y.rva))
              << differs(at + "forwarder", shown(x.forwarder), shown(y.forwarder))
              << differs(at + "data", QString::number(x.data), QString::number(y.data))
              << differs(at + "unnamed", QString::number(x.unnamed), QString::number(y.unnamed))
              << differs(at + "forwardingKnown", QString::number(x.forwardingKnown),
                         QString::number(y.forwardingKnown));
    }
    // Equal fields left null strings, which are dropped here. value(0) on an empty list gives an
    // empty string, so an empty result means that the modules match in the compared fields.
    found.removeAll(QString());
    return found.value(0);
}

// The two arguments are not interchangeable: a is the snapshot as built, b the one read back, and
// the rule about releases is applied to a alone. For a with no modules and release false, b must
// have release true. The warning is not compared; readsWhatItHolds checks it.
QString difference(const Snapshot &a, const Snapshot &b)
{
    // Other than one module is read as a release, whatever the flag said.
    if ((a.release || a.modules.size() != 1) != b.release)
        return "release";
    // Must come before the loop, which indexes b.modules by the size of a.modules.
    if (a.modules.size() != b.modules.size())
        return QString("modules: %1 / %2").arg(a.modules.size()).arg(b.modules.size());
    // The module's index goes in front of the field, so a failure reads like
    // "modules[1].details[0].rva: 16 / none".
    for (size_t i = 0; i < a.modules.size(); ++i)
        if (const QString d = difference(a.modules[i], b.modules[i]); !d.isEmpty())
            return QString("modules[%1].%2").arg(i).arg(d);
    return {};
}

// Written and read back; the reader's complaint, or how the result differs.
QString roundTripFault(const Snapshot &snapshot)
{
    // Both kinds of failure come back as text, with "refused: " marking the reader's own
    // complaint. Callers compare the result with an empty string, which stands for a complete
    // round trip.
    Snapshot back;
    if (const Outcome read = readSnapshot(writeSnapshot(snapshot), &back); !read.ok())
        return "refused: " + read.error;
    return difference(snapshot, back);
}

// An absent ordinal or address means unknown, which the format tells apart from 0. The forwarder
// and the data and unnamed flags keep their defaults; callers set them on the returned value or on
// details.back() after add.
ExportDetail detail(std::optional<quint32> ordinal, std::optional<quint32> rva,
                    bool forwardingKnown = true)
{
    ExportDetail d;
    d.ordinal = ordinal;
    d.rva = rva;
    d.forwardingKnown = forwardingKnown;
    return d;
}

// Sets the path alone. Everything else stays at its default, so a test states just the facts it is
// about, and the writer has to cope with the rest being unknown.
ModuleExports module(const QByteArray &path)
{
    ModuleExports m;
    m.path = path;
    return m;
}

// Appends to both lists together, which keeps details[i] the description of names[i]. Callers rely
// on this when they change details.back() to flag the export just added.
void add(ModuleExports *m, const QByteArray &name, const ExportDetail &d)
{
    m->names.push_back(name);
    m->details.push_back(d);
}

// Describes an image that mapped: loadError keeps its default, and so the example document has no
// load_error key. The numbers appear there in decimal, 0x2022 as 8226, and the digest is 32
// lower-case hex digits because the reader refuses another form.
ImageSummary mappedSummary(const QByteArray &moduleName)
{
    ImageSummary s;
    s.moduleName = moduleName;
    s.characteristics = 0x2022;
    s.numberOfSections = 4;
    s.sizeOfImage = 3072;
    s.md5 = "0123456789abcdef0123456789abcdef";
    return s;
}

// The module of the format's documented example.
ModuleExports exampleModule()
{
    // Must stay in step with both example documents below. Numbers are hex here and decimal there:
    // 0x8664 is 34404, 0x4050 is 16464. The name with byte E9 appears there as the character é,
    // since a character of a name stands for one byte. Forwarding is known for all but "legacy",
    // so the module says true and that one export says false.
    ModuleExports m = module("libfoo-2.0.dll");
    m.dllName = "libfoo.dll";
    m.machine = 0x8664;
    m.summary = mappedSummary("libfoo-2.0.dll");
    add(&m, "alpha", detail(1, 0x1000));
    add(&m, "caf\xe9", detail(2, 0x1010));
    ExportDetail counter = detail(3, 0x3000);
    counter.data = true;
    add(&m, "counter", counter);
    ExportDetail sleep = detail(4, 0x4050);
    sleep.forwarder = "KERNEL32.Sleep";
    add(&m, "Sleep", sleep);
    add(&m, "legacy", detail(std::nullopt, std::nullopt, false));
    ExportDetail unnamed = detail(7, 0x1020);
    unnamed.unnamed = true;
    add(&m, "ordinal_7", unnamed);
    return m;
}

// Compared as a whole with the writer's output, so spaces, key order and the final line feed all
// count. The same text is also fed to the reader, which makes it a check of both directions.
const char kExample[] = R"({
  "format": "tolvane-exports",
  "version": 1,
  "release": false,
  "modules": [
    {
      "path": "libfoo-2.0.dll",
      "dll_name": "libfoo.dll",
      "machine": 34404,
      "summary": {
        "module_name": "libfoo-2.0.dll",
        "characteristics": 8226,
        "number_of_sections": 4,
        "size_of_image": 3072,
        "md5": "0123456789abcdef0123456789abcdef"
      },
      "forwarding_known": true,
      "exports": [
        {"name": "alpha", "ordinal": 1, "rva": 4096},
        {"name": "café", "ordinal": 2, "rva": 4112},
        {"name": "counter", "ordinal": 3, "rva": 12288, "data": true},
        {"name": "Sleep", "ordinal": 4, "rva": 16464, "forwarder": "KERNEL32.Sleep"},
        {"name": "legacy", "forwarding_known": false},
        {"name": "ordinal_7", "ordinal": 7, "rva": 4128, "unnamed": true}
      ]
    }
  ]
}
)";

// The example as a baseline: what importers see, sorted by name, of the module wherever it
// was built.
const char kBaselineExample[] = R"({
  "format": "tolvane-exports",
  "version": 1,
  "release": false,
  "modules": [
    {
      "path": "libfoo-2.0.dll",
      "dll_name": "libfoo.dll",
      "machine": 34404,
      "forwarding_known": true,
      "exports": [
        {"name": "Sleep", "ordinal": 4, "forwarder": "KERNEL32.Sleep"},
        {"name": "alpha", "ordinal": 1},
        {"name": "café", "ordinal": 2},
        {"name": "counter", "ordinal": 3, "data": true},
        {"name": "legacy", "forwarding_known": false},
        {"name": "ordinal_7", "ordinal": 7, "unnamed": true}
      ]
    }
  ]
}
)";

// What the snapshot reader reads of an image built from recipe at path.
ModuleExports imageModule(const QString &path, const PeRecipe &recipe, quint32 timeStamp)
{
    // Builds the image, changes its two time stamps in memory, writes it to disk and reads it back
    // through the image reader. buildPe fills in the layout, whose offsets say where the stamps
    // lie, so it has to run before the patches, and these before the file is written.
    PeLayout layout;
    QByteArray bytes = buildPe(recipe, &layout);
    // In the COFF header the machine and the number of sections, two bytes each, precede the
    // stamp, hence the offset of 4. In the export directory the four bytes of its characteristics
    // do.
    putU32(bytes, layout.coffHeader + 4, timeStamp);      // TimeDateStamp
    putU32(bytes, layout.exportDirectory + 4, timeStamp); // the export directory's
    writeFile(path, bytes);
    // Summaries are asked for because the caller compares the digests of two builds to be sure
    // that the images differ.
    ExportSource source =
        readExportSource(QFile::encodeName(path), ImageDetails::Read, ImageSummaries::Read);
    // front() on an empty vector is undefined, so a source without modules gives a default module.
    // That one has no summary, and the caller's check for summaries then fails the test.
    return source.modules.empty() ? ModuleExports() : std::move(source.modules.front());
}

// A document of the format with one module of the given exports, for the refusals.
QByteArray withExports(const QByteArray &exports)
{
    // The text is pasted in as it is, so a test can pass malformed JSON. It lands in
    // modules[0].exports, which is why the expected errors start with that path. One module with
    // release false agrees with the flag and causes no warning.
    return R"({"format": "tolvane-exports", "version": 1, "release": false, "modules": [)"
           R"({"path": "a.dll", "exports": [)" +
           exports + "]}]}";
}

// Says release true, so a list of any length agrees with the flag. With an empty list the document
// is 75 bytes long, and the rows that append something expect their error at column 76.
QByteArray withModules(const QByteArray &modules)
{
    return R"({"format": "tolvane-exports", "version": 1, "release": true, "modules": [)" +
           modules + "]}";
}

// Repeats one entry with commas between: three entries give "e,e,e", none gives an empty list. The
// reservation counts a comma for each entry, one byte more than is used, and spares the growing
// array its repeated copies at counts near the reader's limit.
QByteArray manyExports(quint64 count, const QByteArray &entry)
{
    QByteArray exports;
    exports.reserve(qsizetype(count) * (entry.size() + 1));
    for (quint64 i = 0; i < count; ++i) {
        if (i)
            exports += ',';
        exports += entry;
    }
    return withExports(exports);
}

} // namespace

// Makes Snapshot known to Qt's meta-type system, which the data table needs to hold it in a column
// and QFETCH to take it out. The macro specialises a Qt template and so must stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Snapshot)

class TestSnapshot : public QObject
{
    Q_OBJECT

private slots:
    // Pins the layout: keys in their order, a fact left out where it is unknown, one export
    // per line. docs/snapshot-format.md shows this document.
    void writesTheDocumentedExample()
    {
        // Writer and reader are each held against the same literal. A round trip alone would not
        // notice a mistake that both make alike, such as a misspelt key.
        Snapshot snapshot;
        snapshot.modules.push_back(exampleModule());
        QCOMPARE(QString::fromUtf8(writeSnapshot(snapshot)), QString::fromUtf8(kExample));
        // Reads the literal and not the text just written, so this half stands on its own.
        Snapshot back;
        const Outcome read = readSnapshot(kExample, &back);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(difference(snapshot, back), QString());
    }

    // A baseline leaves out what changes on every build, and sorts by name; it reads back
    // as any snapshot, and a baseline of it is the same bytes.
    void writesTheDocumentedBaseline()
    {
        // Starts from the same module as the full example but under a long path, so the expected
        // document also shows that a single module's baseline keeps just the file name,
        // "libfoo-2.0.dll".
        Snapshot snapshot;
        snapshot.modules.push_back(exampleModule());
        snapshot.modules.front().path = "/home/me/build/out/libfoo-2.0.dll";
        const QByteArray baseline = writeSnapshot(snapshot, SnapshotForm::Baseline);
        QCOMPARE(QString::fromUtf8(baseline), QString::fromUtf8(kBaselineExample));
        Snapshot back;
        const Outcome read = readSnapshot(baseline, &back);
        QVERIFY2(read.ok(), qPrintable(read.error));
        // The baseline has no summary key, and the reader must leave the optional empty instead of
        // making up a summary of zeros.
        QVERIFY(!back.modules.front().summary);
        // The module read back is already sorted and has neither addresses nor a summary. Getting
        // the same bytes from it shows that writing a baseline depends on none of what was
        // dropped.
        QCOMPARE(writeSnapshot(back, SnapshotForm::Baseline), baseline);
    }

    // Names sort by their bytes, as unsigned, whatever the locale: bytes above 127 after
    // ASCII, upper case before lower, a shorter name before a longer it begins; a repeated
    // name keeps its order among its namesakes.
    void baselineSortsByBytes()
    {
        ModuleExports m = module("sorted.dll");
        const QList<QByteArray> names = {"caf\xe9",    "cafe",      "\x80", "a",
                                         "Zeta",       "_a",        "caf",  "\xff",
                                         "ordinal_10", "ordinal_7", "a",    "caf\xc3\xa9"};
        // The ordinal records the place in the input, counted from 1, so the result shows where a
        // name came from. The two names "a" stand at indexes 3 and 10 and carry ordinals 4 and 11.
        for (int i = 0; i < names.size(); ++i)
            add(&m, names[i], detail(quint32(i + 1), 0x1000));
        Snapshot snapshot;
        snapshot.modules.push_back(m);
        Snapshot back;
        const Outcome read = readSnapshot(writeSnapshot(snapshot, SnapshotForm::Baseline), &back);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QStringList order;
        const ModuleExports &sorted = back.modules.front();
        // Each entry becomes the name in hex, "@" and its original place. The ordinal can be
        // dereferenced because all exports above have one and a baseline keeps ordinals.
        for (size_t i = 0; i < sorted.names.size(); ++i)
            order << QString::fromLatin1(sorted.names[i].toHex()) + "@" +
                         QString::number(*sorted.details[i].ordinal);
        // Some cases to follow: "ordinal_10" precedes "ordinal_7" because the byte 31 is below 37,
        // so digits are not read as numbers; "caf" with C3 A9 precedes "caf" with E9; "61@4"
        // before "61@11" shows that the sort is stable.
        QCOMPARE(order,
                 QStringList({"5a657461@5", "5f61@6", "61@4", "61@11", "636166@7", "63616665@2",
                              "636166c3a9@12", "636166e9@1", "6f7264696e616c5f3130@9",
                              "6f7264696e616c5f37@10", "80@3", "ff@8"}));
    }

    // The same exports built again, at other addresses, another time, elsewhere and of
    // another size, give the same baseline; a release keeps its modules' paths below it.
    void baselineOfARebuild()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The number beside a name is an index into the address list, and the ordinal is the base
        // plus that index: "b" gets 1, "a" gets 2, "fwd" gets 4. The address 0 at index 2 is a
        // gap, so ordinal 3 names no export.
        PeRecipe first =
            exportTable(1, {0x2000, 0x2010, 0, 0x2030}, {{"b", 0}, {"a", 1}, {"fwd", 3}}, true);
        first.forwarders = {{3, "KERNEL32.Sleep"}};
        // Keeps base, names, indexes and forwarder as in the first build, since these are what a
        // baseline records. A change to one of them here would rightly change the baseline.
        PeRecipe again =
            exportTable(1, {0x3000, 0x3400, 0, 0x3800}, {{"b", 0}, {"a", 1}, {"fwd", 3}}, true);
        again.forwarders = first.forwarders;
        again.padding = 0x200;
        const ModuleExports one = imageModule(dir.filePath("one/lib.dll"), first, 0x5f000000);
        const ModuleExports two = imageModule(dir.filePath("two/lib.dll"), again, 0x65000000);
        // Guards the test's own premise: if the two images had the same digest, equal baselines
        // would prove nothing. The summaries are tested first because the digests are reached
        // through them.
        QVERIFY(one.summary && two.summary && one.summary->md5 != two.summary->md5);
        const Snapshot firstBuild({one}, false), secondBuild({two}, false);
        // The full form has to tell the builds apart, by their addresses, digests and paths. This
        // shows that the equality checked next comes from the baseline form.
        QVERIFY(writeSnapshot(firstBuild) != writeSnapshot(secondBuild));
        const QByteArray baseline = writeSnapshot(firstBuild, SnapshotForm::Baseline);
        QCOMPARE(writeSnapshot(secondBuild, SnapshotForm::Baseline), baseline);
        QVERIFY2(baseline.contains("\"path\": \"lib.dll\",\n"), baseline.constData());
        // The exact text pins the order by name and the ordinals together. No comma follows the
        // last entry, so the list ends with "fwd" and holds nothing for the gap at ordinal 3,
        // whose name "ordinal_3" would sort after it.
        QVERIFY2(baseline.contains("{\"name\": \"a\", \"ordinal\": 2},\n"
                                   "        {\"name\": \"b\", \"ordinal\": 1},\n"
                                   "        {\"name\": \"fwd\", \"ordinal\": 4, "
                                   "\"forwarder\": \"KERNEL32.Sleep\"}\n"),
                 baseline.constData());

        // Two modules with the same file name in different directories. If a release were cut down
        // to file names as a single module is, both would be "lib.dll", and the reader refuses two
        // modules under one path.
        ModuleExports below = one, top = two;
        below.path = "bin/x86/lib.dll";
        top.path = "lib.dll";
        const QByteArray release =
            writeSnapshot(Snapshot({below, top}, true), SnapshotForm::Baseline);
        QVERIFY2(release.contains("\"path\": \"bin/x86/lib.dll\",\n"), release.constData());
        QVERIFY2(release.contains("\"path\": \"lib.dll\",\n"), release.constData());
        QVERIFY(!release.contains("summary") && !release.contains("rva"));
    }

    // Each row is a snapshot that must come back unchanged by the measure of difference(). The
    // first has no modules and release false, so it is read back as a release, which that method
    // allows for.
    void roundTrip_data()
    {
        QTest::addColumn<Snapshot>("snapshot");
        QTest::newRow("no modules") << Snapshot();
        Snapshot release;
        release.release = true;
        QTest::newRow("an empty release") << release;

        Snapshot example;
        example.modules.push_back(exampleModule());
        ModuleExports &stopped = example.modules.front();
        // A partial read and a damage text are facts about the module and have to survive, or a
        // later comparison would take a cut list for a complete one.
        stopped.read.stoppedAt = ReadLimit::NameBytes;
        stopped.damage = "export table damaged, read in part: 1 name lies outside the file";
        QTest::newRow("cut and damaged") << example;

        // Every byte but NUL, alone and among others, in names, targets and the DLL's name;
        // a forwarder whose target was past the reader's bound is empty.
        Snapshot bytes;
        ModuleExports every = module("every-byte.dll");
        QByteArray all;
        // Starts at 1 because the reader refuses a NUL in a name or a forwarder. The quote and the
        // backslash in the target make the writer escape them in each of the 255 entries.
        for (int c = 1; c < 256; ++c) {
            all += char(c);
            ExportDetail d = detail(quint32(c), quint32(c) * 16);
            d.forwarder = QByteArray(1, char(c)) + ".\"\\";
            add(&every, QByteArray(1, char(c)), d);
        }
        ExportDetail emptyTarget = detail(256, 0);
        // Present but empty must stay different from absent: difference() shows the first as ""
        // and the second as "none". If the writer left out empty targets, this export would come
        // back as no forwarder at all.
        emptyTarget.forwarder = QByteArray("");
        add(&every, all, emptyTarget);
        // An empty name is valid and must be written as "", since the reader refuses an export
        // without a name key.
        add(&every, "", detail(257, 1));
        every.dllName = all;
        bytes.modules.push_back(every);
        QTest::newRow("every byte") << bytes;

        // What an import library tells: no addresses, no forwarding; one export of another
        // module whose forwarding is known, against the module's default.
        Snapshot release2;
        release2.release = true;
        ModuleExports imports = module("lib/imports.dll");
        imports.dllName = "IMPORTS.dll";
        add(&imports, "f", detail(std::nullopt, std::nullopt, false));
        add(&imports, "g", detail(9, std::nullopt, false));
        add(&imports, "h", detail(std::nullopt, std::nullopt, true));
        release2.modules.push_back(imports);
        release2.modules.push_back(module("lib/empty.dll"));
        // Takes the number fields to the top of their ranges. The size is 18446744073709551615,
        // which a double cannot hold exactly, so a path through floating point would show up here.
        ModuleExports extremes = module("lib/extremes.dll");
        extremes.machine = 0xffff;
        extremes.summary = mappedSummary("C:\\lib\\extremes.dll");
        extremes.summary->characteristics = 0xffffffff;
        extremes.summary->numberOfSections = 0xffffffff;
        extremes.summary->sizeOfImage = ~quint64(0);
        extremes.summary->md5.reset();
        // The flag unnamed obliges the name to be "ordinal_" and the ordinal in decimal, and the
        // reader refuses others. The pair covers both ends of the range, 0 and 4294967295.
        add(&extremes, "ordinal_0", detail(0, 0));
        extremes.details.back().unnamed = true;
        add(&extremes, "ordinal_4294967295", detail(0xffffffff, 0xffffffff));
        extremes.details.back().unnamed = true;
        release2.modules.push_back(extremes);
        QTest::newRow("a release") << release2;

        // Paths and module names that are not UTF-8 keep their bytes.
        Snapshot paths;
        paths.release = true;
        // This path and the next differ just in one byte that is not UTF-8. Decoded with a
        // replacement character, both would become the same text and the second would be refused
        // as a repeated path.
        ModuleExports latin = module("bad\xffname.dll");
        latin.summary = mappedSummary("/tmp/bad\xffname.dll");
        paths.modules.push_back(latin);
        paths.modules.push_back(module("bad\xfename.dll"));
        paths.modules.push_back(module("caf\xc3\xa9/\xe2\x82\xac.dll")); // UTF-8 stays text
        // ED A0 80 would encode U+D800, a surrogate, and C0 AF in the next path is a two-byte form
        // of "/". UTF-8 forbids both, though they look like multi-byte sequences, so a check for
        // high bytes alone would wrongly keep them as text.
        paths.modules.push_back(module("surrogate\xed\xa0\x80.dll"));
        paths.modules.push_back(module("overlong\xc0\xaf.dll"));
        paths.modules.push_back(module("line\nbreak \"quoted\" \x7f.dll"));
        QTest::newRow("paths of any bytes") << paths;

        // A summary of an image that did not map holds only why.
        Snapshot unmapped;
        ModuleExports gone = module("gone.dll");
        // Creates the summary with its defaults, so that it is present and the error can be set in
        // it. The row checks that the system's error number comes back along with the reason.
        gone.summary.emplace();
        gone.summary->loadError = {pe::LoadError::CannotOpen, ENOENT};
        unmapped.modules.push_back(gone);
        ModuleExports notPe = module("not-pe.dll");
        notPe.summary.emplace();
        notPe.summary->loadError.error = pe::LoadError::NoPeSignature;
        // A file that could be read but is no image still has a digest, which the format must
        // carry beside the load error.
        notPe.summary->md5 = "d41d8cd98f00b204e9800998ecf8427e";
        unmapped.modules.push_back(notPe);
        QTest::newRow("summaries of images that did not map") << unmapped;

        Snapshot unknown;
        ModuleExports mostlyUnknown = module("mostly-unknown.dll");
        // Forwarding is unknown for two of the three exports, so the odd one out is the export
        // whose forwarding is known. This is the reverse of the example, where "legacy" alone is
        // unknown.
        add(&mostlyUnknown, "a", detail(1, std::nullopt, false));
        add(&mostlyUnknown, "b", detail(2, std::nullopt, false));
        add(&mostlyUnknown, "c", detail(3, 0x1000, true));
        unknown.modules.push_back(mostlyUnknown);
        QTest::newRow("forwarding mostly unknown") << unknown;
    }

    void roundTrip()
    {
        QFETCH(Snapshot, snapshot);
        QCOMPARE(roundTripFault(snapshot), QString());
        // Two runs over the same snapshot must give identical bytes, so that files can be compared
        // or kept under version control. An order taken from a randomly seeded hash would break
        // this.
        QCOMPARE(writeSnapshot(snapshot), writeSnapshot(snapshot));
    }

    void nonUtf8PathIsKeptAsHex()
    {
        Snapshot snapshot;
        snapshot.modules.push_back(module("bad\xffname.dll"));
        const QByteArray json = writeSnapshot(snapshot);
        // The bytes in order: 62 61 64 is "bad", FF is the byte that is not UTF-8, and the rest is
        // "name.dll".
        QVERIFY2(json.contains(R"("path_hex": "626164ff6e616d652e646c6c")"), json.constData());
        // The closing quote is part of the pattern, so "path_hex" does not match it. The reader
        // refuses a module that gives both keys.
        QVERIFY(!json.contains("\"path\""));
    }

    // The mingw-w64 DLLs as the image reader reads them, one snapshot each and one of all
    // of them as a release, read back through readExportSource as tolvane-diff reads it.
    void realImagesRoundTrip()
    {
        const QFileInfoList dlls = QDir(FIXTURE_DIR).entryInfoList({"*.dll"}, QDir::Files);
        // Without the cross compilers there is nothing to read, and the loop would pass without
        // checking anything; the skip makes that visible in the results.
        if (dlls.isEmpty())
            QSKIP("the mingw-w64 fixtures were not built (no cross compilers)");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Snapshot release;
        release.release = true;
        for (const QFileInfo &dll : dlls) {
            ExportSource source = readExportSource(QFile::encodeName(dll.filePath()),
                                                   ImageDetails::Read, ImageSummaries::Read);
            QVERIFY2(source.ok(), qPrintable(source.error));
            // Checked before front() is used below. An image is one module, whereas a snapshot
            // file may hold several.
            QCOMPARE(source.modules.size(), size_t(1));
            // A missing digest on both sides would compare as equal, so the test first makes sure
            // that there is one to carry through the file.
            QVERIFY(source.modules.front().summary && source.modules.front().summary->md5);
            Snapshot one;
            one.modules = source.modules;
            const QString path = dir.filePath(dll.fileName() + ".json");
            writeFile(path, writeSnapshot(one));
            // Goes through the general entry point, which has to find out that the file is a
            // snapshot and not an image; the kind is checked below.
            const ExportSource back = readExportSource(QFile::encodeName(path));
            QVERIFY2(back.ok(), qPrintable(back.error));
            QCOMPARE(back.kind, SourceKind::Snapshot);
            Snapshot read;
            read.modules = back.modules;
            QCOMPARE(difference(one, read), QString());
            release.modules.push_back(source.modules.front());
            // Shortens the path to the file name. The files all come from one directory, so these
            // names differ from one another and the release does not break the rule against
            // repeated paths.
            release.modules.back().path = QFile::encodeName(dll.fileName());
        }
        QCOMPARE(roundTripFault(release), QString());
    }

    // Tables that only a crafted image has still come back as the image reader gave them:
    // ordinals past 65535 and 0 (the base is 32 bits), a name twice, a name that an unnamed
    // export's name repeats.
    void oddImageTablesRoundTrip_data()
    {
        // The ordinal is the base plus the index, in 32 bits. Base 70000 gives "a" the ordinal
        // 70000 and the export without a name 70001. With base 0xffffffff, "last" gets 4294967295
        // and the next two wrap to 0 and 1.
        QTest::addColumn<PeRecipe>("recipe");
        QTest::newRow("base 70000") << exportTable(70000, {0x1000, 0x1010}, {{"a", 0}});
        QTest::newRow("base 0") << exportTable(0, {0x1000, 0x1010}, {{"a", 1}});
        QTest::newRow("ordinals wrap to 0")
            << exportTable(0xffffffff, {0x1000, 0x1010, 0x1020}, {{"last", 0}});
        QTest::newRow("a name twice") << exportTable(1, {0x1000, 0x1010}, {{"a", 0}, {"a", 1}});
        // The name "ordinal_2" belongs to index 0, ordinal 1, while index 1 has no name and
        // ordinal 2, so it is called "ordinal_2" as well. The unnamed flag is what tells the two
        // apart, and it must not move to the wrong one.
        QTest::newRow("a name as an unnamed export's")
            << exportTable(1, {0x1000, 0x1010}, {{"ordinal_2", 0}});
        PeRecipe forwarders = exportTable(1, {0x1000, 0, 0x1020}, {{"f", 1}, {"g", 2}});
        forwarders.forwarders = {{1, "KERNEL32.Sleep"}};
        QTest::newRow("forwarder and gap") << forwarders;
    }

    void oddImageTablesRoundTrip()
    {
        QFETCH(PeRecipe, recipe);
        QTemporaryDir dir;
        const QString path = writeFile(dir.filePath("odd.dll"), buildPe(recipe));
        ExportSource source = readExportSource(QFile::encodeName(path));
        QVERIFY2(source.ok(), qPrintable(source.error));
        Snapshot snapshot;
        snapshot.modules = source.modules;
        // Nothing here states what the image reader should find. What it returned is the
        // expectation, and the snapshot must carry it unchanged.
        QCOMPARE(roundTripFault(snapshot), QString());
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("error");
        // The error is compared in full by refuses(), so a row fixes the wording as well as the
        // path. A change to a message in the reader needs the same change here.
        const auto row = [](const char *name, const QByteArray &document, const char *error) {
            QTest::newRow(name) << document << QString::fromUtf8(error);
        };
        // Ends in a comma and a space, ready for the next key, and is 62 bytes long. Rows that
        // expect a column count from there.
        const QByteArray head = R"({"format": "tolvane-exports", "version": 1, "release": false, )";

        // Not a snapshot at all, or of another version.
        row("an array", "[]", "not a snapshot: an array, not a JSON object");
        row("a string", R"("tolvane-exports")", "not a snapshot: a string, not a JSON object");
        row("another format", R"({"format": "something", "version": 1})",
            R"(not a snapshot: its "format" is "something", not "tolvane-exports")");
        row("format not a string", R"({"version": 1, "format": 1})",
            R"(not a snapshot: its "format" is a number, not "tolvane-exports")");
        row("no format", R"({"version": 1, "release": false, "modules": []})",
            R"(not a snapshot: it has no "format" (a snapshot's is "tolvane-exports"))");
        // The wrong path comes first in the text, yet the lack of a format is what gets reported.
        // A content error has to wait until the reader knows that the document is a snapshot of
        // its version; the row "version after bad content" checks the same for the version.
        row("no format, bad content first", R"({"modules": [{"path": 1}], "release": false})",
            R"(not a snapshot: it has no "format" (a snapshot's is "tolvane-exports"))");
        row("version 7", R"({"format": "tolvane-exports", "version": 7, "modules": [{}]})",
            "version 7; this program reads version 1");
        row("version after bad content",
            R"({"modules": [{"path": 1}], "format": "tolvane-exports", "version": 2})",
            "version 2; this program reads version 1");
        // Equal to 1 as a number, but refused: the version must be written as the whole number 1,
        // and the message repeats it as written.
        row("version 1.0", R"({"format": "tolvane-exports", "version": 1.0})",
            "version 1.0; this program reads version 1");
        row("version as a string", R"({"format": "tolvane-exports", "version": "1"})",
            "version: a string; this program reads version 1");
        row("no version", R"({"format": "tolvane-exports", "release": false, "modules": []})",
            R"(no "version")");

        // JSON that does not parse, with where it stops.
        row("empty", "", "bad JSON at line 1, column 1: the document is empty");
        // The text before the absent value is 113 bytes, the 62 of head and 51 more, so parsing
        // stops at column 114.
        row("cut short", head + R"("modules": [{"path": "a.dll", "exports": [{"name": )",
            "modules[0].exports[0].name: bad JSON at line 1, column 114: invalid value");
        row("comma missing", head + "\n\"modules\": [{\"path\": \"a.dll\" \"exports\": []}]}",
            "modules[0]: bad JSON at line 2, column 30: missing a comma or '}' after an object "
            "member");
        row("a name not UTF-8", withExports("{\"name\": \"caf\xe9\"}"),
            "modules[0].exports[0].name: not UTF-8");
        row("damage not UTF-8",
            withModules("{\"path\": \"a\", \"damage\": \"\xff\", \"exports\": []}"),
            "modules[0].damage: not UTF-8");
        // F2 announces a sequence of four bytes, but the document ends right after it. The reader
        // must not step past the end to complete it; it reports the string as unclosed at column
        // 69, one past the 68 bytes given.
        row("a UTF-8 sequence cut by the end",
            "{\"format\": \"tolvane-exports\", \"version\": 1, \"modules\": [{\"path\": \"a\xf2",
            "modules[0].path: bad JSON at line 1, column 69: missing a closing quotation mark in "
            "string");
        // The length is passed because the constructor would otherwise stop at the leading NUL and
        // append nothing, leaving a valid document.
        row("past a NUL byte", withModules("") + QByteArray("\0{}", 3),
            "bad JSON at line 1, column 76: a NUL byte after the document");
        row("a second document", withModules("") + "{}",
            "bad JSON at line 1, column 76: the document root must not be followed by other "
            "values");
        // The escape is well formed as JSON, but a low surrogate without its high half is no
        // character and has no UTF-8 form.
        row("a lone surrogate", withExports(R"({"name": "\udc00x"})"),
            "modules[0].exports[0].name: not UTF-8");

        // The document's own keys.
        row("unknown key", head + R"("modules": [], "comment": "x"})", R"(unknown key "comment")");
        row("key twice", head + R"("modules": [], "release": true})", "release: given twice");
        // Cuts the comma and space that end head, so the closing brace gives valid JSON and the
        // absent key is the one thing to report.
        row("no modules", head.chopped(2) + "}", R"(no "modules")");
        row("release not a boolean", R"({"format": "tolvane-exports", "version": 1, "release": 0})",
            "release: expected true or false, found a number");
        row("modules not an array", head + R"("modules": {}})",
            "modules: expected an array, found an object");
        row("a module not an object", withModules(R"({"path": "a.dll", "exports": []}, "b.dll")"),
            "modules[1]: expected an object, found a string");

        // Modules.
        row("no path", withModules(R"({"exports": []})"),
            R"(modules[0]: no "path" (or "path_hex"))");
        row("no exports", withModules(R"({"path": "a.dll"})"), R"(modules[0]: no "exports")");
        row("two modules under one path",
            withModules(R"({"path": "a.dll", "exports": []}, {"path": "a.dll", "exports": []})"),
            R"(modules[1].path: two modules under one path "a.dll")");
        // The hex digits spell "a.dll". Paths are compared by the bytes they stand for, so using
        // the other key does not hide a duplicate.
        row("one path twice, once as hex",
            withModules(R"({"path": "a.dll", "exports": []}, {"path_hex": "612e646c6c", )"
                        R"("exports": []})"),
            R"(modules[1].path_hex: two modules under one path "a.dll")");
        row("path and path_hex",
            withModules(R"({"path": "a.dll", "path_hex": "61", "exports": []})"),
            R"(modules[0].path_hex: given beside "path"; one of the two holds the bytes)");
        row("path_hex odd", withModules(R"({"path_hex": "616", "exports": []})"),
            "modules[0].path_hex: expected pairs of hex digits, one for each byte");
        row("path_hex not hex", withModules(R"({"path_hex": "6g", "exports": []})"),
            "modules[0].path_hex: expected pairs of hex digits, one for each byte");
        row("path_hex of a NUL", withModules(R"({"path_hex": "6100", "exports": []})"),
            "modules[0].path_hex: holds a NUL byte");
        // The message says more than the one for export names, because a path has the _hex key as
        // a way to hold such bytes, while a name has none.
        row("path not UTF-8", withModules("{\"path\": \"a\xc0\xaf\", \"exports\": []}"),
            "modules[0].path: not UTF-8 (other bytes are given as hex digits, under the key's "
            "_hex form)");
        row("path of a lone surrogate", withModules(R"({"path": "a\udc00", "exports": []})"),
            "modules[0].path: not UTF-8 (other bytes are given as hex digits, under the key's "
            "_hex form)");
        row("path of a NUL", withModules(R"({"path": "a\u0000", "exports": []})"),
            "modules[0].path: holds a NUL character");
        row("machine too big", withModules(R"({"path": "a", "machine": 65536, "exports": []})"),
            "modules[0].machine: 65536 is outside 0-65535");
        // A complete read is expressed by leaving the key out, so "none" is not accepted as a
        // value.
        row("stopped at nothing known",
            withModules(R"({"path": "a", "stopped_at": "none", "exports": []})"),
            R"(modules[0].stopped_at: "none" is not "names", "name_bytes" or "memory")");
        row("unknown module key", withModules(R"({"path": "a", "exports": [], "dllname": "a"})"),
            R"(modules[0]: unknown key "dllname")");
        // U+0100 is the first character that does not fit into one byte. Cutting it to its low
        // byte would turn it into a NUL without a word.
        row("dll name above U+00FF",
            withModules(R"({"path": "a", "dll_name": "\u0100", "exports": []})"),
            "modules[0].dll_name: a character above U+00FF (each character stands for one byte, "
            "as Latin-1 has it)");

        // Summaries.
        row("summary without sizes",
            withModules(R"({"path": "a", "summary": {"module_name": "a", "characteristics": 1,)"
                        R"( "number_of_sections": 1}, "exports": []})"),
            R"(modules[0].summary: no "size_of_image")");
        row("summary without a name",
            withModules(R"({"path": "a", "summary": {"characteristics": 1}, "exports": []})"),
            R"(modules[0].summary: no "module_name" (or "module_name_hex"))");
        row("md5 in upper case",
            withModules(R"({"path": "a", "summary": {"load_error": "no_mz", "md5": )"
                        R"("0123456789ABCDEF0123456789ABCDEF"}, "exports": []})"),
            R"(modules[0].summary.md5: "0123456789ABCDEF0123456789ABCDEF" is not 32 lower-case )"
            "hex digits");
        row("unknown load error",
            withModules(R"({"path": "a", "summary": {"load_error": "none"}, "exports": []})"),
            R"(modules[0].summary.load_error: "none" is not a reason an image does not map)");

        // Exports.
        row("ordinal too big",
            withExports(R"({"name": "a"}, {"name": "b", "ordinal": 4294967296})"),
            "modules[0].exports[1].ordinal: 4294967296 is outside 0-4294967295");
        row("ordinal negative", withExports(R"({"name": "a", "ordinal": -1})"),
            "modules[0].exports[0].ordinal: -1 is outside 0-4294967295");
        row("ordinal not whole", withExports(R"({"name": "a", "ordinal": 1.5})"),
            "modules[0].exports[0].ordinal: 1.5 is not a whole number");
        // Its value is 100, but the exponent form is refused by how it is written, as is 1.5 in
        // the row above.
        row("ordinal in exponent form", withExports(R"({"name": "a", "ordinal": 1e2})"),
            "modules[0].exports[0].ordinal: 1e2 is not a whole number");
        row("ordinal as a string", withExports(R"({"name": "a", "ordinal": "1"})"),
            "modules[0].exports[0].ordinal: expected a whole number, found a string");
        row("ordinal null", withExports(R"({"name": "a", "ordinal": null})"),
            "modules[0].exports[0].ordinal: expected a whole number, found null");
        // Has more digits than 64 bits can hold, so the range check must work before or without
        // such a conversion. A wrapped value could fall inside the range and be accepted.
        row("rva too big", withExports(R"({"name": "a", "rva": 99999999999999999999999})"),
            "modules[0].exports[0].rva: 99999999999999999999999 is outside 0-4294967295");
        row("no name", withExports(R"({"ordinal": 1})"), R"(modules[0].exports[0]: no "name")");
        row("name above U+00FF", withExports(R"({"name": "a\u0100"})"),
            "modules[0].exports[0].name: a character above U+00FF (each character stands for "
            "one byte, as Latin-1 has it)");
        row("name of a NUL", withExports(R"({"name": "a\u0000b"})"),
            "modules[0].exports[0].name: holds a NUL character");
        row("forwarder of a NUL", withExports(R"({"name": "a", "forwarder": "\u0000"})"),
            "modules[0].exports[0].forwarder: holds a NUL character");
        row("name not a string", withExports(R"({"name": ["a"]})"),
            "modules[0].exports[0].name: expected a string, found an array");
        row("export key twice", withExports(R"({"name": "a", "rva": 1, "rva": 2})"),
            "modules[0].exports[0].rva: given twice");
        row("unknown export key", withExports(R"({"name": "a", "ordnal": 1})"),
            R"(modules[0].exports[0]: unknown key "ordnal")");
        row("data not a boolean", withExports(R"({"name": "a", "data": "yes"})"),
            "modules[0].exports[0].data: expected true or false, found a string");
        row("an export not an object", withExports(R"({"name": "a"}, "b")"),
            "modules[0].exports[1]: expected an object, found a string");
        // The name of an unnamed export is made from its ordinal, so without the ordinal the name
        // cannot be checked.
        row("unnamed without an ordinal", withExports(R"({"name": "ordinal_1", "unnamed": true})"),
            "modules[0].exports[0]: an unnamed export without its ordinal");
        row("unnamed under another name",
            withExports(R"({"name": "foo", "ordinal": 7, "unnamed": true})"),
            R"(modules[0].exports[0].name: an unnamed export is named "ordinal_7" after its )"
            R"(ordinal, not "foo")");

        // Hostile shapes stop early, with the first fault.
        row("nested deep", head + R"("modules": [)" + QByteArray(100000, '[') + "]}",
            "modules[0]: expected an object, found an array");
        // The brackets never close and come before any format key. The unknown key must end the
        // reading at once; descending one call per bracket would exhaust the stack.
        row("nested deep before the format", R"({"x": )" + QByteArray(100000, '['),
            R"(unknown key "x")");
        // A number of 101 digits. The message quotes just its start, followed by dots, so a
        // document cannot blow up its own error text.
        row("long value shown short",
            withExports(R"({"name": "a", "ordinal": 1)" + QByteArray(100, '0') + "}"),
            "modules[0].exports[0].ordinal: 1000000000000000000000000000000000000000... is "
            "outside 0-4294967295");
    }

    void refuses()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, error);
        Snapshot snapshot;
        // Puts a module into the target beforehand. The last check below then shows that a refused
        // document leaves no modules behind, neither old ones nor those read before the error.
        snapshot.modules.push_back(module("left over"));
        const Outcome said = readSnapshot(document, &snapshot);
        QVERIFY(!said.ok());
        QCOMPARE(said.error, error);
        QVERIFY(snapshot.modules.empty());
    }

    // What tolvane-diff --json writes, whole or cut short, is told apart from a snapshot.
    void refusesAComparison_data()
    {
        QTest::addColumn<QByteArray>("document");
        const QByteArray comparison = R"({
    "digests_equal": false,
    "first": {"path": "a.dll", "module_name": "a.dll", "md5": "", "damaged": false},
    "first_only": [{"name": "beta", "ordinal": 2}],
    "forwarder_changed": [],
    "ordinal_changed": [],
    "second": {"path": "b.dll", "module_name": "b.dll", "md5": "", "damaged": false},
    "second_only": []
}
)";
        QTest::newRow("whole") << comparison;
        // Keeps everything before the last key, so the object is not closed. The keys ahead of the
        // cut must be enough to recognise a comparison, ahead of a complaint about bad JSON.
        QTest::newRow("cut short") << comparison.first(comparison.indexOf("\"second_only\""));
    }

    void refusesAComparison()
    {
        QFETCH(QByteArray, document);
        Snapshot snapshot;
        const Outcome read = readSnapshot(document, &snapshot);
        QVERIFY(!read.ok());
        QCOMPARE(read.error, QString("a tolvane-diff --json comparison, not a snapshot "
                                     "(tolvane-exports --json writes one)"));
    }

    void acceptsWhatItDoesNotWrite()
    {
        // Keys in any order, a byte-order mark, escapes, and the defaults of left-out keys.
        const QByteArray document =
            "\xef\xbb\xbf { \"modules\": [ { \"exports\": [ {\"unnamed\": true, \"ordinal\": 3, "
            "\"name\": \"ordinal_3\", \"data\": false}, {\"name\": \"\\u00e9\\t\\\"x\\\"\", "
            "\"rva\": 0, \"forwarding_known\": true} ], \"forwarding_known\": false, \"path\": "
            "\"C:\\\\a.dll\" } ], \"release\": true, \"version\": 1, \"format\": "
            "\"tolvane-exports\" } ";
        Snapshot snapshot;
        const Outcome read = readSnapshot(document, &snapshot);
        QVERIFY2(read.ok(), qPrintable(read.error));
        Snapshot expected;
        expected.release = true;
        ModuleExports m = module("C:\\a.dll");
        // This export leaves out forwarding_known and takes the module's false. The next one says
        // true itself, which wins over the module, and its address of 0 counts as given and not as
        // unknown.
        add(&m, "ordinal_3", detail(3, std::nullopt, false));
        m.details.back().unnamed = true;
        add(&m, "\xe9\t\"x\"", detail(std::nullopt, 0, true));
        expected.modules.push_back(m);
        QCOMPARE(difference(expected, snapshot), QString());
    }

    // At the image reader's limits a module stops as that reader does, and says so.
    void stopsAtTheNameLimit()
    {
        Snapshot snapshot;
        // One export more than the limit. This is no refusal: the names up to the limit are kept
        // and stoppedAt tells that the list is incomplete.
        const Outcome read =
            readSnapshot(manyExports(quint64(kMaxExportNames) + 1, R"({"name": "a"})"), &snapshot);
        QVERIFY2(read.ok(), qPrintable(read.error));
        const ModuleExports &m = snapshot.modules.front();
        QCOMPARE(m.names.size(), size_t(kMaxExportNames));
        // The details must end at the same entry as the names, or the two lists would no longer
        // match by index.
        QCOMPARE(m.details.size(), size_t(kMaxExportNames));
        QCOMPARE(m.read.stoppedAt, ReadLimit::Names);
    }

    void stopsAtTheNameByteLimit()
    {
        // Each name counts with its NUL, as the image reader counts: the first two fill the
        // limit exactly, the third is one byte past it.
        const QByteArray big(qsizetype(kMaxNameBytes) - 3, 'x');
        Snapshot snapshot;
        const Outcome read =
            readSnapshot(withExports(R"({"name": ")" + big +
                                     R"("}, {"name": "b"}, {"name": "c"}, {"name": "d"})"),
                         &snapshot);
        QVERIFY2(read.ok(), qPrintable(read.error));
        const ModuleExports &m = snapshot.modules.front();
        // The long name counts kMaxNameBytes - 2 with its NUL and "b" counts 2, which together
        // reach the limit exactly and are kept. Reading stops at "c", so "d" is left out too.
        QCOMPARE(m.names.size(), size_t(2));
        QCOMPARE(m.names.back(), QByteArray("b"));
        QCOMPARE(m.read.stoppedAt, ReadLimit::NameBytes);
    }

    // A document is read as what it holds: other than one module is a release, whatever its
    // "release" says, and a flag that says otherwise is a warning. Every module of a
    // release is read with its details, even where names alone were asked for.
    void readsWhatItHolds_data()
    {
        QTest::addColumn<QByteArray>("flag");
        QTest::addColumn<int>("modules");
        QTest::addColumn<bool>("release");
        QTest::addColumn<QString>("warning");
        // The warning is due when the flag is false and the count is other than one. A flag of
        // true agrees with any count, so an empty release and a release of one module give none.
        const QString warning = R"("release" is false, but it holds %1 modules; read as a release)";
        QTest::newRow("no modules, not a release")
            << QByteArray("false") << 0 << true << warning.arg(0);
        QTest::newRow("one module") << QByteArray("false") << 1 << false << QString();
        QTest::newRow("two modules, not a release")
            << QByteArray("false") << 2 << true << warning.arg(2);
        QTest::newRow("an empty release") << QByteArray("true") << 0 << true << QString();
        QTest::newRow("a release of one module") << QByteArray("true") << 1 << true << QString();
    }

    void readsWhatItHolds()
    {
        QFETCH(QByteArray, flag);
        QFETCH(int, modules);
        QFETCH(bool, release);
        QFETCH(QString, warning);
        QString list;
        // Gives each module its own path, since repeated paths are refused, and its own ordinal, i
        // + 1, so that a mix-up between modules would show.
        for (int i = 0; i < modules; ++i)
            list += QStringLiteral(
                        R"(%1{"path": "m%2.dll", "exports": [{"name": "f", "ordinal": %3}]})")
                        .arg(i ? "," : "")
                        .arg(i)
                        .arg(i + 1);
        // Both strings go into one arg() call, which replaces the two places in a single pass.
        // With two calls, a percent sequence inside the module list could be taken for a place to
        // fill.
        const QByteArray document =
            QStringLiteral(
                R"({"format": "tolvane-exports", "version": 1, "release": %1, "modules": [%2]})")
                .arg(QString::fromLatin1(flag), list)
                .toUtf8();
        for (const ImageDetails details : {ImageDetails::Read, ImageDetails::Skipped}) {
            Snapshot snapshot;
            Outcome read = readSnapshot(document, &snapshot, details);
            QVERIFY2(read.ok(), qPrintable(read.error));
            QCOMPARE(snapshot.release, release);
            QCOMPARE(snapshot.warning, warning);
            QCOMPARE(snapshot.modules.size(), size_t(modules));
            for (int i = 0; i < modules; ++i) {
                const ModuleExports &m = snapshot.modules[size_t(i)];
                QCOMPARE(m.names.size(), size_t(1));
                // Skipping the details takes effect for a single module that is not a release: its
                // name is kept and its details list is empty.
                if (!release && details == ImageDetails::Skipped) {
                    QVERIFY(m.details.empty());
                } else {
                    QCOMPARE(m.details.size(), size_t(1));
                    QCOMPARE(m.details[0].ordinal, std::optional<quint32>(i + 1));
                }
            }
            // What the reader read, the writer writes so that it reads back without a word.
            Snapshot back;
            // In the skipped case the snapshot has a name without a detail, so this also checks
            // that the writer copes with an empty details list.
            read = readSnapshot(writeSnapshot(snapshot), &back);
            QVERIFY2(read.ok(), qPrintable(read.error));
            QCOMPARE(back.release, release);
            // The warning goes away because the release flag is written as it was read and not as
            // the document had it. Two modules marked false come back out marked true.
            QCOMPARE(back.warning, QString());
        }
    }

    // Paths, module names, DLL names, forwarders and damage texts are bounded as one name
    // is: the file's own limit let one path take gigabytes in its copies.
    void boundsOtherStringsAsNames_data()
    {
        QTest::addColumn<QByteArray>("module"); // "@" stands for the long string
        QTest::addColumn<qsizetype>("length");  // of what it holds, in bytes
        QTest::addColumn<QString>("error");     // empty when it is read
        // The limit counts a closing NUL, as it does for names, so the longest text accepted is
        // bound - 1 bytes. The first two rows stand on either side of that edge.
        constexpr qsizetype bound = qsizetype(kMaxNameBytes);
        const auto tooLong = [](const char *where) {
            return QStringLiteral("%1: %2 bytes long; at most %3, as for a name")
                .arg(QLatin1String(where))
                .arg(bound)
                .arg(bound - 1);
        };
        QTest::newRow("a path as long as a name may be")
            << QByteArray(R"({"path": "@", "exports": []})") << bound - 1 << QString();
        QTest::newRow("a path a byte longer")
            << QByteArray(R"({"path": "@", "exports": []})") << bound << tooLong("modules[0].path");
        // The length in the message is that of the bytes and not of the digits: the text in the
        // document is twice as long as the number reported.
        QTest::newRow("a path in hex") << QByteArray(R"({"path_hex": "@", "exports": []})") << bound
                                       << tooLong("modules[0].path_hex");
        QTest::newRow("a module name")
            << QByteArray(R"({"path": "a.dll", "summary": {"module_name": "@"}, "exports": []})")
            << bound << tooLong("modules[0].summary.module_name");
        QTest::newRow("a DLL name")
            << QByteArray(R"({"path": "a.dll", "dll_name": "@", "exports": []})") << bound
            << tooLong("modules[0].dll_name");
        QTest::newRow("a forwarder")
            << QByteArray(R"({"path": "a.dll", "exports": [{"name": "f", "forwarder": "@"}]})")
            << bound << tooLong("modules[0].exports[0].forwarder");
        QTest::newRow("damage") << QByteArray(R"({"path": "a.dll", "damage": "@", "exports": []})")
                                << bound << tooLong("modules[0].damage");
    }

    void boundsOtherStringsAsNames()
    {
        QFETCH(QByteArray, module);
        QFETCH(qsizetype, length);
        QFETCH(QString, error);
        // Two digits make one byte, so a hex path needs twice the characters for the same length;
        // "66" is the letter f. Digits of another kind would be refused before the length
        // mattered.
        const QByteArray text =
            module.contains("path_hex") ? QByteArray(2 * length, '6') : QByteArray(length, 'a');
        QByteArray document = withModules(module);
        // Works on the finished document because the wrapper text has no "@" of its own; the
        // single one is the placeholder from the row.
        document.replace("@", text);
        Snapshot snapshot;
        const Outcome said = readSnapshot(document, &snapshot);
        QCOMPARE(said.ok(), error.isEmpty());
        QCOMPARE(said.error, error);
        // The row that is accepted has its long string in the path. An accepted row with the
        // string in another field would need a check of that field instead.
        if (error.isEmpty())
            QCOMPARE(snapshot.modules.front().path.size(), length);
    }

    void refusesTooManyModules()
    {
        QByteArray modules;
        // The loop includes the limit itself, so there is one module too many, and the error names
        // the index equal to the limit. The number serves as the path, which keeps the check for
        // repeated paths from failing first.
        for (quint32 i = 0; i <= kMaxSnapshotModules; ++i)
            modules += (i ? ",{\"path\": \"" : "{\"path\": \"") + QByteArray::number(i) +
                       "\", \"exports\": []}";
        Snapshot snapshot;
        const Outcome read = readSnapshot(withModules(modules), &snapshot);
        QVERIFY(!read.ok());
        QCOMPARE(read.error, QString("modules[%1]: more than %1 modules").arg(kMaxSnapshotModules));
    }
};

// Runs without creating an application object, which is enough here: the tests work on bytes and
// files and need no event loop.
QTEST_APPLESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
