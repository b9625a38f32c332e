#pragma once

#include "imports/check.h"

#include <QByteArray>

// How tolvane-check shows a run as text and as Markdown; its JSON is in jsonreport.h.

// Where the report goes, which says how its names and paths are shown.
enum class CheckForm { Text, Terminal, Markdown };

// Each image with something to say under its path (in Markdown, under a heading), then one
// summary line; demangle shows C++ names in their readable form.
QByteArray checkReport(const CheckRun &run, bool demangle, CheckForm form);
