// tolvane-check: will these images still load? Every import of each image given (or of
// every image of a folder) is resolved as the loader would, offline, and checked against
// the exports it would find. Exit status 0 when every import resolves, 1 when some does
// not, 2 on trouble.
#include "cli/checkreport.h"
#include "cli/jsonreport.h"
#include "cli/output.h"
#include "imports/check.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/parallel.h"
#include "readers/folder.h"
#include "readers/source.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <set>

namespace {

// The process's exit statuses. Trouble outranks the other two: main returns kTrouble even when
// some import also failed to resolve.
enum Status { kLoads = 0, kDoesNotLoad = 1, kTrouble = 2 };

enum class Format { Text, Json, Markdown };

// A --with argument: the file, and the DLL name it was said to stand for, if one was.
struct With
{
    std::optional<QByteArray> name;
    QByteArray path;
};

struct Options
{
    std::vector<QByteArray> targets;
    std::vector<QByteArray> searchFolders;
    std::vector<With> replacements;
    Format format = Format::Text;
    qint64 markdownLimit = kMarkdownLimit; // bytes
    bool demangle = false;
    std::optional<QByteArray> outputPath;
};

// One --with: NAME=FILE where what comes before the '=' is a file name; a file whose own
// name holds one is given with its folder.
bool addWith(const QString &value, std::vector<With> *replacements)
{
    const QByteArray bytes = argumentBytes(value);
    const qsizetype equals = bytes.indexOf('=');
    With with{{}, bytes};
    if (equals > 0 && !bytes.left(equals).contains('/') && !bytes.left(equals).contains('\\')) {
        with.name = bytes.left(equals);
        with.path = bytes.mid(equals + 1);
        if (with.path.isEmpty())
            return usageError(
                QStringLiteral("--with %1: a file is needed after the '='").arg(shownPath(bytes)));
    }
    replacements->push_back(std::move(with));
    return true;
}

const char *const kDescription =
    "Checks that every DLL each TARGET imports is found, and every function it imports\n"
    "from it exported: TARGET is a PE image, or a folder whose images are all checked.\n"
    "A DLL is looked for beside the image that imports it, then in each --search folder.\n"
    "Exit status: 0 when every import resolves, 1 when some does not, 2 on trouble.";

bool parseOptions(const QStringList &arguments, Options *options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QLatin1String(kDescription));
    const QCommandLineOption searchOption(
        QStringLiteral("search"),
        QStringLiteral("Look for DLLs in <folder> too, after the image's own; may be repeated."),
        QStringLiteral("folder"));
    const QCommandLineOption withOption(
        QStringLiteral("with"),
        QStringLiteral("Use <file> (a DLL, snapshot, .def file or import library) in place of "
                       "the DLL of its name, or, as NAME=<file>, of the DLL NAME; may be "
                       "repeated."),
        QStringLiteral("file"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("Write the report as a JSON document."));
    const QCommandLineOption markdownOption(QStringLiteral("markdown"),
                                            QStringLiteral("Write the report as Markdown."));
    const QCommandLineOption markdownLimit =
        markdownLimitOption(kCheckMarkdownWhole, "lists of findings", "image");
    const QCommandLineOption outputOption(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write the report to <file>, whole or not at all."), QStringLiteral("file"));
    const QCommandLineOption demangleOption(
        QStringLiteral("demangle"), QStringLiteral("Show C++ names in their readable form."));
    parser.addOptions({searchOption, withOption, jsonOption, markdownOption, markdownLimit,
                       outputOption, demangleOption});
    parser.addPositionalArgument(QStringLiteral("TARGET..."),
                                 QStringLiteral("The images or folders to check."));
    if (!parseArguments(&parser, arguments) || !singleValues(parser, {outputOption, markdownLimit}))
        return false;
    if (parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("an image or folder to check is needed"));
    if (parser.isSet(jsonOption) && parser.isSet(markdownOption))
        return usageError(
            QStringLiteral("--json and --markdown write different reports; give one"));
    if (!readMarkdownLimit(parser, markdownLimit, parser.isSet(markdownOption),
                           &options->markdownLimit))
        return false;
    for (const QString &target : parser.positionalArguments())
        options->targets.push_back(argumentBytes(target));
    for (const QString &folder : parser.values(searchOption)) {
        const QByteArray path = argumentBytes(folder);
        if (!isFolder(path))
            return usageError(QStringLiteral("--search %1: no such folder").arg(shownPath(path)));
        options->searchFolders.push_back(path);
    }
    for (const QString &value : parser.values(withOption)) {
        if (!addWith(value, &options->replacements))
            return false;
    }
    options->format = parser.isSet(jsonOption)       ? Format::Json
                      : parser.isSet(markdownOption) ? Format::Markdown
                                                     : Format::Text;
    options->demangle = parser.isSet(demangleOption);
    if (parser.isSet(outputOption))
        options->outputPath = argumentBytes(parser.value(outputOption));
    return true;
}

// Takes both separators on every platform. For "dir\sub/foo.dll" they are last found at 3 and 7,
// so the name starts at 8. With neither, both searches give -1 and the whole path is the name; a
// path that ends in a separator gives an empty one.
QByteArray fileNameOf(const QByteArray &path)
{
    return path.mid(std::max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

// Reads each --with file into the replacements, under the name it stands in for: the name
// given, an image's file name, or the module name a list records; of each replacement, the
// index of its --with in withOf. False, said, when one cannot be read, or two stand for
// one DLL.
bool readReplacements(const Options &options, CheckSetup *setup, std::vector<size_t> *withOf)
{
    QHash<QByteArray, QByteArray> given; // by caseKey: the --with file for it
    for (size_t w = 0; w < options.replacements.size(); ++w) {
        const With &with = options.replacements[w];
        const QByteArray &path = with.path;
        ExportSource source = readExportSource(path);
        if (!source.ok()) {
            complain(shownPath(path), source.error);
            return false;
        }
        if (!source.warning.isEmpty() && !complain(shownPath(path), source.warning))
            return false;
        if (with.name && source.modules.size() != 1)
            return usageError(QStringLiteral("--with %1=%2: the file holds %3, and a name stands "
                                             "for one DLL")
                                  .arg(QString::fromLatin1(*with.name), shownPath(path),
                                       plural(source.modules.size(), "module", "modules")));
        for (ModuleExports &module : source.modules) {
            QByteArray name = with.name ? *with.name
                              : source.kind == SourceKind::Image
                                  ? fileNameOf(path)
                                  : module.dllName.value_or(fileNameOf(module.path));
            if (name.isEmpty()) {
                complain(shownPath(path), QStringLiteral("names no module to stand in for"));
                return false;
            }
            const QByteArray key = caseKey(loaderFileName(name));
            const QString dll = QString::fromLatin1(loaderFileName(name));
            if (given.contains(key) && given.value(key) == path)
                return usageError(QStringLiteral("--with %1 holds two modules that stand for %2")
                                      .arg(shownPath(path), dll));
            if (given.contains(key))
                return usageError(QStringLiteral("--with %1 and --with %2 both stand for %3")
                                      .arg(shownPath(given.value(key)), shownPath(path), dll));
            given.insert(key, path);
            setup->replacements.push_back({std::move(name), path, std::move(module)});
            withOf->push_back(w);
        }
    }
    return true;
}

// A --with file that stood for no DLL looked for changed nothing: a usage error naming the
// DLL it stood for, so that a check never passes for a file it did not use.
bool everyWithUsed(const Options &options, const std::vector<QByteArray> &names,
                   const std::vector<size_t> &withOf, const ImportChecker &checker)
{
    for (size_t w = 0; w < options.replacements.size(); ++w) {
        QStringList stoodFor;
        bool used = false;
        for (size_t r = 0; r < withOf.size(); ++r)
            if (withOf[r] == w) {
                stoodFor << QString::fromLatin1(loaderFileName(names[r]));
                used = used || checker.replaced(r);
            }
        if (used)
            continue;
        const With &with = options.replacements[w];
        const QString file = shownPath(with.path);
        // A name given is the one to mend, not one to add.
        if (with.name && stoodFor.size() == 1)
            return usageError(QStringLiteral("--with %1=%2 stands for %3, which nothing imports")
                                  .arg(QString::fromLatin1(*with.name), file, stoodFor.front()));
        return usageError(
            stoodFor.size() == 1
                ? QStringLiteral("--with %1 stands for %2, which nothing imports; --with "
                                 "NAME=%1 says which DLL it stands for")
                      .arg(file, stoodFor.front())
                : QStringLiteral("--with %1 stands for %2, none of which anything imports")
                      .arg(file, plural(quint64(stoodFor.size()), "DLL", "DLLs")));
    }
    return true;
}

// Every image named, and every file below each folder named; a folder's files that are no
// PE image are passed over, as the walk of a release passes them.
struct Targets
{
    std::vector<QByteArray> paths;
    std::vector<bool> named;
    std::vector<size_t> targetOf; // of each path, its target's index
};

// The images to check; a folder's part that cannot be listed is said, and sets trouble.
Targets listTargets(const Options &options, bool *trouble)
{
    Targets found;
    for (size_t t = 0; t < options.targets.size(); ++t) {
        const QByteArray &target = options.targets[t];
        if (!isFolder(target)) {
            found.paths.push_back(target);
            found.named.push_back(true);
            found.targetOf.push_back(t);
            continue;
        }
        FolderFiles files = filesOf(target);
        for (FoundFile &file : files.files) {
            found.paths.push_back(std::move(file.path));
            found.named.push_back(false);
            found.targetOf.push_back(t);
        }
        for (const auto &[path, reason] : files.trouble) {
            complain(shownPath(target + '/' + path), reason);
            *trouble = true;
        }
    }
    return found;
}

// Each image is read once, for its imports and its exports, then checked once all are
// read, on the program's one pool; each into its own slot, so the order stays the command
// line's and the walk's. A target with nothing to check is said, and sets trouble.
std::vector<ImageCheck> checkAll(const Options &options, const Targets &targets,
                                 ImportChecker *checker, bool *trouble)
{
    const std::vector<QByteArray> &paths = targets.paths;
    TerminalProgress progress;
    std::atomic<size_t> done{0};
    std::vector<ReadImage> images(paths.size());
    forEachOnPool(paths.size(), [&](size_t i) {
        images[i] = readImageForCheck(paths[i]);
        if (!targets.named[i] && images[i].image)
            checker->remember(paths[i], std::move(images[i].exports));
        progress(++done, paths.size(), paths[i]);
    });
    std::vector<size_t> checked;
    std::vector<bool> targetChecked(options.targets.size());
    for (size_t i = 0; i < images.size(); ++i)
        if (targets.named[i] || images[i].image ||
            images[i].read.loadError.error == pe::LoadError::CannotOpen ||
            images[i].read.loadError.error == pe::LoadError::ChangedWhileRead) {
            checked.push_back(i);
            targetChecked[targets.targetOf[i]] = true;
        }
    // A folder with nothing to check would otherwise pass as one whose images all load.
    for (size_t t = 0; t < options.targets.size(); ++t)
        if (!targetChecked[t]) {
            complain(shownPath(options.targets[t]), QStringLiteral("holds no PE image"));
            *trouble = true;
        }
    std::vector<ImageCheck> checks(checked.size());
    done = 0;
    forEachOnPool(checked.size(), [&](size_t i) {
        checks[i] = checker->check(images[checked[i]]);
        progress(++done, checked.size(), paths[checked[i]]);
    });
    return checks;
}

// Says what the checks found on the way, each DLL that could not be read and each folder
// part that could not be listed once; whether every image loads. Trouble set as found.
bool sayFound(const std::vector<ImageCheck> &checks, bool *trouble)
{
    bool allLoad = true;
    std::set<QByteArray> unreadable;
    std::set<std::pair<QByteArray, QString>> unseen;
    for (const ImageCheck &c : checks) {
        for (const auto &[path, reason] : c.unreadableDlls)
            if (unreadable.insert(path).second)
                complain(shownPath(path), reason);
        for (const auto &said : c.unseen)
            if (unseen.insert(said).second)
                complain(shownPath(said.first), said.second);
        if (!c.damage.isEmpty())
            *trouble = !complain(shownPath(c.path), c.damage) || *trouble;
        if (!c.limit.isEmpty())
            *trouble = !complain(shownPath(c.path), c.limit) || *trouble;
        if (!c.trouble.isEmpty())
            complain(shownPath(c.path), c.trouble);
        *trouble = *trouble || c.troubled();
        allLoad = allLoad && c.loads();
    }
    return allLoad;
}

int run(int argc, char **argv)
{
    Options options;
    if (!parseOptions(programArguments(argc, argv), &options))
        return kTrouble;
    std::vector<QByteArray> inputs = options.targets;
    for (const With &with : options.replacements)
        inputs.push_back(with.path);
    if (!outputSparesInputs(options.outputPath, inputs))
        return kTrouble;
    CheckSetup setup;
    setup.searchFolders = options.searchFolders;
    std::vector<size_t> withOf;
    if (!readReplacements(options, &setup, &withOf))
        return kTrouble;
    std::vector<QByteArray> replacementNames;
    for (const CheckSetup::Replacement &replacement : setup.replacements)
        replacementNames.push_back(replacement.name);
    ImportChecker checker(std::move(setup));

    bool trouble = false;
    const Targets targets = listTargets(options, &trouble);
    CheckRun checks;
    checks.images = checkAll(options, targets, &checker, &trouble);
    checks.totals = totalsOf(checks.images);
    // A warning that cannot be written is trouble; the report is still written.
    for (const auto &[folder, note] : checker.notes())
        trouble = !complain(shownPath(folder), note) || trouble;
    const bool allLoad = sayFound(checks.images, &trouble);
    if (!everyWithUsed(options, replacementNames, withOf, checker))
        return kTrouble;
    // A DLL found beside an image or in a --search folder is read too, and known only now.
    if (!outputSparesInputs(options.outputPath, checker.dllsRead()))
        return kTrouble;

    const bool terminal = !options.outputPath && isTerminal(stdout);
    const QByteArray report =
        options.format == Format::Json
            ? jsonReport(checks, options.demangle)
            : checkReport(checks, options.demangle,
                          options.format == Format::Markdown ? CheckForm::Markdown
                          : terminal                         ? CheckForm::Terminal
                                                             : CheckForm::Text,
                          options.markdownLimit);
    // A warning that cannot be written is trouble; the report is still written.
    if (options.format == Format::Markdown && report.size() > options.markdownLimit)
        trouble =
            !sayOverMarkdownLimit(report.size(), options.markdownLimit, kCheckMarkdownWhole) ||
            trouble;
    if (!writeOutput(options.outputPath,
                     terminal && options.format == Format::Json ? terminalJson(report) : report) ||
        trouble)
        return kTrouble;
    exitWritten(allLoad ? kLoads : kDoesNotLoad);
}

} // namespace

int main(int argc, char **argv)
{
    setUpProgram(QStringLiteral("tolvane-check")); // before Qt opens any file
    QCoreApplication app(argc, argv);
    // Every way out skips the application's end, which waits for the pool's threads: one the
    // system refused to start never ends.
    exitWritten(run(argc, argv));
}
