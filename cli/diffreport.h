#pragma once

#include "cli/markdown.h"
#include "compare/report.h"
#include "compare/run.h"

#include <QByteArray>

// How tolvane-diff shows a run as text and as Markdown; its JSON is in jsonreport.h. Two
// releases show in the manner of diff -r and git diff --stat: each module that differs, in
// path order, with its counts and lists, then a summary.

// The report: of two modules the dialog's report, handed to put as it is made; of two
// releases, each module that differs under a line of its path and counts, its report, then
// the summary line. demangle shows C++ names in their readable form, terminal with their
// control characters escaped.
void textReport(const DiffRun &run, bool demangle, bool terminal, const OutputPieces &put);
QByteArray textReport(const DiffRun &run, bool demangle, bool terminal = false);

// A summary for a pull request or a CI job: a table of the modules that differ, then each
// module's lists in a collapsed block; two modules show as a release of the one module.
// The headline and the table are written whole, and the lists cut to keep it within budget
// bytes, as FittedMarkdown cuts them; where the blocks do not fit even with every list cut,
// they are left out and one "... and N more" counts their names. Larger than budget only
// where the headline and the table alone are.
// What the Markdown keeps whole, as messages name it.
constexpr const char *kDiffMarkdownWhole = "headline and the table of modules";
QByteArray markdownReport(const DiffRun &run, bool demangle, qint64 budget = kMarkdownLimit);
