#pragma once

#include "image/loadedimage.h"

#include <QtEndian>

#include <cstring>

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

// Whether the size bytes from p, a pointer into the mapping, lie inside it, made readable
// first (an image read rather than mapped reads them in): the check before looking at them.
inline bool holds(const LOADED_IMAGE *image, const uchar *p, quint64 size)
{
    return size <= bytesLeft(image, p) && Fetch(image, p, size);
}

// The length of the NUL-terminated string at p, a pointer into the mapping, looking at no
// more than limit bytes, nor past the mapping's end; -1 when no NUL lies within them.
inline qint64 stringLength(const LOADED_IMAGE *image, const uchar *p, quint64 limit)
{
    const quint64 scan = qMin(bytesLeft(image, p), limit);
    if (!image->reading) {
        const void *nul = std::memchr(p, 0, scan);
        return nul ? static_cast<const uchar *>(nul) - p : -1;
    }
    // Read in a page at a time, so that a name costs what it spans, not what the limit is.
    constexpr quint64 kPage = 4096;
    for (quint64 done = 0; done < scan;) {
        const quint64 offset = quint64(p - image->MappedAddress) + done;
        const quint64 piece = qMin(kPage - offset % kPage, scan - done);
        if (!Fetch(image, p + done, piece))
            return -1;
        if (const void *nul = std::memchr(p + done, 0, piece))
            return static_cast<const uchar *>(nul) - p;
        done += piece;
    }
    return -1;
}

// A table of size bytes at rva, or null unless it lies wholly inside the mapping; then
// fault says why.
inline const uchar *tableAt(const LOADED_IMAGE *image, quint32 rva, quint64 size, TableFault *fault)
{
    const uchar *p = ImageRvaToVa(image, rva);
    if (p && holds(image, p, size)) {
        *fault = TableFault::None;
        return p;
    }
    *fault = RvaInSection(image, rva) ? TableFault::OutsideFile : TableFault::InNoSection;
    return nullptr;
}

} // namespace pe
