#include "image/loadedimage.h"

#include "image/peformat.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <map>
#include <new>
#include <vector>

#ifdef Q_OS_WIN
#include <QFileInfo>
#include <QString>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pe {
namespace {

// Where the optional header's layouts differ; the fields read end where the data directory
// begins, so that is also the shortest optional header accepted.
struct OptionalLayout
{
    quint64 numberOfRvaAndSizes; // offset within the optional header
    quint64 dataDirectory;       // offset of the data directory within it
};
constexpr OptionalLayout kPe32 = {kPe32NumberOfRvaAndSizes, kPe32DataDirectory};
constexpr OptionalLayout kPe32Plus = {kPe32PlusNumberOfRvaAndSizes, kPe32PlusDataDirectory};

bool inside(quint64 limit, quint64 offset, quint64 size)
{
    return offset <= limit && size <= limit - offset;
}

// Bounded little-endian reads of the file's bytes: false when [offset, offset + size) is
// not inside the file, or could not be read.
template <class T> bool readField(const LOADED_IMAGE *image, quint64 offset, T *value)
{
    if (!inside(image->SizeOfImage, offset, sizeof(T)) ||
        !Fetch(image, image->MappedAddress + offset, sizeof(T)))
        return false;
    *value = qFromLittleEndian<T>(image->MappedAddress + offset);
    return true;
}

bool readU16(const LOADED_IMAGE *image, quint64 offset, quint16 *value)
{
    return readField(image, offset, value);
}

bool readU32(const LOADED_IMAGE *image, quint64 offset, quint32 *value)
{
    return readField(image, offset, value);
}

quint64 ntOffset(const LOADED_IMAGE *image)
{
    return quint64(image->FileHeader - image->MappedAddress);
}

quint16 u16(const LOADED_IMAGE *image, quint64 offset)
{
    quint16 v = 0;
    readU16(image, offset, &v);
    return v;
}

quint32 u32(const LOADED_IMAGE *image, quint64 offset)
{
    quint32 v = 0;
    readU32(image, offset, &v);
    return v;
}

const OptionalLayout &layoutOf(const LOADED_IMAGE *image)
{
    return u16(image, ntOffset(image) + kNtOptionalHeader + kOptionalMagic) == kPe32PlusMagic
               ? kPe32Plus
               : kPe32;
}

quint16 optionalHeaderSize(const LOADED_IMAGE *image)
{
    return u16(image, ntOffset(image) + kNtCoffHeader + kCoffSizeOfOptionalHeader);
}

// The header checks of MapAndLoad, on a mapped file; FileHeader is set on success.
LoadError checkHeaders(LOADED_IMAGE *image)
{
    const quint64 size = image->SizeOfImage;
    quint16 mz = 0;
    quint32 lfanew = 0;
    if (!readU16(image, kDosMagic, &mz) || mz != kDosMagicValue)
        return LoadError::NoMz;
    if (!readU32(image, kDosLfanew, &lfanew))
        return LoadError::NoPeSignature;
    const quint64 nt = lfanew;
    quint32 signature = 0;
    quint16 sections = 0, optionalSize = 0, characteristics = 0, magic = 0;
    if (!readU32(image, nt, &signature) || signature != kNtSignatureValue)
        return LoadError::NoPeSignature;
    const quint64 coff = nt + kNtCoffHeader, optional = nt + kNtOptionalHeader;
    if (!readU16(image, coff + kCoffNumberOfSections, &sections) ||
        !readU16(image, coff + kCoffSizeOfOptionalHeader, &optionalSize) ||
        !readU16(image, coff + kCoffCharacteristics, &characteristics) ||
        !readU16(image, optional + kOptionalMagic, &magic))
        return LoadError::OptionalHeaderTooShort;
    if (magic != kPe32Magic && magic != kPe32PlusMagic)
        return LoadError::UnknownMagic;
    const OptionalLayout &layout = magic == kPe32Magic ? kPe32 : kPe32Plus;
    if (optionalSize < layout.dataDirectory || !inside(size, optional, optionalSize))
        return LoadError::OptionalHeaderTooShort;
    const quint64 sectionTable = optional + optionalSize;
    if (!inside(size, sectionTable, sections * kSectionHeaderSize))
        return LoadError::SectionTableOutside;
    // What the readers take from the headers, read in at once.
    if (!Fetch(image, image->MappedAddress + nt, sectionTable - nt + sections * kSectionHeaderSize))
        return LoadError::SectionTableOutside;
    image->FileHeader = image->MappedAddress + nt;
    image->NumberOfSections = sections;
    image->Characteristics = characteristics;
    return LoadError::None;
}

} // namespace

// The RVA ranges of the section table cut into disjoint pieces, each of the first section
// that holds it, sorted: one binary search translates an RVA as the first-match scan of
// the table would, where a scan per name of 65,535 crafted sections took minutes. The
// file's bytes are found through each section's raw size; what lies where in memory
// through its extent there, which for uninitialised data is all virtual.
struct SectionIndex
{
    struct Piece
    {
        quint64 begin, end; // [begin, end) of RVAs
        quint64 virtualAddress, rawPointer;
        quint32 characteristics;
    };
    std::vector<Piece> pieces;  // by raw size, for ImageRvaToVa
    std::vector<Piece> extents; // by the larger of virtual and raw size
};

namespace {

// The pieces of the first-match rule, each section reaching as far as sizeOf says.
template <class SizeOf>
std::vector<SectionIndex::Piece> firstMatchPieces(const LOADED_IMAGE *image, SizeOf &&sizeOf)
{
    std::vector<SectionIndex::Piece> pieces;
    std::map<quint64, quint64> covered; // merged [begin, end) held by earlier sections
    const quint64 sectionTable = ntOffset(image) + kNtOptionalHeader + optionalHeaderSize(image);
    for (quint32 i = 0; i < image->NumberOfSections; ++i) {
        const quint64 header = sectionTable + i * kSectionHeaderSize;
        const quint64 begin = u32(image, header + kSectionVirtualAddress);
        const quint64 end = begin + sizeOf(header);
        const quint64 rawPointer = u32(image, header + kSectionPointerToRawData);
        const quint32 characteristics = u32(image, header + kSectionCharacteristics);
        if (begin == end)
            continue;
        // Give this section the gaps that earlier ones leave in [begin, end), then merge
        // what it overlaps into one covered range, so each range is visited once.
        auto it = covered.upper_bound(begin);
        if (it != covered.begin() && std::prev(it)->second > begin)
            --it;
        quint64 cursor = begin, mergedBegin = begin, mergedEnd = end;
        while (it != covered.end() && it->first < end) {
            if (it->first > cursor)
                pieces.push_back({cursor, it->first, begin, rawPointer, characteristics});
            cursor = qMax(cursor, it->second);
            mergedBegin = qMin(mergedBegin, it->first);
            mergedEnd = qMax(mergedEnd, it->second);
            it = covered.erase(it);
        }
        if (cursor < end)
            pieces.push_back({cursor, end, begin, rawPointer, characteristics});
        covered.emplace(mergedBegin, mergedEnd);
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const SectionIndex::Piece &a, const SectionIndex::Piece &b) {
                  return a.begin < b.begin;
              });
    return pieces;
}

SectionIndex *buildSectionIndex(const LOADED_IMAGE *image)
{
    auto *index = new SectionIndex;
    const auto rawSize = [&](quint64 header) { return u32(image, header + kSectionSizeOfRawData); };
    index->pieces = firstMatchPieces(image, rawSize);
    index->extents = firstMatchPieces(image, [&](quint64 header) {
        return qMax(u32(image, header + kSectionVirtualSize), rawSize(header));
    });
    return index;
}

} // namespace

namespace {

#ifndef Q_OS_WIN
// Opens path as openForReading does, as a descriptor; -1, with the reason in failure, when
// it cannot.
int openDescriptor(const char *path, LoadFailure *failure, quint64 *size)
{
    *failure = LoadFailure();
    // Without O_NONBLOCK, opening a pipe would wait for its writer.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat status;
    if (fd < 0) {
        *failure = {LoadError::CannotOpen, errno};
        return -1;
    }
    if (::fstat(fd, &status) != 0)
        *failure = {LoadError::CannotOpen, errno};
    else if (S_ISDIR(status.st_mode))
        failure->error = LoadError::IsFolder;
    else if (!S_ISREG(status.st_mode))
        failure->error = LoadError::NotRegularFile;
    if (failure->error != LoadError::None) {
        ::close(fd);
        return -1;
    }
    *size = quint64(status.st_size);
    return fd;
}
#endif

// Memory that a thread reads images into, kept from one image to the next: allocating it
// for each file would map and unmap it each time, which is what reading avoids.
struct ReadBuffer
{
    std::unique_ptr<uchar[]> bytes;
    quint64 capacity = 0;
};

// Larger files are mapped. Each thread keeps its buffer for the next image, so this also
// bounds the memory that a thread keeps (and, on Windows, commits).
constexpr quint64 kLargestRead = quint64(32) << 20;

thread_local ReadBuffer spareBuffer;

} // namespace

// One image's open file and the memory it is read into, a chunk at a time as the readers
// ask for its bytes.
struct ImageReading
{
    static constexpr quint64 kChunk = 16 * 1024;

#ifdef Q_OS_WIN
    std::unique_ptr<QFile> file;
#else
    int fd = -1;
#endif
    ReadBuffer buffer;
    quint64 size = 0;
    std::vector<quint64> chunksRead; // a bit per chunk
    int systemError = 0;             // of the first read that failed

    ~ImageReading()
    {
#ifndef Q_OS_WIN
        if (fd >= 0)
            ::close(fd);
#endif
        if (buffer.bytes && buffer.capacity > spareBuffer.capacity)
            spareBuffer = std::move(buffer);
    }

    bool open(const char *path, LoadFailure *failure)
    {
#ifdef Q_OS_WIN
        file = openForReading(path, failure);
        if (!file)
            return false;
        size = quint64(file->size());
#else
        fd = openDescriptor(path, failure, &size);
        if (fd < 0)
            return false;
#endif
        return true;
    }

    // Memory for the whole file, where it is not too large to allocate.
    bool allocate()
    {
        if (size > kLargestRead)
            return false;
        if (spareBuffer.capacity >= size) {
            buffer = std::move(spareBuffer);
            spareBuffer = ReadBuffer();
        } else {
            // Rounded up, so that slightly larger files reuse it.
            const quint64 capacity = (size + (quint64(1) << 20) - 1) & ~((quint64(1) << 20) - 1);
            buffer.bytes.reset(new (std::nothrow) uchar[capacity]);
            if (!buffer.bytes)
                return false;
            buffer.capacity = capacity;
        }
        chunksRead.assign((size + kChunk - 1) / kChunk / 64 + 1, 0);
        return true;
    }

    bool hasChunk(quint64 chunk) const
    {
        return chunksRead[chunk / 64] >> (chunk % 64) & 1;
    }

    // Reads the chunks that hold [offset, offset + length), which lies inside the file,
    // where not read yet; each run of missing chunks in one call.
    bool fetch(quint64 offset, quint64 length)
    {
        if (length == 0)
            return true;
        const quint64 last = (offset + length - 1) / kChunk;
        for (quint64 chunk = offset / kChunk; chunk <= last; ++chunk) {
            if (hasChunk(chunk))
                continue;
            quint64 end = chunk + 1;
            while (end <= last && !hasChunk(end))
                ++end;
            if (!readRange(chunk * kChunk, qMin(end * kChunk, size)))
                return false;
            for (; chunk < end; ++chunk)
                chunksRead[chunk / 64] |= quint64(1) << (chunk % 64);
        }
        return true;
    }

    // Reads [begin, end) of the file, which lies inside it, to to.
    bool readBytes(uchar *to, quint64 begin, quint64 end)
    {
#ifdef Q_OS_WIN
        if (!file->seek(qint64(begin)) ||
            file->read(reinterpret_cast<char *>(to), qint64(end - begin)) != qint64(end - begin)) {
            systemError = EIO;
            return false;
        }
#else
        while (begin < end) {
            const ssize_t n = ::pread(fd, to, size_t(end - begin), off_t(begin));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) { // an error, or the file is shorter than it was
                systemError = n < 0 ? errno : 0;
                return false;
            }
            begin += quint64(n);
            to += n;
        }
#endif
        return true;
    }

private:
    bool readRange(quint64 begin, quint64 end)
    {
        return readBytes(buffer.bytes.get() + begin, begin, end);
    }
};

std::unique_ptr<QFile> openForReading(const char *path, LoadFailure *why)
{
    LoadFailure failure;
    auto file = std::make_unique<QFile>();
#ifdef Q_OS_WIN
    file->setFileName(QString::fromUtf8(path));
    const QFileInfo info(*file);
    if (!info.exists())
        failure = {LoadError::CannotOpen, ENOENT};
    else if (info.isDir())
        failure.error = LoadError::IsFolder;
    else if (!info.isFile())
        failure.error = LoadError::NotRegularFile;
    else if (!file->open(QIODevice::ReadOnly))
        failure = {LoadError::CannotOpen, EACCES};
#else
    quint64 size = 0;
    const int fd = openDescriptor(path, &failure, &size);
    if (fd >= 0 && !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        failure = {LoadError::CannotOpen, EIO};
        ::close(fd);
    }
#endif
    if (why)
        *why = failure;
    if (failure.error != LoadError::None)
        return nullptr;
    return file;
}

namespace {

// What MapAndLoad and ReadAndLoad do once the file's bytes are at hand (or not).
bool finishLoad(const char *imageName, LOADED_IMAGE *image, LoadFailure failure, LoadFailure *why)
{
    if (why)
        *why = failure;
    if (failure.error != LoadError::None) {
        UnMapAndLoad(image);
        return false;
    }
    image->ModuleName = qstrdup(imageName);
    image->sections = buildSectionIndex(image);
    return true;
}

} // namespace

bool MapAndLoad(const char *imageName, const char *, LOADED_IMAGE *image, bool, bool readOnly,
                LoadFailure *why)
{
    *image = LOADED_IMAGE();
    LoadFailure failure{LoadError::CannotOpen, EINVAL};
    if (imageName && readOnly) {
        image->file = openForReading(imageName, &failure).release();
        if (image->file) {
            failure = {LoadError::EmptyFile, 0};
            if (image->file->size() > 0) {
                image->MappedAddress = image->file->map(0, image->file->size());
                image->SizeOfImage = quint64(image->file->size());
                failure = image->MappedAddress ? LoadFailure{checkHeaders(image), 0}
                                               : LoadFailure{LoadError::CannotOpen, ENOMEM};
            }
        }
    }
    return finishLoad(imageName, image, failure, why);
}

bool ReadAndLoad(const char *imageName, LOADED_IMAGE *image, LoadFailure *why)
{
    *image = LOADED_IMAGE();
    LoadFailure failure{LoadError::CannotOpen, EINVAL};
    auto reading = std::make_unique<ImageReading>();
    if (imageName && reading->open(imageName, &failure)) {
        failure = {LoadError::EmptyFile, 0};
        if (reading->size > 0) {
            // "MZ" first, so that a file that is no image costs no buffer.
            uchar head[2] = {};
            if (!reading->readBytes(head, 0, qMin<quint64>(reading->size, 2))) {
                failure = reading->systemError
                              ? LoadFailure{LoadError::CannotOpen, reading->systemError}
                              : LoadFailure{LoadError::NoMz, 0};
                return finishLoad(imageName, image, failure, why);
            }
            if (reading->size < 2 || head[0] != 'M' || head[1] != 'Z')
                return finishLoad(imageName, image, {LoadError::NoMz, 0}, why);
            if (!reading->allocate()) {
                reading.reset();
                return MapAndLoad(imageName, "", image, true, true, why);
            }
            image->reading = reading.release();
            image->MappedAddress = image->reading->buffer.bytes.get();
            image->SizeOfImage = image->reading->size;
            failure = {checkHeaders(image), 0};
            if (failure.error != LoadError::None && image->reading->systemError)
                failure = {LoadError::CannotOpen, image->reading->systemError};
        }
    }
    return finishLoad(imageName, image, failure, why);
}

bool LoadImage(const char *imageName, Access access, LOADED_IMAGE *image, LoadFailure *why)
{
    return access == Access::Map ? MapAndLoad(imageName, "", image, true, true, why)
                                 : ReadAndLoad(imageName, image, why);
}

bool FetchRead(const LOADED_IMAGE *image, const uchar *p, quint64 size)
{
    return image->reading->fetch(quint64(p - image->MappedAddress), size);
}

namespace {

// The piece of pieces that holds rva, or null.
const SectionIndex::Piece *pieceOf(const std::vector<SectionIndex::Piece> &pieces, quint32 rva)
{
    auto it = std::upper_bound(
        pieces.begin(), pieces.end(), quint64(rva),
        [](quint64 value, const SectionIndex::Piece &piece) { return value < piece.begin; });
    if (it == pieces.begin() || rva >= (--it)->end)
        return nullptr;
    return &*it;
}

const SectionIndex::Piece *pieceOf(const LOADED_IMAGE *image, quint32 rva)
{
    return image->sections ? pieceOf(image->sections->pieces, rva) : nullptr;
}

} // namespace

const uchar *ImageRvaToVa(const LOADED_IMAGE *image, quint32 rva)
{
    const SectionIndex::Piece *piece = pieceOf(image, rva);
    if (!piece)
        return nullptr;
    const quint64 offset = piece->rawPointer + (rva - piece->virtualAddress);
    return offset < image->SizeOfImage ? image->MappedAddress + offset : nullptr;
}

bool RvaInSection(const LOADED_IMAGE *image, quint32 rva)
{
    return pieceOf(image, rva) != nullptr;
}

std::optional<quint32> SectionCharacteristics(const LOADED_IMAGE *image, quint32 rva)
{
    const SectionIndex::Piece *piece =
        image->sections ? pieceOf(image->sections->extents, rva) : nullptr;
    return piece ? std::optional<quint32>(piece->characteristics) : std::nullopt;
}

quint16 Machine(const LOADED_IMAGE *image)
{
    return quint16(image->FileHeader[kNtCoffHeader + kCoffMachine] |
                   image->FileHeader[kNtCoffHeader + kCoffMachine + 1] << 8);
}

bool IsPe32Plus(const LOADED_IMAGE *image)
{
    return &layoutOf(image) == &kPe32Plus;
}

quint64 ImageBase(const LOADED_IMAGE *image)
{
    // Both fields end before the data directory, which every accepted header reaches.
    const quint64 optional = ntOffset(image) + kNtOptionalHeader;
    if (!IsPe32Plus(image))
        return u32(image, optional + kPe32ImageBase);
    return quint64(u32(image, optional + kPe32PlusImageBase)) |
           quint64(u32(image, optional + kPe32PlusImageBase + 4)) << 32;
}

DataDirectory dataDirectory(const LOADED_IMAGE *image, quint64 entry)
{
    const quint64 optional = ntOffset(image) + kNtOptionalHeader;
    const OptionalLayout &layout = layoutOf(image);
    const quint64 at = layout.dataDirectory + entry;
    if (u32(image, optional + layout.numberOfRvaAndSizes) <= entry / kDataDirectoryEntrySize ||
        optionalHeaderSize(image) < at + kDataDirectoryEntrySize)
        return {};
    return {u32(image, optional + at), u32(image, optional + at + 4)};
}

void UnMapAndLoad(LOADED_IMAGE *image)
{
    if (image->MappedAddress && image->file)
        image->file->unmap(const_cast<uchar *>(image->MappedAddress));
    delete image->reading; // closes its file, and keeps its memory for the next image
    delete image->file;    // closes it
    delete[] image->ModuleName;
    delete image->sections;
    *image = LOADED_IMAGE();
}

} // namespace pe
