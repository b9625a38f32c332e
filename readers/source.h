#pragma once

#include "image/imagesummary.h"
#include "model/moduleexports.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The kind of a file whose content begins with head; a few KiB are enough to tell.
SourceKind sourceKindOf(QByteArrayView head);

// The most bytes of a snapshot, .def file or import library that are read: far above what
// 2^20 exports take in any of them, and a bound on what a hostile one makes us allocate.
inline constexpr qint64 kMaxListFileSize = qint64(256) << 20;

// Reads every export list the file at path (as pe::openForReading takes it) holds, opening
// it once: its kind told from its first bytes, then read from that same opening. With
// summaries Read, each image's summary and digest too, the digest taken through that opening
// beside the reading (a source that carries summaries keeps them).
ExportSource readExportSource(const QByteArray &path, ImageDetails details = ImageDetails::Read,
                              ImageSummaries summaries = ImageSummaries::Skipped);
