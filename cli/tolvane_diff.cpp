// tolvane-diff: compares the export tables of two DLLs, or of two releases module by
// module, speaking like diff and cmp.
// Exit status 0 when no difference that --fail-on counts is found (by default, no name is
// listed), 1 when one is, 2 on trouble.
#include "cli/arguments.h"
#include "cli/diffoptions.h"
#include "cli/jsonreport.h"
#include "cli/output.h"
#include "cli/releasereport.h"
#include "compare/comparison.h"
#include "compare/report.h"
#include "sources/folder.h"

#include <QCoreApplication>

namespace {

// Both sides as read, and their exports compared.
struct Sides
{
    ExportSource first, second;
    ExportComparison exports;
    const ModuleExports &firstModule() const { return first.modules.front(); }
    const ModuleExports &secondModule() const { return second.modules.front(); }
};

// Reads both sides (the second only when the first could be read); false, reported, when
// they cannot be compared. A folder's walk leaves the output file out.
bool readSides(const Options &options, Sides *sides)
{
    const auto read = [&](const QByteArray &path, ExportSource *source) {
        if (isFolder(path)) {
            TerminalProgress progress;
            *source = readFolder(path, options.outputPath.value_or(QByteArray()), options.jobs,
                                 [&](size_t done, size_t total, const QByteArray &file) {
                                     progress(done, total, file);
                                 });
        } else {
            *source = readExportSource(path);
        }
        if (!source->ok())
            complain(shownPath(path), source->error);
        return source->ok();
    };
    if (!read(options.firstPath, &sides->first) || !read(options.secondPath, &sides->second))
        return false;
    if (sides->first.release != sides->second.release) {
        const bool firstIsRelease = sides->first.release;
        const ExportSource &release = firstIsRelease ? sides->first : sides->second;
        return usageError(
            QStringLiteral("%1 holds %2 modules, a release, and %3 one; compare a "
                           "module with a module, or a release with a release")
                .arg(shownPath(firstIsRelease ? options.firstPath : options.secondPath))
                .arg(release.modules.size())
                .arg(shownPath(firstIsRelease ? options.secondPath : options.firstPath)));
    }
    return true;
}

// Two modules compared. The report holds no digest, so only the JSON document pays for the
// summaries.
void compare(const Options &options, Sides *sides)
{
    if (options.json)
        readSummaries(&sides->first, &sides->second);
    sides->exports = compareModules(sides->firstModule(), sides->secondModule());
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

// A table read only up to a limit or past damage still compares: a warning, not trouble,
// unless the warning cannot be written. False then.
bool warn(const QByteArray &path, const ModuleExports &module)
{
    bool written = true;
    if (module.read.stoppedAt != ReadLimit::None)
        written &= complain(shownPath(path), limitDescription(module.read.stoppedAt));
    if (!module.damage.isEmpty())
        written &= complain(shownPath(path), module.damage);
    return written;
}

// The JSON document, or the report with raw or demangled names.
QByteArray buildOutput(const Options &options, const Sides &sides)
{
    const ExportComparison &exports = sides.exports;
    if (options.json)
        return jsonReport({options.firstPath, &sides.firstModule()},
                          {options.secondPath, &sides.secondModule()}, exports);
    if (options.demangle)
        return formatReport(demangled(exports.firstOnly), demangled(exports.secondOnly));
    return formatReport(exports.firstOnly, exports.secondOnly);
}

// Whether a difference of a kind --fail-on counts was found.
bool counted(const FailOn &failOn, const ExportComparison &exports)
{
    return (failOn.removed && !exports.firstOnly.isEmpty()) ||
           (failOn.added && !exports.secondOnly.isEmpty()) ||
           (failOn.ordinal && !exports.ordinalChanged.isEmpty()) ||
           (failOn.forwarder && !exports.forwarderChanged.isEmpty());
}

// Two releases, module by module, as diff -r compares folders: what could not be read is
// said and the rest compared, with a status of 2 at the end.
int compareReleases(const Options &options, const Sides &sides)
{
    int trouble = 0;
    for (const auto &[root, source] :
         {std::pair{&options.firstPath, &sides.first}, {&options.secondPath, &sides.second}}) {
        for (const auto &[path, reason] : source->trouble)
            complain(shownPath(*root + '/' + path), reason);
        trouble += int(source->trouble.size());
        for (const ModuleExports &module : source->modules)
            if (!warn(*root + '/' + module.path, module))
                ++trouble;
    }
    const ReleaseComparison c = compareReleases(sides.first, sides.second,
                                                OrdinalAndForwarderChanges::Listed, options.jobs);
    for (const auto &[side, path] : c.caseClashes)
        complain(shownPath((side == 0 ? options.firstPath : options.secondPath) + '/' + path),
                 QStringLiteral("another file of this release has the same name but for "
                                "letter case; paired only with its exact match"));
    const ReleaseCounts counts = countModules(c, trouble);
    const QByteArray output = options.json
                                  ? releaseJson(options.firstPath, options.secondPath, c, counts)
                              : options.markdown ? releaseMarkdown(c, counts, options.demangle)
                                                 : releaseReport(c, counts, options.demangle);
    if (!writeOutput(options.outputPath, output) || trouble)
        return kTrouble;
    for (const ModuleComparison &m : c.modules)
        if (counted(options.failOn, m.exports))
            return kListed;
    return kSame;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setUpProgram(QStringLiteral("tolvane-diff"));

    Options options;
    if (!parseOptions(programArguments(argc, argv), &options))
        return kTrouble;
    Sides sides;
    if (!readSides(options, &sides))
        return kTrouble;
    if (sides.first.release)
        return compareReleases(options, sides);
    compare(options, &sides);
    if (!usable(options, sides))
        return kTrouble;
    if (!warn(options.firstPath, sides.firstModule()) ||
        !warn(options.secondPath, sides.secondModule()))
        return kTrouble;
    if (!writeOutput(options.outputPath, buildOutput(options, sides)))
        return kTrouble;
    return counted(options.failOn, sides.exports) ? kListed : kSame;
}
