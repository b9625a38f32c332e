#include "image/loadedimage.h"

#include "image/peformat.h"
#include "platform/bigblock.h"
#include "platform/readfile.h"
#include "platform/threadspare.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_ASAN 1
#endif
#endif
#ifdef TOLVANE_ASAN
#include <sanitizer/asan_interface.h>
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

// What the image layer says of a file's trouble.
LoadFailure loadFailureOf(const FileTrouble &trouble)
{
    switch (trouble.kind) {
    case FileTrouble::None:
        return {};
    case FileTrouble::CannotOpen:
        return {LoadError::CannotOpen, trouble.systemError};
    case FileTrouble::IsFolder:
        return {LoadError::IsFolder, trouble.systemError};
    case FileTrouble::NotRegularFile:
        return {LoadError::NotRegularFile, trouble.systemError};
    case FileTrouble::Changed:
        return {LoadError::ChangedWhileRead, trouble.systemError};
    }
    return {LoadError::CannotOpen, trouble.systemError};
}

// Under AddressSanitizer the read buffer's bytes are poisoned except those read for the
// image at hand, so that a reader that skips its bounds check and so looks at bytes left
// by an earlier file is caught rather than quietly given them.
void poison([[maybe_unused]] const uchar *p, [[maybe_unused]] quint64 size)
{
#ifdef TOLVANE_ASAN
    ASAN_POISON_MEMORY_REGION(p, size_t(size));
#endif
}

void unpoison([[maybe_unused]] const uchar *p, [[maybe_unused]] quint64 size)
{
#ifdef TOLVANE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, size_t(size));
#endif
}

// Fresh address space beyond this holds zeros, never an earlier file's bytes, and is left
// unpoisoned: poisoning it would cost an eighth of its size in shadow memory.
[[maybe_unused]] constexpr quint64 kPoisonedWhenFresh = quint64(1) << 30;

// The most memory that a thread keeps for the next image once it is done with one (and, on
// Windows, the largest file read rather than mapped).
constexpr quint64 kLargestRead = quint64(32) << 20;

// No reader reaches further into a file: every offset comes from 32-bit fields (a raw
// pointer plus an offset into its section), and the longest table from one spans
// 2^32 entries of 4 bytes.
constexpr quint64 kReachable = quint64(1) << 35;

// Memory that a thread reads images into, kept from one image to the next: allocating it
// for each file would map and unmap it each time, which is what reading avoids, and touch
// its pages anew, which cost microseconds each. Up to kLargestRead, a buffer of the file's
// size; for a larger file, on POSIX, address space whose pages cost memory only once bytes
// are read into them. Where a reader goes through the file (its names), the 2 MiB around
// are asked for in the system's huge pages (Linux's transparent huge pages, through
// madvise), one page to touch instead of 512, at most as many as kLargestRead holds; the
// rest, a few pieces here and there (headers, a table), in ordinary pages that cost only
// what is read into them.
class ReadBuffer
{
public:
    ReadBuffer() = default;
    ReadBuffer(ReadBuffer &&other) noexcept { *this = std::move(other); }
    ReadBuffer &operator=(ReadBuffer &&other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_reserved, other.m_reserved);
        std::swap(m_read, other.m_read);
        m_huge.swap(other.m_huge);
        return *this;
    }
    ~ReadBuffer()
    {
        if (m_data)
            unpoison(m_data, m_capacity);
        if (m_reserved) {
            releaseAddressSpace(m_data, m_capacity);
            return;
        }
        std::free(m_data);
    }

    // Null when memory ran out.
    static ReadBuffer allocate(quint64 size)
    {
        ReadBuffer buffer;
        // Rounded up, so that slightly larger files reuse it. Less than half a huge page is
        // never in huge pages, and needs no alignment for them.
        const bool aligned = size >= kHugePage / 2;
        const quint64 step = aligned ? kHugePage : kHugePage / 2;
        const quint64 capacity = (size + step - 1) & ~(step - 1);
        buffer.m_data = static_cast<uchar *>(aligned ? allocateHugeAligned(size_t(capacity))
                                                     : std::malloc(size_t(capacity)));
        buffer.m_capacity = buffer.m_data ? capacity : 0;
        if (buffer.m_data)
            poison(buffer.m_data, buffer.m_capacity);
        return buffer;
    }

    // Null where there is no such address space to be had (on Windows, none).
    static ReadBuffer reserve(quint64 size)
    {
        ReadBuffer buffer;
        const quint64 step = kLargestRead;
        const quint64 capacity = qMin((size + step - 1) & ~(step - 1), kReachable);
        void *p = reserveAddressSpace(capacity);
        if (!p)
            return buffer;
        buffer.m_data = static_cast<uchar *>(p);
        buffer.m_capacity = capacity;
        buffer.m_reserved = true;
        if (capacity <= kPoisonedWhenFresh)
            poison(buffer.m_data, capacity);
        return buffer;
    }

    uchar *data() const { return m_data; }
    quint64 capacity() const { return m_capacity; }
    bool reserved() const { return m_reserved; }
    // The memory it holds, at most: for address space, what was read into it.
    quint64 kept() const { return m_reserved ? m_read + m_huge.size() * kHugePage : m_capacity; }

    // Bytes [begin, end) are about to be read into it, by a reader that goes through the
    // file when throughFile is set.
    void noteRead(quint64 begin, quint64 end, bool throughFile)
    {
        m_read += end - begin;
        if (!kHugePagesAdvised || !throughFile)
            return;
        // Huge pages lie at multiples of their size; only those wholly inside it serve.
        const quintptr start = quintptr(m_data), stop = start + quintptr(m_capacity);
        for (quintptr page = (start + quintptr(begin)) & ~quintptr(kHugePage - 1);
             page < start + quintptr(end) && m_huge.size() < kLargestRead / kHugePage;
             page += kHugePage) {
            if (page >= start && page + kHugePage <= stop && remember(page))
                adviseHugePage(m_data + (page - start));
        }
    }

private:
    // Whether the huge page at page is new to it; false, asking for none, when memory ran out.
    bool remember(quintptr page) noexcept
    {
        try {
            return m_huge.insert(page).second;
        } catch (const std::bad_alloc &) {
            return false;
        }
    }

    uchar *m_data = nullptr;
    quint64 m_capacity = 0;
    bool m_reserved = false;   // address space, not a buffer
    quint64 m_read = 0;        // bytes read into it, for all the images it served
    std::set<quintptr> m_huge; // the huge pages asked for, by address
};

ThreadSpare<ReadBuffer> spareBuffer;

} // namespace

// One image's open file and the memory it is read into, a chunk at a time as the readers
// ask for its bytes.
struct ImageReading
{
    static constexpr quint64 kChunk = 16 * 1024;
    static constexpr quint64 kReadAhead = 8; // chunks

    // The open file: the one the image was given, or one opened for it.
    ReadFile file;
    ReadBuffer buffer;
    quint64 size = 0;
    std::vector<quint64> chunksRead; // a bit per chunk
    int systemError = 0;             // of the first read that failed
    bool shrank = false;             // a read found the file shorter than it was

    ~ImageReading()
    {
        file.close();
        poisonRead();
        ReadBuffer *spare = spareBuffer.get();
        if (spare && buffer.capacity() > spare->capacity() && buffer.kept() <= kLargestRead)
            *spare = std::move(buffer);
    }

    bool open(const char *path, LoadFailure *failure)
    {
        FileTrouble trouble;
        if (!file.open(path, &trouble)) {
            *failure = loadFailureOf(trouble);
            return false;
        }
        size = file.size();
        return true;
    }

    // Takes a file that openForReading opened, as open would have opened it.
    bool take(std::unique_ptr<QFile> given, LoadFailure *failure)
    {
        FileTrouble trouble;
        if (!file.take(std::move(given), &trouble)) {
            *failure = loadFailureOf(trouble);
            return false;
        }
        size = file.size();
        return true;
    }

    uchar *bytes() const { return buffer.data(); }

    // Memory for the whole file (as far as readers reach), the thread's if it has enough;
    // false when there is none (Windows has none for a large file, and maps it instead).
    bool allocate()
    {
        try {
            const quint64 needed = qMin(size, kReachable);
            ReadBuffer *spare = spareBuffer.get();
            if (spare && spare->capacity() >= needed)
                buffer = std::move(*spare);
            else if (needed <= kLargestRead)
                buffer = ReadBuffer::allocate(needed);
            if (!buffer.data())
                buffer = ReadBuffer::reserve(needed);
            if (!buffer.data())
                return false;
            chunksRead.assign((needed + kChunk - 1) / kChunk / 64 + 1, 0);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    bool hasChunk(quint64 chunk) const { return chunksRead[chunk / 64] >> (chunk % 64) & 1; }

    // Reads the chunks that hold [offset, offset + length), which lies inside the file,
    // where not read yet; each run of missing chunks in one call.
    bool fetch(quint64 offset, quint64 length)
    {
        if (length == 0)
            return true;
        // Every caller checks its range first; this keeps a missed check from reading a
        // chunk past the end, or wrapping offset + length.
        if (offset > size || length > size - offset)
            return false;
        if (offset + length > kReachable)
            return false; // where no reader goes, and no memory was set aside
        const quint64 last = (offset + length - 1) / kChunk;
        for (quint64 chunk = offset / kChunk; chunk <= last; ++chunk) {
            if (hasChunk(chunk))
                continue;
            quint64 end = chunk + 1;
            while (end <= last && !hasChunk(end))
                ++end;
            // A reader going through the file, as one that scans its names does, gets the
            // pieces ahead in the same read, where they cost no memory of their own.
            const bool throughFile = chunk > 0 && hasChunk(chunk - 1);
            if (throughFile && !buffer.reserved())
                while (end * kChunk < size && end - chunk < kReadAhead && !hasChunk(end))
                    ++end;
            if (!readRange(chunk * kChunk, qMin(end * kChunk, size), throughFile))
                return false;
            for (; chunk < end; ++chunk)
                chunksRead[chunk / 64] |= quint64(1) << (chunk % 64);
        }
        return true;
    }

    // Reads [begin, end) of the file, which lies inside it, to to.
    bool readBytes(uchar *to, quint64 begin, quint64 end)
    {
        return file.read(to, begin, end, &systemError, &shrank);
    }

    // Reads up to length bytes at offset into to, touching nothing the readers use, so that it
    // may run on another thread beside them: the count read, short only at the end of the
    // file; -1 when the system failed.
    qint64 readAt(uchar *to, quint64 offset, quint64 length)
    {
        return file.readAt(to, offset, length);
    }

    // What ReadFailure says: whether a read failed, or the file differs from what was opened.
    LoadFailure failure() const
    {
        if (systemError)
            return {LoadError::CannotOpen, systemError};
        if (shrank)
            return {LoadError::ChangedWhileRead, 0};
        return loadFailureOf(file.changes());
    }

private:
    bool readRange(quint64 begin, quint64 end, bool throughFile)
    {
        buffer.noteRead(begin, end, throughFile);
        unpoison(bytes() + begin, end - begin);
        if (readBytes(bytes() + begin, begin, end))
            return true;
        poison(bytes() + begin, end - begin);
        return false;
    }

    // Poisons again what was read of this image, each run of chunks at once, before the
    // buffer serves another.
    void poisonRead()
    {
#ifdef TOLVANE_ASAN
        const quint64 chunks = chunksRead.size() * 64;
        for (quint64 chunk = 0; chunk < chunks;) {
            if (!hasChunk(chunk)) {
                chunk = chunksRead[chunk / 64] ? chunk + 1 : (chunk / 64 + 1) * 64;
                continue;
            }
            quint64 end = chunk + 1;
            while (end < chunks && hasChunk(end))
                ++end;
            const quint64 begin = chunk * kChunk;
            poison(bytes() + begin, qMin(end * kChunk, buffer.capacity()) - begin);
            chunk = end;
        }
#endif
    }
};

std::unique_ptr<QFile> openForReading(const char *path, LoadFailure *why)
{
    FileTrouble trouble;
    std::unique_ptr<QFile> file = openRegularFile(path, &trouble);
    if (why)
        *why = loadFailureOf(trouble);
    return file;
}

namespace {

std::atomic<LoadedHook> loadedHook{nullptr};

} // namespace

LoadedHook setLoadedHook(LoadedHook hook)
{
    return loadedHook.exchange(hook);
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
    if (const LoadedHook hook = loadedHook.load(std::memory_order_relaxed))
        hook(image);
    return true;
}

} // namespace

namespace {

// Maps file, which openForReading opened, and checks its headers.
bool mapOpened(const char *imageName, std::unique_ptr<QFile> file, LOADED_IMAGE *image,
               LoadFailure *why)
{
    *image = LOADED_IMAGE();
    image->file = file.release();
    LoadFailure failure{LoadError::EmptyFile, 0};
    if (image->file->size() > 0) {
        image->MappedAddress = image->file->map(0, image->file->size());
        image->SizeOfImage = quint64(image->file->size());
        failure = image->MappedAddress ? LoadFailure{checkHeaders(image), 0}
                                       : LoadFailure{LoadError::CannotOpen, ENOMEM};
    }
    return finishLoad(imageName, image, failure, why);
}

// What ReadAndLoad does once the file is open, in reading.
bool loadReading(const char *imageName, std::unique_ptr<ImageReading> reading, LOADED_IMAGE *image,
                 LoadFailure *why)
{
    LoadFailure failure{LoadError::EmptyFile, 0};
    if (reading->size > 0) {
        // "MZ" first, so that a file that is no image costs no buffer.
        uchar head[2] = {};
        const bool headRead = reading->readBytes(head, 0, qMin<quint64>(reading->size, 2));
        if (!headRead || reading->size < 2 || head[0] != 'M' || head[1] != 'Z') {
            failure = headRead ? LoadFailure{LoadError::NoMz, 0} : reading->failure();
            return finishLoad(imageName, image, failure, why);
        }
        if (!reading->allocate()) {
            if (kMappedFilesStayWhole) {
                // Where a mapped file cannot be cut, mapping is safe here.
                std::unique_ptr<QFile> file = reading->file.releaseFile();
                reading.reset();
                return mapOpened(imageName, std::move(file), image, why);
            }
            return finishLoad(imageName, image, {LoadError::CannotOpen, ENOMEM}, why);
        }
        image->reading = reading.release();
        image->MappedAddress = image->reading->bytes();
        image->SizeOfImage = image->reading->size;
        failure = {checkHeaders(image), 0};
        // A header that reads as damaged may only have been cut while it was read.
        if (failure.error != LoadError::None && image->reading->failure().error != LoadError::None)
            failure = image->reading->failure();
    }
    return finishLoad(imageName, image, failure, why);
}

} // namespace

bool MapAndLoad(const char *imageName, const char *, LOADED_IMAGE *image, bool, bool readOnly,
                LoadFailure *why)
{
    *image = LOADED_IMAGE();
    LoadFailure failure{LoadError::CannotOpen, EINVAL};
    if (!imageName || !readOnly)
        return finishLoad(imageName, image, failure, why);
    std::unique_ptr<QFile> file = openForReading(imageName, &failure);
    if (!file)
        return finishLoad(imageName, image, failure, why);
    return mapOpened(imageName, std::move(file), image, why);
}

bool ReadAndLoad(const char *imageName, LOADED_IMAGE *image, LoadFailure *why)
{
    *image = LOADED_IMAGE();
    LoadFailure failure{LoadError::CannotOpen, EINVAL};
    auto reading = std::make_unique<ImageReading>();
    if (!imageName || !reading->open(imageName, &failure))
        return finishLoad(imageName, image, failure, why);
    return loadReading(imageName, std::move(reading), image, why);
}

bool LoadImage(const char *imageName, Access access, LOADED_IMAGE *image, LoadFailure *why)
{
    return access == Access::Map ? MapAndLoad(imageName, "", image, true, true, why)
                                 : ReadAndLoad(imageName, image, why);
}

bool LoadImage(const char *imageName, std::unique_ptr<QFile> file, Access access,
               LOADED_IMAGE *image, LoadFailure *why)
{
    *image = LOADED_IMAGE();
    if (!imageName || !file)
        return finishLoad(imageName, image, {LoadError::CannotOpen, EINVAL}, why);
    if (access == Access::Map)
        return mapOpened(imageName, std::move(file), image, why);
    auto reading = std::make_unique<ImageReading>();
    LoadFailure failure;
    if (!reading->take(std::move(file), &failure))
        return finishLoad(imageName, image, failure, why);
    return loadReading(imageName, std::move(reading), image, why);
}

bool Image::load(const char *imageName, std::unique_ptr<QFile> file, Access access,
                 LoadFailure *why)
{
    release();
    return LoadImage(imageName, std::move(file), access, &m_image, why);
}

qint64 ReadFileAt(const LOADED_IMAGE *image, quint64 offset, uchar *to, quint64 size)
{
    if (image->reading)
        return image->reading->readAt(to, offset, size);
    // Mapped: the mapping is the file.
    if (!image->MappedAddress || offset >= image->SizeOfImage)
        return 0;
    const quint64 n = qMin(size, image->SizeOfImage - offset);
    std::memcpy(to, image->MappedAddress + offset, size_t(n));
    return qint64(n);
}

bool FetchRead(const LOADED_IMAGE *image, const uchar *p, quint64 size)
{
    return image->reading->fetch(quint64(p - image->MappedAddress), size);
}

LoadFailure ReadFailure(const LOADED_IMAGE *image)
{
    return image->reading ? image->reading->failure() : LoadFailure();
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
