#pragma once

#include <QtGlobal>

#include <memory>

#ifdef Q_OS_WIN
#include <mutex>
#else
#include <sys/stat.h>
#endif

class QFile;

// Why a file could not be opened for reading as a regular file, or whether what was read of
// it may not be what it holds.
struct FileTrouble
{
    enum Kind {
        None,
        CannotOpen, // the system refused: its reason is an errno value beside this
        IsFolder,
        NotRegularFile, // a device, a pipe, a socket
        Changed,        // cut or written to since it was opened
    } kind = None;
    int systemError = 0; // set for CannotOpen
};

// Opens the regular file that path names for reading. On POSIX path is the file name's
// bytes, passed to the system unchanged, since a name need not be UTF-8; on Windows it is
// UTF-8. Anything but a regular file is refused without waiting (a pipe without a writer
// would block). Null, and why in trouble, when it cannot.
std::unique_ptr<QFile> openRegularFile(const char *path, FileTrouble *trouble);

// Whether the system refuses to cut a file while it is mapped (Windows), so that a mapping
// is as safe as a read: elsewhere a file cut while its mapping is read ends the process
// (SIGBUS).
#ifdef Q_OS_WIN
inline constexpr bool kMappedFilesStayWhole = true;
#else
inline constexpr bool kMappedFilesStayWhole = false;
#endif

// A regular file open for reading at any offset, which tells whether it changed since it
// was opened: on POSIX through its descriptor (pread, fstat), on Windows through a QFile.
class ReadFile
{
public:
    ReadFile() = default;
    ~ReadFile() { close(); }
    ReadFile(const ReadFile &) = delete;
    ReadFile &operator=(const ReadFile &) = delete;

    // Opens path as openRegularFile does; false, and why in trouble, when it cannot.
    bool open(const char *path, FileTrouble *trouble);
    // Takes a file that openRegularFile opened, and holds it open.
    bool take(std::unique_ptr<QFile> file, FileTrouble *trouble);
    // Gives up the QFile taken or opened (Windows opens one), to be mapped; null if none.
    std::unique_ptr<QFile> releaseFile();
    void close();

    // What the file held when it was opened or taken.
    quint64 size() const { return m_size; }
    // Reads [begin, end), which lies inside the file as opened, to to; false when the
    // system failed (its errno value in *systemError) or the file ended sooner (*shrank).
    bool read(uchar *to, quint64 begin, quint64 end, int *systemError, bool *shrank);
    // Reads up to length bytes at offset into to, and may run on another thread beside
    // read: the count read, short only at the end of the file; -1 when the system failed.
    qint64 readAt(uchar *to, quint64 offset, quint64 length);
    // Whether the file holds what it did when opened, as far as its status tells (its size
    // and the time it was last written): None, Changed, or CannotOpen when the status
    // cannot be had.
    FileTrouble changes() const;

private:
    std::unique_ptr<QFile> m_file; // the one taken, or on Windows the one opened
    quint64 m_size = 0;
#ifdef Q_OS_WIN
    // The one file is not to be used by two threads at once, and readAt may run beside
    // read and changes.
    mutable std::mutex m_seeking;
    quint64 m_written = 0; // when the file was last written, as it was opened or taken
#else
    int m_fd = -1;             // m_file's, when it holds one; else opened here, closed here
    struct stat m_opened = {}; // the file's status when it was opened or taken
#endif
};
