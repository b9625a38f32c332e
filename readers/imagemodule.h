#pragma once

#include "model/moduleexports.h"

#include <memory>

class QFile;

// Reads the image at path into module, under that path; what the reader said comes back,
// and the module holds what it could read (nothing, where the image did not map). Many
// images read on several threads are best read rather than mapped (pe::Access). With
// summaries Read, the module's summary too, its file digested through the same opening
// beside the reading; a file that changed before the digest was done is Unloadable.
ExportReadOutcome readImageModule(const QByteArray &path, ImageDetails details,
                                  ModuleExports *module, pe::Access access = pe::Access::Map,
                                  ImageSummaries summaries = ImageSummaries::Skipped);
// The same for a file that pe::openForReading opened at path, which the read takes: the one
// opening of it.
ExportReadOutcome readImageModule(const QByteArray &path, std::unique_ptr<QFile> file,
                                  ImageDetails details, ModuleExports *module, pe::Access access,
                                  ImageSummaries summaries = ImageSummaries::Skipped);
