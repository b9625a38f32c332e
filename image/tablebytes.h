#pragma once

#include "image/exportreader.h"
#include "image/loadedimage.h"

#include <QtEndian>

// Reading the tables of a mapped image, shared by its readers: every pointer they hand out
// lies inside the mapping, with as many bytes after it as asked for.
namespace pe {

inline quint32 le32(const uchar *p)
{
    return qFromLittleEndian<quint32>(p);
}

// Bytes of the mapping from p, a pointer into it, to its end.
inline quint64 bytesLeft(const LOADED_IMAGE *image, const uchar *p)
{
    return quint64(image->MappedAddress + image->SizeOfImage - p);
}

// A table of size bytes at rva, or null unless it lies wholly inside the mapping; then
// fault says why.
inline const uchar *tableAt(const LOADED_IMAGE *image, quint32 rva, quint64 size, TableFault *fault)
{
    const uchar *p = ImageRvaToVa(image, rva);
    if (p && size <= bytesLeft(image, p)) {
        *fault = TableFault::None;
        return p;
    }
    *fault = RvaInSection(image, rva) ? TableFault::OutsideFile : TableFault::InNoSection;
    return nullptr;
}

} // namespace pe
