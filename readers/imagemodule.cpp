#include "readers/imagemodule.h"

#include <QFile>

namespace {

// The image that load loads, read into module.
template <class Load>
ExportReadOutcome readModule(const QByteArray &path, ImageDetails wanted, ModuleExports *module,
                             ImageSummaries summaries, Load &&load)
{
    NameBlocks names(&module->names);
    ExportReadOutcome read;
    pe::Image image;
    if (!load(&image, &read.loadError)) {
        read.status = ExportRead::Unloadable;
    } else {
        // Declared after the image, so it is done before the image goes.
        std::optional<DigestInBackground> digest;
        if (summaries == ImageSummaries::Read)
            digest.emplace(image.get());
        read = readLoadedExports(image.get(), &names,
                                 wanted == ImageDetails::Read ? &module->details : nullptr);
        if (digest) {
            std::optional<QByteArray> md5 = digest->get();
            // The digest and the names belong to one state of the file.
            if (const pe::LoadFailure changed = pe::ReadFailure(image.get());
                changed.error != pe::LoadError::None) {
                read = ExportReadOutcome();
                read.status = ExportRead::Unloadable;
                read.loadError = changed;
            } else if (read.status != ExportRead::Unloadable) {
                module->summary = imageSummary(image.get(), std::move(md5));
            }
        }
    }
    module->path = path;
    module->dllName = read.dllName;
    module->machine = read.machine;
    module->read = read;
    module->damage = damageDescription(read.damage);
    module->storage = names.storage();
    return read;
}

} // namespace

ExportReadOutcome readImageModule(const QByteArray &path, ImageDetails wanted,
                                  ModuleExports *module, pe::Access access,
                                  ImageSummaries summaries)
{
    return readModule(path, wanted, module, summaries, [&](pe::Image *image, pe::LoadFailure *why) {
        return image->load(path.constData(), access, why);
    });
}

ExportReadOutcome readImageModule(const QByteArray &path, std::unique_ptr<QFile> file,
                                  ImageDetails wanted, ModuleExports *module, pe::Access access,
                                  ImageSummaries summaries)
{
    return readModule(path, wanted, module, summaries, [&](pe::Image *image, pe::LoadFailure *why) {
        return image->load(path.constData(), std::move(file), access, why);
    });
}
