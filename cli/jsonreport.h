#pragma once

#include "compare/comparison.h"
#include "compare/report.h"
#include "encoding/jsonwriter.h"
#include "model/moduleexports.h"

#include <QByteArray>

// Each JSON document the programs write names its "format" and the "version" of its form,
// which grows when a key changes meaning or goes; its schema is docs/<format>.schema.json.
inline constexpr char kTwoModulesFormat[] = "tolvane-diff";
inline constexpr int kTwoModulesVersion = 1;
inline constexpr char kReleasesFormat[] = "tolvane-diff-releases";
inline constexpr int kReleasesVersion = 1;
inline constexpr char kCheckFormat[] = "tolvane-check";
inline constexpr int kCheckVersion = 1;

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

// What is known of a module read from path, as both documents of tolvane-diff give it: a fact
// that its kind of list cannot give is left out.
void moduleJson(JsonWriter &json, const QByteArray &path, const ModuleExports &module);
