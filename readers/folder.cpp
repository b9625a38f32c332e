#include "readers/folder.h"
#include "readers/imagemodule.h"

#include "platform/parallel.h"

#include <algorithm>
#include <atomic>

namespace {

// The module of one found file; none for a file that is no PE image. A file that cannot
// be read is trouble.
enum class FileRead { Module, NotAnImage, Trouble };

FileRead readOne(const FoundFile &found, ImageSummaries summaries, ModuleExports *module,
                 QString *reason)
{
    // One opening per file: the image's own header checks tell an image from other files,
    // and the digest reads through the same opening.
    const ExportReadOutcome read =
        readImageModule(found.path, ImageDetails::Read, module, pe::Access::Read, summaries);
    if (read.status == ExportRead::Unloadable) {
        switch (read.loadError.error) {
        case pe::LoadError::CannotOpen:
        case pe::LoadError::IsFolder: // replaced since the walk saw it
        case pe::LoadError::NotRegularFile:
        case pe::LoadError::ChangedWhileRead:
            *reason = failureReason(read);
            return FileRead::Trouble;
        default:
            return FileRead::NotAnImage; // empty, no "MZ", or "MZ" and no PE behind it
        }
    }
    module->path = found.relative;
    module->read.status = ExportRead::Read; // no export table: a module without exports
    return FileRead::Module;
}

} // namespace

std::vector<ExportSource> readFolders(const std::vector<QByteArray> &folders,
                                      const QByteArray &leaveOut, const FolderProgress &progress,
                                      ImageSummaries summaries)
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
    std::vector<FileRead> reads(count, FileRead::NotAnImage);
    std::vector<QString> reasons(count);
    std::atomic<size_t> done{0};
    forEachOnPool(count, [&](size_t i) {
        reads[i] = readOne(*files[i], summaries, &modules[i], &reasons[i]);
        if (progress)
            progress(++done, count, files[i]->relative);
    });
    size_t i = 0;
    for (size_t f = 0; f < folders.size(); ++f) {
        ExportSource &source = sources[f];
        source.modules.reserve(found[f].files.size());
        for (const size_t last = i + found[f].files.size(); i < last; ++i) {
            switch (reads[i]) {
            case FileRead::Module:
                source.modules.push_back(std::move(modules[i]));
                break;
            case FileRead::NotAnImage:
                ++source.skippedFiles;
                break;
            case FileRead::Trouble:
                source.trouble.emplace_back(files[i]->relative, reasons[i]);
                break;
            }
        }
        std::sort(source.trouble.begin(), source.trouble.end());
    }
    return sources;
}

ExportSource readFolder(const QByteArray &folder, const QByteArray &leaveOut,
                        const FolderProgress &progress, ImageSummaries summaries)
{
    return std::move(readFolders({folder}, leaveOut, progress, summaries).front());
}
