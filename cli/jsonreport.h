#pragma once

#include "compare/report.h"
#include "compare/run.h"
#include "encoding/jsonwriter.h"
#include "imports/check.h"
#include "model/moduleexports.h"

#include <QByteArray>

// Every JSON document tolvane-diff and tolvane-check write, in the bytes that
// QJsonDocument's indented form gives the same document: keys in alphabetical order, four
// spaces a level, UTF-8 with its escapes. Each names its "format" and the "version" of its
// form, which grows when a key changes meaning or goes; its schema is
// docs/<format>.schema.json.
inline constexpr char kTwoModulesFormat[] = "tolvane-diff";
inline constexpr int kTwoModulesVersion = 1;
inline constexpr char kReleasesFormat[] = "tolvane-diff-releases";
inline constexpr int kReleasesVersion = 1;
inline constexpr char kCheckFormat[] = "tolvane-check";
inline constexpr int kCheckVersion = 1;

// The --json document of a run. Of two modules: both sides with what is known of them (an
// image's summary and digest), the names each alone exports with their ordinals and
// forwarders, and the ordinal and forwarder changes, each name with its demangled form where
// it has one. Of two releases: both sides' paths with the modules of each that could not be
// read, one entry per module (its path, status, what is known of it on each side, whether
// its digests are equal, and what changed), and the counts.
// Handed to put in pieces of a few hundred KiB, so that a large document is never held whole.
void jsonReport(const DiffRun &run, const OutputPieces &put);
// The same document whole.
QByteArray jsonReport(const DiffRun &run);

// tolvane-check's document: each image with what it imports that was found, missing or not
// checked, and the totals; demangle adds each function's readable name.
void jsonReport(const CheckRun &run, bool demangle, const OutputPieces &put);
QByteArray jsonReport(const CheckRun &run, bool demangle);
