/*
 * Declares the options of tolvane-diff, parses the command line and fills an Options from it.
 * parseOptions makes one DiffOptionSet, has describe register it with the parser, and after a
 * successful parse has readOptions check the values and copy them over. A check that fails ends
 * the reading at once with false, so the Options may then be half filled and must not be used.
 */
#include "cli/diffoptions.h"

#include "cli/diffreport.h"
#include "cli/output.h"
#include "platform/arguments.h"

#include <QCommandLineParser>

namespace {

// Clears all four kinds first, so a given list replaces the default instead of adding to it:
// "ordinal" alone turns removed and added off. A repeated kind does no harm. An empty entry, as in
// "removed,,added" or an empty value, matches no kind and gives false, with the kinds before it
// already set.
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

// tolvane-diff's options, in the order --help lists them.
struct DiffOptionSet
{
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("Print one JSON document instead.")};
    // The third argument names a value, which is what makes the parser expect one; options without
    // it, such as --json, are plain switches.
    QCommandLineOption output{QStringList{QStringLiteral("o"), QStringLiteral("output")},
                              QStringLiteral("Write the output to <file>, whole or not at all."),
                              QStringLiteral("file")};
    QCommandLineOption demangle{
        QStringLiteral("demangle"),
        QStringLiteral("Print C++ names in their readable form instead of the raw one.")};
    QCommandLineOption failOn{
        QStringLiteral("fail-on"),
        QStringLiteral("Which differences make the exit status 1: a comma list of removed "
                       "(names only in FIRST), added (only in SECOND), ordinal (names in both "
                       "at another ordinal) and forwarder (names in both that became, stopped "
                       "being or changed forwarding); kinds of several --fail-on all count. "
                       "Default: removed,added."),
        QStringLiteral("kinds")};
    QCommandLineOption markdown{
        QStringLiteral("markdown"),
        QStringLiteral("Print a summary for a pull request or a CI job instead: a table of "
                       "the modules that differ and their lists (for two files, of the one "
                       "module).")};
    QCommandLineOption jobs{
        QStringLiteral("jobs"),
        QStringLiteral("For two releases: read and compare at most <n> modules at once "
                       "(default: one a core)."),
        QStringLiteral("n")};
    QCommandLineOption markdownLimit =
        markdownLimitOption(kDiffMarkdownWhole, "lists of names", "module");
};

void describe(QCommandLineParser *parser, const DiffOptionSet &o)
{
    parser->setApplicationDescription(QStringLiteral(
        "Compares the export tables of two DLLs. Prints the names only FIRST exports and the\n"
        "names only SECOND exports, in the report format of Tolvane's Log to File. Either may\n"
        "also be a snapshot, a module-definition file or an import library; two folders (or\n"
        "lists of several modules) are compared module by module.\n"
        "Exit status: 0 when no difference that --fail-on counts is found, 1 when one is,\n"
        "2 on trouble."));
    // The parser knows only the options in this list, and --help shows them in this order, so a
    // new member of DiffOptionSet has to be added here as well.
    parser->addOptions(
        {o.json, o.output, o.demangle, o.failOn, o.markdown, o.markdownLimit, o.jobs});
    // Positional arguments are declared for the help text only. The parser does not enforce their
    // number; readOptions does.
    parser->addPositionalArgument(QStringLiteral("FIRST"),
                                  QStringLiteral("The first DLL, list or folder."));
    parser->addPositionalArgument(QStringLiteral("SECOND"),
                                  QStringLiteral("The second DLL, list or folder."));
}

// What the parsed options ask, or a usage error where they do not go together.
bool readOptions(const QCommandLineParser &parser, const DiffOptionSet &o, Options *options)
{
    const QStringList paths = parser.positionalArguments();
    if (paths.size() != 2)
        return usageError(QStringLiteral("two DLLs are needed"));
    options->firstPath = argumentBytes(paths[0]);
    // Paths are kept as the bytes to open, and turned into text again only for messages.
    options->secondPath = argumentBytes(paths[1]);
    // Every --fail-on given counts, as if all were one comma list.
    const QString kinds = parser.values(o.failOn).join(QLatin1Char(','));
    // Without --fail-on the defaults in FailOn must survive, so parseFailOn, which clears them, is
    // not called. With "--fail-on removed --fail-on ordinal" it gets "removed,ordinal".
    if (parser.isSet(o.failOn) && !parseFailOn(kinds, &options->failOn))
        return usageError(QStringLiteral("unknown --fail-on kind in \"%1\"")
                              .arg(shownPath(argumentBytes(kinds))));
    // For these options parser.value would quietly take the last of several values. --fail-on is
    // left out because its repeats were joined above.
    if (!singleValues(parser, {o.output, o.jobs, o.markdownLimit}))
        return false;
    options->json = parser.isSet(o.json);
    options->markdown = parser.isSet(o.markdown);
    if (options->json && options->markdown)
        return usageError(
            QStringLiteral("--json and --markdown are two forms of output; give one"));
    // Needs options->markdown, so it has to come after that field is set.
    if (!readMarkdownLimit(parser, o.markdownLimit, options->markdown, &options->markdownLimit))
        return false;
    if (options->json && parser.isSet(o.demangle))
        return usageError(QStringLiteral("--demangle is for the report and --markdown; --json "
                                         "gives every name's readable form already"));
    if (parser.isSet(o.jobs)) {
        bool number = false;
        // toInt gives 0 and clears number for text that is no number or does not fit an int. An
        // explicit 0 is refused too, although 0 in Options stands for one job a core: that default
        // is had by leaving --jobs out.
        options->jobs = parser.value(o.jobs).toInt(&number);
        if (!number || options->jobs < 1)
            return usageError(QStringLiteral("--jobs takes a number of 1 or more, not \"%1\"")
                                  .arg(shownPath(argumentBytes(parser.value(o.jobs)))));
    }
    options->demangle = parser.isSet(o.demangle);
    // When -o is not given, outputPath stays empty, which means standard output.
    if (parser.isSet(o.output))
        options->outputPath = argumentBytes(parser.value(o.output));
    return true;
}

} // namespace

bool parseOptions(const QStringList &arguments, Options *options)
{
    QCommandLineParser parser;
    // The same set serves describe and readOptions, so the options looked up are the ones that
    // were registered.
    const DiffOptionSet o;
    describe(&parser, o);
    // The options are read only if parsing succeeded; otherwise the result is false and *options
    // is untouched.
    return parseArguments(&parser, arguments) && readOptions(parser, o, options);
}
