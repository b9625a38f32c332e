#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstddef>

// Calls work(i) for every i below count, on the program's one thread pool
// (QThreadPool::globalInstance(), which --jobs sizes) and on the calling thread, with at
// most limit calls at once (0: as many as the pool has threads). Each worker takes the next
// index, so a thousand small items cost a few wake-ups, not one each. Returns once every
// call has returned. Not to be called from a task of the pool: the pool is never nested.
template <class Work> void forEachOnPool(size_t count, int limit, const Work &work)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = limit > 0 ? limit : std::max(1, pool->maxThreadCount());
    const size_t helpers = std::min(count, size_t(threads)) - (count > 0 ? 1 : 0);
    std::atomic<size_t> next{0};
    QSemaphore ended;
    const auto worker = [&] {
        for (size_t i; (i = next++) < count;)
            work(i);
    };
    for (size_t h = 0; h < helpers; ++h)
        pool->start([&] {
            worker();
            ended.release();
        });
    worker();
    ended.acquire(int(helpers));
}
