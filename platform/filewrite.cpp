#include "platform/filewrite.h"

#include "platform/systemerror.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#ifdef Q_OS_WIN
#include <QFileInfo>
#include <QSaveFile>
#else
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::atomic<TemporaryFileWatch> g_watch{nullptr};

} // namespace

void watchTemporaryFiles(TemporaryFileWatch watch)
{
    g_watch = watch;
}

#ifdef Q_OS_WIN

Outcome writeReport(const QByteArray &path, const QByteArray &bytes)
{
    const auto failed = [](const QFileDevice &file) { return Outcome{file.errorString()}; };
    const QString name = QString::fromUtf8(path);
    // A device is written to, not replaced.
    const QFileInfo target(name);
    if (target.exists() && !target.isFile() && !target.isDir()) {
        QFile device(name);
        if (device.open(QIODevice::WriteOnly) && device.write(bytes) == bytes.size() &&
            device.flush())
            return {};
        return failed(device);
    }
    // A short write is not an error to QSaveFile, which would commit what it holds; not
    // committed, the temporary file is removed.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return failed(file);
    return {};
}

#else

namespace {

// Every byte of [data, data + size) to fd, through short writes and signals; errno on failure.
bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(qMin<qsizetype>(size, 1 << 30)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// A name for the temporary file beside target, which nobody else takes: the process's id
// and a count.
QByteArray temporaryBeside(const QByteArray &target, int attempt)
{
    const qsizetype slash = target.lastIndexOf('/');
    return target.left(slash + 1) + '.' + target.mid(slash + 1) + ".tolvane-" +
           QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(attempt);
}

void tellOfTemporary(const char *name)
{
    if (const TemporaryFileWatch watch = g_watch)
        watch(name);
}

// Puts the folder's entries on disk, so that a rename in it outlasts a crash. The file is in
// place whatever this finds, so it only tries.
void syncFolderOf(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : target.left(qMax<qsizetype>(slash, 1));
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The file a link leads to, so that the link stays and its file is replaced.
QByteArray linkTarget(const QByteArray &path)
{
    struct stat status;
    if (::lstat(path.constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char *resolved = ::realpath(path.constData(), nullptr)) {
            QByteArray target = resolved;
            std::free(resolved);
            return target;
        }
    }
    return path;
}

// Writes a device or a pipe where it is; 0, or errno.
int writeInPlace(const QByteArray &target, const QByteArray &bytes)
{
    const int fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    const bool written = writeAll(fd, bytes.constData(), bytes.size());
    const int writeError = errno;
    if (::close(fd) != 0 && written)
        return errno;
    return written ? 0 : writeError;
}

// Creates the temporary file beside target, told of before it exists; its descriptor, or
// -1 with errno, nothing told then.
int createBeside(const QByteArray &target, QByteArray *temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temporary = temporaryBeside(target, attempt);
        // Told before it exists, so that no moment is left when it exists untold; a name
        // taken already is one that this process's id left behind before.
        tellOfTemporary(temporary->constData());
        const int fd = ::open(temporary->constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    const int number = errno; // EEXIST when every name was taken
    tellOfTemporary(nullptr);
    errno = number;
    return -1;
}

} // namespace

Outcome writeReport(const QByteArray &path, const QByteArray &bytes)
{
    const auto failed = [](int number) { return Outcome{systemErrorText(number)}; };
    if (path.isEmpty())
        return failed(ENOENT);
    const QByteArray target = linkTarget(path);
    struct stat status;
    const bool exists = ::stat(target.constData(), &status) == 0;
    // A device or a pipe is written to, not replaced: a temporary file renamed over
    // /dev/null would replace the device itself.
    if (exists && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        const int number = writeInPlace(target, bytes);
        return number == 0 ? Outcome() : failed(number);
    }
    if (exists && S_ISDIR(status.st_mode))
        return failed(EISDIR);
    // As a replaced file would be refused by a program that checks before it writes.
    if (exists && ::access(target.constData(), W_OK) != 0)
        return failed(errno);

    QByteArray temporary;
    const int fd = createBeside(target, &temporary);
    if (fd < 0)
        return failed(errno);
    // Whole and on disk before it takes the old file's place; the old file's permissions
    // carry over.
    bool ok = (!exists || ::fchmod(fd, status.st_mode & 0777) == 0) &&
              writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    int number = errno;
    if (::close(fd) != 0 && ok)
        ok = false, number = errno;
    if (ok && ::rename(temporary.constData(), target.constData()) != 0)
        ok = false, number = errno;
    if (!ok) {
        ::unlink(temporary.constData());
        tellOfTemporary(nullptr);
        return failed(number);
    }
    tellOfTemporary(nullptr);
    syncFolderOf(target);
    return {};
}

#endif
