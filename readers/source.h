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

// Reads every export list the file at path (as pe::openForReading takes it) holds.
ExportSource readExportSource(const QByteArray &path, ImageDetails details = ImageDetails::Read);

// The digest of an image file, taken on a thread of its own from construction on, so that
// it runs beside the reading; then the image's summary. Nothing for a file of another kind
// (one that does not begin with "MZ"), which carries its summary or has none.
class SummaryInBackground
{
public:
    explicit SummaryInBackground(const QByteArray &path);
    // For an image source read from that path: maps the image again for its summary, with
    // the digest once it is ready.
    void addTo(ExportSource *source);

private:
    std::optional<DigestInBackground> m_digest;
};

// For each module of an image source or a folder, maps the image again for its summary and
// digest; both images' files are digested side by side, a folder's on the program's thread
// pool. A source that carries summaries keeps them; second may be null.
void readSummaries(ExportSource *first, ExportSource *second = nullptr);
