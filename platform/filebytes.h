#pragma once

#include "platform/bigblock.h"
#include "platform/outcome.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

class QFile;

// A file's bytes, read into memory of our own rather than mapped: a file cut while it is
// read then gives a reason, where a mapping gives SIGBUS. Writable, so that a snapshot is
// decoded in place. Its error says why the bytes could not be had.
struct FileBytes : Outcome
{
    std::optional<BigBlock> block;
    qint64 size = 0;

    char *data() const { return block ? block->data() : nullptr; }
    QByteArrayView view() const { return QByteArrayView(data(), size); }
};

// The first size bytes of file, read from where it stands; size is what the file held when
// it was opened. error is set when a read fails, the memory cannot be had, or the file ends
// sooner ("changed while it was read").
FileBytes readFileBytes(QFile *file, qint64 size);

// Whether file holds more than it was read for: read once more where readFileBytes stopped.
bool grewWhileRead(QFile *file);
