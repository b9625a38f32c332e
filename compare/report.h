#pragma once

#include <QByteArray>
#include <QStringList>

class QString;

// The difference report: six fixed lines and one UTF-8 line per name, LF line ends. The
// "Common" section holds every name that only one image exports: in the dialog, the first
// image's then the second's.
QByteArray formatReport(const QStringList &firstOnly, const QStringList &secondOnly,
                        const QStringList &inOneImageOnly);
// The report of a comparison, whose Common section is firstOnly then secondOnly.
QByteArray formatReport(const QStringList &firstOnly, const QStringList &secondOnly);

// Replaces the file at path with bytes only once they are written whole; on failure the
// file that was there stays as it was. A device or a pipe at path is written to directly.
// Returns whether the report was written; if not, error (when given) says why.
bool writeReport(const QString &path, const QByteArray &bytes, QString *error = nullptr);
