/*
 * Loads an image for a few header values and pairs them with the MD5 of a file. Both
 * readImageSummary overloads run through summaryOf and differ in the digest callback: one hashes
 * on the calling thread, the other waits for a DigestInBackground. That class's pool task writes
 * into a heap slot, which get() empties once the task has ended.
 */
#include "image/imagesummary.h"

#include <QCryptographicHash>
#include <QFile>

#include <new>

namespace {

template <class Digest> ImageSummary summaryOf(const char *path, pe::Access access, Digest &&digest)
{
    ImageSummary summary;
    pe::Image image;
    if (!image.load(path, access, &summary.loadError))
        return summary;
    summary = imageSummary(image.get(), std::nullopt);
    // Asked after the values are copied, so that a change during the reading is noticed; the
    // values are then dropped, leaving the error alone.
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

// The task holds the address of the heap slot, not of this object, so moving the object leaves
// that address valid.
DigestInBackground::DigestInBackground(const QByteArray &path)
    : m_md5(std::make_unique<std::optional<QByteArray>>()),
      m_digesting([md5 = m_md5.get(), path] { *md5 = fileMd5(path); })
{
}

DigestInBackground::DigestInBackground(const pe::LOADED_IMAGE *image)
    : m_md5(std::make_unique<std::optional<QByteArray>>()),
      m_digesting([md5 = m_md5.get(), image] { *md5 = imageFileMd5(image); })
{
}

std::optional<QByteArray> DigestInBackground::get()
{
    m_digesting.wait();
    // Moves the digest out of the slot, so it can be taken once.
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

std::optional<QByteArray> imageFileMd5(const pe::LOADED_IMAGE *image)
{
    constexpr quint64 kPiece = 256 << 10;
    std::unique_ptr<uchar[]> piece;
    try {
        piece.reset(new uchar[kPiece]);
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    // SizeOfImage is the file's length when loaded: 600 KiB goes in pieces of 256, 256 and 88 KiB.
    for (quint64 at = 0; at < image->SizeOfImage;) {
        const qint64 n =
            pe::ReadFileAt(image, at, piece.get(), qMin(kPiece, image->SizeOfImage - at));
        // 0 means the file now ends early, -1 that the system failed; neither yields a digest of a
        // part.
        if (n <= 0)
            return std::nullopt;
        hash.addData(QByteArrayView(piece.get(), n));
        at += quint64(n);
    }
    return hash.result().toHex();
}

ImageSummary imageSummary(const pe::LOADED_IMAGE *image, std::optional<QByteArray> md5)
{
    ImageSummary summary;
    summary.moduleName = image->ModuleName;
    summary.characteristics = image->Characteristics;
    summary.numberOfSections = image->NumberOfSections;
    summary.sizeOfImage = image->SizeOfImage;
    summary.md5 = std::move(md5);
    return summary;
}
