#include "image/exportreader.h"

#include "image/exportnamelist.h"
#include "image/loadedimage.h"

#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using pe::LOADED_IMAGE;

namespace {

constexpr quint64 kExportDirectorySize = 40;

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

    // Each returns false when reading must stop.
    bool appendNameAt(quint32 rva)
    {
        const uchar *name = pe::ImageRvaToVa(m_image, rva);
        if (!name)
            return true;
        const quint64 scan = qMin(bytesLeft(m_image, name), kMaxNameBytes - m_nameBytes);
        const void *nul = std::memchr(name, 0, scan);
        m_nameBytes += nul ? quint64(static_cast<const uchar *>(nul) - name) + 1 : scan;
        if (!nul)
            return m_nameBytes < kMaxNameBytes;
        return append(reinterpret_cast<const char *>(name));
    }

    bool append(const char *name)
    {
        if (m_taken == kMaxExportNames || !appendName(m_list, name))
            return false;
        ++m_taken;
        return true;
    }

private:
    const LOADED_IMAGE *m_image;
    ExportNameList *m_list;
    quint32 m_taken = 0;
    quint64 m_nameBytes = 0;
};

} // namespace

ExportTable readExportTable(const LOADED_IMAGE *image, ExportNameList *list)
{
    const quint32 directoryRva = pe::exportDirectoryRva(image);
    if (directoryRva == 0)
        return ExportTable::Missing;
    const uchar *directory = table(image, directoryRva, kExportDirectorySize);
    if (!directory)
        return ExportTable::Read;
    const quint32 base = le32(directory + 16);
    const quint32 functionCount = le32(directory + 20);
    const quint32 nameCount = le32(directory + 24);
    const uchar *names = table(image, le32(directory + 32), quint64(nameCount) * 4);

    Reader reader(image, list);
    if (names) {
        for (quint32 i = 0; i < nameCount; ++i)
            if (!reader.appendNameAt(le32(names + quint64(i) * 4)))
                return ExportTable::Read;
    }
    if (nameCount >= functionCount)
        return ExportTable::Read;

    const uchar *functions = table(image, le32(directory + 28), quint64(functionCount) * 4);
    const uchar *ordinals =
        nameCount ? table(image, le32(directory + 36), quint64(nameCount) * 2) : nullptr;
    if (!functions || (nameCount && !ordinals))
        return ExportTable::Read;
    const std::unique_ptr<uchar, decltype(&std::free)> named(
        static_cast<uchar *>(std::calloc(functionCount, 1)), std::free);
    if (!named)
        return ExportTable::Read;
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
            break;
    }
    return ExportTable::Read;
}

ExportRead readExportNamesFromFile(const char *path, ExportNameList *list)
{
    LOADED_IMAGE image;
    if (!pe::MapAndLoad(path, "", &image, true, true))
        return ExportRead::Unloadable;
    const ExportTable result = readExportTable(&image, list);
    pe::UnMapAndLoad(&image);
    return result == ExportTable::Missing ? ExportRead::NoExports : ExportRead::Read;
}
