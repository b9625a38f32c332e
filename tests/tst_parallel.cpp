#include "platform/bigblock.h"
#include "platform/parallel.h"
#include "tests/support/peakmemory.h"
#include "tests/support/testfiles.h"

#include <QtTest>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#endif

#include <cstring>

#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

// The loop that a release's phases run on the program's one pool; the thread that reads
// a second file beside the first; the memory that many names are kept in.
class TestParallel : public QObject
{
    Q_OBJECT

private slots:
    void eachIndexOnce_data();
    void eachIndexOnce();
    void rethrows();
    void refusedThreads_data();
    void refusedThreads();
    void poolTask_data();
    void poolTask();
    void poolTaskMovedOntoItself();
    void poolTaskRethrows();
    void neverNested();
    void threadBeside();
    void threadBesideRefused();
    void bigMemory_data();
    void bigMemory();
};

void TestParallel::eachIndexOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("threads"); // of the pool; 0: as many as it has
    QTest::addColumn<bool>("nested");
    QTest::newRow("nothing to do") << 0 << 0 << false;
    QTest::newRow("fewer items than threads") << 3 << 0 << false;
    QTest::newRow("many items, every thread") << 5000 << 0 << false;
    QTest::newRow("one at a time") << 500 << 1 << false;
    QTest::newRow("at most two at a time") << 500 << 2 << false;
    // Every thread of the pool busy in a loop that starts another: none may wait forever.
    QTest::newRow("called from the pool's own tasks") << 64 << 0 << true;
}

void TestParallel::eachIndexOnce()
{
    QFETCH(int, count);
    QFETCH(int, threads);
    QFETCH(bool, nested);
    QThreadPool *pool = QThreadPool::globalInstance();
    const int poolThreads = pool->maxThreadCount();
    if (threads > 0)
        pool->setMaxThreadCount(threads);
    const auto restored = qScopeGuard([&] { pool->setMaxThreadCount(poolThreads); });
    std::vector<std::atomic<int>> calls(size_t(count) * (nested ? count : 1));
    std::atomic<int> running{0}, most{0};
    forEachOnPool(size_t(count), [&](size_t i) {
        const int now = ++running;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);)
            ;
        if (nested) {
            QThread::msleep(5); // so that every thread of the pool is in a loop of its own
            forEachOnPool(size_t(count), [&](size_t j) { ++calls[i * size_t(count) + j]; });
        } else {
            ++calls[i];
        }
        --running;
    });
    for (const std::atomic<int> &c : calls)
        QCOMPARE(c.load(), 1);
    if (threads > 0)
        QVERIFY(most <= threads);
}

// A call that throws: the others that began still return before the exception reaches the
// caller, and the calls not yet begun are left out.
void TestParallel::rethrows()
{
    std::atomic<int> running{0}, calls{0};
    bool caught = false;
    // Many more calls than run before the throw, even where the thread that throws waits
    // long for a CPU (a loaded machine, Wine's coarse sleeps).
    constexpr int kCalls = 20000;
    try {
        forEachOnPool(size_t(kCalls), [&](size_t i) {
            ++running;
            ++calls;
            if (i == 100) {
                --running;
                throw std::runtime_error("no");
            }
            QThread::usleep(50);
            --running;
        });
    } catch (const std::runtime_error &) {
        caught = true;
    }
    QVERIFY(caught);
    QCOMPARE(running.load(), 0);
    QVERIFY(calls < kCalls);
}

namespace {

// Helpers handed to threads that have not started, as the pool keeps them when the system
// refuses a thread: some never run, some run late. Or memory runs out as one is handed over.
std::vector<QRunnable *> heldHelpers;
int refusedFrom = 0; // helpers before this many are started for real
int started = 0;
bool memoryRunsOut = false;

void refuseSomeThreads(QThreadPool *pool, QRunnable *helper)
{
    if (started++ < refusedFrom) {
        pool->start(helper);
    } else if (memoryRunsOut) {
        delete helper;
        throw std::bad_alloc();
    } else {
        heldHelpers.push_back(helper);
    }
}

} // namespace

void TestParallel::refusedThreads_data()
{
    QTest::addColumn<int>("startedThreads");
    QTest::addColumn<bool>("outOfMemory");
    QTest::newRow("no thread starts") << 0 << false;
    QTest::newRow("one thread starts") << 1 << false;
    QTest::newRow("memory runs out handing over the first") << 0 << true;
    QTest::newRow("memory runs out handing over the second") << 1 << true;
}

// No call waits for a thread that never started, and a helper that starts after the loop
// returned does nothing. Memory that runs out as a helper is handed over leaves the work to
// the threads that have it, and to the caller.
void TestParallel::refusedThreads()
{
    QFETCH(int, startedThreads);
    QFETCH(bool, outOfMemory);
    QThreadPool *pool = QThreadPool::globalInstance();
    const int poolThreads = pool->maxThreadCount();
    pool->setMaxThreadCount(4);
    refusedFrom = startedThreads;
    started = 0;
    memoryRunsOut = outOfMemory;
    const StartHelper before = setStartHelperForTesting(&refuseSomeThreads);
    const auto restored = qScopeGuard([&] {
        setStartHelperForTesting(before);
        pool->setMaxThreadCount(poolThreads);
    });
    std::vector<std::atomic<int>> calls(300);
    forEachOnPool(calls.size(), [&](size_t i) {
        QThread::usleep(20);
        ++calls[i];
    });
    for (const std::atomic<int> &c : calls)
        QCOMPARE(c.load(), 1);
    QCOMPARE(int(heldHelpers.size()), outOfMemory ? 0 : 3 - startedThreads);
    for (QRunnable *late : heldHelpers) {
        late->run();
        delete late;
    }
    heldHelpers.clear();
    for (const std::atomic<int> &c : calls)
        QCOMPARE(c.load(), 1);
}

void TestParallel::poolTask_data()
{
    QTest::addColumn<int>("startedThreads"); // -1: as the pool starts them
    QTest::addColumn<bool>("waited");
    QTest::newRow("on the pool") << -1 << true;
    QTest::newRow("no thread starts: on the caller") << 0 << true;
    QTest::newRow("no thread starts, not waited for: never") << 0 << false;
}

// The work runs once, where a thread can be had or else in wait() on the caller's thread;
// a task destroyed before it began never runs, however late its thread starts.
// A task moved onto itself keeps its work: no thread of the pool starts, so the wait runs it.
void TestParallel::poolTaskMovedOntoItself()
{
    refusedFrom = 0;
    started = 0;
    memoryRunsOut = false;
    const StartHelper before = setStartHelperForTesting(&refuseSomeThreads);
    const auto restored = qScopeGuard([&] { setStartHelperForTesting(before); });
    std::atomic<int> runs{0};
    {
        PoolTask task([&] { ++runs; });
        PoolTask &same = task;
        task = std::move(same);
        task.wait();
    }
    for (QRunnable *late : heldHelpers) {
        late->run();
        delete late;
    }
    heldHelpers.clear();
    QCOMPARE(runs.load(), 1);
}

void TestParallel::poolTask()
{
    QFETCH(int, startedThreads);
    QFETCH(bool, waited);
    refusedFrom = startedThreads;
    started = 0;
    memoryRunsOut = false;
    const StartHelper before = setStartHelperForTesting(&refuseSomeThreads);
    if (startedThreads < 0)
        setStartHelperForTesting(before);
    const auto restored = qScopeGuard([&] { setStartHelperForTesting(before); });
    std::atomic<int> runs{0};
    std::atomic<QThread *> ranOn{nullptr};
    {
        PoolTask task([&] {
            ranOn = QThread::currentThread();
            ++runs;
        });
        if (waited) {
            task.wait();
            QCOMPARE(runs.load(), 1);
            task.wait();
        }
    }
    for (QRunnable *late : heldHelpers) {
        late->run();
        delete late;
    }
    heldHelpers.clear();
    const bool refused = startedThreads == 0;
    QCOMPARE(runs.load(), refused && !waited ? 0 : 1);
    if (refused && waited)
        QCOMPARE(ranOn.load(), QThread::currentThread());
}

// What the work threw reaches the caller in wait(), wherever it ran.
void TestParallel::poolTaskRethrows()
{
    PoolTask task([] { throw std::runtime_error("no"); });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, task.wait());
}

namespace {

std::atomic<int> handedOver{0};

void countHandedOver(QThreadPool *pool, QRunnable *helper)
{
    ++handedOver;
    pool->start(helper);
}

} // namespace

// Work asked for inside the pool's work, as a release's files each digest beside their
// reading, runs on the thread that asked, never handed to the pool, so that no thread is
// started for it; outside, it still goes to the pool.
void TestParallel::neverNested()
{
    const StartHelper before = setStartHelperForTesting(&countHandedOver);
    const auto restored = qScopeGuard([&] { setStartHelperForTesting(before); });
    handedOver = 0;
    std::atomic<int> elsewhere{0};
    std::atomic<int> ran{0};
    forEachOnPool(64, [&](size_t) {
        const std::thread::id here = std::this_thread::get_id();
        PoolTask inner([&] {
            if (std::this_thread::get_id() != here)
                ++elsewhere;
            ++ran;
        });
        forEachOnPool(4, [&](size_t) {
            if (std::this_thread::get_id() != here)
                ++elsewhere;
        });
        inner.wait();
    });
    QCOMPARE(ran.load(), 64);
    QCOMPARE(elsewhere.load(), 0);
    const int outer = handedOver.load();
    QVERIFY(outer < 64); // only the outer loop's helpers

    PoolTask beside([] {});
    beside.wait();
    QCOMPARE(handedOver.load(), outer + 1);
}

// The work runs, and may run on every CPU that its caller may: the CPU mask that started
// it elsewhere does not last, nor pass to the threads it starts.
void TestParallel::threadBeside()
{
    std::atomic<bool> ran{false};
#ifdef __linux__
    cpu_set_t caller, worker;
    QCOMPARE(pthread_getaffinity_np(pthread_self(), sizeof caller, &caller), 0);
    CPU_ZERO(&worker);
#endif
    {
        ThreadBeside beside([&] {
#ifdef __linux__
            pthread_getaffinity_np(pthread_self(), sizeof worker, &worker);
#endif
            ran = true;
        });
    } // joined here
    QVERIFY(ran);
#ifdef __linux__
    QVERIFY(CPU_EQUAL(&worker, &caller));
#endif
}

// A thread the system refuses (here: no address space left for its stack) is said as a
// value, never thrown, and the work does not run; nothing is joined.
void TestParallel::threadBesideRefused()
{
#if !defined(__linux__) || defined(TOLVANE_UNDER_ASAN)
    QSKIP("limits the address space, which the sanitizers' shadow memory exceeds");
#else
    // The C library keeps the stacks of threads that ended for the next ones (40 MiB of
    // them at most): threads that wait here take those, so that the one beside must map
    // a stack of its own.
    QSemaphore release;
    std::vector<std::thread> holding;
    for (int i = 0; i < 16; ++i)
        holding.emplace_back([&release] { release.acquire(); });
    const auto letGo = qScopeGuard([&] {
        release.release(int(holding.size()));
        for (std::thread &thread : holding)
            thread.join();
    });
    struct rlimit before;
    QCOMPARE(getrlimit(RLIMIT_AS, &before), 0);
    const qint64 used = addressSpaceBytes();
    QVERIFY(used > 0);
    std::atomic<bool> ran{false};
    Outcome started;
    {
        // A megabyte beyond what is mapped: far less than a thread's stack.
        struct rlimit tight = before;
        tight.rlim_cur = rlim_t(used + (1 << 20));
        QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);
        const auto loosen = qScopeGuard([&] { setrlimit(RLIMIT_AS, &before); });
        ThreadBeside beside([&] { ran = true; });
        started = beside.started();
    }
    QVERIFY(!started.ok());
    QCOMPARE(started.error, QString::fromLocal8Bit(std::strerror(EAGAIN)));
    QVERIFY(!ran);
#endif
}

void TestParallel::bigMemory_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("nothing") << qint64(0);
    QTest::newRow("a page") << qint64(4096);
    QTest::newRow("just under half a huge page") << qint64(kHugePage / 2 - 1);
    QTest::newRow("half a huge page") << qint64(kHugePage / 2);
    QTest::newRow("a huge page and a byte") << qint64(kHugePage + 1);
    QTest::newRow("five MiB") << qint64(5 << 20);
}

// Every byte asked for can be written, and what is freed is given back: a thousand rounds
// do not grow the address space by what they took.
void TestParallel::bigMemory()
{
    QFETCH(qint64, size);
    const qint64 before = addressSpaceBytes();
    for (int round = 0; round < 1000; ++round) {
        void *p = allocateBig(size_t(size));
        std::memset(p, round, size_t(size));
        freeBig(p, size_t(size));
    }
    if (before >= 0)
        QVERIFY2(addressSpaceBytes() - before < qint64(512) << 20,
                 qPrintable(QString::number(addressSpaceBytes() - before)));
    std::vector<QByteArray, BigAllocator<QByteArray>> names(100000, QByteArray("x"));
    names.resize(300000);
    QCOMPARE(names.back(), QByteArray());
}

QTEST_GUILESS_MAIN(TestParallel)
#include "tst_parallel.moc"
