// Benchmarks of reading export tables, whole comparisons and digests.
//   tolvane_bench [benchmark options]           the built-in benchmarks
//   tolvane_bench --compare A.dll B.dll [--once] a whole Compare of two real files
//   tolvane_bench --write-images DIR            the 65,535-export pair, for other tools
#include "app/tolvane.h"
#include "compare/comparison.h"
#include "compare/report.h"
#include "image/exportnamelist.h"
#include "image/exportreader.h"
#include "pebuilder.h"
#include "testfiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>

namespace {

QTemporaryDir *g_dir;

// Itanium-mangled names of the shape big C++ libraries export, each distinct.
QByteArray mangledName(int i)
{
    static const char *const classes[] = {"Widget", "LayoutEngine", "TextDocument", "NetworkReply",
                                          "ImageReader"};
    static const char *const methods[] = {"update",      "setGeometry", "paintEvent", "metaObject",
                                          "eventFilter", "resizeEvent", "qt_metacall"};
    const QByteArray cls = QByteArray(classes[i % 5]) + QByteArray::number(i / 35);
    const QByteArray method = methods[(i / 5) % 7];
    return "_ZN7tolvane6detail" + QByteArray::number(cls.size()) + cls +
           QByteArray::number(method.size()) + method + "ERK5QRectRKN3std6vectorIiSaIiEEEi";
}

// An image exporting names first .. first + count - 1.
QString image(int first, int count)
{
    const QString path = g_dir->filePath(QString("exports-%1-%2.dll").arg(first).arg(count));
    if (!QFile::exists(path)) {
        QList<QByteArray> names;
        for (int i = first; i < first + count; ++i)
            names << mangledName(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(buildPe(namedExports(names, true))) < 0)
            std::abort();
    }
    return path;
}

double peakMiB()
{
    return double(qMax<qint64>(0, peakResidentBytes())) / (1 << 20);
}

void compareOnce(Tolvane &dialog, const QString &first, const QString &second)
{
    dialog.findChild<QLineEdit *>("lineEdit")->setText(first);
    dialog.findChild<QLineEdit *>("lineEdit_2")->setText(second);
    QMetaObject::invokeMethod(&dialog, "on_pushButton_3_clicked");
}

void BM_ReadExports(benchmark::State &state)
{
    const QByteArray path = image(0, int(state.range(0))).toUtf8();
    resetPeakResident();
    for (auto _ : state) {
        ScopedNameList list;
        readExportNamesFromFile(path.constData(), &list.list);
        benchmark::DoNotOptimize(list.list.items);
    }
    state.counters["names"] = double(state.range(0));
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_ReadExports)->Arg(1000)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);

// Half of each image's names are shared with the other.
void BM_Compare(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString first = image(0, n), second = image(n / 2, n);
    Tolvane dialog;
    resetPeakResident();
    for (auto _ : state)
        compareOnce(dialog, first, second);
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_Compare)->Arg(1000)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);

// What tolvane-diff does between reading its arguments and writing: the whole comparison,
// summaries and digests included, and the report.
void BM_CompareImages(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString first = image(0, n), second = image(n / 2, n);
    resetPeakResident();
    for (auto _ : state) {
        const Comparison c = compareImages(first, second);
        const ExportComparison &e = c.exports;
        benchmark::DoNotOptimize(
            formatReport(e.firstOnly, e.secondOnly, e.firstOnly + e.secondOnly));
    }
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_CompareImages)->Arg(1000)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);

// The summaries of a 100 MiB image and a small one: digesting dominates.
void BM_ImageInfoDigest(benchmark::State &state)
{
    const QString big = g_dir->filePath("big.dll");
    if (!QFile::exists(big)) {
        QByteArray bytes = buildPe(namedExports({"a"}));
        bytes.append(QByteArray((100 << 20) - bytes.size(), '\x5a'));
        QFile file(big);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0)
            std::abort();
    }
    const QString small = image(0, 10);
    Tolvane dialog;
    dialog.findChild<QLineEdit *>("lineEdit")->setText(big);
    dialog.findChild<QLineEdit *>("lineEdit_2")->setText(small);
    const QByteArray a = big.toUtf8(), b = small.toUtf8();
    resetPeakResident();
    for (auto _ : state)
        dialog.showImageInfo(a.constData(), b.constData());
    state.SetBytesProcessed(state.iterations() * (100 << 20));
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_ImageInfoDigest)->Unit(benchmark::kMillisecond);

int compareFiles(const QString &first, const QString &second, bool once)
{
    Tolvane dialog;
    if (once) {
        compareOnce(dialog, first, second);
        return 0;
    }
    benchmark::RegisterBenchmark("Compare/files", [&](benchmark::State &state) {
        resetPeakResident();
        for (auto _ : state)
            compareOnce(dialog, first, second);
        state.counters["peak_MiB"] = peakMiB();
    })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    if (argc >= 4 && std::strcmp(argv[1], "--compare") == 0) {
        const bool once = argc >= 5 && std::strcmp(argv[4], "--once") == 0;
        int rest = 1;
        benchmark::Initialize(&rest, argv);
        return compareFiles(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), once);
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-images") == 0) {
        QDir().mkpath(argv[2]);
        for (const auto &[from, name] :
             {std::pair{0, "first.dll"}, std::pair{65535 / 2, "second.dll"}})
            QFile::copy(image(from, 65535), QDir(argv[2]).filePath(name));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
