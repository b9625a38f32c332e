#pragma once

#include "platform/outcome.h"

#include <QByteArray>
#include <QString>

// Replaces the file at path with bytes only once they are written whole and on disk; on
// failure the file that was there stays as it was and no temporary file is left. A device
// or a pipe at path is written to directly. On POSIX path is the file name's bytes, passed
// to the system unchanged; on Windows it is UTF-8. When the report could not be written,
// says why, in the system's words.
Outcome writeReport(const QByteArray &path, const QByteArray &bytes);

// Told the name of each temporary file that writeReport is about to make, and null once that
// file is renamed or removed, so that a program ended by a signal meanwhile can remove it
// (POSIX: Windows's QSaveFile keeps its temporary file's name to itself). The name lasts
// until the next call; null stops the telling.
using TemporaryFileWatch = void (*)(const char *name);
void watchTemporaryFiles(TemporaryFileWatch watch);
