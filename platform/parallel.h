#pragma once

#include "platform/outcome.h"

#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// A thread for work that runs beside the caller's, started on another CPU than the
// caller's where the system lets a program say so (Linux): Linux puts a new thread on the
// CPU of the thread that made it, and the two then take turns there until the balancer
// moves one, which can take longer than the few milliseconds that such work lasts. Once
// started there, the thread may run on any CPU again. Joined when destroyed; as with
// std::thread, work that throws ends the program.
class ThreadBeside
{
public:
    // Where the system refuses a thread, the work never runs, and started() says why.
    explicit ThreadBeside(std::function<void()> work);
    ~ThreadBeside();
    ThreadBeside(const ThreadBeside &) = delete;
    ThreadBeside &operator=(const ThreadBeside &) = delete;

    Outcome started() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The threads a pool may have when wanted are asked for: no more than the CPUs this
// process may run on, which reading and comparing cannot use more of, nor than the address
// space left under a limit leaves room for the stacks of.
int grantedThreads(int wanted);

// Hands a helper to the pool. A thread the system refuses to start (a process or address
// space limit) keeps the helper without ever running it; a PoolTask withdraws such a
// helper, so nothing waits for it. Tests replace it to stand for that refusal.
using StartHelper = void (*)(QThreadPool *pool, QRunnable *helper);
void startHelper(QThreadPool *pool, QRunnable *helper);
StartHelper setStartHelperForTesting(StartHelper start); // returns the one it replaces

// Marks this thread, while it lives, as doing the pool's work: a PoolTask made meanwhile is
// not handed to the pool but run by its wait() here, so that parallel work never nests. The
// pool's threads are busy with the outer work anyway, and a thread that the pool would
// start for the inner work while memory runs short crashes inside Qt.
class PoolWork
{
public:
    PoolWork();
    ~PoolWork();
    PoolWork(const PoolWork &) = delete;
    PoolWork &operator=(const PoolWork &) = delete;

private:
    bool m_outer;
};

// Work handed to the program's one thread pool (QThreadPool::globalInstance(), which --jobs
// sizes), to run beside the caller's: begun by a thread of the pool when one is free, or
// else by the caller in wait(), so that a busy pool, a wait from one of its own tasks, or a
// thread that never started, never makes the caller wait for nothing. Destroyed before it
// began, it never runs; destroyed after, it waits for the work to end.
class PoolTask
{
public:
    PoolTask() = default; // no work
    explicit PoolTask(std::function<void()> work);
    ~PoolTask();
    PoolTask(PoolTask &&) noexcept = default;
    PoolTask &operator=(PoolTask &&other) noexcept;
    PoolTask(const PoolTask &) = delete;
    PoolTask &operator=(const PoolTask &) = delete;

    // Returns once the work has run, here if no thread of the pool began it; rethrows what
    // it threw. Once only: later calls return at once.
    void wait();

private:
    struct State;
    std::shared_ptr<State> m_state; // shared with the pool's task, which may run late
};

// Calls work(i) for every i below count, on the program's one thread pool
// (QThreadPool::globalInstance(), which --jobs sizes) and on the calling thread, with at
// most as many calls at once as the pool has threads. Each worker takes the next
// index, so a thousand small items cost a few wake-ups, not one each. Returns once every
// call has returned, rethrowing the first exception a call threw (the calls not yet begun
// are then left out). A helper that has not begun by the time the others ran out of work
// is withdrawn and never calls work, so a busy pool, a call from one of its own tasks, or a
// thread that never started, never makes the caller wait.
template <class Work> void forEachOnPool(size_t count, const Work &work)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = std::max(1, pool->maxThreadCount());
    const size_t helpers = std::min(count, size_t(threads)) - (count > 0 ? 1 : 0);
    std::atomic<size_t> next{0};
    std::mutex failing;
    std::exception_ptr failure; // the first that a call threw: no more calls, then thrown here
    const auto worker = [&] {
        const PoolWork onPool;
        try {
            for (size_t i; (i = next++) < count;)
                work(i);
        } catch (...) {
            next = count;
            const std::lock_guard<std::mutex> hold(failing);
            if (!failure)
                failure = std::current_exception();
        }
    };
    // A helper not begun by the time the caller ran out of work is withdrawn. Memory that
    // runs out here, once the pool holds a helper that uses this frame, must not leave the
    // frame: the work is left to the helpers handed over and to this thread.
    std::vector<PoolTask> running;
    running.reserve(helpers);
    try {
        for (size_t h = 0; h < helpers; ++h)
            running.emplace_back(std::function<void()>(worker));
    } catch (const std::bad_alloc &) {
    }
    worker();
    running.clear();
    if (failure)
        std::rethrow_exception(failure);
}
