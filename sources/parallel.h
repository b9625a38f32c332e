#pragma once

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
    explicit ThreadBeside(std::function<void()> work); // throws std::system_error
    ~ThreadBeside();
    ThreadBeside(const ThreadBeside &) = delete;
    ThreadBeside &operator=(const ThreadBeside &) = delete;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Calls work(i) for every i below count, on the program's one thread pool
// (QThreadPool::globalInstance(), which --jobs sizes) and on the calling thread, with at
// most as many calls at once as the pool has threads. Each worker takes the next
// index, so a thousand small items cost a few wake-ups, not one each. Returns once every
// call has returned, rethrowing the first exception a call threw (the calls not yet begun
// are then left out). A worker the pool has not started by the time the others ran out of
// work is taken back, so a busy pool, or a call from one of its own tasks, never waits.
template <class Work> void forEachOnPool(size_t count, const Work &work)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = std::max(1, pool->maxThreadCount());
    const size_t helpers = std::min(count, size_t(threads)) - (count > 0 ? 1 : 0);
    std::atomic<size_t> next{0};
    QSemaphore ended;
    std::mutex failing;
    std::exception_ptr failure; // the first that a call threw: no more calls, then thrown here
    const auto worker = [&] {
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
    std::vector<std::unique_ptr<QRunnable>> started;
    started.reserve(helpers); // no throwing once the pool holds some of them
    for (size_t h = 0; h < helpers; ++h) {
        started.emplace_back(QRunnable::create([&] {
            worker();
            ended.release();
        }));
        started.back()->setAutoDelete(false);
        pool->start(started.back().get());
    }
    worker();
    int running = 0;
    for (const std::unique_ptr<QRunnable> &helper : started)
        running += pool->tryTake(helper.get()) ? 0 : 1;
    ended.acquire(running);
    if (failure)
        std::rethrow_exception(failure);
}
