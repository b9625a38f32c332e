#include "image/imagefacts.h"

#include "image/exportreader.h"
#include "image/peformat.h"
#include "image/tablebytes.h"

#include <QtEndian>

#include <new>

using pe::LOADED_IMAGE;

namespace {

using pe::le32;

quint16 le16(const uchar *p)
{
    return qFromLittleEndian<quint16>(p);
}

// A 16-bit field of the optional header; none unless it lies inside both the optional header
// that the COFF header declares and the file. (The loader accepts no optional header that
// ends before the data directory, so the fields read here are always there in an image that
// loaded; the checks keep that from being an assumption.)
std::optional<quint16> optionalField(const LOADED_IMAGE *image, quint64 field)
{
    const quint64 nt = quint64(image->FileHeader - image->MappedAddress);
    const quint64 coff = nt + pe::kNtCoffHeader;
    const quint64 at = nt + pe::kNtOptionalHeader + field;
    if (coff + pe::kCoffHeaderSize > image->SizeOfImage || at + 2 > image->SizeOfImage ||
        !pe::holds(image, image->MappedAddress + coff, pe::kCoffHeaderSize) ||
        field + 2 > le16(image->MappedAddress + coff + pe::kCoffSizeOfOptionalHeader) ||
        !pe::holds(image, image->MappedAddress + at, 2))
        return std::nullopt;
    return le16(image->MappedAddress + at);
}

// One directory of the resource tree, its entries all inside the mapping.
struct ResourceDirectory
{
    const uchar *entries = nullptr;
    quint32 named = 0; // the first entries; the ID entries follow them
    quint32 ids = 0;
};

// The walk from the root of the resource tree to the version resource, as kResourceLevels
// and kMaxResourceEntries bound it.
class ResourceWalk
{
public:
    ResourceWalk(const LOADED_IMAGE *image, quint32 root) : m_image(image), m_root(root) {}

    // The VS_VERSIONINFO's bytes, as many as reach VS_FIXEDFILEINFO's end, which the data
    // entry's size must hold too; null when the walk does not reach them.
    const uchar *versionInfo()
    {
        quint32 offset = 0; // the root
        for (int level = 0; level < kResourceLevels; ++level) {
            const std::optional<ResourceDirectory> directory = directoryAt(offset);
            if (!directory)
                return nullptr;
            const uchar *entry = level == 0 ? typeEntry(*directory, pe::kResourceTypeVersion)
                                            : entryAt(*directory, 0);
            if (!entry)
                return nullptr;
            const quint32 target = le32(entry + pe::kResourceEntryOffset);
            const bool last = level == kResourceLevels - 1;
            if (bool(target & pe::kResourceIsDirectory) == last)
                return nullptr;
            offset = target & ~pe::kResourceIsDirectory;
        }
        const uchar *data = at(offset, pe::kResourceDataEntrySize);
        if (!data)
            return nullptr;
        constexpr quint64 kNeeded = pe::kVersionInfoFixed + pe::kFixedFileInfoSize;
        TableFault fault;
        return le32(data + pe::kResourceDataSize) >= kNeeded
                   ? pe::tableAt(m_image, le32(data + pe::kResourceDataRva), kNeeded, &fault)
                   : nullptr;
    }

private:
    // size bytes at offset from the root, or null unless they lie wholly inside the mapping.
    const uchar *at(quint32 offset, quint64 size) const
    {
        const quint64 rva = quint64(m_root) + offset;
        TableFault fault;
        return rva <= 0xffffffffu ? pe::tableAt(m_image, quint32(rva), size, &fault) : nullptr;
    }

    std::optional<ResourceDirectory> directoryAt(quint32 offset) const
    {
        const uchar *header = at(offset, pe::kResourceDirectorySize);
        if (!header)
            return std::nullopt;
        ResourceDirectory directory;
        directory.named = le16(header + pe::kResourceNumberOfNamedEntries);
        directory.ids = le16(header + pe::kResourceNumberOfIdEntries);
        directory.entries = header + pe::kResourceDirectorySize;
        const quint64 entries = quint64(directory.named) + directory.ids;
        if (!pe::holds(m_image, header,
                       pe::kResourceDirectorySize + entries * pe::kResourceEntrySize))
            return std::nullopt;
        return directory;
    }

    // Entry i of the directory, counted against kMaxResourceEntries; null past it, or past the
    // directory's entries.
    const uchar *entryAt(const ResourceDirectory &directory, quint32 i)
    {
        if (i >= quint64(directory.named) + directory.ids || m_visited == kMaxResourceEntries)
            return nullptr;
        ++m_visited;
        return directory.entries + quint64(i) * pe::kResourceEntrySize;
    }

    // The first ID entry whose ID is id (named types are never version resources).
    const uchar *typeEntry(const ResourceDirectory &directory, quint32 id)
    {
        for (quint32 i = 0; i < directory.ids; ++i) {
            const uchar *entry = entryAt(directory, directory.named + i);
            if (!entry)
                return nullptr;
            if (le32(entry + pe::kResourceEntryName) == id)
                return entry;
        }
        return nullptr;
    }

    const LOADED_IMAGE *m_image;
    const quint32 m_root;
    quint32 m_visited = 0;
};

// Whether the key at p is "VS_VERSION_INFO" with its NUL, in UTF-16.
bool isVersionInfoKey(const uchar *p)
{
    for (quint64 i = 0; i < sizeof pe::kVersionInfoKeyText; ++i)
        if (le16(p + 2 * i) != quint16(uchar(pe::kVersionInfoKeyText[i])))
            return false;
    return true;
}

void readVersion(const LOADED_IMAGE *image, ImageFacts *facts)
{
    const pe::DataDirectory resources = pe::dataDirectory(image, pe::kDataDirectoryResource);
    if (resources.rva == 0)
        return;
    const uchar *info = ResourceWalk(image, resources.rva).versionInfo();
    if (!info)
        return;
    constexpr quint64 kNeeded = pe::kVersionInfoFixed + pe::kFixedFileInfoSize;
    static_assert(pe::kVersionInfoKey + 2 * sizeof pe::kVersionInfoKeyText <=
                  pe::kVersionInfoFixed);
    const quint16 length = le16(info + pe::kVersionInfoLength);
    const quint16 valueLength = le16(info + pe::kVersionInfoValueLength);
    const uchar *fixed = info + pe::kVersionInfoFixed;
    if (length < kNeeded || valueLength < pe::kFixedFileInfoSize ||
        !isVersionInfoKey(info + pe::kVersionInfoKey) ||
        le32(fixed + pe::kFixedSignature) != pe::kFixedSignatureValue)
        return;
    facts->fileVersion = FourPartVersion{le32(fixed + pe::kFixedFileVersionMs),
                                         le32(fixed + pe::kFixedFileVersionLs)};
    facts->productVersion = FourPartVersion{le32(fixed + pe::kFixedProductVersionMs),
                                            le32(fixed + pe::kFixedProductVersionLs)};
}

void readImportedDlls(const LOADED_IMAGE *image, ImageFacts *facts)
{
    std::vector<ImportedModule> modules;
    ImportLimit stoppedAt = ImportLimit::None;
    ImportDamage damage;
    try {
        readImportTables(image, &modules, &stoppedAt, &damage);
        facts->importedDlls = importedDllsOf(modules, stoppedAt, damage);
    } catch (const std::bad_alloc &) {
        facts->importedDlls.reset();
    }
}

} // namespace

QByteArray FourPartVersion::text() const
{
    return QByteArray::number(part(0)) + '.' + QByteArray::number(part(1)) + '.' +
           QByteArray::number(part(2)) + '.' + QByteArray::number(part(3));
}

QByteArray SubsystemVersion::text() const
{
    return QByteArray::number(majorVersion) + '.' + QByteArray::number(minorVersion);
}

std::optional<bool> ImageFacts::hardened(Hardening bit) const
{
    if (!dllCharacteristics || (bit == Hardening::HighEntropyVa && pe32Plus != true))
        return std::nullopt;
    return (*dllCharacteristics & quint16(bit)) != 0;
}

std::optional<std::vector<ImportedDll>> importedDllsOf(const std::vector<ImportedModule> &modules,
                                                       ImportLimit stoppedAt,
                                                       const ImportDamage &damage)
{
    if (stoppedAt != ImportLimit::None || damage.directory != TableFault::None ||
        damage.delayDirectory != TableFault::None || damage.dllsMissed)
        return std::nullopt;
    std::vector<ImportedDll> dlls;
    dlls.reserve(modules.size());
    for (const ImportedModule &module : modules)
        dlls.push_back({module.dllName, module.delayLoad});
    return dlls;
}

ImageFacts readImageFacts(const LOADED_IMAGE *image)
{
    ImageFacts facts;
    facts.machine = pe::Machine(image);
    facts.pe32Plus = pe::IsPe32Plus(image);
    ExportDirectoryIdentity identity = readExportDirectoryIdentity(image);
    facts.dllName = std::move(identity.dllName);
    facts.ordinalBase = identity.ordinalBase;
    readVersion(image, &facts);
    facts.dllCharacteristics = optionalField(image, pe::kOptionalDllCharacteristics);
    facts.subsystem = optionalField(image, pe::kOptionalSubsystem);
    const std::optional<quint16> major = optionalField(image, pe::kOptionalMajorSubsystemVersion);
    const std::optional<quint16> minor = optionalField(image, pe::kOptionalMinorSubsystemVersion);
    if (major && minor)
        facts.subsystemVersion = SubsystemVersion{*major, *minor};
    readImportedDlls(image, &facts);
    return facts;
}

ImageFactsOutcome readImageFacts(const char *path, pe::Access access)
{
    ImageFactsOutcome outcome;
    pe::Image held;
    if (!held.load(path, access, &outcome.loadError))
        return outcome;
    outcome.facts = readImageFacts(held.get());
    // What was read of a file that changed meanwhile need not belong together.
    if (const pe::LoadFailure changed = pe::ReadFailure(held.get());
        changed.error != pe::LoadError::None) {
        outcome = ImageFactsOutcome();
        outcome.loadError = changed;
    }
    return outcome;
}
