// tolvane-diff: compares the export tables of two DLLs, speaking like diff and cmp.
// Exit status 0 when no difference that --fail-on counts is found (by default, no name is
// listed), 1 when one is, 2 on trouble.
#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/jsonreport.h"
#include "cli/options.h"
#include "compare/comparison.h"
#include "compare/report.h"
#include "demangle/demangle.h"

#include <QCoreApplication>

#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#endif

namespace {

// One line on standard error; false when it could not be written.
bool complain(const QString &subject, const QString &reason)
{
    return writeStream(stderr,
                       QStringLiteral("tolvane-diff: %1: %2\n").arg(subject, reason).toUtf8());
}

// The report holds no digest, so only the JSON document pays for the summaries.
Comparison compare(const Options &options)
{
    Comparison comparison;
    if (options.json)
        comparison = compareImages(options.firstPath, options.secondPath);
    else
        comparison.exports =
            compareExports(options.firstPath.constData(), options.secondPath.constData());
    return comparison;
}

// Reports each way the comparison went wrong; true when it can be shown. The summaries
// count only when they were asked for.
bool usable(const Options &options, const Comparison &c)
{
    const ExportComparison &exports = c.exports;
    if (!exports.first.ok()) {
        complain(shownPath(options.firstPath), failureReason(exports.first));
        return false;
    }
    if (!exports.second->ok()) {
        complain(shownPath(options.secondPath), failureReason(*exports.second));
        return false;
    }
    if (!options.json)
        return true;
    bool ok = true;
    for (const auto &[path, summary] :
         {std::pair{&options.firstPath, &c.first}, {&options.secondPath, &c.second}}) {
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

// A table read only up to a limit or past damage still compares: a warning, not trouble,
// unless the warning cannot be written. False then.
bool warn(const Options &options, const ExportComparison &exports)
{
    bool written = true;
    for (const auto &[path, read] :
         {std::pair{&options.firstPath, &exports.first}, {&options.secondPath, &*exports.second}}) {
        if (read->stoppedAt != ReadLimit::None)
            written &= complain(shownPath(*path), limitDescription(read->stoppedAt));
        if (read->damage.any())
            written &= complain(shownPath(*path), damageDescription(read->damage));
    }
    return written;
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

// The JSON document, or the report with raw or demangled names.
QByteArray buildOutput(const Options &options, const Comparison &comparison)
{
    const ExportComparison &exports = comparison.exports;
    if (options.json)
        return jsonReport(options.firstPath, options.secondPath, comparison);
    if (options.demangle)
        return formatReport(demangled(exports.firstOnly), demangled(exports.secondOnly));
    return formatReport(exports.firstOnly, exports.secondOnly);
}

bool writeStandardOutput(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    _setmode(_fileno(stdout), _O_BINARY); // the report's LF line ends, byte for byte
#endif
    QString error;
    if (writeStream(stdout, bytes, &error))
        return true;
    complain(QStringLiteral("standard output"), error);
    return false;
}

// To the -o file, whole or not at all, or to standard output; false, reported, when it fails.
bool writeOutput(const Options &options, const QByteArray &output)
{
    if (!options.outputPath)
        return writeStandardOutput(output);
    const QByteArray &target = *options.outputPath;
    QString error;
    if (writeReport(target, output, &error))
        return true;
    complain(shownPath(target), QStringLiteral("cannot write it: ") + error);
    return false;
}

// 1 when a difference of a kind --fail-on counts was found.
Status exitStatus(const FailOn &failOn, const ExportComparison &exports)
{
    const bool listed = (failOn.removed && !exports.firstOnly.isEmpty()) ||
                        (failOn.added && !exports.secondOnly.isEmpty()) ||
                        (failOn.ordinal && !exports.ordinalChanged.isEmpty()) ||
                        (failOn.forwarder && !exports.forwarderChanged.isEmpty());
    return listed ? kListed : kSame;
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

    Options options;
    if (!parseOptions(programArguments(argc, argv), &options))
        return kTrouble;
    const Comparison comparison = compare(options);
    if (!usable(options, comparison))
        return kTrouble;
    if (!warn(options, comparison.exports))
        return kTrouble;
    const QByteArray output = buildOutput(options, comparison);
    if (!writeOutput(options, output))
        return kTrouble;
    return exitStatus(options.failOn, comparison.exports);
}
