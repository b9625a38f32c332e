// Each limit on hostile export tables at full size: reading stops where it says, and the
// peak memory stays within the bound the reader documents.
#include "image/exportnamelist.h"
#include "image/exportreader.h"
#include "image/peformat.h"
#include "tests/support/peakmemory.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

// ReadLimit is a column type of the data table below. addColumn and QFETCH look column types up as
// Qt metatypes, which an enum outside Qt needs this for.
Q_DECLARE_METATYPE(ReadLimit)

namespace {

// The largest marker array a file of this size allows: a function table that fills it,
// every slot empty but the last.
QByteArray widestFunctionTable(quint32 fileSize)
{
    // Cuts the built image at its function table and lays a new one to the end. For 64 MiB with
    // the table at 0x228 that is (67108864 - 552) / 4 = 16777078 slots. The directory's count has
    // to be rewritten to match, or the old table size would stand.
    PeLayout l;
    QByteArray bytes = buildPe(PeRecipe(), &l);
    const quint32 slotCount = (fileSize - l.functions) / 4;
    bytes.truncate(int(l.functions));
    bytes.resize(int(l.functions + 4 * slotCount));
    std::fill(bytes.begin() + int(l.functions), bytes.end(), '\0');
    putU32(bytes, l.functions + 4 * (slotCount - 1), 0x2000);
    putU32(bytes, l.exportDirectory + pe::kExportNumberOfFunctions, slotCount);
    growSection(bytes, l);
    return bytes;
}

} // namespace

class TestLimits : public QObject
{
    Q_OBJECT

private slots:
    void atFullSize_data();
    void atFullSize();

private:
    QTemporaryDir m_dir;
};

void TestLimits::atFullSize_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("names");
    QTest::addColumn<QString>("last");
    QTest::addColumn<ReadLimit>("limit");
    QTest::newRow("more names than the entry limit")
        << aliasedNameImage(kMaxExportNames + 1000, "n") << int(kMaxExportNames) << "n"
        << ReadLimit::Names;
    // 1048575 letters and a NUL make exactly 1 MiB a name, so the byte limit divided by this gives
    // the number of whole names that fit.
    const int longName = 1 << 20; // with its NUL
    QTest::newRow("aliases of one long name")
        << aliasedNameImage(400, QByteArray(longName - 1, 'x')) << int(kMaxNameBytes / longName)
        << QString(longName - 1, 'x') << ReadLimit::NameBytes;
    QTest::newRow("widest marker array")
        << widestFunctionTable(64 << 20) << 1 << QString("ordinal_%1").arg(((64 << 20) - 0x228) / 4)
        << ReadLimit::None;
}

void TestLimits::atFullSize()
{
    QFETCH(QByteArray, image);
    QFETCH(int, names);
    QFETCH(QString, last);
    QFETCH(ReadLimit, limit);
    const QString path = writeFile(m_dir.filePath("limit.dll"), image);
    // Taken before the image is cleared, because the memory bound and the report below both need
    // it.
    const qint64 fileSize = image.size();
    image.clear();
    image.squeeze();

    const PeakMemoryProbe probe;
    {
        ScopedNameList list;
        const ExportReadOutcome read = readExports(path.toUtf8().constData(), &list.list);
        QCOMPARE(read.status, ExportRead::Read);
        // Stopping at a limit is still a successful read: the status stays Read and stoppedAt
        // alone tells which limit ended it.
        QCOMPARE(read.stoppedAt, limit);
        QCOMPARE(limitDescription(limit).isEmpty(), limit == ReadLimit::None);
        QCOMPARE(list.list.count, quint32(names));
        // The count is compared first. QCOMPARE leaves the function on a mismatch, so this index
        // is reached only when the list holds that many names.
        QCOMPARE(QString::fromLatin1(list.list.items[names - 1].name), last);
    }
    // Comes after the checks of what was read, so those run even where the peak cannot be
    // measured.
    if (const char *why = probe.unmeasurable())
        QSKIP(why);
    const qint64 grown = probe.grown();
    // The mapping's pages count as resident too.
    QVERIFY2(grown <= qint64(readMemoryBound(quint64(fileSize))) + fileSize,
             qPrintable(QString("peak grew by %1 MiB").arg(grown >> 20)));
    qInfo("peak grew by %lld MiB of at most %lld", grown >> 20,
          qint64((readMemoryBound(quint64(fileSize)) + quint64(fileSize)) >> 20));
}

QTEST_APPLESS_MAIN(TestLimits)
#include "tst_limits.moc"
