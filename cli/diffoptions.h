#pragma once

// What tolvane-diff is asked to do.

#include "cli/markdown.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

// tolvane-diff's exit statuses.
enum Status { kSame = 0, kListed = 1, kTrouble = 2 };

// Which differences make the exit status 1.
struct FailOn
{
    bool removed = true;    // names the first image has and the second lacks
    bool added = true;      // names only the second image has
    bool ordinal = false;   // names both have, at another ordinal
    bool forwarder = false; // names both have that became, stopped being or changed forwarding
};

// What the command line asks for, its paths as the bytes to open.
struct Options
{
    QByteArray firstPath, secondPath;
    bool json = false;
    bool markdown = false;                 // for releases
    qint64 markdownLimit = kMarkdownLimit; // bytes
    bool demangle = false;
    int jobs = 0; // modules of releases read or compared at once; 0: one a core
    std::optional<QByteArray> outputPath; // -o; standard output when none
    FailOn failOn;
};

// Parses programArguments' list. --help and --version print and end the process; a usage
// error is printed in one line with where to read more, and gives false.
bool parseOptions(const QStringList &arguments, Options *options);
