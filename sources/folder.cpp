#include "sources/folder.h"

#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

QString reasonOf(const std::error_code &error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

// A file found by the walk, with the path it is read by and the path it is known by.
struct Found
{
    QByteArray path, relative;
};

struct Walk
{
    fs::path root;
    std::optional<fs::file_status> leaveOutStatus;
    fs::path leaveOut;
    std::vector<Found> files;
    ExportSource *source;

    void trouble(const fs::path &at, const std::error_code &error)
    {
        source->trouble.emplace_back(pathBytes(at.lexically_relative(root)), reasonOf(error));
    }

    void folder(const fs::path &dir)
    {
        std::error_code error;
        fs::directory_iterator it(dir, error), end;
        if (error) {
            trouble(dir, error);
            return;
        }
        for (; it != end; it.increment(error)) {
            const fs::path path = it->path();
            const fs::file_status own = it->symlink_status(error);
            if (error) {
                trouble(path, error);
                continue;
            }
            if (fs::is_symlink(own)) {
                const fs::file_status target = fs::status(path, error);
                if (error || !fs::is_regular_file(target)) {
                    ++source->skippedFiles; // leads nowhere, to a folder or a device
                    error.clear();
                    continue;
                }
            } else if (fs::is_directory(own)) {
                folder(path);
                continue;
            } else if (!fs::is_regular_file(own)) {
                ++source->skippedFiles;
                continue;
            }
            if (!leaveOut.empty() && fs::equivalent(path, leaveOut, error))
                continue;
            error.clear();
            files.push_back({pathBytes(path), pathBytes(path.lexically_relative(root))});
        }
        if (error)
            trouble(dir, error);
    }
};

// The module of one found file; none for a file that is no PE image. A file that cannot
// be read is trouble.
enum class Outcome { Module, NotAnImage, Trouble };

Outcome readOne(const Found &found, ModuleExports *module, QString *reason)
{
    {
        pe::LoadFailure why;
        const std::unique_ptr<QFile> file = pe::openForReading(found.path.constData(), &why);
        if (!file) {
            *reason = failureReason(why);
            return Outcome::Trouble;
        }
        char head[2];
        if (file->read(head, 2) != 2 || head[0] != 'M' || head[1] != 'Z')
            return Outcome::NotAnImage;
    }
    const ExportReadOutcome read = readImageModule(found.path, ImageDetails::Read, module);
    if (read.status == ExportRead::Unloadable) {
        if (read.loadError.error == pe::LoadError::CannotOpen) {
            *reason = failureReason(read);
            return Outcome::Trouble;
        }
        return Outcome::NotAnImage; // "MZ" and no PE behind it
    }
    module->path = found.relative;
    module->read.status = ExportRead::Read; // no export table: a module without exports
    return Outcome::Module;
}

// Threads past a few only wait on each other; see readFolder.
int readingThreads(int jobs)
{
    constexpr int kReadingThreads = 4;
    return jobs > 0 ? jobs : qMin(kReadingThreads, QThread::idealThreadCount());
}

} // namespace

void readFolderSummaries(ExportSource *folder, int jobs)
{
    QThreadPool pool;
    pool.setMaxThreadCount(readingThreads(jobs));
    for (ModuleExports &module : folder->modules) {
        pool.start([&] {
            const QByteArray path = folder->root + '/' + module.path;
            module.summary = readImageSummary(path.constData(), path);
        });
    }
    pool.waitForDone();
}

fs::path filesystemPath(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    return fs::u8path(bytes.toStdString());
#else
    return fs::path(bytes.toStdString());
#endif
}

QByteArray pathBytes(const fs::path &path)
{
#ifdef Q_OS_WIN
    const std::string text = path.generic_u8string();
#else
    const std::string text = path.generic_string();
#endif
    return QByteArray(text.data(), qsizetype(text.size()));
}

bool isFolder(const QByteArray &path)
{
    std::error_code error;
    return fs::is_directory(filesystemPath(path), error);
}

ExportSource readFolder(const QByteArray &folder, const QByteArray &leaveOut, int jobs,
                        const FolderProgress &progress)
{
    ExportSource source;
    source.kind = SourceKind::Folder;
    source.release = true;
    source.root = folder;
    Walk walk;
    walk.root = filesystemPath(folder);
    walk.source = &source;
    if (!leaveOut.isEmpty())
        walk.leaveOut = filesystemPath(leaveOut);
    walk.folder(walk.root);
    std::sort(walk.files.begin(), walk.files.end(),
              [](const Found &a, const Found &b) { return a.relative < b.relative; });

    // Each file is read into its own slot, so the order stays the walk's.
    const size_t count = walk.files.size();
    std::vector<ModuleExports> modules(count);
    std::vector<Outcome> outcomes(count, Outcome::NotAnImage);
    std::vector<QString> reasons(count);
    // A pool of this walk's own: no other work of the run goes on meanwhile. Reading a
    // file is mostly the kernel mapping it, under one lock for the whole process, so more
    // than a few threads only wait on each other (Wine's 694 system DLLs against a copy,
    // warm: 161 ms on 1 thread, 142 on 2, 159 on 4, 203 on 15); a few still overlap the
    // waits for a disk.
    QThreadPool pool;
    pool.setMaxThreadCount(readingThreads(jobs));
    std::atomic<size_t> done{0};
    for (size_t i = 0; i < count; ++i) {
        pool.start([&, i] {
            outcomes[i] = readOne(walk.files[i], &modules[i], &reasons[i]);
            if (progress)
                progress(++done, count, walk.files[i].relative);
        });
    }
    pool.waitForDone();
    for (size_t i = 0; i < count; ++i) {
        switch (outcomes[i]) {
        case Outcome::Module:
            source.modules.push_back(std::move(modules[i]));
            break;
        case Outcome::NotAnImage:
            ++source.skippedFiles;
            break;
        case Outcome::Trouble:
            source.trouble.emplace_back(walk.files[i].relative, reasons[i]);
            break;
        }
    }
    std::sort(source.trouble.begin(), source.trouble.end());
    return source;
}
