// Benchmarks of reading export tables, whole comparisons and digests. A Compare is timed as
// the user waits for it: in the shown dialog, until the lists are laid out and the window
// has been painted once (offscreen unless QT_QPA_PLATFORM says otherwise).
//   tolvane_bench [benchmark options]        the built-in benchmarks
//   tolvane_bench --compare A.dll B.dll [--once] [benchmark options]
//                                            a Compare of two files of your own
//   tolvane_bench --write-images DIR         the 65,535-export pair, a snapshot of the
//                                            first, and the crafted aliased-name pair,
//                                            for other tools
#include "compare/comparison.h"
#include "compare/report.h"
#include "demangle/demangle.h"
#include "demangle/microsoftbound.h"
#include "gui/readablenames.h"
#include "gui/resultlist.h"
#include "gui/resultlistactions.h"
#include "gui/tolvane.h"
#include "image/exportnamelist.h"
#include "image/exportreader.h"
#include "imports/check.h"
#include "readers/snapshot.h"
#include "readers/source.h"
#include "tests/support/dialogdriver.h"
#include "tests/support/importbuilder.h"
#include "tests/support/microsoftnames.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/peakmemory.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"
#include "tests/support/workingfolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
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
        writeFile(path, buildPe(namedExports(names, true)));
    }
    return path;
}

// The crafted image of 1.2 MB whose 200,000 name RVAs all point at one 60,000-byte name,
// ending in last; or 2^20 + 10 RVAs of the one-byte name last.
QString aliasedImage(char last, bool longName)
{
    const QString path = g_dir->filePath(QString("aliased-%1-%2.dll").arg(last).arg(longName));
    if (!QFile::exists(path))
        writeFile(path, longName ? aliasedNameImage(kLongNameAliases, craftedLongName(last))
                                 : aliasedNameImage(kMaxExportNames + 10, QByteArray(1, last)));
    return path;
}

double peakMiB()
{
    return double(qMax<qint64>(0, peakResidentBytes())) / (1 << 20);
}

// Shows window and returns once it is exposed and has been painted.
void showExposed(QWidget &window)
{
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) &&
           waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
}

// The dialog as the user has it: shown, its window exposed and painted.
class ShownDialog
{
public:
    ShownDialog() { showExposed(dialog); }

    // Presses Compare and returns once the three lists are laid out and the window has been
    // painted once; returns the time in ns that the slot itself took.
    Q_NEVER_INLINE qint64 compareAndPaint(const QString &first, const QString &second)
    {
        fillPaths(dialog, first, second);
        QElapsedTimer slot;
        slot.start();
        dialog.findChild<QPushButton *>("pushButton_3")->click();
        const qint64 slotNs = slot.nsecsElapsed();
        QCoreApplication::processEvents(); // the views' delayed item layout
        benchmark::DoNotOptimize(dialog.grab());
        return slotNs;
    }

    // Log to File into dir; returns its time in ns.
    qint64 logToFile(const QString &dir)
    {
        const WorkingFolder folder(dir);
        QElapsedTimer timer;
        timer.start();
        dialog.findChild<QPushButton *>("pushButton_4")->click();
        return timer.nsecsElapsed();
    }

    Tolvane dialog;
};

// Times Compares of the pair in the shown dialog, with the slot's own share beside them.
void timeComparesIn(ShownDialog &shown, benchmark::State &state, const QString &first,
                    const QString &second)
{
    resetPeakResident();
    qint64 slotNs = 0;
    for (auto _ : state)
        slotNs += shown.compareAndPaint(first, second);
    state.counters["slot_ms"] =
        benchmark::Counter(double(slotNs) / 1e6, benchmark::Counter::kAvgIterations);
    state.counters["peak_MiB"] = peakMiB();
}

void timeCompares(benchmark::State &state, const QString &first, const QString &second)
{
    ShownDialog shown;
    timeComparesIn(shown, state, first, second);
    state.counters["report_ms"] = double(shown.logToFile(g_dir->path())) / 1e6;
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
    timeCompares(state, image(0, n), image(n / 2, n));
}
BENCHMARK(BM_Compare)->Arg(1000)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);

// As many names as BM_Compare's pair of n exports each gives each side, none shared.
std::pair<QStringList, QStringList> onlyNames(int n)
{
    std::pair<QStringList, QStringList> names;
    for (int i = 0; i < n / 2; ++i) {
        names.first << QString::fromLatin1(mangledName(i));
        names.second << QString::fromLatin1(mangledName(n + i));
    }
    return names;
}

// The window's own share of BM_Compare: the three lists cleared and filled with the same
// names, from memory, laid out and painted. The rest of a Compare reads, matches, digests.
void BM_ListsAlone(benchmark::State &state)
{
    const auto [firstOnly, secondOnly] = onlyNames(int(state.range(0)));
    ShownDialog shown;
    const auto list = [&](const char *name) { return shown.dialog.findChild<QListWidget *>(name); };
    QListWidget *const first = list("listWidget"), *const second = list("listWidget_2"),
                       *const common = list("listWidget_3");
    resetPeakResident();
    for (auto _ : state) {
        for (QListWidget *l : {first, second, common})
            l->clear();
        addResultNames({first, common}, firstOnly);
        addResultNames({second, common}, secondOnly);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(shown.dialog.grab());
    }
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_ListsAlone)->Arg(1000)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);

// What Qt alone takes for the same lists: three plain list widgets in a shown window, whose
// rows all have one fixed size, so that no text is measured. No window that holds an item
// per name can be faster.
void BM_PlainLists(benchmark::State &state)
{
    class FixedRows : public QStyledItemDelegate
    {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;
        QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
        {
            return {600, 20};
        }
    };
    const auto [firstOnly, secondOnly] = onlyNames(int(state.range(0)));
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    QListWidget *lists[3];
    for (QListWidget *&list : lists) {
        list = new QListWidget;
        list->setUniformItemSizes(true);
        list->setItemDelegate(new FixedRows(list));
        layout->addWidget(list);
    }
    window.resize(900, 600);
    showExposed(window);
    for (auto _ : state) {
        for (QListWidget *list : lists)
            list->clear();
        lists[0]->addItems(firstOnly);
        lists[2]->addItems(firstOnly);
        lists[1]->addItems(secondOnly);
        lists[2]->addItems(secondOnly);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window.grab());
    }
}
BENCHMARK(BM_PlainLists)->Arg(65535)->Unit(benchmark::kMillisecond);

// What BM_FindKeystroke types: a word, and then deleting it letter by letter.
QStringList findTexts()
{
    const QString word = QStringLiteral("resizeEvent");
    QStringList texts;
    for (qsizetype i = 1; i <= word.size(); ++i)
        texts << word.left(i);
    for (qsizetype i = word.size() - 1; i >= 0; --i)
        texts << word.left(i);
    return texts;
}

double medianMs(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return ns.empty() ? 0 : double(ns[ns.size() / 2]) / 1e6;
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject
{
public:
    std::vector<int> painted; // per watched widget

    void watch(QWidget *widget)
    {
        m_watched.push_back(widget);
        painted.push_back(0);
        widget->installEventFilter(this);
    }
    void clear() { std::fill(painted.begin(), painted.end(), 0); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            for (size_t i = 0; i < m_watched.size(); ++i)
                if (m_watched[i] == watched)
                    ++painted[i];
        return false;
    }

private:
    std::vector<QWidget *> m_watched;
};

// A keystroke in the find window, over the lists of a Compare of the 65,535-export pair:
// until the three lists are filtered, laid out and painted by the event loop, as on the
// screen (the Compare benchmarks' QWidget::grab would paint the whole window once more,
// which a user does not wait for); a pass after checks that the event loop painted each
// list whose rows a keystroke changed. The texts are typed a whole number of times, so
// that the mean weighs each alike; worst_ms is the slowest keystroke, which other
// processes' load decides as much as the keystroke, and costliest_ms the median of the
// text whose median is highest, with the slot's share of it beside.
void BM_FindKeystroke(benchmark::State &state)
{
    const int n = int(state.range(0));
    ShownDialog shown;
    shown.compareAndPaint(image(0, n), image(n / 2, n));
    auto *actions = shown.dialog.findChild<ResultListActions *>();
    actions->openFind();
    QLineEdit *field = actions->findWindow()->findChild<QLineEdit *>();
    PaintCounter paints;
    std::vector<QListWidget *> lists;
    for (const char *name : {"listWidget", "listWidget_2", "listWidget_3"}) {
        lists.push_back(shown.dialog.findChild<QListWidget *>(name));
        paints.watch(lists.back()->viewport());
    }
    const auto shownRows = [&lists] {
        std::vector<int> rows;
        for (QListWidget *list : lists) {
            int shown = 0;
            for (int row = 0; row < list->count(); ++row)
                shown += list->isRowHidden(row) ? 0 : 1;
            rows.push_back(shown);
        }
        return rows;
    };

    const QStringList texts = findTexts();
    std::vector<std::vector<qint64>> totalNs(size_t(texts.size())), slotNs(totalNs.size());
    size_t next = 0;
    for (auto _ : state) {
        const size_t at = next++ % totalNs.size();
        paints.clear();
        QElapsedTimer timer;
        timer.start();
        field->setText(texts[qsizetype(at)]);
        slotNs[at].push_back(timer.nsecsElapsed());
        QCoreApplication::processEvents();
        totalNs[at].push_back(timer.nsecsElapsed());
    }
    // Once more, untimed: each list whose rows a keystroke changed (here, their number)
    // must have been painted by the event loop.
    std::vector<int> rowsBefore = shownRows();
    for (const QString &text : texts) {
        paints.clear();
        field->setText(text);
        QCoreApplication::processEvents();
        const std::vector<int> rows = shownRows();
        for (size_t i = 0; i < lists.size(); ++i)
            if (rows[i] != rowsBefore[i] && paints.painted[i] == 0)
                state.SkipWithError("the event loop did not paint a list whose rows changed");
        rowsBefore = rows;
    }
    qint64 worstNs = 0;
    size_t costliest = 0;
    for (size_t at = 0; at < totalNs.size(); ++at) {
        for (const qint64 ns : totalNs[at])
            worstNs = qMax(worstNs, ns);
        if (medianMs(totalNs[at]) > medianMs(totalNs[costliest]))
            costliest = at;
    }
    state.counters["worst_ms"] = double(worstNs) / 1e6;
    state.counters["costliest_ms"] = medianMs(totalNs[costliest]);
    state.counters["costliest_slot_ms"] = medianMs(slotNs[costliest]);
}
BENCHMARK(BM_FindKeystroke)
    ->Arg(65535)
    ->Iterations(5 * findTexts().size())
    ->Unit(benchmark::kMillisecond);

// Readable names switched on over the lists of a Compare of the 65,535-export pair, their
// forms already worked out: until the lists are laid out for them and painted.
void BM_ReadableOn(benchmark::State &state)
{
    const int n = int(state.range(0));
    ShownDialog shown;
    shown.compareAndPaint(image(0, n), image(n / 2, n));
    auto *actions = shown.dialog.findChild<ResultListActions *>();
    actions->setReadableShown(true);
    while (!actions->readableReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (auto _ : state) {
        state.PauseTiming();
        actions->setReadableShown(false);
        QCoreApplication::processEvents();
        shown.dialog.grab();
        state.ResumeTiming();
        actions->setReadableShown(true);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(shown.dialog.grab());
    }
}
BENCHMARK(BM_ReadableOn)->Arg(65535)->Unit(benchmark::kMillisecond);

// What the job behind BM_ReadableOn does once per Compare, on a thread of the pool: the
// readable forms of both lists' names, and their index for find.
void BM_ReadableFormsWorkedOut(benchmark::State &state)
{
    const auto [firstOnly, secondOnly] = onlyNames(int(state.range(0)));
    const std::atomic<bool> cancelled(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(workOutReadableForms(firstOnly, cancelled));
        benchmark::DoNotOptimize(workOutReadableForms(secondOnly, cancelled));
    }
}
BENCHMARK(BM_ReadableFormsWorkedOut)->Arg(65535)->Unit(benchmark::kMillisecond);

// What Qt alone takes to hide and show again the rows that BM_FindKeystroke's costliest
// keystroke hides ("res" after "re": all names but resizeEvent's), in three plain list
// widgets of the same rows: the floor of any find that hides a list widget's rows.
void BM_PlainListsHide(benchmark::State &state)
{
    const int n = int(state.range(0));
    QStringList firstOnly, secondOnly;
    for (int i = 0; i < n / 2; ++i)
        firstOnly << QString::fromLatin1(mangledName(i));
    for (int i = n; i < n + n / 2 + 1; ++i)
        secondOnly << QString::fromLatin1(mangledName(i));
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    QListWidget *lists[3];
    for (QListWidget *&list : lists) {
        list = new QListWidget;
        list->setUniformItemSizes(true);
        layout->addWidget(list);
    }
    lists[0]->addItems(firstOnly);
    lists[1]->addItems(secondOnly);
    lists[2]->addItems(firstOnly + secondOnly);
    window.resize(900, 600);
    showExposed(window);
    QList<int> rows[3];
    for (int i = 0; i < 3; ++i)
        for (int row = 0; row < lists[i]->count(); ++row)
            if (!lists[i]->item(row)->text().contains(QLatin1String("resize")))
                rows[i] << row;
    bool hide = true;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            lists[i]->setUpdatesEnabled(false);
            for (int row : rows[i])
                lists[i]->setRowHidden(row, hide);
            lists[i]->setUpdatesEnabled(true);
        }
        hide = !hide;
        QCoreApplication::processEvents(); // laid out and painted, as BM_FindKeystroke's
    }
}
BENCHMARK(BM_PlainListsHide)->Arg(65535)->Unit(benchmark::kMillisecond);

// What tolvane-diff FIRST SECOND does between reading its arguments and writing, for two
// files of one module each: both read as their content says, names alone, matched as the
// programs match them, and the report made from the names' bytes. Returns its size.
qsizetype compareAsTheProgramsDo(const QByteArray &first, const QByteArray &second)
{
    const ExportSource a = readExportSource(first, ImageDetails::Skipped),
                       b = readExportSource(second, ImageDetails::Skipped);
    if (!a.ok() || !b.ok() || a.modules.size() != 1 || b.modules.size() != 1)
        return -1;
    const ModuleExports &x = a.modules.front(), &y = b.modules.front();
    const ModuleMatch match = matchModules(x, y, OrdinalAndForwarderChanges::Ignored);
    std::vector<QByteArrayView> firstOnly, secondOnly;
    for (const quint32 i : match.firstOnly)
        firstOnly.push_back(listedName(x, i));
    for (const quint32 j : match.secondOnly)
        secondOnly.push_back(listedName(y, j));
    qsizetype size = 0;
    formatReport(firstOnly, secondOnly, [&](QByteArrayView piece) { size += piece.size(); });
    return size;
}

void timeProgramsCompare(benchmark::State &state, const QByteArray &first, const QByteArray &second)
{
    resetPeakResident();
    for (auto _ : state)
        if (compareAsTheProgramsDo(first, second) < 0)
            state.SkipWithError("a side could not be read as one module");
    state.counters["peak_MiB"] = peakMiB();
}

void BM_CompareImages(benchmark::State &state)
{
    const int n = int(state.range(0));
    timeProgramsCompare(state, image(0, n).toUtf8(), image(n / 2, n).toUtf8());
}
BENCHMARK(BM_CompareImages)->Arg(1000)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);

// A snapshot of image(first, count), summary and digest included, as tolvane-exports
// writes one.
QString snapshotOf(int first, int count)
{
    const QString path = g_dir->filePath(QString("exports-%1-%2.json").arg(first).arg(count));
    if (!QFile::exists(path)) {
        ExportSource source = readExportSource(image(first, count).toUtf8(), ImageDetails::Read,
                                               ImageSummaries::Read);
        Snapshot snapshot;
        snapshot.modules = std::move(source.modules);
        writeFile(path, writeSnapshot(snapshot));
    }
    return path;
}

void BM_ReadSnapshot(benchmark::State &state)
{
    const QByteArray path = snapshotOf(0, int(state.range(0))).toUtf8();
    resetPeakResident();
    for (auto _ : state)
        benchmark::DoNotOptimize(readExportSource(path));
    state.counters["file_MiB"] = double(QFileInfo(QString(path)).size()) / (1 << 20);
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_ReadSnapshot)->Arg(1000)->Arg(65535)->Unit(benchmark::kMillisecond);

void BM_WriteSnapshot(benchmark::State &state)
{
    Snapshot snapshot;
    snapshot.modules = readExportSource(image(0, int(state.range(0))).toUtf8()).modules;
    for (auto _ : state)
        benchmark::DoNotOptimize(writeSnapshot(snapshot));
}
BENCHMARK(BM_WriteSnapshot)->Arg(65535)->Unit(benchmark::kMillisecond);

// What tolvane-diff SNAPSHOT DLL does between reading its arguments and writing, as
// BM_CompareImages.
void BM_CompareSnapshotWithImage(benchmark::State &state)
{
    const int n = int(state.range(0));
    timeProgramsCompare(state, snapshotOf(0, n).toUtf8(), image(n / 2, n).toUtf8());
}
BENCHMARK(BM_CompareSnapshotWithImage)->Arg(65535)->Unit(benchmark::kMillisecond);

// The summaries of a 100 MiB image and a small one: digesting dominates.
void BM_ImageInfoDigest(benchmark::State &state)
{
    const QString big = g_dir->filePath("big.dll");
    if (!QFile::exists(big)) {
        QByteArray bytes = buildPe(namedExports({"a"}));
        bytes.append(QByteArray((100 << 20) - bytes.size(), '\x5a'));
        writeFile(big, bytes);
    }
    const QString small = image(0, 10);
    Tolvane dialog;
    fillPaths(dialog, big, small);
    const QByteArray a = big.toUtf8(), b = small.toUtf8();
    resetPeakResident();
    for (auto _ : state)
        dialog.showImageInfo(a.constData(), b.constData());
    state.SetBytesProcessed(state.iterations() * (100 << 20));
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_ImageInfoDigest)->Unit(benchmark::kMillisecond);

// The worst images that the reader's limits allow, compared with their twins that end in
// another byte: every copy is listed twice.
void BM_CompareAliasedLongName(benchmark::State &state)
{
    timeCompares(state, aliasedImage('P', true), aliasedImage('Q', true));
}
BENCHMARK(BM_CompareAliasedLongName)->Unit(benchmark::kMillisecond);

void BM_CompareAliasedShortName(benchmark::State &state)
{
    timeCompares(state, aliasedImage('a', false), aliasedImage('b', false));
}
BENCHMARK(BM_CompareAliasedShortName)->Unit(benchmark::kMillisecond);

// Microsoft names: a constructor, a long member that only the size-only reading lets
// through, a crafted name that it refuses (function pointers, each taking the previous one
// seven times) and one of 4 KiB that it accepts (templates nested 400 deep, each referring
// back to its own name). The reading alone, then the whole demangling of the same name.
QByteArray microsoftName(int which)
{
    QByteArray chain = "?f@@YAXP6AXH@Z";
    for (char digit = '0'; digit < '9'; ++digit)
        chain += "P6AX" + QByteArray(7, digit) + "@Z";
    const QByteArray names[] = {"??0Widget@@QEAA@XZ", microsoftMapAndVectorOfVectorsName(),
                                chain + "@Z",
                                "?x@@3" + QByteArray("V?$a@").repeated(400) + "H" +
                                    QByteArray("V0@@@").repeated(400) + "A"};
    return names[which];
}

void BM_MicrosoftBound(benchmark::State &state)
{
    const QByteArray name = microsoftName(int(state.range(0)));
    const std::string_view view(name.constData(), size_t(name.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(microsoftOutputBound(view, quint64(16) << 20));
    state.SetLabel(std::to_string(name.size()) + " characters");
}
BENCHMARK(BM_MicrosoftBound)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_DemangleMicrosoft(benchmark::State &state)
{
    const QByteArray name = microsoftName(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(demangledName(name));
    state.SetLabel(std::to_string(name.size()) + " characters");
}
BENCHMARK(BM_DemangleMicrosoft)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// A folder of count DLLs whose names differ only in letter case (variants of
// abcdefghijklmn.dll), each importing f from the one in small letters, checked as
// tolvane-check checks a folder: each image read once, then each checked. Every lookup
// meets all count names of one spelling.
void BM_CheckCaseVariants(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString folder = g_dir->filePath(QString("case-variants-%1").arg(count));
    QDir().mkpath(folder);
    ImportRecipe recipe;
    recipe.exports = namedExports({"f"}, true);
    recipe.dlls = {{"abcdefghijklmn.dll", {"f"}, {}, false}};
    const QByteArray bytes = buildImportingPe(recipe);
    std::vector<QByteArray> paths;
    for (int i = 0; i < count; ++i) {
        QByteArray name = "abcdefghijklmn.dll";
        for (int bit = 0; bit < 14; ++bit)
            if (i & (1 << bit))
                name[bit] = char(name[bit] - 'a' + 'A');
        paths.push_back(QFile::encodeName(folder) + '/' + name);
        if (!QFile::exists(QFile::decodeName(paths.back())))
            writeFile(QFile::decodeName(paths.back()), bytes);
    }
    std::vector<ReadImage> images;
    for (const QByteArray &path : paths)
        images.push_back(readImageForCheck(path));
    for (auto _ : state) {
        ImportChecker checker{CheckSetup()};
        for (const ReadImage &image : images)
            checker.remember(image.path, image.exports);
        quint64 resolved = 0;
        for (const ReadImage &image : images)
            resolved += checker.check(image).resolved;
        benchmark::DoNotOptimize(checker.notes());
        if (resolved != quint64(count))
            state.SkipWithError("an import did not resolve");
    }
}
BENCHMARK(BM_CheckCaseVariants)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

int compareFiles(const QString &first, const QString &second, bool once)
{
    // Refuse what Compare could not read, as tolvane-diff would, before timing anything.
    const ExportComparison exports =
        compareExports(first.toUtf8().constData(), second.toUtf8().constData());
    if (!exports.complete()) {
        const bool firstFailed = !exports.first.ok();
        std::cerr << "tolvane_bench: " << qPrintable(firstFailed ? first : second) << ": "
                  << qPrintable(failureReason(firstFailed ? exports.first : *exports.second))
                  << '\n';
        return 1;
    }
    ShownDialog shown;
    ModalAnswerer messages; // closes any box, which nobody would answer, and keeps its text
    if (once) {
        QElapsedTimer timer;
        timer.start();
        const qint64 slotNs = shown.compareAndPaint(first, second);
        std::cout << "Compare, first paint included: " << double(timer.nsecsElapsed()) / 1e6
                  << " ms (the slot alone " << double(slotNs) / 1e6 << " ms)\n";
    } else {
        benchmark::RegisterBenchmark("Compare/files", [&](benchmark::State &state) {
            timeComparesIn(shown, state, first, second);
        })->Unit(benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks("^Compare/files$");
    }
    for (const QString &text : messages.texts)
        std::cerr << "tolvane_bench: the dialog said: " << qPrintable(text) << '\n';
    return messages.texts.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    if (argc >= 4 && std::strcmp(argv[1], "--compare") == 0) {
        const QString first = QString::fromLocal8Bit(argv[2]);
        const QString second = QString::fromLocal8Bit(argv[3]);
        const bool once = argc >= 5 && std::strcmp(argv[4], "--once") == 0;
        // What follows the files (and --once) goes to the benchmark library.
        const int skip = once ? 4 : 3;
        argv[skip] = argv[0];
        int rest = argc - skip;
        benchmark::Initialize(&rest, argv + skip);
        if (benchmark::ReportUnrecognizedArguments(rest, argv + skip))
            return 2;
        return compareFiles(first, second, once);
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-images") == 0) {
        const QDir out(QString::fromLocal8Bit(argv[2]));
        QDir().mkpath(out.path());
        const std::pair<QString, QString> images[] = {
            {image(0, 65535), "first.dll"},
            {image(65535 / 2, 65535), "second.dll"},
            {snapshotOf(0, 65535), "first.json"},
            {aliasedImage('P', true), "aliased-first.dll"},
            {aliasedImage('Q', true), "aliased-second.dll"}};
        for (const auto &[from, name] : images) {
            QFile::remove(out.filePath(name));
            if (!QFile::copy(from, out.filePath(name))) {
                std::cerr << "tolvane_bench: cannot write " << qPrintable(out.filePath(name))
                          << '\n';
                return 1;
            }
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
