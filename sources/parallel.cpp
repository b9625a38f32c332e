/*
 * Runs one function on a new thread and joins it on destruction. On Linux the thread is created
 * with a CPU mask that leaves out the caller's current CPU, and it takes the caller's whole mask
 * back before it begins the work. The thread holds a plain pointer to the State, which therefore
 * has to outlive it: the destructor joins before m_state is freed.
 */
#include "sources/parallel.h"

#include <cerrno>
#include <system_error>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#else
#include <thread>
#endif

struct ThreadBeside::State
{
    std::function<void()> work;
#ifdef __linux__
    pthread_t thread;
    bool restricted = false;
    cpu_set_t allowed; // the caller's CPUs, which the thread gets back once it runs

    static void *run(void *state) noexcept
    {
        auto *s = static_cast<State *>(state);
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
    if (int error = pthread_attr_init(&attr))
        throw std::system_error(error, std::generic_category(), "pthread_attr_init");
    const int here = sched_getcpu();
    if (here >= 0 &&
        pthread_getaffinity_np(pthread_self(), sizeof m_state->allowed, &m_state->allowed) == 0) {
        cpu_set_t others = m_state->allowed;
        CPU_CLR(here, &others);
        // With a single CPU allowed, the mask without it is empty and no thread could run under
        // it, so it is not set.
        m_state->restricted = CPU_COUNT(&others) > 0 &&
                              pthread_attr_setaffinity_np(&attr, sizeof others, &others) == 0;
    }
    int error = pthread_create(&m_state->thread, &attr, &State::run, m_state.get());
    // EINVAL may come from the mask, so the creation is tried once more with default attributes;
    // restricted is cleared first because the new thread reads it.
    if (error == EINVAL && m_state->restricted) {
        m_state->restricted = false;
        error = pthread_create(&m_state->thread, nullptr, &State::run, m_state.get());
    }
    pthread_attr_destroy(&attr);
    if (error)
        throw std::system_error(error, std::generic_category(), "pthread_create");
#else
    m_state->thread = std::thread([state = m_state.get()] { state->work(); });
#endif
}

ThreadBeside::~ThreadBeside()
{
#ifdef __linux__
    pthread_join(m_state->thread, nullptr);
#else
    m_state->thread.join();
#endif
}
