// The comparison of two images, without a dialog.
#include "compare/comparison.h"
#include "compare/matching.h"
#include "image/exportnamelist.h"
#include "image/peformat.h"
#include "model/moduleexports.h"
#include "readers/source.h"
#include "tests/support/matchednames.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// Builds small PE images in a temporary folder and checks what the comparison code reports for two
// of them: names on one side only, moved ordinals, changed forwarding, summaries, and the reason
// for a failure. The same names go through compareImages and compareExports, which the dialog
// uses, and through readExportSource with matchedNames, the command line's way; matcherRules
// drives the matcher under both without any files. Each slot with a _data twin runs once per row,
// and the rows write the same file names again in one shared folder. The metatype registration
// lets a matching rule be a column of such a table.
Q_DECLARE_METATYPE(RepeatedNames)

class TestComparison : public QObject
{
    Q_OBJECT

private slots:
    void namesAndSummaries();
    void stopsAtTheFirstFailure_data();
    void stopsAtTheFirstFailure();
    void sameFileTwice();
    void ordinalsAndForwarders();
    void onlyFilesAreRead_data();
    void onlyFilesAreRead();
    void modulesMatchAsImages_data();
    void modulesMatchAsImages();
    void repeatedNamesPairOneToOne_data();
    void repeatedNamesPairOneToOne();
    void repeatedNamesPairTheirOrdinals();
    void matcherRules_data();
    void matcherRules();

private:
    // Lives as long as the test object and is deleted with it. All the slots share it, so a test
    // writes the files it needs itself instead of relying on what an earlier one left.
    QTemporaryDir m_dir;
    // The result serves the callers as the path to open, so a call can stand directly in an
    // argument list.
    QString file(const QString &name, const QByteArray &bytes)
    {
        return writeFile(m_dir.filePath(name), bytes);
    }
};

void TestComparison::namesAndSummaries()
{
    // Duplicates follow the first-match rule: "dup" twice in the second, once in the first.
    const QString a = file("a.dll", buildPe(namedExports({"alpha", "dup", "beta", "\xe9t\xe9"})));
    // Traced: "dup" at index 0 goes to the first image's "dup" and "alpha" at index 3 to its
    // "alpha". That leaves "gamma" at 1 and the other "dup" at 2.
    const QString b = file("b.dll", buildPe(namedExports({"dup", "gamma", "dup", "alpha"}, true)));
    const Comparison c = compareImages(a.toUtf8(), b.toUtf8());
    QVERIFY(c.exports.complete());
    // Both lists keep the order of their own export table. The last name holds raw bytes that are
    // not UTF-8, and it is expected back with one character for each byte.
    QCOMPARE(c.exports.firstOnly, (QStringList{"beta", QString::fromLatin1("\xe9t\xe9")}));
    QCOMPARE(c.exports.secondOnly, (QStringList{"gamma", "dup"}));
    QCOMPARE(c.first.moduleName, a.toUtf8());
    QCOMPARE(c.first.numberOfSections, 1u);
    QCOMPARE(c.second.characteristics, 0x2102u);
    QCOMPARE(c.first.sizeOfImage, quint64(QFileInfo(a).size()));
    // MD5 gives 16 bytes, written as 32 hex digits. The field is reached through a dereference, so
    // it has to be set once a comparison succeeds.
    QCOMPARE(c.first.md5->size(), 32);
    QVERIFY(!c.digestsEqual);
}

void TestComparison::stopsAtTheFirstFailure_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    // True where the first image is good and the second is the one that fails. Reading stops at
    // the first failure, so this also tells whether the second result exists at all.
    QTest::addColumn<bool>("secondRead");
    QTest::addColumn<QString>("reason");

    PeLayout l;
    // One good image and its layout serve all the damaged copies. Writing into a copy detaches it
    // from the shared bytes, so good itself stays whole for the other column.
    const QByteArray good = buildPe(namedExports({"a"}), &l);
    // A well-formed image that merely exports nothing. It passes the header checks and fails later
    // than the damaged ones, with a reason of its own.
    PeRecipe none = namedExports({"a"});
    none.exportDirectory = false;
    QByteArray noSignature = good;
    // Points the PE header about 2 GB into a file that is far smaller, so the offset has to be
    // checked against the file's size before anything is read there.
    putU32(noSignature, pe::kDosLfanew, 0x7fff0000);
    QByteArray badMagic = good;
    // 0x107 is neither 0x10b (PE32) nor 0x20b (PE32+), so the layout of the rest of the header is
    // unknown.
    putU16(badMagic, l.optionalHeader + pe::kOptionalMagic, 0x107);
    QByteArray sections = good;
    // A section header takes 40 bytes, so 65535 of them need 2621400 bytes, far more than this
    // file has after its headers.
    putU16(sections, l.coffHeader + pe::kCoffNumberOfSections, 0xffff);

    QTest::newRow("empty first") << QByteArray() << good << false << "not a PE image (empty file)";
    QTest::newRow("text first") << QByteArray("hello\n") << good << false
                                << "not a PE image (no MZ)";
    QTest::newRow("no signature") << noSignature << good << false
                                  << "not a PE image (no PE signature)";
    QTest::newRow("bad magic") << badMagic << good << false
                               << "not a PE image (unknown optional-header magic)";
    QTest::newRow("sections outside")
        << sections << good << false << "not a PE image (section table outside the file)";
    QTest::newRow("no exports first") << buildPe(none) << good << false << "no export directory";
    // The same image without exports as in the row before, now on the other side: the reason stays
    // the same and only the place where it is reported moves.
    QTest::newRow("no exports second") << good << buildPe(none) << true << "no export directory";
    QTest::newRow("truncated second")
        << good << good.left(200) << true << "not a PE image (optional header too short)";
}

void TestComparison::stopsAtTheFirstFailure()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, secondRead);
    QFETCH(QString, reason);
    const Comparison c =
        compareImages(file("first.dll", first).toUtf8(), file("second.dll", second).toUtf8());
    QVERIFY(!c.exports.complete());
    // The second result is an optional that stays empty when the first image fails. The next line
    // may dereference it only because this check returns from the test when the two disagree.
    QCOMPARE(bool(c.exports.second), secondRead);
    QCOMPARE(failureReason(secondRead ? *c.exports.second : c.exports.first), reason);
    // A failed comparison gives no partial lists, which would otherwise pass for real differences.
    QVERIFY(c.exports.firstOnly.isEmpty() && c.exports.secondOnly.isEmpty());
    // This must hold even in the rows where the first image is good and only the second fails: no
    // summary is shown for half a comparison.
    QVERIFY(!c.first.mapped() || c.first.moduleName.isEmpty());
}

// A path to something other than a file is refused before it is opened: a pipe without a
// writer would keep the read waiting for ever, a device would be read as an image.
void TestComparison::onlyFilesAreRead_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder") << m_dir.path() << "is a folder";
#ifdef Q_OS_UNIX
    const QString pipe = m_dir.filePath("pipe");
    // mkfifo gives 0 on success and fails on a path that already exists, so nothing else may write
    // "pipe" in this folder. qFatal ends the whole program, so no row is added without a pipe
    // behind it.
    if (::mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0)
        qFatal("mkfifo failed");
    QTest::newRow("pipe without a writer") << pipe << "not a regular file";
    // Reading /dev/zero never reaches an end, so the kind of file has to be looked at before its
    // contents.
    QTest::newRow("device") << "/dev/zero"
                            << "not a regular file";
#endif
}

void TestComparison::onlyFilesAreRead()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    const QString good = file("good.dll", buildPe(namedExports({"a"})));
    // Each path is tried on both sides. As the first it must keep the good file from being read at
    // all; as the second it is reported in the second result.
    for (const bool first : {true, false}) {
        // The temporary byte arrays live until the end of this full statement, so the pointers
        // taken from them are valid for the whole call.
        const ExportComparison c = compareExports((first ? path : good).toUtf8().constData(),
                                                  (first ? good : path).toUtf8().constData());
        QVERIFY(!c.complete());
        QCOMPARE(bool(c.second), !first);
        QCOMPARE(failureReason(first ? c.first : *c.second), reason);
    }
}

void TestComparison::sameFileTwice()
{
    const QString a = file("a.dll", buildPe(namedExports({"x", "y"})));
    // A second file with its own path. The equal digests below rest on buildPe giving the same
    // bytes for the same recipe.
    const QString copy = file("copy.dll", buildPe(namedExports({"x", "y"})));
    const QString missing = m_dir.filePath("missing.dll");
    const Comparison same = compareImages(a.toUtf8(), copy.toUtf8());
    QVERIFY(same.exports.firstOnly.isEmpty() && same.exports.secondOnly.isEmpty());
    QVERIFY(same.digestsEqual);
    // The reason is the system's own text for a file that does not exist, not one of the PE
    // messages.
    QCOMPARE(failureReason(compareImages(missing.toUtf8(), a.toUtf8()).exports.first),
             "No such file or directory");
}

// Kept names whose ordinal or forwarding changed, beside the lists they leave alone. A name
// whose ordinal entry points past the function table has neither, and so no change.
void TestComparison::ordinalsAndForwarders()
{
    // An ordinal is the base, 1, plus the index into the function table: kept 1, moved 2, fwd 3,
    // became 4, lost 5. The entries given as 1 are those for which the recipe names a forwarder,
    // at indexes 2 and 4.
    PeRecipe old = exportTable(1, {0x2000, 0x2010, 1, 0x2030, 1},
                               {{"kept", 0}, {"moved", 1}, {"fwd", 2}, {"became", 3}, {"lost", 4}});
    old.forwarders = {{2, "A.x"}, {4, "C.z"}};
    // Here fwd has ordinal 2 and moved has 3, while "lost" points at index 9 of a table with six
    // entries. Index 4 has a function but no name, and index 5 is 0, an unused entry.
    PeRecipe now =
        exportTable(1, {0x2000, 1, 0x2010, 1, 0x2040, 0},
                    {{"kept", 0}, {"fwd", 1}, {"moved", 2}, {"became", 3}, {"lost", 9}}, true);
    now.forwarders = {{1, "A.y"}, {3, "B.#4"}};
    const ExportComparison c = compareExports(file("old.dll", buildPe(old)).toUtf8().constData(),
                                              file("new.dll", buildPe(now)).toUtf8().constData());
    QVERIFY(c.complete());
    QCOMPARE(c.firstOnly, QStringList());
    // Base 1 plus index 4 makes ordinal 5, an export without a name. The zero entry at index 5 is
    // no export and is not listed as ordinal_6.
    QCOMPARE(c.secondOnly, QStringList{"ordinal_5"});
    QCOMPARE(c.secondOnlyDetails.size(), size_t(1));
    QCOMPARE(c.secondOnlyDetails[0].ordinal, std::optional<quint32>(5));
    QStringList ordinals, forwarders;
    for (const OrdinalChange &o : c.ordinalChanged)
        ordinals << QString("%1 %2>%3").arg(o.name).arg(o.first).arg(o.second);
    for (const ForwarderChange &f : c.forwarderChanged)
        forwarders << f.name + " " + f.first.value_or("-") + ">" + f.second.value_or("-");
    // In the order of the first image's names. "lost" had ordinal 5 before and has none now, which
    // counts as no change.
    QCOMPARE(ordinals, (QStringList{"moved 2>3", "fwd 3>2"}));
    // "became" was an ordinary function, shown as "-". "lost" was forwarded to C.z before, yet it
    // is absent here because its new forwarding cannot be known.
    QCOMPARE(forwarders, (QStringList{"fwd A.x>A.y", "became ->B.#4"}));
}

// The command line's matching of two modules read from images, with or without their
// details, against the dialog's matching of the same images, where both rules agree.
void TestComparison::modulesMatchAsImages_data()
{
    QTest::addColumn<QList<QByteArray>>("first");
    QTest::addColumn<QList<QByteArray>>("second");

    QTest::newRow("disjoint") << QList<QByteArray>{"a", "b"} << QList<QByteArray>{"c"};
    QTest::newRow("same") << QList<QByteArray>{"a", "b"} << QList<QByteArray>{"b", "a"};
    QTest::newRow("empty second") << QList<QByteArray>{"a"} << QList<QByteArray>{};
    // "dup" stands once in the first, so either rule pairs it with the second's first "dup" and
    // leaves the other two alone. That is why this row can compare the two ways at all.
    QTest::newRow("duplicates in the second")
        << QList<QByteArray>{"dup", "x"} << QList<QByteArray>{"dup", "y", "dup", "dup"};
    // Names that begin alike must not count as equal: "ab" and "a" both begin "abc", and one byte
    // 0xe9 is not two of them. Only "a" and "abc" have partners.
    QTest::newRow("prefixes and bytes above 127")
        << QList<QByteArray>{"ab", "a", "\xe9", "abc"} << QList<QByteArray>{"abc", "\xe9\xe9", "a"};
    QList<QByteArray> many, shifted;
    // name0 to name2999 against name1000 to name3999: 2000 names in common and 1000 alone on each
    // side.
    for (int i = 0; i < 3000; ++i) {
        many << "name" + QByteArray::number(i);
        shifted << "name" + QByteArray::number(i + 1000);
    }
    QTest::newRow("more names than the smallest table") << many << shifted;
}

void TestComparison::modulesMatchAsImages()
{
    QFETCH(QList<QByteArray>, first);
    QFETCH(QList<QByteArray>, second);
    const QByteArray a = file("first.dll", buildPe(namedExports(first))).toUtf8();
    const QByteArray b = file("second.dll", buildPe(namedExports(second, true))).toUtf8();
    const ExportComparison images = compareExports(a.constData(), b.constData());
    QVERIFY(images.complete());
    for (const ImageDetails details : {ImageDetails::Read, ImageDetails::Skipped}) {
        const ExportSource x = readExportSource(a, details), y = readExportSource(b, details);
        QVERIFY(x.ok() && y.ok());
        const ExportComparison modules = matchedNames(x.modules.front(), y.modules.front());
        QCOMPARE(modules.firstOnly, images.firstOnly);
        QCOMPARE(modules.secondOnly, images.secondOnly);
        // Without details there are no ordinals to compare, so the list must stay empty instead of
        // reporting changes from missing values.
        QCOMPARE(modules.ordinalChanged.size(),
                 details == ImageDetails::Read ? images.ordinalChanged.size() : 0);
        if (details == ImageDetails::Read)
            for (qsizetype i = 0; i < images.ordinalChanged.size(); ++i)
                QCOMPARE(modules.ordinalChanged[i].name, images.ordinalChanged[i].name);
    }
}

// A name a crafted table repeats: the command line pairs the k-th of it in the first with the
// k-th in the second, so that a module never differs from itself; the dialog keeps its
// first-match rule, under which every repeat in the first finds the second's first.
void TestComparison::repeatedNamesPairOneToOne_data()
{
    QTest::addColumn<QList<QByteArray>>("first");
    QTest::addColumn<QList<QByteArray>>("second");
    QTest::addColumn<QStringList>("firstOnly");  // the command line's
    QTest::addColumn<QStringList>("secondOnly"); // the command line's
    QTest::addColumn<QStringList>("dialogFirstOnly");
    QTest::addColumn<QStringList>("dialogSecondOnly");

    const QList<QByteArray> repeating{"r", "a", "r", "b", "r"};
    // In the dialog all three "r" of the first find index 0 of the second, so the second's "r" at
    // 2 and 4 are left over. Paired one to one, nothing is.
    QTest::newRow("a module with itself")
        << repeating << repeating << QStringList{} << QStringList{} << QStringList{}
        << QStringList{"r", "r"};
    // The second "dup" of the first image finds no partner of its own when pairs are one to one;
    // in the dialog both find the same one, and nothing is left.
    QTest::newRow("more in the first")
        << QList<QByteArray>{"dup", "dup", "z"} << QList<QByteArray>{"z", "dup"}
        << QStringList{"dup"} << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("more in the second")
        << QList<QByteArray>{"dup", "x"} << QList<QByteArray>{"dup", "y", "dup", "dup"}
        << QStringList{"x"} << QStringList{"y", "dup", "dup"} << QStringList{"x"}
        << QStringList{"y", "dup", "dup"};
    // One to one, the "d" at 0 and 2 take the second's two, and the one at 3 stays alone beside
    // "e". In the dialog the second's "d" at index 1 is left over instead.
    QTest::newRow("on both sides")
        << QList<QByteArray>{"d", "e", "d", "d"} << QList<QByteArray>{"d", "d", "f"}
        << QStringList{"e", "d"} << QStringList{"f"} << QStringList{"e"} << QStringList{"d", "f"};
    // "n" alternates with names that occur once, so the repeats are spread through the table: 300
    // of them here against 200.
    QList<QByteArray> many, fewer;
    for (int i = 0; i < 300; ++i) {
        many << "n"
             << "m" + QByteArray::number(i);
        if (i < 200)
            fewer << "n";
    }
    QStringList notInFewer;
    for (int i = 0; i < 300; ++i)
        notInFewer << "m" + QString::number(i);
    // The first 200 "n" are paired and vanish; from i = 200 on, each stays alone in front of its
    // "m" name. That makes 300 + 100 = 400 entries, in table order.
    QStringList manyOnly;
    for (int i = 0; i < 300; ++i)
        manyOnly << (i < 200 ? QStringList{} : QStringList{"n"}) << "m" + QString::number(i);
    // For the dialog all 300 "n" find the second's first one, so none is alone in the first list
    // and 199 are left in the second.
    QTest::newRow("a name 300 times against 200")
        << many << fewer << manyOnly << QStringList{} << notInFewer << QStringList(199, "n");
}

void TestComparison::repeatedNamesPairOneToOne()
{
    QFETCH(QList<QByteArray>, first);
    QFETCH(QList<QByteArray>, second);
    QFETCH(QStringList, firstOnly);
    QFETCH(QStringList, secondOnly);
    QFETCH(QStringList, dialogFirstOnly);
    QFETCH(QStringList, dialogSecondOnly);
    const QByteArray a = file("first.dll", buildPe(namedExports(first))).toUtf8();
    const QByteArray b = file("second.dll", buildPe(namedExports(second, true))).toUtf8();
    const ExportComparison images = compareExports(a.constData(), b.constData());
    QVERIFY(images.complete());
    QCOMPARE(images.firstOnly, dialogFirstOnly);
    QCOMPARE(images.secondOnly, dialogSecondOnly);
    for (const ImageDetails details : {ImageDetails::Read, ImageDetails::Skipped}) {
        const ExportSource x = readExportSource(a, details), y = readExportSource(b, details);
        QVERIFY(x.ok() && y.ok());
        const ExportComparison modules = matchedNames(x.modules.front(), y.modules.front());
        QCOMPARE(modules.firstOnly, firstOnly);
        QCOMPARE(modules.secondOnly, secondOnly);
        QVERIFY(modules.ordinalChanged.isEmpty() || details == ImageDetails::Read);
    }
}

// The ordinals of a repeated name are compared pair by pair: the second "r" moved, the
// first did not. The dialog's matching pairs only the first of each name.
void TestComparison::repeatedNamesPairTheirOrdinals()
{
    // Three functions from ordinal 1 on: the old file has r 1, r 2, s 3 and the new one r 1, r 3,
    // s 2.
    const QList<quint32> functions{0x2000, 0x2010, 0x2020};
    const QByteArray a =
        file("old.dll", buildPe(exportTable(1, functions, {{"r", 0}, {"r", 1}, {"s", 2}})))
            .toUtf8();
    const QByteArray b =
        file("new.dll", buildPe(exportTable(1, functions, {{"r", 0}, {"r", 2}, {"s", 1}})))
            .toUtf8();
    const auto shown = [](const ExportComparison &c) {
        QStringList moves;
        for (const OrdinalChange &o : c.ordinalChanged)
            moves << QString("%1 %2>%3").arg(o.name).arg(o.first).arg(o.second);
        return moves;
    };
    QCOMPARE(shown(compareExports(a.constData(), b.constData())), QStringList{"s 3>2"});
    const ExportSource x = readExportSource(a), y = readExportSource(b);
    QVERIFY(x.ok() && y.ok());
    const ExportComparison c = matchedNames(x.modules.front(), y.modules.front());
    QCOMPARE(c.firstOnly, QStringList());
    QCOMPARE(c.secondOnly, QStringList());
    QCOMPARE(shown(c), (QStringList{"r 2>3", "s 3>2"}));
}

using Pairs = QList<QPair<quint32, quint32>>;

// The one matcher under each rule, over the programs' names and over the window's list alike:
// what each side holds alone and the pairs it makes, a name being its bytes up to a NUL.
void TestComparison::matcherRules_data()
{
    QTest::addColumn<QList<QByteArray>>("first");
    QTest::addColumn<QList<QByteArray>>("second");
    QTest::addColumn<RepeatedNames>("rule");
    QTest::addColumn<QList<quint32>>("firstOnly");
    QTest::addColumn<QList<quint32>>("secondOnly");
    // Indexes into the two lists, the first side's before the second's. Indexes tell equal names
    // apart, which their texts could not.
    QTest::addColumn<Pairs>("pairs");

    const QList<QByteArray> d{"d", "e", "d", "d"}, dd{"d", "d", "f"};
    // The "d" at 2 and 3 also find the second's index 0. They make no further pair, yet they do
    // not count as alone either.
    QTest::newRow("repeats on both sides, first match")
        << d << dd << RepeatedNames::FirstMatch << QList<quint32>{1} << QList<quint32>{1, 2}
        << Pairs{{0, 0}};
    QTest::newRow("repeats on both sides, one to one")
        << d << dd << RepeatedNames::OneToOne << QList<quint32>{1, 3} << QList<quint32>{2}
        << Pairs{{0, 0}, {2, 1}};
    const QList<QByteArray> r{"r", "a", "r", "b", "r"};
    QTest::newRow("a list with itself, first match")
        << r << r << RepeatedNames::FirstMatch << QList<quint32>{} << QList<quint32>{2, 4}
        << Pairs{{0, 0}, {1, 1}, {3, 3}};
    QTest::newRow("a list with itself, one to one")
        << r << r << RepeatedNames::OneToOne << QList<quint32>{} << QList<quint32>{}
        << Pairs{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
    // Neither row has a name repeated on both sides, so the two rules must give the same result.
    for (const RepeatedNames rule : {RepeatedNames::FirstMatch, RepeatedNames::OneToOne}) {
        const char *name = rule == RepeatedNames::FirstMatch ? "first match" : "one to one";
        // The three bytes "a", NUL, "x" count as the name "a", which pairs index 1 with index 0.
        // "ab" and "abc" only share a beginning and stay alone.
        QTest::addRow("prefixes and a NUL, %s", name)
            << QList<QByteArray>{"ab", QByteArray("a\0x", 3)} << QList<QByteArray>{"a", "abc"}
            << rule << QList<quint32>{0} << QList<quint32>{1} << Pairs{{1, 0}};
        QTest::addRow("an empty second, %s", name)
            << QList<QByteArray>{"a", "a"} << QList<QByteArray>{} << rule << QList<quint32>{0, 1}
            << QList<quint32>{} << Pairs{};
    }
}

void TestComparison::matcherRules()
{
    QFETCH(QList<QByteArray>, first);
    QFETCH(QList<QByteArray>, second);
    QFETCH(RepeatedNames, rule);
    QFETCH(QList<quint32>, firstOnly);
    QFETCH(QList<quint32>, secondOnly);
    QFETCH(Pairs, pairs);
    // A failed QCOMPARE returns from this lambda only: the test is marked as failed but goes on
    // with the next list.
    const auto check = [&](const NameMatch &m) {
        QCOMPARE(QList<quint32>(m.firstOnly.begin(), m.firstOnly.end()), firstOnly);
        QCOMPARE(QList<quint32>(m.secondOnly.begin(), m.secondOnly.end()), secondOnly);
        Pairs made;
        for (const auto &[f, s] : m.pairs)
            made.append({f, s});
        QCOMPARE(made, pairs);
    };
    NameList a(first.begin(), first.end()), b(second.begin(), second.end());
    check(matchNames(a, b, rule, MatchPairs::Listed));
    // Without MatchPairs::Listed the pairs are left out, so a caller that needs them has to ask.
    QCOMPARE(matchNames(a, b, rule).pairs.size(), size_t(0));
    ScopedNameList x, y;
    // Only a pointer is passed, without a length, so a name here ends at its first NUL before the
    // matcher sees it. The list above keeps the bytes after it.
    for (const QByteArray &name : first)
        appendName(&x.list, name.constData());
    for (const QByteArray &name : second)
        appendName(&y.list, name.constData());
    check(matchNames(x.list, y.list, rule, MatchPairs::Listed));
}

QTEST_GUILESS_MAIN(TestComparison)
#include "tst_comparison.moc"
