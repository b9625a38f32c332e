#include "image/imagesummary.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

template <class Digest> ImageSummary summaryOf(const char *path, pe::Access access, Digest &&digest)
{
    ImageSummary summary;
    pe::Image image;
    if (!image.load(path, access, &summary.loadError))
        return summary;
    summary.moduleName = image->ModuleName;
    summary.characteristics = image->Characteristics;
    summary.numberOfSections = image->NumberOfSections;
    summary.sizeOfImage = image->SizeOfImage;
    if (const pe::LoadFailure changed = pe::ReadFailure(image.get());
        changed.error != pe::LoadError::None) {
        summary = ImageSummary();
        summary.loadError = changed;
        return summary;
    }
    // Released before digesting, so no file stays mapped for longer than its four values.
    image.release();
    summary.md5 = digest();
    return summary;
}

} // namespace

ImageSummary readImageSummary(const char *path, const QByteArray &digestPath, pe::Access access)
{
    return summaryOf(path, access, [&] { return fileMd5(digestPath); });
}

ImageSummary readImageSummary(const char *path, DigestInBackground &digest, pe::Access access)
{
    return summaryOf(path, access, [&] { return digest.get(); });
}

DigestInBackground::DigestInBackground(const QByteArray &path)
    : m_md5(std::make_unique<std::optional<QByteArray>>()),
      m_digesting([md5 = m_md5.get(), path] { *md5 = fileMd5(path); })
{
}

std::optional<QByteArray> DigestInBackground::get()
{
    m_digesting.wait();
    return std::move(*m_md5);
}

// Streams the file so that its size never becomes the size of an allocation; a read error
// part-way counts like a file that does not open.
std::optional<QByteArray> fileMd5(const QByteArray &path)
{
    const std::unique_ptr<QFile> file = pe::openForReading(path.constData());
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!file || !hash.addData(file.get()))
        return std::nullopt;
    return hash.result().toHex();
}
