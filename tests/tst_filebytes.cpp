// List files are read into memory, never mapped: a file cut or grown while it is read gives
// a reason, and a snapshot decoded in place still places a syntax error where it was.
#include "cli/output.h"
#include "image/loadedimage.h"
#include "model/moduleexports.h"
#include "platform/filebytes.h"
#include "readers/source.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestFileBytes : public QObject
{
    Q_OBJECT

private slots:
    void changedWhileRead_data();
    void changedWhileRead();
    void syntaxErrorPlaced();
    void summaryOfAnotherFile_data();
    void summaryOfAnotherFile();

private:
    QTemporaryDir m_dir;
};

void TestFileBytes::changedWhileRead_data()
{
    QTest::addColumn<int>("change"); // bytes the file gains (or, below 0, loses) once opened
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("grew");
    QTest::newRow("unchanged") << 0 << QString() << false;
    QTest::newRow("cut") << -100 << "changed while it was read" << false;
    QTest::newRow("cut to nothing") << -4096 << "changed while it was read" << false;
    QTest::newRow("grown") << 10 << QString() << true;
}

void TestFileBytes::changedWhileRead()
{
    QFETCH(int, change);
    QFETCH(QString, error);
    QFETCH(bool, grew);
    const QByteArray content(4096, 'x');
    const QString path = writeFile(m_dir.filePath("list"), content);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 size = file.size();
    QFile other(path);
    QVERIFY(other.open(QIODevice::ReadWrite));
    QVERIFY(other.resize(size + change));
    const FileBytes bytes = readFileBytes(&file, size);
    QCOMPARE(bytes.error, error);
    if (error.isEmpty()) {
        QCOMPARE(bytes.view(), QByteArrayView(content));
        QCOMPARE(grewWhileRead(&file), grew);
    }
}

// The decoding writes "\n" escapes back as newlines; the reason must count the lines of the
// file as it is.
void TestFileBytes::syntaxErrorPlaced()
{
    const QString path =
        writeFile(m_dir.filePath("broken.json"),
                  "{\"format\": \"tolvane-exports\", \"version\": 1, \"release\": false,\n"
                  " \"modules\": [{\"path\": \"a\\nb\\nc\\nd.dll\",\n"
                  " \"exports\": [}]}\n");
    const ExportSource source = readExportSource(QFile::encodeName(path));
    QVERIFY(!source.ok());
    QVERIFY2(source.error.contains(QLatin1String("line 3, column 14")), qPrintable(source.error));
}

namespace {

bool g_cutArmed = false;

void cutWhenLoaded(const pe::LOADED_IMAGE *image)
{
    if (!g_cutArmed)
        return;
    g_cutArmed = false;
    QFile file(QString::fromUtf8(image->ModuleName));
    if (!file.open(QIODevice::ReadWrite) || !file.resize(100))
        qFatal("cannot cut %s", image->ModuleName);
}

} // namespace

void TestFileBytes::summaryOfAnotherFile_data()
{
    QTest::addColumn<bool>("cut");
    QTest::newRow("unchanged") << false;
    QTest::newRow("cut once its exports were read") << true;
}

// An image cut between the reading of its exports and of its summary: the summary would be
// of another file, which the programs say rather than write.
void TestFileBytes::summaryOfAnotherFile()
{
    QFETCH(bool, cut);
    const QString path = writeFile(m_dir.filePath("cut.dll"), buildPe(PeRecipe()));
    ExportSource source = readExportSource(QFile::encodeName(path));
    QVERIFY(source.ok());
    g_cutArmed = cut;
    const pe::LoadedHook before = pe::setLoadedHook(&cutWhenLoaded);
    readSummaries(&source);
    pe::setLoadedHook(before);
    QVERIFY(!g_cutArmed);
    QCOMPARE(summariesWhole(source, [](const ModuleExports &module) { return module.path; }), !cut);
}

QTEST_GUILESS_MAIN(TestFileBytes)
#include "tst_filebytes.moc"
