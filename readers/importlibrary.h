#pragma once

#include "model/moduleexports.h"
#include "platform/outcome.h"

// Import libraries: ar archives of MSVC-style short import objects or of GNU-style objects
// with .idata sections.

// Reads an import library into one module per DLL it names, in the order they first
// appear, each under its DLL's name as its path; a DLL that only a head member names (one
// without exports) is a module with no exports. Members that are not import objects are
// skipped and counted in skippedMembers. On bad content, says which member and what.
Outcome readImportLibrary(QByteArrayView bytes, std::vector<ModuleExports> *modules,
                          quint64 *skippedMembers);
