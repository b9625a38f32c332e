#pragma once

#include <QByteArray>
#include <QStringList>

class QString;

// The difference report: six fixed lines and one UTF-8 line per name, LF line ends.
QByteArray formatReport(const QStringList &firstOnly, const QStringList &secondOnly,
                        const QStringList &common);

// Replaces the file at path with bytes only once they are written whole; on failure the
// file that was there stays as it was. Returns whether the report was written.
bool writeReport(const QString &path, const QByteArray &bytes);
