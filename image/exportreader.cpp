#include "image/exportreader.h"

#include "image/exportnamelist.h"
#include "image/loadedimage.h"
#include "image/peformat.h"

#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using pe::LOADED_IMAGE;

namespace {

quint32 le32(const uchar *p)
{
    return qFromLittleEndian<quint32>(p);
}

// Bytes of the mapping from p, a pointer into it, to its end.
quint64 bytesLeft(const LOADED_IMAGE *image, const uchar *p)
{
    return quint64(image->MappedAddress + image->SizeOfImage - p);
}

// A table of size bytes at rva, or null unless it lies wholly inside the mapping.
const uchar *table(const LOADED_IMAGE *image, quint32 rva, quint64 size)
{
    const uchar *p = pe::ImageRvaToVa(image, rva);
    return p && size <= bytesLeft(image, p) ? p : nullptr;
}

class Reader
{
public:
    Reader(const LOADED_IMAGE *image, ExportNameList *list) : m_image(image), m_list(list) {}

    ReadLimit stoppedAt() const { return m_stoppedAt; }
    void stopAt(ReadLimit limit) { m_stoppedAt = limit; }

    // Each returns false when reading must stop.
    bool appendNameAt(quint32 rva)
    {
        const uchar *name = pe::ImageRvaToVa(m_image, rva);
        if (!name)
            return true;
        const quint64 scan = qMin(bytesLeft(m_image, name), kMaxNameBytes - m_nameBytes);
        const void *nul = std::memchr(name, 0, scan);
        m_nameBytes += nul ? quint64(static_cast<const uchar *>(nul) - name) + 1 : scan;
        if (!nul) {
            if (m_nameBytes < kMaxNameBytes)
                return true;
            stopAt(ReadLimit::NameBytes);
            return false;
        }
        return append(reinterpret_cast<const char *>(name));
    }

    bool append(const char *name)
    {
        if (m_taken == kMaxExportNames) {
            stopAt(ReadLimit::Names);
            return false;
        }
        if (!appendName(m_list, name)) {
            stopAt(ReadLimit::Memory);
            return false;
        }
        ++m_taken;
        return true;
    }

private:
    const LOADED_IMAGE *m_image;
    ExportNameList *m_list;
    quint32 m_taken = 0;
    quint64 m_nameBytes = 0;
    ReadLimit m_stoppedAt = ReadLimit::None;
};

// The unnamed pass: "ordinal_N" for every nonzero function slot that no name refers to.
void appendUnnamed(Reader &reader, const uchar *functions, quint32 functionCount,
                   const uchar *ordinals, quint32 nameCount, quint32 base)
{
    const std::unique_ptr<uchar, decltype(&std::free)> named(
        static_cast<uchar *>(std::calloc(functionCount, 1)), std::free);
    if (!named) {
        reader.stopAt(ReadLimit::Memory);
        return;
    }
    for (quint32 i = 0; i < nameCount; ++i) {
        const quint16 index = qFromLittleEndian<quint16>(ordinals + quint64(i) * 2);
        if (index < functionCount)
            named.get()[index] = 1;
    }
    char buffer[sizeof "ordinal_4294967295"];
    for (quint32 i = 0; i < functionCount; ++i) {
        if (named.get()[i] || le32(functions + quint64(i) * 4) == 0)
            continue;
        std::snprintf(buffer, sizeof buffer, "ordinal_%u", unsigned(quint32(i + base)));
        if (!reader.append(buffer))
            return;
    }
}

void readTable(const LOADED_IMAGE *image, quint32 directoryRva, Reader &reader)
{
    const uchar *directory = table(image, directoryRva, pe::kExportDirectorySize);
    if (!directory)
        return;
    const quint32 base = le32(directory + pe::kExportBase);
    const quint32 functionCount = le32(directory + pe::kExportNumberOfFunctions);
    const quint32 nameCount = le32(directory + pe::kExportNumberOfNames);
    const uchar *names =
        table(image, le32(directory + pe::kExportAddressOfNames), quint64(nameCount) * 4);
    if (names) {
        for (quint32 i = 0; i < nameCount; ++i)
            if (!reader.appendNameAt(le32(names + quint64(i) * 4)))
                return;
    }
    if (nameCount >= functionCount)
        return;
    const uchar *functions =
        table(image, le32(directory + pe::kExportAddressOfFunctions), quint64(functionCount) * 4);
    const uchar *ordinals = nameCount
                                ? table(image, le32(directory + pe::kExportAddressOfNameOrdinals),
                                        quint64(nameCount) * 2)
                                : nullptr;
    if (functions && (!nameCount || ordinals))
        appendUnnamed(reader, functions, functionCount, ordinals, nameCount, base);
}

} // namespace

ExportTable readExportTable(const LOADED_IMAGE *image, ExportNameList *list, ReadLimit *stoppedAt)
{
    const quint32 directoryRva = pe::exportDirectoryRva(image);
    if (directoryRva == 0)
        return ExportTable::Missing;
    Reader reader(image, list);
    readTable(image, directoryRva, reader);
    if (stoppedAt)
        *stoppedAt = reader.stoppedAt();
    return ExportTable::Read;
}

ExportReadOutcome readExports(const char *path, ExportNameList *list)
{
    ExportReadOutcome outcome;
    LOADED_IMAGE image;
    outcome.loadError = pe::mapImage(path, &image);
    if (outcome.loadError != pe::LoadError::None) {
        outcome.status = ExportRead::Unloadable;
        return outcome;
    }
    if (readExportTable(&image, list, &outcome.stoppedAt) == ExportTable::Missing)
        outcome.status = ExportRead::NoExports;
    pe::UnMapAndLoad(&image);
    return outcome;
}

ExportRead readExportNamesFromFile(const char *path, ExportNameList *list)
{
    return readExports(path, list).status;
}

QString failureReason(pe::LoadError error)
{
    using pe::LoadError;
    const auto notPe = [](const char *check) {
        return QStringLiteral("not a PE image (%1)").arg(QLatin1String(check));
    };
    switch (error) {
    case LoadError::None:
        return {};
    case LoadError::CannotOpen:
        return QStringLiteral("cannot open");
    case LoadError::EmptyFile:
        return notPe("empty file");
    case LoadError::NoMz:
        return notPe("no MZ");
    case LoadError::NoPeSignature:
        return notPe("no PE signature");
    case LoadError::UnknownMagic:
        return notPe("unknown optional-header magic");
    case LoadError::OptionalHeaderTooShort:
        return notPe("optional header too short");
    case LoadError::SectionTableOutside:
        return notPe("section table outside the file");
    }
    return {};
}

QString failureReason(const ExportReadOutcome &outcome)
{
    switch (outcome.status) {
    case ExportRead::Read:
        return {};
    case ExportRead::Unloadable:
        return failureReason(outcome.loadError);
    case ExportRead::NoExports:
        return QStringLiteral("no export directory");
    }
    return {};
}

QString limitDescription(ReadLimit limit)
{
    switch (limit) {
    case ReadLimit::None:
        return {};
    case ReadLimit::Names:
        return QStringLiteral("reading stopped at the limit of %1 names").arg(kMaxExportNames);
    case ReadLimit::NameBytes:
        return QStringLiteral("reading stopped at the limit of %1 MiB of names")
            .arg(kMaxNameBytes >> 20);
    case ReadLimit::Memory:
        return QStringLiteral("reading stopped: out of memory");
    }
    return {};
}
