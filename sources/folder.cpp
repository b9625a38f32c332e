#include "sources/folder.h"

#include "sources/parallel.h"

#include <QFile>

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

struct Walk
{
    fs::path leaveOut;
    FolderFiles *found;

    void trouble(const QByteArray &relative, const std::error_code &error)
    {
        found->trouble.emplace_back(relative, reasonOf(error));
    }

    // Walks dir, whose path relative to the root is relative ("" for the root itself); the
    // relative paths are built as the walk goes down, which costs less than working each out.
    void folder(const fs::path &dir, const QByteArray &relative)
    {
        std::error_code error;
        fs::directory_iterator it(dir, error), end;
        if (error) {
            trouble(relative.isEmpty() ? QByteArray(".") : relative, error);
            return;
        }
        const QByteArray prefix = relative.isEmpty() ? relative : relative + '/';
        for (; it != end; it.increment(error)) {
            const fs::path path = it->path();
            const QByteArray relativePath = prefix + pathBytes(path.filename());
            // The type the folder's listing gave (d_type), asked of the file system only
            // where the listing does not say; a file gone since is trouble once it is read.
#ifdef _WIN32
            // No type in the listing here: one status, not one for each question.
            const fs::file_status own = it->symlink_status(error);
            const bool link = fs::is_symlink(own);
            const bool regular = !link && fs::is_regular_file(own);
            const bool subfolder = !link && fs::is_directory(own);
#else
            const bool link = it->is_symlink(error);
            const bool regular = !error && !link && it->is_regular_file(error);
            const bool subfolder = !error && !link && !regular && it->is_directory(error);
#endif
            if (error) {
                trouble(relativePath, error);
                continue;
            }
            if (subfolder) {
                folder(path, relativePath);
                continue;
            }
            if (link) {
                const fs::file_status target = fs::status(path, error);
                if (error || !fs::is_regular_file(target)) {
                    ++found->skipped; // leads nowhere, to a folder or a device
                    error.clear();
                    continue;
                }
            } else if (!regular) {
                ++found->skipped;
                continue;
            }
            if (!leaveOut.empty() && fs::equivalent(path, leaveOut, error))
                continue;
            error.clear();
            found->files.push_back({pathBytes(path), relativePath});
        }
        if (error)
            trouble(relative.isEmpty() ? QByteArray(".") : relative, error);
    }
};

// The module of one found file; none for a file that is no PE image. A file that cannot
// be read is trouble.
enum class Outcome { Module, NotAnImage, Trouble };

Outcome readOne(const FoundFile &found, ModuleExports *module, QString *reason)
{
    // One opening per file: the image's own header checks tell an image from other files.
    const ExportReadOutcome read =
        readImageModule(found.path, ImageDetails::Read, module, pe::Access::Read);
    if (read.status == ExportRead::Unloadable) {
        switch (read.loadError.error) {
        case pe::LoadError::CannotOpen:
        case pe::LoadError::IsFolder: // replaced since the walk saw it
        case pe::LoadError::NotRegularFile:
        case pe::LoadError::ChangedWhileRead:
            *reason = failureReason(read);
            return Outcome::Trouble;
        default:
            return Outcome::NotAnImage; // empty, no "MZ", or "MZ" and no PE behind it
        }
    }
    module->path = found.relative;
    module->read.status = ExportRead::Read; // no export table: a module without exports
    return Outcome::Module;
}

} // namespace

void readFolderSummaries(ExportSource *folder)
{
    forEachOnPool(folder->modules.size(), [&](size_t i) {
        ModuleExports &module = folder->modules[i];
        const QByteArray path = folder->root + '/' + module.path;
        module.summary = readImageSummary(path.constData(), path, pe::Access::Read);
    });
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

FolderFiles filesOf(const QByteArray &folder, const QByteArray &leaveOut)
{
    FolderFiles found;
    Walk walk;
    walk.found = &found;
    if (!leaveOut.isEmpty())
        walk.leaveOut = filesystemPath(leaveOut);
    walk.folder(filesystemPath(folder), QByteArray());
    std::sort(found.files.begin(), found.files.end(),
              [](const FoundFile &a, const FoundFile &b) { return a.relative < b.relative; });
    return found;
}

std::vector<ExportSource> readFolders(const std::vector<QByteArray> &folders,
                                      const QByteArray &leaveOut, const FolderProgress &progress)
{
    std::vector<ExportSource> sources(folders.size());
    std::vector<FolderFiles> found(folders.size());
    forEachOnPool(folders.size(), [&](size_t f) {
        found[f] = filesOf(folders[f], leaveOut);
        ExportSource &source = sources[f];
        source.kind = SourceKind::Folder;
        source.release = true;
        source.root = folders[f];
        source.trouble = std::move(found[f].trouble);
        source.skippedFiles = found[f].skipped;
    });

    // The files of all the folders in one run over the pool, each read into its own slot,
    // so the order stays the walks'. They are read, not mapped, so that threads do not wait
    // on each other's mappings.
    std::vector<const FoundFile *> files;
    for (const FolderFiles &each : found)
        for (const FoundFile &file : each.files)
            files.push_back(&file);
    const size_t count = files.size();
    std::vector<ModuleExports> modules(count);
    std::vector<Outcome> outcomes(count, Outcome::NotAnImage);
    std::vector<QString> reasons(count);
    std::atomic<size_t> done{0};
    forEachOnPool(count, [&](size_t i) {
        outcomes[i] = readOne(*files[i], &modules[i], &reasons[i]);
        if (progress)
            progress(++done, count, files[i]->relative);
    });
    size_t i = 0;
    for (size_t f = 0; f < folders.size(); ++f) {
        ExportSource &source = sources[f];
        source.modules.reserve(found[f].files.size());
        for (const size_t last = i + found[f].files.size(); i < last; ++i) {
            switch (outcomes[i]) {
            case Outcome::Module:
                source.modules.push_back(std::move(modules[i]));
                break;
            case Outcome::NotAnImage:
                ++source.skippedFiles;
                break;
            case Outcome::Trouble:
                source.trouble.emplace_back(files[i]->relative, reasons[i]);
                break;
            }
        }
        std::sort(source.trouble.begin(), source.trouble.end());
    }
    return sources;
}

ExportSource readFolder(const QByteArray &folder, const QByteArray &leaveOut,
                        const FolderProgress &progress)
{
    return std::move(readFolders({folder}, leaveOut, progress).front());
}
