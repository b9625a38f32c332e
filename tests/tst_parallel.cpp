#include "sources/parallel.h"

#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <vector>

// The loop that a release's phases run on the program's one pool.
class TestParallel : public QObject
{
    Q_OBJECT

private slots:
    void eachIndexOnce_data();
    void eachIndexOnce();
    void rethrows();
};

void TestParallel::eachIndexOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("limit");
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
    QFETCH(int, limit);
    QFETCH(bool, nested);
    std::vector<std::atomic<int>> calls(size_t(count) * (nested ? count : 1));
    std::atomic<int> running{0}, most{0};
    forEachOnPool(size_t(count), limit, [&](size_t i) {
        const int now = ++running;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);)
            ;
        if (nested) {
            QThread::msleep(5); // so that every thread of the pool is in a loop of its own
            forEachOnPool(size_t(count), limit, [&](size_t j) { ++calls[i * size_t(count) + j]; });
        } else {
            ++calls[i];
        }
        --running;
    });
    for (const std::atomic<int> &c : calls)
        QCOMPARE(c.load(), 1);
    if (limit > 0)
        QVERIFY(most <= limit);
}

// A call that throws: the others that began still return before the exception reaches the
// caller, and the calls not yet begun are left out.
void TestParallel::rethrows()
{
    std::atomic<int> running{0}, calls{0};
    bool caught = false;
    try {
        forEachOnPool(size_t(2000), 0, [&](size_t i) {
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
    QVERIFY(calls < 2000);
}

QTEST_GUILESS_MAIN(TestParallel)
#include "tst_parallel.moc"
