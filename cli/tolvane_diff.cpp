// tolvane-diff: compares the export tables of two DLLs, speaking like diff and cmp.
// Exit status 0 when no difference that --fail-on counts is found (by default, no name is
// listed), 1 when one is, 2 on trouble.
#include "cli/arguments.h"
#include "cli/jsonreport.h"
#include "cli/options.h"
#include "compare/comparison.h"
#include "compare/report.h"
#include "demangle/demangle.h"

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

void complain(const QString &subject, const QString &reason)
{
    std::fprintf(stderr, "tolvane-diff: %s: %s\n", qUtf8Printable(subject), qUtf8Printable(reason));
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

    // The report holds no digest, so only the JSON document pays for the summaries.
    const bool withSummaries = options.json;
    Comparison comparison;
    if (withSummaries)
        comparison = compareImages(options.firstPath, options.secondPath);
    else
        comparison.exports =
            compareExports(options.firstPath.constData(), options.secondPath.constData());
    if (!usable(options.firstPath, options.secondPath, comparison, withSummaries))
        return kTrouble;
    const ExportComparison &exports = comparison.exports;
    for (const auto &[path, read] :
         {std::pair{&options.firstPath, &exports.first}, {&options.secondPath, &*exports.second}}) {
        if (read->stoppedAt != ReadLimit::None)
            complain(shownPath(*path), limitDescription(read->stoppedAt));
        if (read->damage.any())
            complain(shownPath(*path), damageDescription(read->damage));
    }

    QByteArray output;
    if (withSummaries) {
        output = jsonReport(options.firstPath, options.secondPath, comparison);
    } else if (options.demangle) {
        output = formatReport(demangled(exports.firstOnly), demangled(exports.secondOnly));
    } else {
        output = formatReport(exports.firstOnly, exports.secondOnly);
    }
    if (options.outputPath) {
        const QByteArray &target = *options.outputPath;
        QString error;
        if (!writeReport(target, output, &error)) {
            complain(shownPath(target), QStringLiteral("cannot write it: ") + error);
            return kTrouble;
        }
    } else if (!writeStandardOutput(output)) {
        return kTrouble;
    }
    const bool listed = (options.failOn.removed && !exports.firstOnly.isEmpty()) ||
                        (options.failOn.added && !exports.secondOnly.isEmpty()) ||
                        (options.failOn.ordinal && !exports.ordinalChanged.isEmpty()) ||
                        (options.failOn.forwarder && !exports.forwarderChanged.isEmpty());
    return listed ? kListed : kSame;
}
