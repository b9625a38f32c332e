// Replays the fuzzers' seed corpus and every input they ever failed on.
#include "fuzz/harness.h"

#include <QDirIterator>
#include <QtTest>

// Makes one test row of each file lying directly in a kind's folder under corpus or regressions,
// and feeds the file's bytes to the harness function for that kind. replay_data finds the files
// and hands over path and kind; replay reads the file whole and picks the function. replay
// compares no result itself: an input passes once its file opens and the call returns.
class TestFuzzInputs : public QObject
{
    Q_OBJECT

private slots:
    void replay_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        for (const char *folder : {"corpus", "regressions"})
            for (const char *kind : {"exports", "imports", "facts", "compare", "demangle",
                                     "importlibrary", "deffile", "snapshot", "source"}) {
                // A folder that does not exist yields an empty iterator, so a kind without files
                // just adds no rows.
                QDirIterator it(QString(FUZZ_DIR "/%1/%2").arg(folder, kind), QDir::Files);
                while (it.hasNext()) {
                    const QString path = it.next();
                    QTest::addRow("%s/%s/%s", folder, kind, qPrintable(it.fileName()))
                        << path << QString(kind);
                }
            }
    }

    void replay()
    {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
        // Keep these tests in step with the kinds in replay_data: "exports" is what remains, so a
        // kind added there alone would run as exports.
        if (kind == "compare")
            fuzz::compare(data, size_t(bytes.size()));
        else if (kind == "demangle")
            fuzz::demangle(data, size_t(bytes.size()));
        else if (kind == "importlibrary")
            fuzz::importLibrary(data, size_t(bytes.size()));
        else if (kind == "deffile")
            fuzz::deffile(data, size_t(bytes.size()));
        else if (kind == "snapshot")
            fuzz::snapshot(data, size_t(bytes.size()));
        else if (kind == "source")
            fuzz::source(data, size_t(bytes.size()));
        else if (kind == "imports")
            fuzz::imports(data, size_t(bytes.size()));
        else if (kind == "facts")
            fuzz::facts(data, size_t(bytes.size()));
        else
            fuzz::exports(data, size_t(bytes.size()));
    }
};

QTEST_APPLESS_MAIN(TestFuzzInputs)
#include "tst_fuzzinputs.moc"
