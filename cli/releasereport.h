#pragma once

#include "compare/release.h"

#include <QByteArray>

// How tolvane-diff shows two releases compared, in the manner of diff -r and git diff
// --stat: each module that differs in path order with its counts and lists, then a summary.

// Module counts by status, and how many could not be read.
struct ReleaseCounts
{
    int changed = 0, removed = 0, added = 0, unchanged = 0, trouble = 0;
};

ReleaseCounts countModules(const ReleaseComparison &c, int trouble);

// The text report; demangle shows C++ names in their readable form, terminal with their
// control characters escaped.
QByteArray releaseReport(const ReleaseComparison &c, const ReleaseCounts &counts, bool demangle,
                         bool terminal = false);
// A summary for a pull request or a CI job: a table of the modules that differ, then each
// module's lists in a collapsed block.
QByteArray releaseMarkdown(const ReleaseComparison &c, const ReleaseCounts &counts, bool demangle);
// One JSON document: both sides' paths with the modules of each that could not be read, one
// entry per module (its path, status, what is known of it in each release, whether its
// digests are equal, and what changed), and the counts.
QByteArray releaseJson(const QByteArray &firstPath, const ExportSource &first,
                       const QByteArray &secondPath, const ExportSource &second,
                       const ReleaseComparison &c, const ReleaseCounts &counts);
