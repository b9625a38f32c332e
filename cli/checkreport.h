#pragma once

#include "cli/markdown.h"
#include "imports/check.h"

#include <QByteArray>

// How tolvane-check shows a run as text and as Markdown; its JSON is in jsonreport.h.

// Where the report goes, which says how its names and paths are shown.
enum class CheckForm { Text, Terminal, Markdown };

// Each image with something to say under its path (in Markdown, under a heading), then one
// summary line; demangle shows C++ names in their readable form. Markdown keeps its headline,
// headings and summary whole and cuts each image's list of findings to stay within
// markdownLimit bytes, as FittedMarkdown cuts them; larger only where those alone are.
// What the Markdown keeps whole, as messages name it.
constexpr const char *kCheckMarkdownWhole = "headline, each image's heading and the summary";
QByteArray checkReport(const CheckRun &run, bool demangle, CheckForm form,
                       qint64 markdownLimit = kMarkdownLimit);
