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
