#pragma once

#include "model/moduleexports.h"

// Import libraries: ar archives of MSVC-style short import objects or of GNU-style objects
// with .idata sections.

// Reads an import library into one module per DLL it names, in the order they first
// appear, each under its DLL's name as its path; a DLL that only a head member names (one
// without exports) is a module with no exports. Members that are not import objects are
// skipped and counted in skippedMembers. False on bad content, with error saying which
// member and what.
bool readImportLibrary(QByteArrayView bytes, std::vector<ModuleExports> *modules,
                       quint64 *skippedMembers, QString *error);
