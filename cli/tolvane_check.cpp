// tolvane-check: will these images still load? Every import of each image given (or of
// every image of a folder) is resolved as the loader would, offline, and checked against
// the exports it would find. Exit status 0 when every import resolves, 1 when some does
// not, 2 on trouble.
#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/markdown.h"
#include "cli/output.h"
#include "demangle/demangle.h"
#include "imports/check.h"
#include "sources/folder.h"
#include "sources/parallel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <set>

namespace {

enum Status { kLoads = 0, kDoesNotLoad = 1, kTrouble = 2 };

enum class Format { Text, Json, Markdown };

struct Options
{
    std::vector<QByteArray> targets;
    std::vector<QByteArray> searchFolders;
    std::vector<QByteArray> replacements;
    Format format = Format::Text;
    bool demangle = false;
    std::optional<QByteArray> outputPath;
};

bool parseOptions(const QStringList &arguments, Options *options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Checks that every DLL each TARGET imports is found, and every function it imports\n"
        "from it exported: TARGET is a PE image, or a folder whose images are all checked.\n"
        "A DLL is looked for beside the image that imports it, then in each --search folder.\n"
        "Exit status: 0 when every import resolves, 1 when some does not, 2 on trouble."));
    const QCommandLineOption searchOption(
        QStringLiteral("search"),
        QStringLiteral("Look for DLLs in <folder> too, after the image's own; may be repeated."),
        QStringLiteral("folder"));
    const QCommandLineOption withOption(
        QStringLiteral("with"),
        QStringLiteral("Use <file> (a DLL, snapshot, .def file or import library) in place of "
                       "the DLL of its name; may be repeated."),
        QStringLiteral("file"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("Write the report as a JSON document."));
    const QCommandLineOption markdownOption(QStringLiteral("markdown"),
                                            QStringLiteral("Write the report as Markdown."));
    const QCommandLineOption outputOption(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write the report to <file>, whole or not at all."), QStringLiteral("file"));
    const QCommandLineOption demangleOption(
        QStringLiteral("demangle"), QStringLiteral("Show C++ names in their readable form."));
    parser.addOptions(
        {searchOption, withOption, jsonOption, markdownOption, outputOption, demangleOption});
    parser.addPositionalArgument(QStringLiteral("TARGET..."),
                                 QStringLiteral("The images or folders to check."));
    if (!parseArguments(&parser, arguments) || !singleValues(parser, {outputOption}))
        return false;
    if (parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("an image or folder to check is needed"));
    if (parser.isSet(jsonOption) && parser.isSet(markdownOption))
        return usageError(
            QStringLiteral("--json and --markdown write different reports; give one"));
    for (const QString &target : parser.positionalArguments())
        options->targets.push_back(argumentBytes(target));
    for (const QString &folder : parser.values(searchOption)) {
        const QByteArray path = argumentBytes(folder);
        if (!isFolder(path))
            return usageError(QStringLiteral("--search %1: no such folder").arg(shownPath(path)));
        options->searchFolders.push_back(path);
    }
    for (const QString &file : parser.values(withOption))
        options->replacements.push_back(argumentBytes(file));
    options->format = parser.isSet(jsonOption)       ? Format::Json
                      : parser.isSet(markdownOption) ? Format::Markdown
                                                     : Format::Text;
    options->demangle = parser.isSet(demangleOption);
    if (parser.isSet(outputOption))
        options->outputPath = argumentBytes(parser.value(outputOption));
    return true;
}

QByteArray fileNameOf(const QByteArray &path)
{
    return path.mid(std::max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

// Reads each --with file into the replacements, under the name it stands in for: an image's
// file name, or the module name a list records. False, said, when one cannot be read.
bool readReplacements(const Options &options, CheckSetup *setup)
{
    for (const QByteArray &path : options.replacements) {
        ExportSource source = readExportSource(path);
        if (!source.ok()) {
            complain(shownPath(path), source.error);
            return false;
        }
        for (ModuleExports &module : source.modules) {
            QByteArray name = source.kind == SourceKind::Image
                                  ? fileNameOf(path)
                                  : module.dllName.value_or(fileNameOf(module.path));
            if (name.isEmpty()) {
                complain(shownPath(path), QStringLiteral("names no module to stand in for"));
                return false;
            }
            setup->replacements.push_back({std::move(name), path, std::move(module)});
        }
    }
    return true;
}

QString plural(quint64 count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// How names show in the report: raw or readable, and as the place they go to takes them.
struct Shown
{
    enum Form { Bytes, Terminal, Markdown };
    bool demangle = false;
    Form form = Bytes;

    // A name or path as the form shows it.
    QString text(const QString &raw) const
    {
        return form == Terminal ? terminalText(raw) : form == Markdown ? markdownText(raw) : raw;
    }
    QString latin1(const QByteArray &raw) const { return text(QString::fromLatin1(raw)); }
    QString name(const QByteArray &raw) const
    {
        const std::optional<QString> readable =
            demangle ? demangledName(raw) : std::optional<QString>();
        return readable ? text(*readable) : latin1(raw);
    }
    QString function(const ImportedFunction &f) const
    {
        return f.name ? name(*f.name) : QStringLiteral("ordinal %1").arg(f.ordinal);
    }
};

const char *kDelayNote = ", delay-loaded: fails at first call, not at load";

QString chainText(const FunctionFinding &f, const Shown &shown)
{
    QString text;
    if (!f.chain.empty()) {
        QStringList steps;
        for (const QByteArray &step : f.chain)
            steps << shown.latin1(step);
        text = QStringLiteral(": forwarded to ") + steps.join(QStringLiteral(" then "));
    }
    switch (f.end) {
    case FunctionFinding::NotExported:
        return f.chain.empty() ? text : text + QStringLiteral(", which is not exported");
    case FunctionFinding::DllMissing:
        return text + QStringLiteral(", whose DLL is missing");
    case FunctionFinding::Loop:
        return text + QStringLiteral(", a forwarder loop");
    case FunctionFinding::TooDeep:
        return text + QStringLiteral(", more than %1 forwarders deep").arg(kMaxForwarderDepth);
    case FunctionFinding::ApiSet:
        return text + QStringLiteral(", an API set");
    }
    return text;
}

// One line for each finding of an image, without its heading.
QStringList findingLines(const ImageCheck &image, const Shown &shown)
{
    QStringList lines;
    for (const auto &[path, reason] : image.unreadableDlls)
        lines << QStringLiteral("%1: cannot read its exports: %2")
                     .arg(shown.text(shownPath(path)), shown.text(reason));
    for (const DllFinding &dll : image.missingDlls)
        lines << QStringLiteral("%1: missing DLL (%2)%3")
                     .arg(shown.latin1(dll.dll), plural(dll.functions, "function", "functions"),
                          QLatin1String(dll.delayLoad ? kDelayNote : ""));
    for (const FunctionFinding &f : image.functionFindings)
        if (f.kind == FunctionFinding::Missing)
            lines << QStringLiteral("%1: missing %2%3%4")
                         .arg(shown.latin1(f.dll), shown.function(f.function), chainText(f, shown),
                              QLatin1String(f.delayLoad ? kDelayNote : ""));
    for (const DllFinding &dll : image.apiSets)
        lines << QStringLiteral("%1: API set, not checked (%2)")
                     .arg(shown.latin1(dll.dll), plural(dll.functions, "function", "functions"));
    for (const FunctionFinding &f : image.functionFindings)
        if (f.kind == FunctionFinding::NotCheckable)
            lines << QStringLiteral("%1: %2 not checked%3")
                         .arg(shown.latin1(f.dll), shown.function(f.function),
                              f.end == FunctionFinding::ApiSet
                                  ? chainText(f, shown)
                                  : QStringLiteral(": the export list gives no ordinals"));
    return lines;
}

struct Totals
{
    quint64 images = 0, loading = 0, functions = 0, resolved = 0, missingDlls = 0,
            missingFunctions = 0, notChecked = 0, trouble = 0;
};

Totals totalsOf(const std::vector<ImageCheck> &checks)
{
    Totals t;
    for (const ImageCheck &c : checks) {
        ++t.images;
        if (!c.trouble.isEmpty()) {
            ++t.trouble;
            continue;
        }
        t.loading += c.loads();
        t.functions += c.functions;
        t.resolved += c.resolved;
        t.missingDlls += c.missingDlls.size();
        t.notChecked += c.apiSets.size();
        for (const FunctionFinding &f : c.functionFindings)
            ++(f.kind == FunctionFinding::Missing ? t.missingFunctions : t.notChecked);
    }
    return t;
}

QString summaryLine(const Totals &t)
{
    return QStringLiteral("%1 checked, %2 load, %3 do not, %4 in trouble; %5, %6 found, "
                          "%7, %8, %9 not checked")
        .arg(plural(t.images, "image", "images"))
        .arg(t.loading)
        .arg(t.images - t.loading - t.trouble)
        .arg(t.trouble)
        .arg(plural(t.functions, "imported function", "imported functions"))
        .arg(t.resolved)
        .arg(plural(t.missingDlls, "missing DLL", "missing DLLs"))
        .arg(plural(t.missingFunctions, "missing function", "missing functions"))
        .arg(t.notChecked);
}

// Each image with something to say under its path, then one summary line.
QByteArray textReport(const std::vector<ImageCheck> &checks, const Shown &shown)
{
    const bool markdown = shown.form == Shown::Markdown;
    QString out;
    if (markdown)
        out += QStringLiteral("# Will it still load?\n\n");
    for (const ImageCheck &c : checks) {
        const QStringList lines =
            c.trouble.isEmpty()
                ? findingLines(c, shown)
                : QStringList{QStringLiteral("cannot read it: ") + shown.text(c.trouble)};
        if (lines.isEmpty())
            continue;
        if (markdown) {
            out += QStringLiteral("## %1%2\n\n")
                       .arg(markdownCode(shownPath(c.path)),
                            c.loads() ? QString() : QStringLiteral(": does not load"));
            for (const QString &line : lines)
                out += QStringLiteral("- ") + line + QLatin1Char('\n');
            out += QLatin1Char('\n');
        } else {
            out += shownPath(c.path) + QStringLiteral(":\n");
            for (const QString &line : lines)
                out += QStringLiteral("  ") + line + QLatin1Char('\n');
        }
    }
    out += summaryLine(totalsOf(checks)) + QLatin1Char('\n');
    return out.toUtf8();
}

QJsonObject functionJson(const ImportedFunction &f, const Shown &shown)
{
    QJsonObject o;
    if (f.name) {
        o[QStringLiteral("name")] = QString::fromLatin1(*f.name);
        if (shown.demangle)
            if (const std::optional<QString> readable = demangledName(*f.name))
                o[QStringLiteral("demangled")] = *readable;
    } else {
        o[QStringLiteral("ordinal")] = int(f.ordinal);
    }
    return o;
}

const char *endName(FunctionFinding::End end)
{
    switch (end) {
    case FunctionFinding::NotExported:
        return "not exported";
    case FunctionFinding::DllMissing:
        return "DLL missing";
    case FunctionFinding::Loop:
        return "forwarder loop";
    case FunctionFinding::TooDeep:
        return "too deep";
    case FunctionFinding::ApiSet:
        return "API set";
    }
    return "";
}

QByteArray jsonReport(const std::vector<ImageCheck> &checks, const Shown &shown)
{
    QJsonArray images;
    for (const ImageCheck &c : checks) {
        QJsonObject image;
        image[QStringLiteral("path")] = shownPath(c.path);
        if (!c.trouble.isEmpty()) {
            image[QStringLiteral("trouble")] = c.trouble;
            images.append(image);
            continue;
        }
        image[QStringLiteral("loads")] = c.loads();
        image[QStringLiteral("importedFunctions")] = double(c.functions);
        image[QStringLiteral("found")] = double(c.resolved);
        const auto dllArray = [](const std::vector<DllFinding> &dlls) {
            QJsonArray array;
            for (const DllFinding &d : dlls)
                array.append(QJsonObject{{QStringLiteral("dll"), QString::fromLatin1(d.dll)},
                                         {QStringLiteral("delayLoad"), d.delayLoad},
                                         {QStringLiteral("functions"), double(d.functions)}});
            return array;
        };
        image[QStringLiteral("missingDlls")] = dllArray(c.missingDlls);
        image[QStringLiteral("apiSetsNotChecked")] = dllArray(c.apiSets);
        QJsonArray missing, notChecked, unreadable;
        for (const FunctionFinding &f : c.functionFindings) {
            QJsonObject o = functionJson(f.function, shown);
            o[QStringLiteral("dll")] = QString::fromLatin1(f.dll);
            o[QStringLiteral("delayLoad")] = f.delayLoad;
            QJsonArray chain;
            for (const QByteArray &step : f.chain)
                chain.append(QString::fromLatin1(step));
            o[QStringLiteral("forwarders")] = chain;
            if (f.kind == FunctionFinding::Missing) {
                o[QStringLiteral("why")] = QLatin1String(endName(f.end));
                missing.append(o);
            } else {
                o[QStringLiteral("why")] = f.end == FunctionFinding::ApiSet
                                               ? QStringLiteral("API set")
                                               : QStringLiteral("no ordinals in the list");
                notChecked.append(o);
            }
        }
        for (const auto &[path, reason] : c.unreadableDlls)
            unreadable.append(QJsonObject{{QStringLiteral("path"), shownPath(path)},
                                          {QStringLiteral("trouble"), reason}});
        image[QStringLiteral("missingFunctions")] = missing;
        image[QStringLiteral("notChecked")] = notChecked;
        image[QStringLiteral("unreadableDlls")] = unreadable;
        images.append(image);
    }
    const Totals t = totalsOf(checks);
    const QJsonObject summary{{QStringLiteral("images"), double(t.images)},
                              {QStringLiteral("load"), double(t.loading)},
                              {QStringLiteral("trouble"), double(t.trouble)},
                              {QStringLiteral("importedFunctions"), double(t.functions)},
                              {QStringLiteral("found"), double(t.resolved)},
                              {QStringLiteral("missingDlls"), double(t.missingDlls)},
                              {QStringLiteral("missingFunctions"), double(t.missingFunctions)},
                              {QStringLiteral("notChecked"), double(t.notChecked)}};
    return QJsonDocument(QJsonObject{{QStringLiteral("images"), images},
                                     {QStringLiteral("summary"), summary}})
        .toJson(QJsonDocument::Indented);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setUpProgram(QStringLiteral("tolvane-check"));

    Options options;
    if (!parseOptions(programArguments(argc, argv), &options))
        return kTrouble;
    CheckSetup setup;
    setup.searchFolders = options.searchFolders;
    if (!readReplacements(options, &setup))
        return kTrouble;
    ImportChecker checker(std::move(setup));

    // Every image named, and every file below each folder named; a folder's files that are
    // no PE image are passed over, as the walk of a release passes them.
    bool trouble = false;
    std::vector<QByteArray> paths;
    std::vector<bool> named;
    for (const QByteArray &target : options.targets) {
        if (!isFolder(target)) {
            paths.push_back(target);
            named.push_back(true);
            continue;
        }
        FolderFiles found = filesOf(target);
        for (FoundFile &file : found.files) {
            paths.push_back(std::move(file.path));
            named.push_back(false);
        }
        for (const auto &[path, reason] : found.trouble) {
            complain(shownPath(target + '/' + path), reason);
            trouble = true;
        }
    }

    // Each image is read once, for its imports and its exports, then checked once all are
    // read, on the program's one pool; each into its own slot, so the order stays the
    // command line's and the walk's.
    std::vector<ImageCheck> checks;
    {
        TerminalProgress progress;
        std::atomic<size_t> done{0};
        std::vector<ReadImage> images(paths.size());
        forEachOnPool(paths.size(), [&](size_t i) {
            images[i] = readImageForCheck(paths[i]);
            if (!named[i] && images[i].image)
                checker.remember(paths[i], std::move(images[i].exports));
            progress(++done, paths.size(), paths[i]);
        });
        std::vector<size_t> checked;
        for (size_t i = 0; i < images.size(); ++i)
            if (named[i] || images[i].image ||
                images[i].read.loadError.error == pe::LoadError::CannotOpen)
                checked.push_back(i);
        checks.resize(checked.size());
        done = 0;
        forEachOnPool(checked.size(), [&](size_t i) {
            checks[i] = checker.check(images[checked[i]]);
            progress(++done, checked.size(), paths[checked[i]]);
        });
    }
    for (const auto &[folder, note] : checker.notes())
        complain(shownPath(folder), note);
    bool allLoad = true;
    std::set<QByteArray> unreadable;
    for (const ImageCheck &c : checks) {
        for (const auto &[path, reason] : c.unreadableDlls)
            if (unreadable.insert(path).second)
                complain(shownPath(path), reason);
        if (!c.damage.isEmpty())
            complain(shownPath(c.path), c.damage);
        if (!c.limit.isEmpty())
            complain(shownPath(c.path), c.limit);
        if (!c.trouble.isEmpty())
            complain(shownPath(c.path), c.trouble);
        trouble = trouble || c.troubled();
        allLoad = allLoad && c.loads();
    }

    const bool terminal = !options.outputPath && isTerminal(stdout);
    const Shown shown{options.demangle, options.format == Format::Markdown ? Shown::Markdown
                                        : terminal                         ? Shown::Terminal
                                                                           : Shown::Bytes};
    const QByteArray report =
        options.format == Format::Json ? jsonReport(checks, shown) : textReport(checks, shown);
    if (!writeOutput(options.outputPath,
                     terminal && options.format == Format::Json ? terminalJson(report) : report) ||
        trouble)
        return kTrouble;
    exitWritten(allLoad ? kLoads : kDoesNotLoad);
}
