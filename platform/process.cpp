#include "platform/process.h"

#include "platform/filewrite.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstring>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The temporary file that an output is being written to, for the handlers below, which may
// neither allocate nor lock: two buffers, so that the one a handler may be reading is never
// the one being filled. -1 while there is none.
char g_temporary[2][8192];
std::atomic<int> g_temporaryShown{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void noteTemporary(const char *name)
{
    const int next = g_temporaryShown.load() == 0 ? 1 : 0;
    const size_t length = name ? std::strlen(name) : 0;
    if (!name || length >= sizeof g_temporary[next]) {
        g_temporaryShown = -1;
        return;
    }
    std::memcpy(g_temporary[next], name, length + 1);
    g_temporaryShown = next;
}

#ifndef Q_OS_WIN
// A signal that would end the program while it writes an output: the temporary file goes,
// then the signal ends it as it would have, with its status.
extern "C" void endBySignal(int number)
{
    removeTemporaryFile();
    std::signal(number, SIG_DFL);
    std::raise(number);
}
#endif

} // namespace

void removeTemporaryFile()
{
    const int shown = g_temporaryShown.exchange(-1);
    if (shown < 0)
        return;
#ifdef Q_OS_WIN
    std::remove(g_temporary[shown]);
#else
    ::unlink(g_temporary[shown]); // safe in a signal handler
#endif
}

void setUpProcess()
{
#ifndef Q_OS_WIN
    // Qt's GLib event loop, which each pool thread gets, aborts the process when GLib cannot
    // allocate for it; no program here runs an event loop that needs GLib's.
    qputenv("QT_NO_GLIB", "1");
    // Started with 1 closed (">&-"), the first file opened would be Qt's event descriptor,
    // and the report would go there. Held read-only, each write fails as it should.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", O_RDONLY | O_NOCTTY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
    std::signal(SIGXFSZ, SIG_IGN);
    // A signal ignored when the program started (nohup) stays ignored.
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action = {};
        if (::sigaction(number, nullptr, &action) != 0 || action.sa_handler != SIG_DFL)
            continue;
        action.sa_handler = endBySignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(number, &action, nullptr);
    }
#endif
    watchTemporaryFiles(noteTemporary);
}

void growHeapsInLargeSteps()
{
#ifdef __GLIBC__
    // Each thread's heap grows by this much at a time, not by what one allocation needs:
    // every growth is an mprotect() under the process's one memory-map lock, and a release's
    // readers, each growing its heap a page at a time, spent most of their time waiting on
    // it (Wine's system folder against a copy, 8 threads: 30 ms a folder, 5 ms after).
    mallopt(M_TOP_PAD, 16 << 20); // NOLINT(concurrency-mt-unsafe): no other thread yet
#endif
}
