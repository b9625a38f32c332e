// Export names of DLLs that a real linker made, against what objdump reads of them.
#include "image/exportnamelist.h"
#include "image/exportreader.h"
#include "testfiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

QStringList readerNames(const QString &path)
{
    ExportRead read;
    const QStringList names = readNames(path, &read);
    return read == ExportRead::Read ? names : QStringList{"<not read>"};
}

// Named exports in name-pointer order, then every exported slot no name refers to, from
// what `objdump -p` printed of the DLL at build time (the test may run where no host
// objdump can be started, such as under Wine).
QStringList objdumpNames(const QString &path)
{
    QFile objdump(path + ".objdump");
    if (!objdump.open(QIODevice::ReadOnly) || objdump.size() == 0)
        return {"<no objdump output>"};
    const QString out = QString::fromLatin1(objdump.readAll());
    const QRegularExpression slot(R"(^\t\[\s*(\d+)\] \+base\[\s*(\d+)\] [0-9a-f]+ Export RVA$)",
                                  QRegularExpression::MultilineOption);
    const QRegularExpression named(R"(^\t\[\s*(\d+)\] (\S+)$)",
                                   QRegularExpression::MultilineOption);
    const int namesAt = out.indexOf("[Ordinal/Name Pointer] Table");
    QStringList names;
    QSet<int> namedSlots;
    for (auto it = named.globalMatch(out, namesAt); it.hasNext();) {
        const auto m = it.next();
        names << m.captured(2);
        namedSlots << m.captured(1).toInt();
    }
    for (auto it = slot.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        if (!namedSlots.contains(m.captured(1).toInt()))
            names << "ordinal_" + m.captured(2);
    }
    return names;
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
        QCOMPARE(objdumpNames(path), expected);
        QCOMPARE(readerNames(path), expected);
    }
};

QTEST_APPLESS_MAIN(TestRealDlls)
#include "tst_realdlls.moc"
