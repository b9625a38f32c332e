// tolvane-diff: compares the export tables of two DLLs, or of two releases module by
// module, speaking like diff and cmp.
// Exit status 0 when no difference that --fail-on counts is found (by default, no name is
// listed), 1 when one is, 2 on trouble.
#include "cli/diffoptions.h"
#include "cli/diffreport.h"
#include "cli/jsonreport.h"
#include "cli/output.h"
#include "compare/comparison.h"
#include "compare/release.h"
#include "compare/report.h"
#include "image/loadedimage.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/parallel.h"
#include "readers/folder.h"
#include "readers/source.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>

namespace {

// Both sides as read, and their exports compared.
struct Sides
{
    ExportSource first, second;
    ModuleMatch exports;
    const ModuleExports &firstModule() const { return first.modules.front(); }
    const ModuleExports &secondModule() const { return second.modules.front(); }
};

// Whether both files are large enough that reading them side by side saves more than the
// thread costs; asked of their status, so that each is opened only to be read.
bool bothLarge(const Options &options)
{
    constexpr std::uintmax_t kLarge = std::uintmax_t(4) << 20;
    for (const QByteArray *path : {&options.firstPath, &options.secondPath}) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(filesystemPath(*path), error);
        if (error || size < kLarge)
            return false;
    }
    return true;
}

// Reports a side that could not be read, or the warning of one that could; false when it
// cannot be compared or its warning could not be written.
bool usableSide(const QByteArray &path, const ExportSource &source)
{
    if (!source.ok())
        complain(shownPath(path), source.error);
    else if (!source.warning.isEmpty() && !complain(shownPath(path), source.warning))
        return false;
    return source.ok();
}

// Whether both sides are releases or both one module; only a release holds other than one
// module, whatever a file said of itself. A usage error where they differ.
bool sameKind(const Options &options, Sides *sides)
{
    for (ExportSource *side : {&sides->first, &sides->second})
        side->release = side->release || side->modules.size() != 1;
    if (sides->first.release == sides->second.release)
        return true;
    const bool firstIsRelease = sides->first.release;
    const ExportSource &release = firstIsRelease ? sides->first : sides->second;
    const qsizetype count = qsizetype(release.modules.size());
    return usageError(QStringLiteral("%1 holds %2, a release, and %3 one; compare a "
                                     "module with a module, or a release with a release")
                          .arg(shownPath(firstIsRelease ? options.firstPath : options.secondPath),
                               plural(quint64(count), "module", "modules"),
                               shownPath(firstIsRelease ? options.secondPath : options.firstPath)));
}

// Reads both sides and compares them; false, reported, when they cannot be compared, the
// first side's trouble before the second's. The report holds no digest and no detail, so
// only the JSON document pays for the summaries, and it and --fail-on's changes for the
// details.
bool compare(const Options &options, Sides *sides)
{
    const bool changes =
        options.json || options.markdown || options.failOn.ordinal || options.failOn.forwarder;
    const ImageSummaries summaries = options.json ? ImageSummaries::Read : ImageSummaries::Skipped;
    const auto readWithProgress = [&](const std::vector<QByteArray> &folders) {
        TerminalProgress progress;
        return readFolders(
            folders, {},
            [&](size_t done, size_t total, const QByteArray &file) { progress(done, total, file); },
            summaries);
    };
    if (isFolder(options.firstPath) && isFolder(options.secondPath)) {
        // Walked side by side, and their files read in one run over the pool.
        std::vector<ExportSource> both = readWithProgress({options.firstPath, options.secondPath});
        sides->first = std::move(both[0]);
        sides->second = std::move(both[1]);
        return true;
    }
    const auto read = [&](const QByteArray &path) {
        if (isFolder(path))
            return std::move(readWithProgress({path}).front());
        return readExportSource(path, changes ? ImageDetails::Read : ImageDetails::Skipped,
                                summaries);
    };
    // Two large files are read side by side (where a thread can be started); otherwise the
    // second is read only once the first could be.
    std::packaged_task<ExportSource()> readSecond([&] { return read(options.secondPath); });
    std::future<ExportSource> later = readSecond.get_future();
    std::optional<ThreadBeside> beside; // joined before readSecond goes
    if (bothLarge(options)) {
        beside.emplace([&readSecond] { readSecond(); });
        if (!beside->started().ok())
            beside.reset();
    }
    ExportSource first = read(options.firstPath);
    if (!usableSide(options.firstPath, first))
        return false;
    if (!beside)
        readSecond();
    ExportSource second = later.get();
    if (!usableSide(options.secondPath, second))
        return false;
    sides->first = std::move(first);
    sides->second = std::move(second);
    if (!sameKind(options, sides))
        return false;
    if (sides->first.release)
        return true; // compared module by module, by compareReleases
    sides->exports = matchModules(sides->firstModule(), sides->secondModule(),
                                  changes ? OrdinalAndForwarderChanges::Listed
                                          : OrdinalAndForwarderChanges::Ignored);
    return true;
}

// Reports a summary that an image's JSON document needs and could not be taken; true when
// there is none such.
bool usable(const Options &options, const Sides &sides)
{
    if (!options.json)
        return true;
    bool ok = true;
    for (const auto &[path, source] :
         {std::pair{&options.firstPath, &sides.first}, {&options.secondPath, &sides.second}}) {
        if (source->kind != SourceKind::Image)
            continue;
        const ImageSummary &summary = *source->modules.front().summary;
        if (!summary.mapped()) {
            complain(shownPath(*path), failureReason(summary.loadError));
            ok = false;
        } else if (!summary.md5) {
            complain(shownPath(*path), QStringLiteral("cannot read it for its digest"));
            ok = false;
        }
    }
    return ok;
}

// Whether the output goes to a terminal, which gets names with their control characters
// escaped.
bool toTerminal(const Options &options)
{
    return !options.outputPath && isTerminal(stdout);
}

// Says on standard error when the Markdown is over its limit, which only the headline and
// the table can make it; false when that could not be written.
bool fitsMarkdownLimit(const Options &options, const QByteArray &markdown)
{
    return markdown.size() <= options.markdownLimit ||
           sayOverMarkdownLimit(markdown.size(), options.markdownLimit, kDiffMarkdownWhole);
}

// The JSON document, the Markdown, or the report with raw or demangled names, written as it
// is made.
bool writeOutput(const Options &options, const DiffRun &run)
{
    OutputStream output(options.outputPath);
    const bool terminal = toTerminal(options);
    // A warning that cannot be written is trouble; the Markdown is still written.
    bool said = true;
    if (options.markdown) {
        const QByteArray markdown = markdownReport(run, options.demangle, options.markdownLimit);
        said = fitsMarkdownLimit(options, markdown);
        output.write(markdown);
    } else if (options.json) {
        // A terminal gets the document whole, its controls escaped.
        QByteArray whole;
        jsonReport(run, [&](QByteArrayView piece) {
            if (terminal)
                whole += piece;
            else
                output.write(piece);
        });
        if (terminal)
            output.write(terminalJson(whole));
    } else {
        textReport(run, options.demangle, terminal,
                   [&](QByteArrayView piece) { output.write(piece); });
    }
    return output.finish() && said;
}

// Whether a difference of a kind --fail-on counts was found.
bool counted(const FailOn &failOn, const ModuleMatch &match)
{
    return (failOn.removed && !match.firstOnly.empty()) ||
           (failOn.added && !match.secondOnly.empty()) ||
           (failOn.ordinal && !match.ordinalChanged.empty()) ||
           (failOn.forwarder && !match.forwarderChanged.empty());
}

// 1 when a difference of a kind --fail-on counts was found in any module.
Status exitStatus(const FailOn &failOn, const DiffRun &run)
{
    const std::vector<ModuleComparison> &modules = run.comparison.modules;
    return std::any_of(modules.begin(), modules.end(),
                       [&](const ModuleComparison &m) { return counted(failOn, m.match); })
               ? kListed
               : kSame;
}

// Where a module of a release is, for messages: a folder's file below the folder; a module of
// a file that holds several, the file with the module's path in it in brackets, as an
// archive's member is named. Never a path that does not exist.
QByteArray modulePlace(const QByteArray &root, const ExportSource &source, const QByteArray &path)
{
    return source.kind == SourceKind::Folder ? root + '/' + path : root + '(' + path + ')';
}

// Two releases, module by module, as diff -r compares folders: what could not be read is
// said and the rest compared, with a status of 2 at the end. Returns only on trouble; the
// program ends here otherwise.
int compareReleases(const Options &options, Sides &sides)
{
    int trouble = 0;
    for (const auto &[root, source] :
         {std::pair{&options.firstPath, &sides.first}, {&options.secondPath, &sides.second}}) {
        for (const auto &[path, reason] : source->trouble)
            complain(shownPath(*root + '/' + path), reason);
        trouble += int(source->trouble.size());
        for (const ModuleExports &module : source->modules)
            if (!warnOfModule(modulePlace(*root, *source, module.path), module))
                ++trouble;
    }
    const DiffRun diff = releasesRun(
        {options.firstPath, &sides.first}, {options.secondPath, &sides.second},
        compareReleases(sides.first, sides.second, OrdinalAndForwarderChanges::Listed), trouble);
    for (const auto &[side, path] : diff.comparison.caseClashes) {
        const ExportSource &source = side == 0 ? sides.first : sides.second;
        complain(shownPath(
                     modulePlace(side == 0 ? options.firstPath : options.secondPath, source, path)),
                 source.kind == SourceKind::Folder
                     ? QStringLiteral("another file of this release has the same name but for "
                                      "letter case; paired only with its exact match")
                     : QStringLiteral("another module of this release has the same path but "
                                      "for letter case; paired only with its exact match"));
    }
    const bool terminal = toTerminal(options);
    const QByteArray output = options.json ? jsonReport(diff)
                              : options.markdown
                                  ? markdownReport(diff, options.demangle, options.markdownLimit)
                                  : textReport(diff, options.demangle, terminal);
    if (options.markdown && !fitsMarkdownLimit(options, output))
        ++trouble;
    if (!writeOutput(options.outputPath,
                     terminal && options.json ? terminalJson(output) : output) ||
        trouble)
        return kTrouble;
    exitWritten(exitStatus(options.failOn, diff));
}

} // namespace

namespace {

int run(int argc, char **argv)
{
    Options options;
    if (!parseOptions(programArguments(argc, argv), &options) ||
        !outputSparesInputs(options.outputPath, {options.firstPath, options.secondPath}))
        return kTrouble;
    // The one pool that every parallel part of the run shares.
    if (options.jobs > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(grantedThreads(options.jobs));
    Sides sides;
    if (!compare(options, &sides))
        return kTrouble;
    if (sides.first.release)
        return compareReleases(options, sides); // returns only on trouble
    if (options.jobs > 0) {
        usageError(QStringLiteral("--jobs is for two releases; %1 and %2 are one module each")
                       .arg(shownPath(options.firstPath), shownPath(options.secondPath)));
        return kTrouble;
    }
    if (!usable(options, sides))
        return kTrouble;
    // A warning that cannot be written is trouble; the report is still written.
    bool warned = warnOfModule(options.firstPath, sides.firstModule());
    warned = warnOfModule(options.secondPath, sides.secondModule()) && warned;
    const DiffRun diff =
        twoModulesRun({options.firstPath, &sides.first}, {options.secondPath, &sides.second},
                      std::move(sides.exports));
    if (!writeOutput(options, diff) || !warned)
        return kTrouble;
    exitWritten(exitStatus(options.failOn, diff));
}

} // namespace

int main(int argc, char **argv)
{
    setUpProgram(QStringLiteral("tolvane-diff")); // before Qt opens any file
    QCoreApplication app(argc, argv);
    // Every way out skips the application's end, which waits for the pool's threads: one the
    // system refused to start never ends.
    exitWritten(run(argc, argv));
}
