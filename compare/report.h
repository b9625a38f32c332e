#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <functional>
#include <vector>

// The difference report: six fixed lines and one UTF-8 line per name, LF line ends. The
// "Common" section holds every name that only one image exports: in the dialog, the first
// image's then the second's.
QByteArray formatReport(const QStringList &firstOnly, const QStringList &secondOnly,
                        const QStringList &inOneImageOnly);
// The report of a comparison, whose Common section is firstOnly then secondOnly.
QByteArray formatReport(const QStringList &firstOnly, const QStringList &secondOnly);

// Where a writer hands its output, piece by piece, in order.
using OutputPieces = std::function<void(QByteArrayView)>;

// The same report from names as bytes, each byte one Latin-1 character as in the lists,
// handed to put in pieces of at most a few hundred KiB, so that a large report is never
// held whole.
void formatReport(const std::vector<QByteArrayView> &firstOnly,
                  const std::vector<QByteArrayView> &secondOnly, const OutputPieces &put);

// Replaces the file at path with bytes only once they are written whole and on disk; on
// failure the file that was there stays as it was and no temporary file is left. A device
// or a pipe at path is written to directly. On POSIX path is the file name's bytes, passed
// to the system unchanged; on Windows it is UTF-8. Returns whether the report was written;
// if not, error (when given) says why, in the system's words.
bool writeReport(const QByteArray &path, const QByteArray &bytes, QString *error = nullptr);

// Told the name of each temporary file that writeReport is about to make, and null once that
// file is renamed or removed, so that a program ended by a signal meanwhile can remove it
// (POSIX: Windows's QSaveFile keeps its temporary file's name to itself). The name lasts
// until the next call; null stops the telling.
using TemporaryFileWatch = void (*)(const char *name);
void watchTemporaryFiles(TemporaryFileWatch watch);
