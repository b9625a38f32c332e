#pragma once

#include "compare/comparison.h"

// What matchModules finds of two modules, each name as its Latin-1 string in the window's
// form of a result: for suites that hold the programs' matching against the window's, or
// build what a report should say from strings. Ordinal and forwarder changes as
// matchModules lists them.
ExportComparison matchedNames(const ModuleExports &first, const ModuleExports &second);
