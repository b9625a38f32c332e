// tolvane-diff: compares the export tables of two DLLs, speaking like diff and cmp.
// Exit status 0 when no difference that --fail-on counts is found (by default, no name is
// listed), 1 when one is, 2 on trouble.
#include "cli/arguments.h"
#include "cli/jsonreport.h"
#include "compare/comparison.h"
#include "compare/report.h"
#include "demangle/demangle.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#endif

namespace {

enum Status { kSame = 0, kListed = 1, kTrouble = 2 };

void complain(const QString &subject, const QString &reason)
{
    std::fprintf(stderr, "tolvane-diff: %s: %s\n", qUtf8Printable(subject), qUtf8Printable(reason));
}

// Which differences make the exit status 1.
struct FailOn
{
    bool removed = true;    // names the first image has and the second lacks
    bool added = true;      // names only the second image has
    bool ordinal = false;   // names both have, at another ordinal
    bool forwarder = false; // names both have that became, stopped being or changed forwarding
};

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

// The names each as its demangled form where it has one.
QStringList demangled(const QStringList &names)
{
    QStringList shown;
    shown.reserve(names.size());
    for (const QString &name : names)
        shown << demangledName(name.toLatin1()).value_or(name);
    return shown;
}

// Reports each way the comparison went wrong; true when it can be shown. The summaries
// count only when they were asked for.
bool usable(const QByteArray &firstPath, const QByteArray &secondPath, const Comparison &c,
            bool withSummaries)
{
    const ExportComparison &exports = c.exports;
    if (!exports.first.ok()) {
        complain(shownPath(firstPath), failureReason(exports.first));
        return false;
    }
    if (!exports.second->ok()) {
        complain(shownPath(secondPath), failureReason(*exports.second));
        return false;
    }
    if (!withSummaries)
        return true;
    bool ok = true;
    for (const auto &[path, summary] :
         {std::pair{&firstPath, &c.first}, {&secondPath, &c.second}}) {
        if (!summary->mapped()) {
            complain(shownPath(*path), failureReason(summary->loadError));
            ok = false;
        } else if (!summary->md5) {
            complain(shownPath(*path), QStringLiteral("cannot read it for its digest"));
            ok = false;
        }
    }
    return ok;
}

bool writeStandardOutput(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    _setmode(_fileno(stdout), _O_BINARY); // the report's LF line ends, byte for byte
#endif
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()) &&
        std::fflush(stdout) == 0)
        return true;
    complain(QStringLiteral("standard output"),
             QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
    return false;
}

// One line that names the mistake, and where to read more, as diff does.
int usageError(const QString &message)
{
    std::fprintf(stderr, "tolvane-diff: %s\nTry 'tolvane-diff --help' for more information.\n",
                 qUtf8Printable(message));
    return kTrouble;
}

// The argument that holds the first unknown option: a path that begins with '-' reads as
// options, and a list of its letters would not say so.
QString unknownOptionMessage(const QStringList &arguments, const QString &name)
{
    QString culprit = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    for (const QString &argument : arguments.mid(1)) {
        if (argument == QLatin1String("--"))
            break;
        const bool isLong = argument.startsWith(QLatin1String("--"));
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

int main(int argc, char **argv)
{
#ifndef Q_OS_WIN
    // Past a file-size limit, a write is to fail and be reported, not to end the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvane-diff"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLVANE_VERSION));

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

    const QStringList arguments = programArguments(argc, argv);
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty())
            return usageError(unknownOptionMessage(arguments, parser.unknownOptionNames()[0]));
        return usageError(parser.errorText());
    }
    if (parser.isSet(helpOption))
        parser.showHelp(kSame);
    if (parser.isSet(versionOption))
        parser.showVersion();
    if (parser.positionalArguments().size() != 2)
        return usageError(QStringLiteral("two DLLs are needed"));
    const QByteArray paths[] = {argumentBytes(parser.positionalArguments()[0]),
                                argumentBytes(parser.positionalArguments()[1])};
    FailOn failOn;
    // Every --fail-on given counts, as if all were one comma list.
    const QString kinds = parser.values(failOnOption).join(QLatin1Char(','));
    if (parser.isSet(failOnOption) && !parseFailOn(kinds, &failOn))
        return usageError(QStringLiteral("unknown --fail-on kind in \"%1\"")
                              .arg(shownPath(argumentBytes(kinds))));

    // The report holds no digest, so only the JSON document pays for the summaries.
    const bool withSummaries = parser.isSet(jsonOption);
    Comparison comparison;
    if (withSummaries)
        comparison = compareImages(paths[0], paths[1]);
    else
        comparison.exports = compareExports(paths[0].constData(), paths[1].constData());
    if (!usable(paths[0], paths[1], comparison, withSummaries))
        return kTrouble;
    const ExportComparison &exports = comparison.exports;
    for (const auto &[path, read] :
         {std::pair{&paths[0], &exports.first}, {&paths[1], &*exports.second}}) {
        if (read->stoppedAt != ReadLimit::None)
            complain(shownPath(*path), limitDescription(read->stoppedAt));
        if (read->damage.any())
            complain(shownPath(*path), damageDescription(read->damage));
    }

    QByteArray output;
    if (withSummaries) {
        output = jsonReport(paths[0], paths[1], comparison);
    } else if (parser.isSet(demangleOption)) {
        output = formatReport(demangled(exports.firstOnly), demangled(exports.secondOnly));
    } else {
        output = formatReport(exports.firstOnly, exports.secondOnly);
    }
    if (parser.isSet(outputOption)) {
        const QByteArray target = argumentBytes(parser.value(outputOption));
        QString error;
        if (!writeReport(target, output, &error)) {
            complain(shownPath(target), QStringLiteral("cannot write it: ") + error);
            return kTrouble;
        }
    } else if (!writeStandardOutput(output)) {
        return kTrouble;
    }
    const bool listed = (failOn.removed && !exports.firstOnly.isEmpty()) ||
                        (failOn.added && !exports.secondOnly.isEmpty()) ||
                        (failOn.ordinal && !exports.ordinalChanged.isEmpty()) ||
                        (failOn.forwarder && !exports.forwarderChanged.isEmpty());
    return listed ? kListed : kSame;
}
