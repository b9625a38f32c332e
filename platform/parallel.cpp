/*
 * Runs work beside the caller, on a thread of its own or on a Qt pool, and bounds how many threads
 * a pool gets. A pool task's work has one owner, settled by a compare-exchange on its phase: the
 * pool's thread moves it from waiting to begun, or the caller moves it to withdrawn. A pool thread
 * that loses leaves the work alone; a caller that loses waits on the semaphore. A thread-local
 * mark, set while pool work runs, keeps tasks made inside it off the pool.
 */
#include "platform/parallel.h"
#include "platform/systemerror.h"

#include <cerrno>
#include <system_error>

#include <QThread>

#include <algorithm>
#include <cstdio>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#else
#include <thread>
#endif

struct ThreadBeside::State
{
    std::function<void()> work;
    Outcome started;
#ifdef __linux__
    pthread_t thread;
    bool restricted = false;
    cpu_set_t allowed; // the caller's CPUs, which the thread gets back once it runs

    // Gets the State as a bare pointer, which stays valid because the destructor joins the thread
    // before m_state is freed.
    static void *run(void *state) noexcept
    {
        auto *s = static_cast<State *>(state);
        // Without this the thread would keep the mask it was created with and stay barred from the
        // caller's CPU.
        if (s->restricted)
            pthread_setaffinity_np(pthread_self(), sizeof s->allowed, &s->allowed);
        s->work();
        return nullptr;
    }
#else
    std::thread thread;
#endif
};

ThreadBeside::ThreadBeside(std::function<void()> work) : m_state(std::make_unique<State>())
{
    m_state->work = std::move(work);
#ifdef __linux__
    // The CPU mask is only a wish: where it cannot be had or set, the thread starts where
    // the system puts it.
    pthread_attr_t attr;
    if (int error = pthread_attr_init(&attr)) {
        m_state->started.error = systemErrorText(error);
        return;
    }
    const int here = sched_getcpu();
    if (here >= 0 &&
        pthread_getaffinity_np(pthread_self(), sizeof m_state->allowed, &m_state->allowed) == 0) {
        cpu_set_t others = m_state->allowed;
        CPU_CLR(here, &others);
        // With CPUs 0 to 3 allowed and the caller on 2, the thread starts on 0, 1 or 3. With a
        // single CPU allowed, others is empty and no mask is set.
        m_state->restricted = CPU_COUNT(&others) > 0 &&
                              pthread_attr_setaffinity_np(&attr, sizeof others, &others) == 0;
    }
    int error = pthread_create(&m_state->thread, &attr, &State::run, m_state.get());
    // The mask itself may be what was refused, so a second try goes without attributes. restricted
    // is cleared first, as run() reads it on the new thread.
    if (error == EINVAL && m_state->restricted) {
        m_state->restricted = false;
        error = pthread_create(&m_state->thread, nullptr, &State::run, m_state.get());
    }
    pthread_attr_destroy(&attr);
    if (error)
        m_state->started.error = systemErrorText(error);
#else
    try {
        m_state->thread = std::thread([state = m_state.get()] { state->work(); });
    } catch (const std::system_error &refused) {
        m_state->started.error = systemErrorText(refused.code().value());
    }
#endif
}

ThreadBeside::~ThreadBeside()
{
    // A refused thread left no handle to join.
    if (!m_state->started.ok())
        return;
#ifdef __linux__
    pthread_join(m_state->thread, nullptr);
#else
    m_state->thread.join();
#endif
}

Outcome ThreadBeside::started() const
{
    return m_state->started;
}

int grantedThreads(int wanted)
{
    int granted = std::clamp(wanted, 1, std::max(1, QThread::idealThreadCount()));
#ifdef __linux__
    struct rlimit space, stack;
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY &&
        getrlimit(RLIMIT_STACK, &stack) == 0) {
        // An unlimited stack counts as 8 MiB, and each thread is charged 1 MiB more. With 8 MiB
        // stacks and 180 MiB left, 90 / 9 allows 10 threads, or fewer if granted was already
        // lower; with nothing left the clamp still gives 1.
        const unsigned long long perThread =
            (stack.rlim_cur == RLIM_INFINITY ? 8ull << 20 : stack.rlim_cur) + (1ull << 20);
        unsigned long long usedPages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "re")) {
            if (std::fscanf(statm, "%llu", &usedPages) != 1)
                usedPages = 0;
            std::fclose(statm);
        }
        const unsigned long long used = usedPages * (unsigned long long)sysconf(_SC_PAGESIZE);
        // Half of what is left, for the threads' stacks; the other half for their work.
        const unsigned long long left = space.rlim_cur > used ? space.rlim_cur - used : 0;
        granted = int(std::clamp<unsigned long long>(left / 2 / perThread, 1, granted));
    }
#endif
    return granted;
}

namespace {

void startOnPool(QThreadPool *pool, QRunnable *helper)
{
    pool->start(helper);
}

std::atomic<StartHelper> helperStart{&startOnPool};

// Whether this thread is doing the pool's work (PoolWork).
thread_local bool t_onPool = false;

} // namespace

PoolWork::PoolWork() : m_outer(t_onPool)
{
    // The earlier mark is kept in m_outer, so that an inner PoolWork ending on a thread already
    // marked does not unmark it.
    t_onPool = true;
}

PoolWork::~PoolWork()
{
    t_onPool = m_outer;
}

struct PoolTask::State
{
    enum : int { kWaiting, kBegun, kWithdrawn };
    std::function<void()> work;
    std::atomic<int> phase{kWaiting};
    QSemaphore ended; // released once a thread of the pool has run the work
    // Needs no lock: wait() reads it after running the work itself, or after ended has been
    // acquired.
    std::exception_ptr failure;
    bool waited = false;

    void run()
    {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // True at most once, and then the pool's helper will never run the work.
    bool withdraw()
    {
        int waiting = kWaiting;
        return phase.compare_exchange_strong(waiting, kWithdrawn);
    }
};

PoolTask::PoolTask(std::function<void()> work) : m_state(std::make_shared<State>())
{
    m_state->work = std::move(work);
    if (t_onPool)
        return; // never nested: wait() runs it on this thread
    // The helper shares the State, so one that runs after its PoolTask is gone can still read
    // phase.
    std::unique_ptr<QRunnable> task(QRunnable::create([state = m_state] {
        int waiting = State::kWaiting;
        if (!state->phase.compare_exchange_strong(waiting, State::kBegun))
            return; // withdrawn: touches nothing of its caller's
        {
            const PoolWork onPool;
            state->run();
        }
        state->ended.release();
    }));
    task->setAutoDelete(true);
    try {
        startHelper(QThreadPool::globalInstance(), task.release());
    } catch (...) {
        m_state->withdraw(); // should the pool hold it all the same, it never runs
        throw;
    }
}

PoolTask::~PoolTask()
{
    // waited is checked first: after wait() withdrew the task and ran it, withdraw() would give
    // false and acquire() would block for good.
    if (m_state && !m_state->waited && !m_state->withdraw())
        m_state->ended.acquire();
}

PoolTask &PoolTask::operator=(PoolTask &&other) noexcept
{
    if (this == &other)
        return *this;
    // The old task moves into a local, whose destructor withdraws it or waits for it on return,
    // once the new one is in place.
    PoolTask gone(std::move(*this));
    m_state = std::move(other.m_state);
    return *this;
}

void PoolTask::wait()
{
    if (!m_state || m_state->waited)
        return;
    // Set before the work runs, so that after a rethrow the destructor neither withdraws nor waits
    // again.
    m_state->waited = true;
    if (m_state->withdraw())
        m_state->run();
    else
        m_state->ended.acquire();
    if (m_state->failure)
        std::rethrow_exception(m_state->failure);
}

void startHelper(QThreadPool *pool, QRunnable *helper)
{
    helperStart.load()(pool, helper);
}

StartHelper setStartHelperForTesting(StartHelper start)
{
    return helperStart.exchange(start);
}
