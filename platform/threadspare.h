#pragma once

#include <QtGlobal>

#include <new>

#ifndef Q_OS_WIN
#include <pthread.h>
#endif

// An object that each thread has of its own, made when the thread first asks for it and
// destroyed as the thread ends. A thread_local with a destructor would do, but glibc
// allocates to remember the destructor the first time a thread uses one, and aborts the
// process when it cannot; a POSIX key has its slot in every thread already. Keep it in a
// variable of static storage.
template <class T> class ThreadSpare
{
public:
#ifdef Q_OS_WIN
    // Windows' thread-local storage aborts nothing.
    T *get()
    {
        static thread_local T object;
        return &object;
    }
#else
    ThreadSpare()
    {
        m_made = ::pthread_key_create(&m_key, &destroy) == 0;
    }

    // Null when there is no memory for it.
    T *get()
    {
        if (!m_made)
            return nullptr;
        if (void *held = ::pthread_getspecific(m_key))
            return static_cast<T *>(held);
        T *object = new (std::nothrow) T();
        if (object && ::pthread_setspecific(m_key, object) != 0) {
            delete object;
            object = nullptr;
        }
        return object;
    }

private:
    static void destroy(void *object)
    {
        delete static_cast<T *>(object);
    }

    pthread_key_t m_key;
    bool m_made = false;
#endif
};
