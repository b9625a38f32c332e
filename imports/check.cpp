#include "imports/check.h"
#include "readers/source.h"

#include "platform/folders.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

namespace {

// std::call_once runs f inside the C library's pthread_once, and an exception unwinds
// through that only if the C library can load its unwinder then, which a process out of
// memory cannot (it aborts: "libgcc_s.so.1 must be installed for unwinding to work"). So
// what f throws is carried out and thrown again past it; the program then ends anyway.
template <class F> void onceOnly(std::once_flag &flag, F &&f)
{
    std::exception_ptr thrown;
    std::call_once(flag, [&] {
        try {
            f();
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    if (thrown)
        std::rethrow_exception(thrown);
}

// A DLL's name as Windows reads it, where either slash parts paths.
QByteArray dllFileName(const QByteArray &name)
{
    return name.mid(std::max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
}

// One DLL's exports, indexed, read the first time an import needs it.
struct Module
{
    std::once_flag once;
    bool given = false;   // filled in before any check: remembered or a replacement
    bool indexed = false; // index() ran already
    QByteArray path, folder;
    QString error;
    ModuleExports exports;
    QHash<QByteArray, qsizetype> byName;
    QHash<quint32, qsizetype> byOrdinal;
    bool ordinalsComplete = true;  // every export's ordinal is known
    std::atomic<bool> used{false}; // a replacement: some lookup took it

    // Its table was read in part: what is not found in it may lie in the rest.
    bool partial() const
    {
        return exports.read.stoppedAt != ReadLimit::None || !exports.damage.isEmpty();
    }
    void sayPartial(std::vector<std::pair<QByteArray, QString>> *unseen) const
    {
        if (exports.read.stoppedAt != ReadLimit::None)
            unseen->emplace_back(path, limitDescription(exports.read.stoppedAt));
        if (!exports.damage.isEmpty())
            unseen->emplace_back(path, exports.damage);
    }

    void index()
    {
        for (size_t i = 0; i < exports.names.size(); ++i) {
            const ExportDetail *detail = i < exports.details.size() ? &exports.details[i] : nullptr;
            // An export marked unnamed can be reached by its ordinal only, so its entry in names
            // must not answer an import by name.
            if (!detail || !detail->unnamed)
                byName.insert(exports.names[i], qsizetype(i)); // the last of a name wins
            // One export without a known ordinal is enough to clear ordinalsComplete; find then
            // reports a failed ordinal lookup as not checkable instead of not exported.
            if (detail && detail->ordinal)
                byOrdinal.insert(*detail->ordinal, qsizetype(i));
            else
                ordinalsComplete = false;
        }
    }

    void load()
    {
        if (!given) {
            ExportSource source = readExportSource(path);
            if (source.kind == SourceKind::Image &&
                source.imageRead.status == ExportRead::NoExports) {
                exports.machine = source.imageRead.machine; // exports nothing
            } else if (!source.ok()) {
                error = source.error;
            } else if (source.modules.size() != 1 || source.release) {
                error = QStringLiteral("holds %1 %2, not one DLL")
                            .arg(QString::number(source.modules.size()),
                                 QLatin1String(source.modules.size() == 1 ? "module" : "modules"));
            } else {
                exports = std::move(source.modules.front());
            }
        }
        if (!indexed)
            index();
    }
};

// What one image's check says of DLLs and folders it could not read or see all of, each
// once.
struct Said
{
    ImageCheck *result;
    std::set<QByteArray> unreadables, partials;
    std::set<std::pair<QByteArray, QString>> unseens;

    void unreadable(const QByteArray &path, const QString &why)
    {
        if (unreadables.insert(path).second)
            result->unreadableDlls.emplace_back(path, why);
    }
    void unseen(const QByteArray &path, const QString &why)
    {
        if (unseens.emplace(path, why).second)
            result->unseen.emplace_back(path, why);
    }
    void partial(const Module *module)
    {
        if (partials.insert(module->path).second)
            module->sayPartial(&result->unseen);
    }
};

// A link that leads nowhere, which the loader cannot load either.
bool leadsNowhere(const std::error_code &error)
{
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
           error == std::errc::too_many_symbolic_link_levels;
}

// The files of one folder, by caseKey, each list sorted: the one index that every
// lookup in the folder uses.
struct Listing
{
    std::once_flag once;
    QString error; // why the folder could not be listed; nothing else is known then
    QHash<QByteArray, std::vector<QByteArray>> names;
    // Names whose kind could not be learnt, with why: the loader might take them.
    QHash<QByteArray, QString> unknown;
    // Of the names that differ only in letter case, the ones looked for, each with the one
    // taken; by caseKey. Guarded by the checker's lock.
    std::map<QByteArray, std::set<std::pair<QByteArray, QByteArray>>> taken;

    void load(const QByteArray &folder)
    {
        const Outcome listed = listFolder(filesystemPath(folder), [&](const FolderEntry &entry) {
            if (entry.kind == FolderEntry::File)
                names[caseKey(entry.name)].push_back(entry.name);
            else if (entry.kind == FolderEntry::Unknown && !leadsNowhere(entry.error))
                unknown.insert(caseKey(entry.name), reasonOf(entry.error));
        });
        if (!listed.ok()) {
            error = QStringLiteral("cannot list it: ") + listed.error;
            names.clear();
            unknown.clear();
        }
        for (auto &list : names)
            std::sort(list.begin(), list.end());
    }
};

struct Resolution
{
    enum Kind { Found, Missing, ApiSet, Unreadable, Unlisted } kind = Missing;
    Module *module = nullptr;
    QByteArray where;   // of Unlisted: the folder
    QByteArray subject; // what could not be looked at: the folder, or a file whose kind is
    QString why;        // not known, and why
};

// A forwarder's target, "DLL.name" or "DLL.#N"; the DLL part ends at the last dot, as
// function names hold none.
struct Target
{
    QByteArray dll;
    ImportedFunction function;
    bool valid = false;
};

// Splits "NTDLL.#12" into the DLL "NTDLL.dll" and ordinal 12, and "NTDLL.Foo" into the same DLL
// and the name "Foo". valid stays false on each early return, and find checks it before using the
// rest.
Target targetOf(const QByteArray &forwarder)
{
    Target target;
    const qsizetype dot = forwarder.lastIndexOf('.');
    // Refuses a target with no dot (-1), an empty DLL part (0) or nothing after the dot.
    if (dot <= 0 || dot + 1 >= forwarder.size())
        return target;
    target.dll = loaderFileName(forwarder.left(dot));
    const QByteArray function = forwarder.mid(dot + 1);
    if (function.startsWith('#')) {
        bool ok = false;
        const uint ordinal = function.mid(1).toUInt(&ok);
        // The range is checked before narrowing: 65536 would otherwise become ordinal 0. A lone
        // "#" fails too, as an empty string is no number.
        if (!ok || ordinal > 0xffff)
            return target;
        target.function.ordinal = quint16(ordinal);
    } else {
        target.function.name = function;
    }
    target.valid = true;
    return target;
}

} // namespace

ReadImage readImageForCheck(const QByteArray &path)
{
    ReadImage result;
    result.path = path;
    pe::Image held;
    if (!held.load(path.constData(), pe::Access::Read, &result.read.loadError)) {
        result.trouble = failureReason(result.read.loadError);
        return result;
    }
    const pe::LOADED_IMAGE &image = *held.get();
    result.image = true;
    result.read.mapped = true;
    result.read.machine = pe::Machine(&image);
    readImportTables(&image, &result.imports, &result.read.stoppedAt, &result.read.damage);
    ModuleExports &exports = result.exports;
    NameBlocks names(&exports.names);
    readExportTable(&image, &names, &exports.read.stoppedAt, &exports.details,
                    &exports.read.damage);
    // What was read of a file that changed meanwhile need not belong together.
    if (const pe::LoadFailure changed = pe::ReadFailure(&image);
        changed.error != pe::LoadError::None) {
        ReadImage failed;
        failed.path = path;
        failed.read.loadError = changed;
        failed.trouble = failureReason(changed);
        return failed;
    }
    held.release();
    exports.storage = names.storage();
    exports.path = path;
    exports.machine = result.read.machine;
    exports.damage = damageDescription(exports.read.damage);
    return result;
}

struct ImportChecker::State
{
    CheckSetup setup;
    QHash<QByteArray, std::shared_ptr<Module>> replacements; // by caseKey
    std::vector<std::shared_ptr<Module>> replacementModules; // in the setup's order
    mutable std::mutex lock; // guards the two below and each listing's taken
    mutable QHash<QByteArray, std::shared_ptr<Module>> modules; // by path
    mutable QHash<QByteArray, std::shared_ptr<Listing>> listings;

    Module *moduleAt(const QByteArray &path) const
    {
        std::shared_ptr<Module> module;
        {
            const std::lock_guard<std::mutex> hold(lock);
            std::shared_ptr<Module> &slot = modules[path];
            if (!slot) {
                slot = std::make_shared<Module>();
                slot->path = path;
                slot->folder = folderOf(path);
            }
            module = slot;
        }
        onceOnly(module->once, [&] { module->load(); });
        return module.get();
    }

    // The file of folder whose name is name, letter case ignored: empty when there is none,
    // and false, with where and why, when the folder could not be looked at for it.
    bool fileIn(const QByteArray &folder, const QByteArray &name, QByteArray *file,
                Resolution *trouble) const
    {
        std::shared_ptr<Listing> listing;
        {
            const std::lock_guard<std::mutex> hold(lock);
            std::shared_ptr<Listing> &slot = listings[folder];
            if (!slot)
                slot = std::make_shared<Listing>();
            listing = slot;
        }
        onceOnly(listing->once, [&] { listing->load(folder); });
        const QByteArray key = caseKey(name);
        if (!listing->error.isEmpty() || listing->unknown.contains(key)) {
            const bool whole = !listing->error.isEmpty();
            trouble->kind = Resolution::Unlisted;
            trouble->where = folder;
            trouble->subject = whole ? folder : folder + '/' + name;
            trouble->why = whole ? listing->error : listing->unknown.value(key);
            return false;
        }
        file->clear();
        const auto found = listing->names.constFind(key);
        if (found == listing->names.constEnd())
            return true;
        const std::vector<QByteArray> &candidates = *found;
        if (candidates.size() == 1) {
            *file = candidates.front();
            return true;
        }
        // Sorted, so that many names of one spelling cost a search each, not a scan.
        const auto exact = std::lower_bound(candidates.begin(), candidates.end(), name);
        *file = exact != candidates.end() && *exact == name ? *exact : candidates.front();
        const std::lock_guard<std::mutex> hold(lock);
        listing->taken[key].emplace(name, *file);
        return true;
    }

    // Looks for a DLL as the loader would: a replacement, then beside the image that needs
    // it, then in each search folder; one built for another machine is passed over.
    Resolution resolve(const QByteArray &dllName, const QByteArray &besideFolder,
                       std::optional<quint16> machine) const
    {
        const QByteArray name = loaderFileName(dllName);
        const auto replacement = replacements.constFind(caseKey(name));
        if (replacement != replacements.constEnd()) {
            Module *module = replacement->get();
            onceOnly(module->once, [&] { module->load(); });
            module->used = true;
            return {Resolution::Found, module, {}, {}, {}};
        }
        for (size_t f = 0; f <= setup.searchFolders.size(); ++f) {
            const QByteArray &folder = f == 0 ? besideFolder : setup.searchFolders[f - 1];
            QByteArray file;
            Resolution unlisted;
            if (!fileIn(folder, name, &file, &unlisted))
                return unlisted; // the loader would look there before any folder after it
            if (file.isEmpty())
                continue;
            Module *module = moduleAt(folder + '/' + file);
            if (!module->error.isEmpty())
                return {Resolution::Unreadable, module, {}, {}, {}};
            if (machine && module->exports.machine && *module->exports.machine != *machine)
                continue;
            return {Resolution::Found, module, {}, {}, {}};
        }
        return {isApiSetName(name) ? Resolution::ApiSet : Resolution::Missing, nullptr, {}, {}, {}};
    }

    // The index of wanted among module's exports; -1, with finding saying why, where it is
    // not there or cannot be told.
    static qsizetype exportIndex(const Module *module, const ImportedFunction &wanted,
                                 FunctionFinding *finding)
    {
        const qsizetype index = wanted.name ? module->byName.value(*wanted.name, -1)
                                            : module->byOrdinal.value(wanted.ordinal, -1);
        if (index >= 0)
            return index;
        if (module->partial()) {
            finding->kind = FunctionFinding::Unknown;
            finding->end = FunctionFinding::ReadInPart;
            finding->where = module->path;
        } else if (!wanted.name && !module->ordinalsComplete) {
            finding->kind = FunctionFinding::NotCheckable;
        } else {
            finding->end = FunctionFinding::NotExported;
        }
        return -1;
    }

    // Whether the DLL a forwarder names was found; where not, finding says why, and said
    // is told of a DLL that could not be read or a folder that could not be listed.
    static bool forwardedToFound(const Resolution &next, FunctionFinding *finding, Said *said)
    {
        if (next.kind == Resolution::ApiSet) {
            finding->kind = FunctionFinding::NotCheckable;
            finding->end = FunctionFinding::ApiSet;
            return false;
        }
        if (next.kind == Resolution::Unreadable || next.kind == Resolution::Unlisted) {
            finding->kind = FunctionFinding::Unknown;
            const bool unreadable = next.kind == Resolution::Unreadable;
            finding->end =
                unreadable ? FunctionFinding::Unreadable : FunctionFinding::FolderUnlisted;
            finding->where = unreadable ? next.module->path : next.where;
            if (unreadable)
                said->unreadable(next.module->path, next.module->error);
            else
                said->unseen(next.subject, next.why);
            return false;
        }
        if (next.kind != Resolution::Found) {
            finding->end = FunctionFinding::DllMissing;
            return false;
        }
        return true;
    }

    // Follows function into module and through its forwarders; true when it is found.
    bool find(const Module *module, const ImportedFunction &function, FunctionFinding *finding,
              std::optional<quint16> machine, Said *said) const
    {
        // The forwarding exports passed through, each a module and its export's index.
        std::vector<std::pair<const Module *, qsizetype>> seen;
        ImportedFunction wanted = function;
        for (int depth = 0;; ++depth) {
            const qsizetype index = exportIndex(module, wanted, finding);
            if (index < 0)
                return false;
            const ExportDetail *detail = size_t(index) < module->exports.details.size()
                                             ? &module->exports.details[size_t(index)]
                                             : nullptr;
            if (!detail || !detail->forwarder || detail->forwarder->isEmpty())
                return true;
            if (std::find(seen.begin(), seen.end(), std::pair(module, index)) != seen.end()) {
                finding->end = FunctionFinding::Loop;
                return false;
            }
            seen.emplace_back(module, index);
            const Target target = targetOf(*detail->forwarder);
            finding->chain.push_back(*detail->forwarder);
            if (!target.valid) {
                finding->end = FunctionFinding::NotExported;
                return false;
            }
            if (depth >= kMaxForwarderDepth) {
                finding->end = FunctionFinding::TooDeep;
                return false;
            }
            const Resolution next =
                resolve(target.dll, module->folder,
                        module->exports.machine ? module->exports.machine : machine);
            if (!forwardedToFound(next, finding, said))
                return false;
            module = next.module;
            if (module->partial())
                said->partial(module);
            wanted = target.function;
        }
    }
};

bool isApiSetName(const QByteArray &name)
{
    const auto startsWith = [&](QByteArrayView prefix) {
        return name.size() >= prefix.size() &&
               QByteArrayView(name).first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
    };
    return startsWith("api-ms-win-") || startsWith("ext-ms-");
}

QByteArray loaderFileName(const QByteArray &name)
{
    return dllFileName(name).contains('.') ? name : name + ".dll";
}

bool ImageCheck::troubled() const
{
    return !trouble.isEmpty() || !unreadableDlls.empty() || !unsearchedDlls.empty() ||
           std::any_of(functionFindings.begin(), functionFindings.end(),
                       [](const FunctionFinding &f) { return f.kind == FunctionFinding::Unknown; });
}

// DLLs that are unreadable or API sets, and functions that are not checkable, do not make this
// false; a missing delay-loaded DLL does.
bool ImageCheck::loads() const
{
    return missingDlls.empty() && std::none_of(functionFindings.begin(), functionFindings.end(),
                                               [](const FunctionFinding &f) {
                                                   return f.kind == FunctionFinding::Missing;
                                               });
}

CheckTotals totalsOf(const std::vector<ImageCheck> &images)
{
    CheckTotals t;
    for (const ImageCheck &c : images) {
        ++t.images;
        // One that misses something does not load, whatever else could not be looked at.
        if (c.troubled() && c.loads())
            ++t.trouble;
        else
            t.loading += c.loads();
        if (!c.trouble.isEmpty())
            continue;
        t.functions += c.functions;
        t.resolved += c.resolved;
        t.missingDlls += c.missingDlls.size();
        t.notChecked += c.apiSets.size() + c.unsearchedDlls.size();
        for (const FunctionFinding &f : c.functionFindings)
            ++(f.kind == FunctionFinding::Missing ? t.missingFunctions : t.notChecked);
    }
    return t;
}

ImportChecker::ImportChecker(CheckSetup setup) : m_state(std::make_unique<State>())
{
    m_state->setup = std::move(setup);
    for (CheckSetup::Replacement &replacement : m_state->setup.replacements) {
        auto module = std::make_shared<Module>();
        module->given = true;
        module->path = replacement.path;
        module->folder = folderOf(replacement.path);
        module->exports = std::move(replacement.exports);
        m_state->replacements.insert(caseKey(loaderFileName(replacement.name)), module);
        m_state->replacementModules.push_back(std::move(module));
    }
}

ImportChecker::~ImportChecker() = default;

void ImportChecker::remember(const QByteArray &path, ModuleExports exports)
{
    // Indexed here, on the caller's thread, so that images read side by side index side by
    // side rather than one after another at their first import.
    auto module = std::make_shared<Module>();
    module->given = true;
    module->path = path;
    module->folder = folderOf(path);
    module->exports = std::move(exports);
    module->index();
    module->indexed = true;
    const std::lock_guard<std::mutex> hold(m_state->lock);
    std::shared_ptr<Module> &slot = m_state->modules[path];
    // An entry already there stays, since running checks may hold bare pointers to it. The new
    // module's once_flag is still unused: the first moduleAt runs load(), which finds given and
    // indexed set and does nothing.
    if (!slot)
        slot = std::move(module);
}

std::vector<std::pair<QByteArray, QString>> ImportChecker::notes() const
{
    // One note for each set of names looked for, built once: its names may be thousands.
    std::set<std::pair<QByteArray, QString>> notes;
    const std::lock_guard<std::mutex> hold(m_state->lock);
    for (auto listing = m_state->listings.cbegin(); listing != m_state->listings.cend();
         ++listing) {
        for (const auto &[key, taken] : listing.value()->taken) {
            QStringList all, choices;
            for (const QByteArray &name : listing.value()->names.value(key))
                all << QString::fromLatin1(name);
            for (const auto &[name, file] : taken)
                choices << QStringLiteral("%1 %2 %3")
                               .arg(QString::fromLatin1(file),
                                    QLatin1String(choices.isEmpty() ? "taken for" : "for"),
                                    QString::fromLatin1(name));
            notes.emplace(listing.key(), QStringLiteral("%1 differ only in letter case; %2")
                                             .arg(all.join(QStringLiteral(", ")),
                                                  choices.join(QStringLiteral(", "))));
        }
    }
    return {notes.begin(), notes.end()};
}

bool ImportChecker::replaced(size_t replacement) const
{
    return replacement < m_state->replacementModules.size() &&
           m_state->replacementModules[replacement]->used;
}

std::vector<QByteArray> ImportChecker::dllsRead() const
{
    const std::lock_guard<std::mutex> hold(m_state->lock);
    return {m_state->modules.keyBegin(), m_state->modules.keyEnd()};
}

ImageCheck ImportChecker::check(const QByteArray &path) const
{
    return check(readImageForCheck(path));
}

ImageCheck ImportChecker::check(const ReadImage &image) const
{
    ImageCheck result;
    result.path = image.path;
    if (!image.image) {
        result.trouble = image.trouble;
        return result;
    }
    const ImportReadOutcome &read = image.read;
    result.damage = importDamageDescription(read.damage);
    result.limit = importLimitDescription(read.stoppedAt);
    const QByteArray folder = folderOf(image.path);
    Said said{&result, {}, {}, {}};
    for (const ImportedModule &imported : image.imports) {
        ++result.dlls;
        result.functions += imported.functions.size();
        const Resolution dll = m_state->resolve(imported.dllName, folder, read.machine);
        const DllFinding whole{
            imported.dllName, imported.delayLoad, quint64(imported.functions.size()), {}};
        switch (dll.kind) {
        case Resolution::Missing:
            result.missingDlls.push_back(whole);
            continue;
        case Resolution::ApiSet:
            result.apiSets.push_back(whole);
            continue;
        case Resolution::Unreadable:
            said.unreadable(dll.module->path, dll.module->error);
            continue;
        case Resolution::Unlisted:
            result.unsearchedDlls.push_back(whole);
            result.unsearchedDlls.back().folder = dll.where;
            said.unseen(dll.subject, dll.why);
            continue;
        case Resolution::Found:
            break;
        }
        if (dll.module->partial())
            said.partial(dll.module);
        for (const ImportedFunction &function : imported.functions) {
            FunctionFinding finding;
            if (m_state->find(dll.module, function, &finding, read.machine, &said)) {
                ++result.resolved;
                continue;
            }
            finding.dll = imported.dllName;
            finding.function = function;
            finding.delayLoad = imported.delayLoad;
            result.functionFindings.push_back(std::move(finding));
        }
    }
    return result;
}
