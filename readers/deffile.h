#pragma once

#include "model/moduleexports.h"
#include "platform/outcome.h"

// Module-definition (.def) files: LIBRARY or NAME, EXPORTS, and entries
// entry[=internal] [@ordinal [NONAME]] [PRIVATE] [DATA], with ';' comments.

// Reads a .def file's text into module (its path is left to the caller). On bad content,
// says where and what ("line 12: ordinal 0 is outside 1-65535"), module left empty.
// Skipped details are still checked, and left out of module.
Outcome readDefFile(QByteArrayView text, ModuleExports *module,
                    ImageDetails details = ImageDetails::Read);

// A .def file that declares module's exports: NONAME for unnamed ones, DATA for variables,
// "name = target" for forwarders.
QByteArray writeDefFile(const ModuleExports &module);
