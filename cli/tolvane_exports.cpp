// tolvane-exports: lists the exports of one file (an image, snapshot, module-definition
// file or import library) as a table, or writes them as a snapshot, a baseline or a .def
// file.
// Exit status 0 when it could, 2 on trouble.
#include "cli/output.h"
#include "demangle/demangle.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "readers/deffile.h"
#include "readers/folder.h"
#include "readers/snapshot.h"
#include "readers/source.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <optional>

namespace {

// Exit statuses of this program. kListed means success here, whereas tolvane-diff returns its own
// kListed when a counted difference was found, so the two must not be mixed up.
enum Status { kListed = 0, kTrouble = 2 };

enum class Format { Table, Snapshot, Baseline, Def };

// What the command line asked for. An unset outputPath means that no --output was given, and main
// hands it to writeOutput in that state.
struct Options
{
    QByteArray path;
    Format format = Format::Table;
    bool demangle = false;
    std::optional<QByteArray> outputPath;
};

bool parseOptions(const QStringList &arguments, Options *options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the exports of FILE, a DLL, a snapshot, a module-definition file or an import\n"
        "library: one export a line, with its ordinal, its address and its forwarder. FILE may\n"
        "also be a folder, whose PE images are listed one by one under their paths.\n"
        "Exit status: 0 when the exports could be listed, 2 on trouble."));
    const QCommandLineOption jsonOption(
        QStringLiteral("json"),
        QStringLiteral("Write a snapshot instead: a JSON document that tolvane-diff takes in "
                       "place of the file."));
    const QCommandLineOption baselineOption(
        QStringLiteral("baseline"),
        QStringLiteral("Write a baseline instead: a snapshot of what importers see (names, "
                       "ordinals, forwarders, data), sorted by name, without digests, sizes, "
                       "addresses or paths outside the release, so that it changes only when "
                       "the exports do. tolvane-diff takes it as any snapshot."));
    const QCommandLineOption defOption(
        QStringLiteral("def"), QStringLiteral("Write a module-definition (.def) file instead."));
    const QCommandLineOption outputOption(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write the output to <file>, whole or not at all."), QStringLiteral("file"));
    const QCommandLineOption demangleOption(
        QStringLiteral("demangle"),
        QStringLiteral("List C++ names in their readable form instead of the raw one."));
    parser.addOptions({jsonOption, baselineOption, defOption, outputOption, demangleOption});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The DLL or export list to read."));
    if (!parseArguments(&parser, arguments) || !singleValues(parser, {outputOption}))
        return false;
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("one file is needed"));
    if (parser.isSet(jsonOption) && parser.isSet(defOption))
        return usageError(QStringLiteral("--json and --def write different files; give one"));
    if (parser.isSet(baselineOption) && parser.isSet(jsonOption))
        return usageError(QStringLiteral("--baseline is a snapshot of its own; give it without "
                                         "--json"));
    if (parser.isSet(baselineOption) && parser.isSet(defOption))
        return usageError(QStringLiteral("--baseline and --def write different files; give one"));
    if (parser.isSet(demangleOption) &&
        (parser.isSet(jsonOption) || parser.isSet(baselineOption) || parser.isSet(defOption)))
        return usageError(QStringLiteral("--demangle is for the table; snapshots and .def files "
                                         "keep the raw names"));
    options->path = argumentBytes(parser.positionalArguments().front());
    options->format = parser.isSet(jsonOption)       ? Format::Snapshot
                      : parser.isSet(baselineOption) ? Format::Baseline
                      : parser.isSet(defOption)      ? Format::Def
                                                     : Format::Table;
    options->demangle = parser.isSet(demangleOption);
    if (parser.isSet(outputOption))
        options->outputPath = argumentBytes(parser.value(outputOption));
    return true;
}

// One export a line: ordinal, address, name and forwarder, with "-" for what the list does
// not say; for a terminal, names with their control characters escaped.
void appendTable(const ModuleExports &module, bool demangle, bool terminal, QByteArray *out)
{
    const auto text = [terminal](const QString &name) {
        return (terminal ? terminalText(name) : name).toUtf8();
    };
    for (size_t i = 0; i < module.names.size(); ++i) {
        const ExportDetail &detail = module.details[i];
        *out += detail.ordinal ? QByteArray::number(*detail.ordinal).rightJustified(5)
                               : QByteArrayLiteral("    -");
        *out += "  ";
        *out += detail.rva ? QByteArray::number(*detail.rva, 16).rightJustified(8, '0')
                           : QByteArrayLiteral("       -");
        *out += "  ";
        const QByteArray &name = module.names[i];
        const std::optional<QString> readable =
            demangle ? demangledName(name) : std::optional<QString>();
        *out += text(readable ? *readable : QString::fromLatin1(name));
        if (detail.forwarder)
            *out += " -> " + text(QString::fromLatin1(*detail.forwarder));
        *out += '\n';
    }
}

QByteArray table(const ExportSource &source, bool demangle, bool terminal)
{
    QByteArray out;
    // Several modules are told apart as nm tells files apart.
    const bool headed = source.release || source.modules.size() > 1;
    for (const ModuleExports &module : source.modules) {
        if (headed) {
            if (!out.isEmpty())
                out += '\n';
            out += shownPath(module.path.isEmpty() ? module.dllName.value_or(QByteArray())
                                                   : module.path)
                       .toUtf8() +
                   ":\n";
        }
        appendTable(module, demangle, terminal, &out);
    }
    return out;
}

} // namespace

namespace {

// The export list that options name, whole or as far as it could be read; false, said,
// when there is nothing to list.
bool readListed(const Options &options, ExportSource *source)
{
    // A snapshot gives each image's summary and digest, read with its exports; a baseline
    // leaves them out.
    const ImageSummaries summaries =
        options.format == Format::Snapshot ? ImageSummaries::Read : ImageSummaries::Skipped;
    if (isFolder(options.path)) {
        TerminalProgress progress;
        *source = readFolder(
            options.path, {},
            [&](size_t done, size_t total, const QByteArray &file) { progress(done, total, file); },
            summaries);
    } else {
        *source = readExportSource(options.path, ImageDetails::Read, summaries);
    }
    if (!source->ok()) {
        complain(shownPath(options.path), source->error);
        return false;
    }
    return source->warning.isEmpty() || complain(shownPath(options.path), source->warning);
}

// The output in the form asked for; nullopt, said, when it cannot be made.
std::optional<QByteArray> formatted(const Options &options, ExportSource *source)
{
    const bool terminal = !options.outputPath && isTerminal(stdout);
    QByteArray output;
    switch (options.format) {
    case Format::Table:
        output = table(*source, options.demangle, terminal);
        break;
    case Format::Snapshot:
        output = writeSnapshot(Snapshot{std::move(source->modules), source->release});
        if (terminal)
            output = terminalJson(output);
        break;
    case Format::Baseline:
        output = writeSnapshot(Snapshot{std::move(source->modules), source->release},
                               SnapshotForm::Baseline);
        if (terminal)
            output = terminalJson(output);
        break;
    case Format::Def:
        if (source->release || source->modules.size() != 1) {
            complain(shownPath(options.path),
                     QStringLiteral("holds %1, a release; a module-definition file describes one")
                         .arg(plural(source->modules.size(), "module", "modules")));
            return std::nullopt;
        }
        output = writeDefFile(source->modules.front());
        if (terminal)
            output = terminalLines(output);
        break;
    }
    return output;
}

int run(int argc, char **argv)
{
    Options options;
    if (!parseOptions(programArguments(argc, argv), &options) ||
        !outputSparesInputs(options.outputPath, {options.path}))
        return kTrouble;
    ExportSource source;
    if (!readListed(options, &source))
        return kTrouble;
    // As diff -r does: what could not be read is said, the rest listed, and the status is 2.
    for (const auto &[path, reason] : source.trouble)
        complain(shownPath(options.path + '/' + path), reason);
    // A warning that cannot be written is trouble; the output is still written.
    bool warned = true;
    for (const ModuleExports &module : source.modules)
        warned = warnOfModule(source.kind == SourceKind::Folder ? options.path + '/' + module.path
                                                                : options.path,
                              module) &&
                 warned;
    const std::optional<QByteArray> output = formatted(options, &source);
    if (!output)
        return kTrouble;
    return writeOutput(options.outputPath, *output) && source.trouble.empty() && warned ? kListed
                                                                                        : kTrouble;
}

} // namespace

int main(int argc, char **argv)
{
    setUpProgram(QStringLiteral("tolvane-exports")); // before Qt opens any file
    QCoreApplication app(argc, argv);
    // Every way out skips the application's end, which waits for the pool's threads: one the
    // system refused to start never ends.
    exitWritten(run(argc, argv));
}
