#pragma once

#include "model/moduleexports.h"

// Reads the image at path into module, under that path; what the reader said comes back,
// and the module holds what it could read (nothing, where the image did not map). Many
// images read on several threads are best read rather than mapped (pe::Access).
ExportReadOutcome readImageModule(const QByteArray &path, ImageDetails details,
                                  ModuleExports *module, pe::Access access = pe::Access::Map);
