#pragma once

#include "compare/comparison.h"
#include "compare/report.h"
#include "sources/moduleexports.h"

#include <QByteArray>

// One side of a comparison: the path it was named by, and the module read from it.
struct JsonSide
{
    QByteArray path;
    const ModuleExports *module;
};

// The --json document of a comparison: both sides with what is known of them (an image's
// summary and digest), the names each alone exports, and the ordinal and forwarder changes,
// each name with its demangled form where it has one. Written as it goes, in the bytes that
// QJsonDocument's indented form gives the same document: its keys in alphabetical order,
// four spaces a level, UTF-8 with its escapes.
// Handed to put in pieces of a few hundred KiB, so that a large document is never held whole.
void jsonReport(const JsonSide &first, const JsonSide &second, const ModuleMatch &match,
                const OutputPieces &put);
// The same document whole.
QByteArray jsonReport(const JsonSide &first, const JsonSide &second, const ModuleMatch &match);
