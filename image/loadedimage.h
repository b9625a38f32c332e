#pragma once

#include <QtGlobal>

#include <memory>
#include <optional>
#include <utility>

class QFile;

// A small portable stand-in for the image-help calls that map a PE file, translate
// RVAs through its section table, and release it again. Only what Tolvane reads is here.
namespace pe {

struct SectionIndex;
struct ImageReading;

struct LOADED_IMAGE
{
    char *ModuleName = nullptr;           // the path as passed to MapAndLoad, owned here
    const uchar *MappedAddress = nullptr; // the file's bytes, as they lie on disk
    const uchar *FileHeader = nullptr;    // the NT headers ("PE\0\0") inside the mapping
    quint32 NumberOfSections = 0;
    quint32 Characteristics = 0;
    quint64 SizeOfImage = 0;          // bytes mapped: the bound for every pointer
    QFile *file = nullptr;            // the open file that holds the mapping
    SectionIndex *sections = nullptr; // which section holds each RVA, for ImageRvaToVa
    // Set when the file was read rather than mapped (ReadAndLoad): MappedAddress is memory
    // of ours that holds only the bytes asked for so far, and Fetch reads the rest in.
    ImageReading *reading = nullptr;
};

// Why an image could not be mapped: the first check that failed, in the order they run.
enum class LoadError {
    None,
    CannotOpen, // the system refused: its reason is an errno value beside this
    IsFolder,
    NotRegularFile, // a device, a pipe, a socket
    EmptyFile,
    NoMz,                   // no "MZ" at the start
    NoPeSignature,          // e_lfanew leads to no "PE\0\0" inside the file
    UnknownMagic,           // optional-header magic neither PE32 nor PE32+
    OptionalHeaderTooShort, // too short for the fields read, or past the end of the file
    SectionTableOutside,    // the section table runs past the end of the file
    ChangedWhileRead,       // cut or written to while it was read (see ReadFailure)
};

// Why an image could not be mapped, with the system's errno value when it refused to open it.
struct LoadFailure
{
    LoadError error = LoadError::None;
    int systemError = 0; // set for CannotOpen
};

// Opens the regular file that path names for reading. On POSIX path is the file name's
// bytes, passed to the system unchanged, since a name need not be UTF-8; on Windows it is
// UTF-8. Anything but a regular file is refused without waiting (a pipe without a writer
// would block). Returns null, and says why in why, when it cannot.
std::unique_ptr<QFile> openForReading(const char *path, LoadFailure *why = nullptr);

// Maps the file that imageName names (as openForReading takes it), read-only, and checks
// its headers. Returns false, holding nothing, when it cannot, and then says why in why.
// dllPath and dotDll are accepted for the familiar signature; there is no search, and only
// read-only mapping is supported.
bool MapAndLoad(const char *imageName, const char *dllPath, LOADED_IMAGE *image, bool dotDll,
                bool readOnly, LoadFailure *why = nullptr);

// How an image's bytes reach its readers. Mapping suits one file at a time. Reading suits
// many files on several threads: mapping and unmapping each file takes the process's one
// memory-map lock and makes every other thread's processor drop its address cache, so the
// threads wait on each other; read() changes no mapping.
enum class Access { Map, Read };

// As MapAndLoad, but the file is read into memory that the calling thread reuses from one
// image to the next, not mapped: the headers at once, any other bytes only when a reader
// asks for them through Fetch, so that an export table costs the few pages it lies in.
// The file stays open until UnMapAndLoad. A file cut while a mapping of it is read kills
// the process (SIGBUS), so a large file is not mapped either: it gets address space that
// costs memory only where bytes are read into it. (Windows refuses to cut a mapped file,
// and there a large one is mapped.)
bool ReadAndLoad(const char *imageName, LOADED_IMAGE *image, LoadFailure *why = nullptr);

// For an image that ReadAndLoad read: whether every byte read came from the file as it was
// opened. A LoadFailure of None when it did; ChangedWhileRead when the file was cut, or
// written to, meanwhile (as copying another file over it does); CannotOpen with the
// system's reason when a read failed. Readers take such failed reads as bytes outside the
// file, so their callers ask this once they are done and keep nothing of what was read
// when it fails. None for a mapped image.
LoadFailure ReadFailure(const LOADED_IMAGE *image);

// For tests: called with each image that loads, before any reader looks past its headers,
// so that a test can change the file underneath. Returns the hook it replaces; null for
// none, the default.
using LoadedHook = void (*)(const LOADED_IMAGE *image);
LoadedHook setLoadedHook(LoadedHook hook);

// MapAndLoad or ReadAndLoad.
bool LoadImage(const char *imageName, Access access, LOADED_IMAGE *image,
               LoadFailure *why = nullptr);

// LoadImage for a file that openForReading opened, which the image takes and holds open
// until UnMapAndLoad, so that the one opening of a file serves all that is read of it (its
// kind told from its first bytes beforehand, its digest through ReadFileAt). imageName is
// what ModuleName records.
bool LoadImage(const char *imageName, std::unique_ptr<QFile> file, Access access,
               LOADED_IMAGE *image, LoadFailure *why = nullptr);

// Reads up to size bytes at offset of the file that an image was loaded from into to,
// through the file the image holds open, whatever its readers fetched, and safe beside them
// on another thread: for a digest of the whole file. The count read, short only at the end
// of the file; -1 when the system failed.
qint64 ReadFileAt(const LOADED_IMAGE *image, quint64 offset, uchar *to, quint64 size);

// Makes the size bytes from p, a pointer into the image that lie inside it, readable: true
// at once for a mapped image; for one read by ReadAndLoad, false when they cannot be read
// (the file shrank, or an error of the system's).
bool FetchRead(const LOADED_IMAGE *image, const uchar *p, quint64 size);
inline bool Fetch(const LOADED_IMAGE *image, const uchar *p, quint64 size)
{
    return !image->reading || FetchRead(image, p, size);
}

// Whether a section of the table holds rva, whether or not its bytes lie in the file.
bool RvaInSection(const LOADED_IMAGE *image, quint32 rva);
// The characteristics of the first section whose extent in memory holds rva: its virtual
// size, or its raw size where that is larger, so that uninitialised data (.bss, which has
// no bytes in the file) has a section too.
std::optional<quint32> SectionCharacteristics(const LOADED_IMAGE *image, quint32 rva);
// The COFF header's machine field (0x8664 for x86-64, 0x14c for x86, 0xaa64 for ARM64).
quint16 Machine(const LOADED_IMAGE *image);

// Whether the optional header is PE32+ (64-bit addresses, 8-byte import thunks).
bool IsPe32Plus(const LOADED_IMAGE *image);
// The optional header's ImageBase, which old delay-load tables hold addresses relative to.
quint64 ImageBase(const LOADED_IMAGE *image);

// Translates an RVA through the section table into a pointer into the mapping, or null
// when no section holds it or the section's bytes are not in the file. Takes the record,
// not just the headers, because only the record knows where the mapping ends.
const uchar *ImageRvaToVa(const LOADED_IMAGE *image, quint32 rva);

// An entry of the optional header's data directory, by its offset in the directory (the
// kDataDirectory... names of peformat.h); zeros when the header does not hold it.
struct DataDirectory
{
    quint32 rva = 0;
    quint32 size = 0;
};
DataDirectory dataDirectory(const LOADED_IMAGE *image, quint64 entry);

// Releases the mapping (or the memory it was read into) and the file; the record is empty
// afterwards.
void UnMapAndLoad(LOADED_IMAGE *image);

// An image that LoadImage loaded, released when it goes: how the programs hold one, so that
// no path leaves a file loaded or releases it twice. Moves, never copies.
class Image
{
public:
    Image() = default;
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    Image(Image &&other) noexcept : m_image(std::exchange(other.m_image, LOADED_IMAGE())) {}
    Image &operator=(Image &&other) noexcept
    {
        if (this != &other) {
            release();
            m_image = std::exchange(other.m_image, LOADED_IMAGE());
        }
        return *this;
    }
    ~Image() { release(); }

    // Releases what it held and loads imageName as LoadImage does: false, holding nothing,
    // when it cannot, and then why says why.
    bool load(const char *imageName, Access access, LoadFailure *why = nullptr)
    {
        release();
        return LoadImage(imageName, access, &m_image, why);
    }
    // The same for a file that openForReading opened, which the image takes.
    bool load(const char *imageName, std::unique_ptr<QFile> file, Access access,
              LoadFailure *why = nullptr);
    // Releases the image now, before the object goes; holding nothing afterwards.
    void release() { UnMapAndLoad(&m_image); }
    bool loaded() const { return m_image.MappedAddress != nullptr; }
    const LOADED_IMAGE *get() const { return &m_image; }
    const LOADED_IMAGE *operator->() const { return &m_image; }

private:
    LOADED_IMAGE m_image;
};

} // namespace pe

// Why a table could not be used: its RVA lies in no section, or its bytes are not all in the
// file.
enum class TableFault { None, InNoSection, OutsideFile };
