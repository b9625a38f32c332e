#pragma once

#include "image/loadedimage.h"
#include "platform/parallel.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// What Tolvane shows of one image beside its exports.
struct ImageSummary
{
    pe::LoadFailure loadError; // the rest is set only when it is None
    QByteArray moduleName;     // the path as mapped, UTF-8
    quint32 characteristics = 0;
    quint32 numberOfSections = 0;
    quint64 sizeOfImage = 0;
    std::optional<QByteArray> md5; // 32 lower-case hex digits; none when the file can't be read

    bool mapped() const { return loadError.error == pe::LoadError::None; }
};

// The MD5 of a file's whole content as hex digits, streamed; none when it can't be read.
// path is as pe::openForReading takes it.
std::optional<QByteArray> fileMd5(const QByteArray &path);

// The MD5 of the whole file that image was loaded from, as hex digits, read through the file
// the image holds open (pe::ReadFileAt), never opened again, and so safe beside the image's
// readers on another thread; none when a read fails or the file ends before the size it
// had when loaded. The caller asks pe::ReadFailure afterwards whether the file changed.
std::optional<QByteArray> imageFileMd5(const pe::LOADED_IMAGE *image);

// fileMd5 of a file, taken on the program's thread pool from construction on, so that it
// is ready by the time it is needed; where no thread of the pool began it, get() takes it.
class DigestInBackground
{
public:
    explicit DigestInBackground(const QByteArray &path);
    // imageFileMd5 of an image, which stays loaded until get() returned or this went.
    explicit DigestInBackground(const pe::LOADED_IMAGE *image);
    DigestInBackground(DigestInBackground &&) = default;
    DigestInBackground &
    operator=(DigestInBackground &&) = delete; // the old task would outlive its m_md5
    std::optional<QByteArray> get();

private:
    std::unique_ptr<std::optional<QByteArray>> m_md5; // where the task leaves it
    PoolTask m_digesting;                             // ends before m_md5 goes
};

// Maps (or, as access says, reads) the image at path for its summary values and, when that
// works, digests the file that digestPath names (both as pe::openForReading takes them).
// Holds nothing open afterwards.
ImageSummary readImageSummary(const char *path, const QByteArray &digestPath,
                              pe::Access access = pe::Access::Map);
// The same with a digest already under way.
ImageSummary readImageSummary(const char *path, DigestInBackground &digest,
                              pe::Access access = pe::Access::Map);
// The summary values of an image that loaded, with the digest md5 of its file.
ImageSummary imageSummary(const pe::LOADED_IMAGE *image, std::optional<QByteArray> md5);
