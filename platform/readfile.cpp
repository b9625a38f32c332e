/*
 * Opens regular files and reads byte ranges from them, keeping the size and write time seen at the
 * start so that changes() can compare them later. On POSIX both ways of opening by name go through
 * openDescriptor, and reads use pread, which carries its own offset and so needs no lock; on
 * Windows they share one QFile's position under a mutex. An open or take must have succeeded
 * before any read, since the descriptor or QFile is used unchecked.
 */
#include "platform/readfile.h"

#include <QFile>

#include <cerrno>

#ifdef Q_OS_WIN
#include <QFileInfo>
#include <QString>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
// When the open file was last written, asked through its handle (QFile keeps the times it
// asked for once); 0 when it cannot be had.
quint64 lastWritten(QFile *file)
{
    const auto handle = HANDLE(_get_osfhandle(file->handle()));
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information))
        return 0;
    const FILETIME &written = information.ftLastWriteTime;
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined: high 1 and low 2
    // give 0x100000002.
    return quint64(written.dwHighDateTime) << 32 | written.dwLowDateTime;
}
#else
// Opens path as openRegularFile does, as a descriptor whose status fills status; -1, with
// the reason in trouble, when it cannot.
int openDescriptor(const char *path, FileTrouble *trouble, struct stat *status)
{
    *trouble = FileTrouble();
    // Without O_NONBLOCK, opening a pipe would wait for its writer.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *trouble = {FileTrouble::CannotOpen, errno};
        return -1;
    }
    // Asked of the descriptor, not the path, so that the file checked is the one opened even if
    // the name is replaced in between.
    if (::fstat(fd, status) != 0)
        *trouble = {FileTrouble::CannotOpen, errno};
    else if (S_ISDIR(status->st_mode))
        trouble->kind = FileTrouble::IsFolder;
    else if (!S_ISREG(status->st_mode))
        trouble->kind = FileTrouble::NotRegularFile;
    if (trouble->kind != FileTrouble::None) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether two states of one file hold the same bytes, as far as its status tells.
bool sameContent(const struct stat &a, const struct stat &b)
{
#ifdef Q_OS_DARWIN
    const struct timespec &am = a.st_mtimespec, &bm = b.st_mtimespec;
#else
    const struct timespec &am = a.st_mtim, &bm = b.st_mtim;
#endif
    return a.st_size == b.st_size && am.tv_sec == bm.tv_sec && am.tv_nsec == bm.tv_nsec;
}
#endif

} // namespace

std::unique_ptr<QFile> openRegularFile(const char *path, FileTrouble *trouble)
{
    // Filled locally, so that a caller may pass a null trouble.
    FileTrouble failure;
    auto file = std::make_unique<QFile>();
#ifdef Q_OS_WIN
    file->setFileName(QString::fromUtf8(path));
    const QFileInfo info(*file);
    // Existence comes first: a missing name is neither folder nor file, and would otherwise be
    // reported as NotRegularFile.
    if (!info.exists())
        failure = {FileTrouble::CannotOpen, ENOENT};
    else if (info.isDir())
        failure.kind = FileTrouble::IsFolder;
    else if (!info.isFile())
        failure.kind = FileTrouble::NotRegularFile;
    else if (!file->open(QIODevice::ReadOnly))
        failure = {FileTrouble::CannotOpen, EACCES};
#else
    struct stat status;
    const int fd = openDescriptor(path, &failure, &status);
    // Once open succeeds the QFile owns the descriptor and closes it with itself; until then it
    // has to be closed by hand.
    if (fd >= 0 && !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        failure = {FileTrouble::CannotOpen, EIO};
        ::close(fd);
    }
#endif
    if (trouble)
        *trouble = failure;
    if (failure.kind != FileTrouble::None)
        return nullptr;
    return file;
}

bool ReadFile::open(const char *path, FileTrouble *trouble)
{
#ifdef Q_OS_WIN
    m_file = openRegularFile(path, trouble);
    if (!m_file)
        return false;
    m_size = quint64(m_file->size());
    m_written = lastWritten(m_file.get());
#else
    m_fd = openDescriptor(path, trouble, &m_opened);
    if (m_fd < 0)
        return false;
    m_size = quint64(m_opened.st_size);
#endif
    return true;
}

bool ReadFile::take(std::unique_ptr<QFile> file, FileTrouble *trouble)
{
    m_file = std::move(file);
#ifdef Q_OS_WIN
    Q_UNUSED(trouble);
    m_size = quint64(m_file->size());
    m_written = lastWritten(m_file.get());
#else
    m_fd = m_file->handle();
    // A handle of -1 comes from no failed system call, so errno would be stale and EBADF is given
    // instead.
    if (m_fd < 0 || ::fstat(m_fd, &m_opened) != 0) {
        *trouble = {FileTrouble::CannotOpen, m_fd < 0 ? EBADF : errno};
        return false;
    }
    m_size = quint64(m_opened.st_size);
#endif
    return true;
}

std::unique_ptr<QFile> ReadFile::releaseFile()
{
#ifndef Q_OS_WIN
    // The descriptor leaves with its QFile. Were it kept, close() would find no m_file and close
    // it under the new owner.
    if (m_file)
        m_fd = -1;
#endif
    return std::move(m_file);
}

void ReadFile::close()
{
#ifndef Q_OS_WIN
    // A descriptor that m_file holds is closed by the reset below; closing it here too could hit
    // one that another thread has just been given.
    if (m_fd >= 0 && !m_file)
        ::close(m_fd);
    m_fd = -1;
#endif
    m_file.reset();
}

bool ReadFile::read(uchar *to, quint64 begin, quint64 end, int *systemError, bool *shrank)
{
#ifdef Q_OS_WIN
    const qint64 n = readAt(to, begin, end - begin);
    if (n < 0)
        *systemError = EIO;
    else if (n != qint64(end - begin))
        *shrank = true;
    return n == qint64(end - begin);
#else
    // pread may return less than asked: for 100 to 300, a first 150 bytes move begin to 250 and
    // leave 50 to read.
    while (begin < end) {
        const ssize_t n = ::pread(m_fd, to, size_t(end - begin), off_t(begin));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *systemError = errno;
            return false;
        }
        // The range lay inside the file as opened, so an end met here means that it was cut.
        if (n == 0) {
            *shrank = true;
            return false;
        }
        begin += quint64(n);
        to += n;
    }
    return true;
#endif
}

qint64 ReadFile::readAt(uchar *to, quint64 offset, quint64 length)
{
#ifdef Q_OS_WIN
    // Held over seek and read together, or another thread's seek could move the position between
    // them. read() gets the lock through here and must not take it itself.
    const std::lock_guard<std::mutex> hold(m_seeking);
    return m_file->seek(qint64(offset)) ? m_file->read(reinterpret_cast<char *>(to), qint64(length))
                                        : -1;
#else
    quint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(m_fd, to + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // The end is no failure here: 200 bytes asked at 900 of a 1000-byte file return 100.
        if (n == 0)
            break;
        done += quint64(n);
    }
    return qint64(done);
#endif
}

FileTrouble ReadFile::changes() const
{
#ifdef Q_OS_WIN
    const std::lock_guard<std::mutex> hold(m_seeking);
    if (quint64(m_file->size()) != m_size || lastWritten(m_file.get()) != m_written)
        return {FileTrouble::Changed, 0};
#else
    struct stat now;
    if (::fstat(m_fd, &now) != 0)
        return {FileTrouble::CannotOpen, errno};
    // m_opened is not refreshed by reading, so a call made after the reads covers the whole time
    // since opening.
    if (!sameContent(m_opened, now))
        return {FileTrouble::Changed, 0};
#endif
    return {};
}
