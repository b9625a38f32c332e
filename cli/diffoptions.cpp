#include "cli/diffoptions.h"

#include "cli/arguments.h"
#include "cli/output.h"

#include <QCommandLineParser>

namespace {

bool parseFailOn(const QString &value, FailOn *failOn)
{
    *failOn = FailOn{false, false, false, false};
    for (const QString &kind : value.split(QLatin1Char(','))) {
        if (kind == QLatin1String("removed"))
            failOn->removed = true;
        else if (kind == QLatin1String("added"))
            failOn->added = true;
        else if (kind == QLatin1String("ordinal"))
            failOn->ordinal = true;
        else if (kind == QLatin1String("forwarder"))
            failOn->forwarder = true;
        else
            return false;
    }
    return true;
}

} // namespace

bool parseOptions(const QStringList &arguments, Options *options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Compares the export tables of two DLLs. Prints the names only FIRST exports and the\n"
        "names only SECOND exports, in the report format of Tolvane's Log to File. Either may\n"
        "also be a snapshot, a module-definition file or an import library; two folders (or\n"
        "lists of several modules) are compared module by module.\n"
        "Exit status: 0 when no difference that --fail-on counts is found, 1 when one is,\n"
        "2 on trouble."));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("Print one JSON document instead."));
    const QCommandLineOption outputOption(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write the output to <file>, whole or not at all."), QStringLiteral("file"));
    const QCommandLineOption demangleOption(
        QStringLiteral("demangle"),
        QStringLiteral("Print C++ names in their readable form instead of the raw one."));
    const QCommandLineOption failOnOption(
        QStringLiteral("fail-on"),
        QStringLiteral("Which differences make the exit status 1: a comma list of removed "
                       "(names only in FIRST), added (only in SECOND), ordinal (names in both "
                       "at another ordinal) and forwarder (names in both that became, stopped "
                       "being or changed forwarding); kinds of several --fail-on all count. "
                       "Default: removed,added."),
        QStringLiteral("kinds"));
    const QCommandLineOption markdownOption(
        QStringLiteral("markdown"),
        QStringLiteral("Print a summary for a pull request or a CI job instead: a table of "
                       "the modules that differ and their lists (for two files, of the one "
                       "module)."));
    const QCommandLineOption jobsOption(
        QStringLiteral("jobs"),
        QStringLiteral("For two releases: read and compare at most <n> modules at once "
                       "(default: one a core)."),
        QStringLiteral("n"));
    parser.addOptions(
        {jsonOption, outputOption, demangleOption, failOnOption, markdownOption, jobsOption});
    parser.addPositionalArgument(QStringLiteral("FIRST"),
                                 QStringLiteral("The first DLL, list or folder."));
    parser.addPositionalArgument(QStringLiteral("SECOND"),
                                 QStringLiteral("The second DLL, list or folder."));
    if (!parseArguments(&parser, arguments))
        return false;
    const QStringList paths = parser.positionalArguments();
    if (paths.size() != 2)
        return usageError(QStringLiteral("two DLLs are needed"));
    options->firstPath = argumentBytes(paths[0]);
    options->secondPath = argumentBytes(paths[1]);
    // Every --fail-on given counts, as if all were one comma list.
    const QString kinds = parser.values(failOnOption).join(QLatin1Char(','));
    if (parser.isSet(failOnOption) && !parseFailOn(kinds, &options->failOn))
        return usageError(QStringLiteral("unknown --fail-on kind in \"%1\"")
                              .arg(shownPath(argumentBytes(kinds))));
    if (!singleValues(parser, {outputOption, jobsOption}))
        return false;
    options->json = parser.isSet(jsonOption);
    options->markdown = parser.isSet(markdownOption);
    if (options->json && options->markdown)
        return usageError(
            QStringLiteral("--json and --markdown are two forms of output; give one"));
    if (options->json && parser.isSet(demangleOption))
        return usageError(QStringLiteral("--demangle is for the report and --markdown; --json "
                                         "gives every name's readable form already"));
    if (parser.isSet(jobsOption)) {
        bool number = false;
        options->jobs = parser.value(jobsOption).toInt(&number);
        if (!number || options->jobs < 1)
            return usageError(QStringLiteral("--jobs takes a number of 1 or more, not \"%1\"")
                                  .arg(shownPath(argumentBytes(parser.value(jobsOption)))));
    }
    options->demangle = parser.isSet(demangleOption);
    if (parser.isSet(outputOption))
        options->outputPath = argumentBytes(parser.value(outputOption));
    return true;
}
