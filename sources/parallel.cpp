#include "sources/parallel.h"

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

std::thread threadBeside(std::function<void()> work)
{
    std::thread thread(std::move(work));
#ifdef __linux__
    // Only a hint: where the mask cannot be had or set, the thread runs where it was put.
    cpu_set_t others;
    const int here = sched_getcpu();
    if (here >= 0 && pthread_getaffinity_np(pthread_self(), sizeof others, &others) == 0) {
        CPU_CLR(here, &others);
        if (CPU_COUNT(&others) > 0)
            pthread_setaffinity_np(thread.native_handle(), sizeof others, &others);
    }
#endif
    return thread;
}
