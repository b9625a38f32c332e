// List files are read into memory, never mapped: a file cut or grown while it is read gives
// a reason, and a snapshot decoded in place still places a syntax error where it was.
#include "image/loadedimage.h"
#include "model/moduleexports.h"
#include "platform/filebytes.h"
#include "readers/folder.h"
#include "readers/source.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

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

// How the file is changed once its image has loaded, before any of it is read past the
// headers: nothing, cut, grown, or written over at the same size.
int g_change = 0;
enum { kUnchanged, kCut, kGrown, kRewritten };

void changeWhenLoaded(const pe::LOADED_IMAGE *image)
{
    const int change = std::exchange(g_change, kUnchanged);
    if (change == kUnchanged)
        return;
    QFile file(QString::fromUtf8(image->ModuleName));
    if (!file.open(QIODevice::ReadWrite))
        qFatal("cannot open %s", image->ModuleName);
    const qint64 size = file.size();
    const bool changed = change == kCut     ? file.resize(100)
                         : change == kGrown ? file.resize(size + 10)
                                            : file.seek(size - 1) && file.write("y", 1) == 1;
    if (!changed)
        qFatal("cannot change %s", image->ModuleName);
}

} // namespace

void TestFileBytes::summaryOfAnotherFile_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("release"); // the image read as a release's file
    for (const bool release : {false, true}) {
        const char *as = release ? "in a release" : "alone";
        QTest::addRow("unchanged, %s", as) << int(kUnchanged) << release;
        QTest::addRow("cut once loaded, %s", as) << int(kCut) << release;
        QTest::addRow("grown once loaded, %s", as) << int(kGrown) << release;
        QTest::addRow("written over once loaded, %s", as) << int(kRewritten) << release;
    }
}

// An image changed while its exports and its digest are read through its one opening: the
// summary would be of another file than the names, which the read says rather than give.
void TestFileBytes::summaryOfAnotherFile()
{
    QFETCH(int, change);
    QFETCH(bool, release);
    const QByteArray content = buildPe(PeRecipe());
    const QString folder = m_dir.filePath(QTest::currentDataTag());
    const QString path = writeFile(folder + "/cut.dll", content);
    // Some file systems keep times coarser than a write takes.
    QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(-10),
                            QFileDevice::FileModificationTime);
    g_change = change;
    const pe::LoadedHook before = pe::setLoadedHook(&changeWhenLoaded);
    const ExportSource source =
        release
            ? readFolder(QFile::encodeName(folder), {}, {}, ImageSummaries::Read)
            : readExportSource(QFile::encodeName(path), ImageDetails::Read, ImageSummaries::Read);
    pe::setLoadedHook(before);
    QCOMPARE(g_change, int(kUnchanged));
    if (change != kUnchanged && release) {
        QVERIFY(source.modules.empty());
        const std::vector<std::pair<QByteArray, QString>> trouble{
            {"cut.dll", QStringLiteral("changed while it was read")}};
        QCOMPARE(source.trouble, trouble);
        return;
    }
    if (change != kUnchanged) {
        QCOMPARE(source.error, QStringLiteral("changed while it was read"));
        return;
    }
    QVERIFY2(source.ok(), qPrintable(source.error));
    QCOMPARE(source.modules.size(), size_t(1));
    const std::optional<ImageSummary> &summary = source.modules.front().summary;
    QVERIFY(summary && summary->mapped());
    QCOMPARE(summary->md5, QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    // The reader said whether the file changed; its summary carries no such trouble.
    QVERIFY(summary->loadError.error == pe::LoadError::None);
}

QTEST_GUILESS_MAIN(TestFileBytes)
#include "tst_filebytes.moc"
