// Paths as bytes, as platform/folders parts them: the folder that holds a file, which the
// import check looks in first for the DLLs an image names.
#include "platform/folders.h"

#include <QtTest>

class TestFolders : public QObject
{
    Q_OBJECT

private slots:
    void folderOf_data();
    void folderOf();
};

void TestFolders::folderOf_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("folder");
    // A bare name lies in the working folder, never in the root.
    QTest::newRow("a bare name") << QByteArray("app.exe") << QByteArray(".");
    QTest::newRow("in a folder") << QByteArray("release/bin/app.exe") << QByteArray("release/bin");
    QTest::newRow("in the root") << QByteArray("/app.exe") << QByteArray("/");
    QTest::newRow("bytes no UTF-8") << QByteArray("r\xff/a\xfe.exe") << QByteArray("r\xff");
#ifdef Q_OS_WIN
    QTest::newRow("a backslash") << QByteArray("release\\app.exe") << QByteArray("release");
    QTest::newRow("both slashes") << QByteArray("a/b\\app.exe") << QByteArray("a/b");
#else
    // Elsewhere a backslash is a character of names.
    QTest::newRow("a backslash") << QByteArray("release\\app.exe") << QByteArray(".");
    QTest::newRow("both slashes") << QByteArray("a/b\\app.exe") << QByteArray("a");
#endif
}

void TestFolders::folderOf()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, folder);
    QCOMPARE(::folderOf(path), folder);
}

QTEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
