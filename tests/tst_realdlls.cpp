// Export names of DLLs that a real linker made, against what objdump reads of them.
#include "image/exportnamelist.h"
#include "image/exportreader.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList readerNames(const QString &path)
{
    ExportRead read;
    const QStringList names = readNames(path, &read);
    return read == ExportRead::Read ? names : QStringList{"<not read>"};
}

// What `objdump -p` printed of the DLL at build time (the test may run where no host
// objdump can be started, such as under Wine); empty when it printed nothing.
QString objdumpOutput(const QString &path)
{
    QFile objdump(path + ".objdump");
    return objdump.open(QIODevice::ReadOnly) ? QString::fromLatin1(objdump.readAll()) : QString();
}

// Each export in the reader's order, "name @ordinal rva" and " -> target" for a forwarder,
// from what `objdump -p` printed.
QStringList objdumpDetails(const QString &out)
{
    const QRegularExpression slot(
        R"(^\t\[\s*(\d+)\] \+base\[\s*(\d+)\] ([0-9a-f]+) (?:Export RVA|Forwarder RVA -- (\S+))$)",
        QRegularExpression::MultilineOption);
    const QRegularExpression named(R"(^\t\[\s*(\d+)\] (\S+)$)",
                                   QRegularExpression::MultilineOption);
    QMap<int, QString> entries; // slot -> "@ordinal rva[ -> target]"
    for (auto it = slot.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        entries[m.captured(1).toInt()] =
            QString("@%1 %2")
                .arg(m.captured(2).toInt())
                .arg(m.captured(3).toUInt(nullptr, 16), 0, 16) +
            (m.captured(4).isEmpty() ? QString() : " -> " + m.captured(4));
    }
    QStringList details;
    QSet<int> namedSlots;
    for (auto it = named.globalMatch(out, out.indexOf("[Ordinal/Name Pointer] Table"));
         it.hasNext();) {
        const auto m = it.next();
        details << m.captured(2) + " " + entries.value(m.captured(1).toInt());
        namedSlots << m.captured(1).toInt();
    }
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        if (!namedSlots.contains(it.key()))
            details << "ordinal_" + it.value().section(' ', 0, 0).mid(1) + " " + it.value();
    return details;
}

// Named exports in name-pointer order, then every exported slot no name refers to.
QStringList objdumpNames(const QString &out)
{
    QStringList names;
    for (const QString &line : objdumpDetails(out))
        names << line.section(' ', 0, 0);
    return names;
}

QStringList readerDetails(const QString &path)
{
    ExportRead read;
    const QStringList lines = readDetailLines(path, true, &read);
    return read == ExportRead::Read ? lines : QStringList{"<not read>"};
}

} // namespace

class TestRealDlls : public QObject
{
    Q_OBJECT

private slots:
    void exports_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected");
        const QStringList sample = {"alias_of_alpha", "alpha",      "beta",
                                    "gamma",          "ordinal_12", "ordinal_14"};
        const QStringList newer = {"Beta",  "alias_of_alpha", "alpha",     "delta",
                                   "gamma", "ordinal_12",     "ordinal_13"};
        for (const char *arch : {"i686", "x86_64"}) {
            QTest::addRow("sample, %s", arch)
                << FIXTURE_DIR "/sample-" + QString(arch) + ".dll" << sample;
            QTest::addRow("newer, %s", arch)
                << FIXTURE_DIR "/newer-" + QString(arch) + ".dll" << newer;
        }
    }

    // The fixtures have explicit ordinals from 5 with gaps, NONAME exports and one
    // function exported under two names.
    void exports()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, expected);
        if (!QFile::exists(path))
            QSKIP("the mingw-w64 fixtures were not built (no cross compilers)");
        if (!QFile::exists(path + ".objdump"))
            QSKIP("objdump was not found when the fixtures were built");
        QCOMPARE(objdumpNames(objdumpOutput(path)), expected);
        QCOMPARE(readerNames(path), expected);
    }

    void details_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("forwarders"); // the names objdump says forward
        for (const char *arch : {"i686", "x86_64"}) {
            for (const char *def : {"sample", "newer"})
                QTest::addRow("%s, %s", def, arch)
                    << QString(FIXTURE_DIR "/%1-%2.dll").arg(def, arch) << QStringList();
            QTest::addRow("forwards, %s", arch) << FIXTURE_DIR "/forwards-" + QString(arch) + ".dll"
                                                << QStringList{"heap", "tick", "ordinal_9"};
            QTest::addRow("moved, %s", arch)
                << FIXTURE_DIR "/moved-" + QString(arch) + ".dll"
                << QStringList{"_ZN6Widget4drawEv", "tick", "ordinal_9"};
        }
    }

    // Ordinals, RVAs and forward targets of every export, against objdump.
    void details()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, forwarders);
        const QString out = objdumpOutput(path);
        if (out.isEmpty())
            QSKIP("the mingw-w64 fixtures or objdump were missing when the fixtures were built");
        const QStringList expected = objdumpDetails(out);
        QStringList forwarded;
        for (const QString &line : expected)
            if (line.contains(" -> "))
                forwarded << line.section(' ', 0, 0);
        forwarded.sort();
        forwarders.sort();
        QCOMPARE(forwarded, forwarders);
        QCOMPARE(readerDetails(path), expected);
    }

    // The builder's images, with a gap, an unnamed slot and forwarders by name and by
    // ordinal, read by objdump as the test runs.
    void builderDetails_data()
    {
        QTest::addColumn<bool>("pe32Plus");
        QTest::newRow("PE32") << false;
        QTest::newRow("PE32+") << true;
    }

    void builderDetails()
    {
        QFETCH(bool, pe32Plus);
        const QString objdump = QStandardPaths::findExecutable("objdump");
        if (objdump.isEmpty())
            QSKIP("no objdump to check against");
        PeRecipe recipe = exportTable(100, {0x2000, 0, 0x2010, 1, 1, 0x2020},
                                      {{"b", 2}, {"a", 0}, {"fwd", 3}}, pe32Plus);
        recipe.forwarders = {{3, "NTDLL.RtlAllocateHeap"}, {4, "OTHER.#12"}};
        QTemporaryDir dir;
        const QString path = writeFile(dir.filePath("built.dll"), buildPe(recipe));
        QProcess run;
        run.start(objdump, {"-p", path});
        QVERIFY(run.waitForFinished());
        const QStringList expected =
            objdumpDetails(QString::fromLatin1(run.readAllStandardOutput()));
        // What objdump must have seen, RVAs aside: they are the builder's business.
        QStringList seen;
        for (const QString &line : expected)
            seen << QString(line).remove(QRegularExpression(" [0-9a-f]+(?= |$)"));
        QCOMPARE(seen, QStringList({"b @102", "a @100", "fwd @103 -> NTDLL.RtlAllocateHeap",
                                    "ordinal_104 @104 -> OTHER.#12", "ordinal_105 @105"}));
        QCOMPARE(readerDetails(path), expected);
    }
};

QTEST_APPLESS_MAIN(TestRealDlls)
#include "tst_realdlls.moc"
