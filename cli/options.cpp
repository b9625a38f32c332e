/*
 * Turns the command line into an Options value. parseOptions declares the options, has
 * QCommandLineParser split the arguments, and ends in one of three ways: it fills *options and
 * returns true, prints a usage message on standard error and returns false, or ends the process
 * for --help and --version. Paths go into *options as the bytes argumentBytes gives, and pass
 * through shownPath only on their way into a message. What --fail-on and --output set keeps the
 * caller's value when the option is not given.
 */
#include "cli/options.h"

#include "cli/arguments.h"
#include "cli/console.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdlib>

namespace {

// All four flags are cleared first, so that a given list replaces the default instead of adding to
// it: "ordinal" alone leaves removed and added false. When this returns false, *failOn may be half
// filled, as "removed,x" has already set removed.
bool parseFailOn(const QString &value, FailOn *failOn)
{
    *failOn = FailOn{false, false, false, false};
    // split keeps empty parts, so an empty value or a trailing comma yields an empty kind, which
    // is refused as unknown. A kind given twice does no harm.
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

// One line that names the mistake, and where to read more, as diff does.
bool usageError(const QString &message)
{
    writeStream(stderr, QStringLiteral("tolvane-diff: %1\nTry 'tolvane-diff --help' for more "
                                       "information.\n")
                            .arg(message)
                            .toUtf8());
    // False in every case, so that a caller can report and fail in one return statement.
    return false;
}

// --help and --version, as QCommandLineParser prints them, but through writeStream; the
// process ends, with trouble when the text could not be written.
[[noreturn]] void print(const QString &text)
{
    // std::exit flushes the C streams but does not unwind the stack, so the parser in parseOptions
    // is not destroyed.
    std::exit(writeStream(stdout, text.toUtf8()) ? kSame : kTrouble);
}

// The argument that holds the first unknown option: a path that begins with '-' reads as
// options, and a list of its letters would not say so.
QString unknownOptionMessage(const QStringList &arguments, const QString &name)
{
    // The fallback when no argument matches: the bare name, with the dashes its length calls for.
    QString culprit = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    // The program's own name is skipped, and after "--" nothing is an option any more.
    for (const QString &argument : arguments.mid(1)) {
        if (argument == QLatin1String("--"))
            break;
        const bool isLong = argument.startsWith(QLatin1String("--"));
        // A long option is compared without its value, "--foo=bar" as "foo". Behind a single dash
        // each letter is an option of its own: "-new.dll" is reported by the parser as unknown
        // "n", and the whole argument is found again here because it contains that letter.
        if ((isLong && argument.mid(2).section(QLatin1Char('='), 0, 0) == name) ||
            (!isLong && argument.startsWith(QLatin1Char('-')) && name.size() == 1 &&
             argument.mid(1).contains(name))) {
            culprit = argument;
            break;
        }
    }
    const QString shown = shownPath(argumentBytes(culprit));
    return QStringLiteral("unknown option '%1'; a file whose name begins with '-' is named "
                          "after -- or as ./%1")
        .arg(shown);
}

} // namespace

bool parseOptions(const QStringList &arguments, Options *options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Compares the export tables of two DLLs. Prints the names only FIRST exports and the\n"
        "names only SECOND exports, in the report format of Tolvane's Log to File.\n"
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
    parser.addOptions({jsonOption, outputOption, demangleOption, failOnOption});
    parser.addPositionalArgument(QStringLiteral("FIRST"), QStringLiteral("The first DLL."));
    parser.addPositionalArgument(QStringLiteral("SECOND"), QStringLiteral("The second DLL."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();

    // parse() and not process(), which would print and exit by itself, past writeStream and this
    // program's exit statuses.
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty())
            return usageError(unknownOptionMessage(arguments, parser.unknownOptionNames()[0]));
        return usageError(parser.errorText());
    }
    // Asked before the paths are counted, so that --help works with no DLL named. A command line
    // that does not parse has already failed by then.
    if (parser.isSet(helpOption))
        print(parser.helpText());
    if (parser.isSet(versionOption))
        print(QCoreApplication::applicationName() + QLatin1Char(' ') +
              QCoreApplication::applicationVersion() + QLatin1Char('\n'));
    const QStringList paths = parser.positionalArguments();
    if (paths.size() != 2)
        return usageError(QStringLiteral("two DLLs are needed"));
    options->firstPath = argumentBytes(paths[0]);
    options->secondPath = argumentBytes(paths[1]);
    // Every --fail-on given counts, as if all were one comma list.
    const QString kinds = parser.values(failOnOption).join(QLatin1Char(','));
    // "--fail-on removed --fail-on ordinal" arrives as "removed,ordinal". isSet has to be asked
    // first: without the option, kinds is empty, and parseFailOn would refuse it.
    if (parser.isSet(failOnOption) && !parseFailOn(kinds, &options->failOn))
        return usageError(QStringLiteral("unknown --fail-on kind in \"%1\"")
                              .arg(shownPath(argumentBytes(kinds))));
    options->json = parser.isSet(jsonOption);
    options->demangle = parser.isSet(demangleOption);
    // Of several --output the last counts, as value() gives it.
    if (parser.isSet(outputOption))
        options->outputPath = argumentBytes(parser.value(outputOption));
    return true;
}
