/*
 * Fills one memory block from an open file, going on after short reads, and lets the caller then
 * probe for a further byte to learn whether the file grew.
 */
#include "platform/filebytes.h"

#include <QFile>

#include <new>

FileBytes readFileBytes(QFile *file, qint64 size)
{
    FileBytes bytes;
    bytes.size = size;
    // With nothing to read, block stays unset, so data() is null, and no error is set.
    if (size <= 0)
        return bytes;
    try {
        bytes.block.emplace(size_t(size));
    } catch (const std::bad_alloc &) {
        bytes.error = QStringLiteral("not enough memory to read it");
        return bytes;
    }
    for (qint64 done = 0; done < size;) {
        const qint64 got = file->read(bytes.data() + done, size - done);
        if (got < 0) {
            bytes.error = file->errorString();
            return bytes;
        }
        if (got == 0) {
            bytes.error = QStringLiteral("changed while it was read");
            return bytes;
        }
        done += got;
    }
    return bytes;
}

bool grewWhileRead(QFile *file)
{
    char extra;
    return file->read(&extra, 1) == 1;
}
