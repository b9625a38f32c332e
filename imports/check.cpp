/*
 * Checks whether the DLLs and functions an image imports can be found where the loader would look.
 * A check takes the tables readImageForCheck copied out of the file, resolves each DLL name to a
 * Module, then looks each function up there, following forwarders from module to module. Modules
 * and folder listings are kept in State and shared between checks on several threads: one mutex
 * guards the maps, and a once_flag in each entry makes its first user load it, after which it is
 * only read. Replacements are set up in the constructor and read without the lock, so that map
 * must not change later.
 */
#include "imports/check.h"

#include "sources/folder.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Windows ignores letter case in DLL names; real ones are ASCII, so only ASCII is folded.
QByteArray folded(const QByteArray &name)
{
    QByteArray out = name;
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Both separators count on every platform: "C:\bin/app.exe" gives "C:\bin". A bare file name gives
// ".", so that its folder can still be listed.
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return slash < 0 ? QByteArrayLiteral(".") : path.left(slash);
}

QByteArray fileNameOf(const QByteArray &path)
{
    const qsizetype slash = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(slash + 1);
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
    // Both indexes hold positions in exports.names, which are also positions in exports.details
    // where that list reaches so far.
    QHash<QByteArray, qsizetype> byName;
    QHash<quint32, qsizetype> byOrdinal;
    bool ordinalsComplete = true; // every export's ordinal is known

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

    // Runs inside call_once on the module's flag, so it needs no lock of its own. On failure error
    // is set and exports stays empty.
    void load()
    {
        if (!given) {
            ExportSource source = readExportSource(path);
            // Tested before ok(), so that an image without exports counts as a readable DLL in
            // which each lookup fails, not as an unreadable one. Its machine is kept because
            // resolve compares it.
            if (source.kind == SourceKind::Image &&
                source.imageRead.status == ExportRead::NoExports) {
                exports.machine = source.imageRead.machine; // exports nothing
            } else if (!source.ok()) {
                error = source.error;
            } else if (source.modules.size() != 1 || source.release) {
                error = QStringLiteral("holds %1 modules, not one DLL").arg(source.modules.size());
            } else {
                exports = std::move(source.modules.front());
            }
        }
        // Modules from remember() come indexed already; replacements and files read just above are
        // indexed here, at first use.
        if (!indexed)
            index();
    }
};

// The files of one folder, by folded name, each list sorted.
struct Listing
{
    std::once_flag once;
    QHash<QByteArray, std::vector<QByteArray>> names;

    void load(const QByteArray &folder)
    {
        // With error codes instead of exceptions, a folder that cannot be opened gives an empty
        // listing, and an error midway ends the loop with the names found so far.
        std::error_code error;
        for (fs::directory_iterator it(filesystemPath(folder), error), end; !error && it != end;
             it.increment(error)) {
            // A separate error code, so that one entry whose status cannot be read is skipped
            // without ending the loop.
            std::error_code statError;
            if (!fs::is_regular_file(it->status(statError)))
                continue;
            const QByteArray name = pathBytes(it->path().filename());
            names[folded(name)].push_back(name);
        }
        // Directory order is unspecified; sorting makes fileIn's choice among names differing only
        // in case the same on each run.
        for (auto &list : names)
            std::sort(list.begin(), list.end());
    }
};

struct Resolution
{
    enum Kind { Found, Missing, ApiSet, Unreadable } kind = Missing;
    // Set for Found and Unreadable, null otherwise. Not owned: State's maps hold the module and
    // drop no entry while the checker lives.
    Module *module = nullptr;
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
    pe::LOADED_IMAGE image;
    // A failed load holds nothing, so this return needs no UnMapAndLoad; image stays false, which
    // tells check to report trouble only.
    if (!pe::ReadAndLoad(path.constData(), &image, &result.read.loadError)) {
        result.trouble = failureReason(result.read.loadError);
        return result;
    }
    result.image = true;
    result.read.mapped = true;
    result.read.machine = pe::Machine(&image);
    // Both tables must be read before UnMapAndLoad, as the memory behind the image is reused for
    // this thread's next one. The exports are not used by check on this image; they have the form
    // remember() takes, which saves opening the file again when another image imports from it.
    readImportTables(&image, &result.imports, &result.read.stoppedAt, &result.read.damage);
    ModuleExports &exports = result.exports;
    NameBlocks names(&exports.names);
    readExportTable(&image, &names, &exports.read.stoppedAt, &exports.details,
                    &exports.read.damage);
    pe::UnMapAndLoad(&image);
    // The storage the names were collected in goes along with them, since the local collector ends
    // with this function.
    exports.storage = names.storage();
    exports.path = path;
    exports.machine = result.read.machine;
    exports.damage = damageDescription(exports.read.damage);
    return result;
}

struct ImportChecker::State
{
    CheckSetup setup;
    QHash<QByteArray, std::shared_ptr<Module>> replacements;    // by folded name
    mutable std::mutex lock;                                    // guards the three below
    mutable QHash<QByteArray, std::shared_ptr<Module>> modules; // by path
    mutable QHash<QByteArray, std::shared_ptr<Listing>> listings;
    mutable std::set<std::pair<QByteArray, QString>> notes;

    // Returns the module for path, loaded. The key is the path's exact bytes, so a remembered
    // image is found only if its path is spelled as resolve joins it: folder, '/', file name.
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
            // Copied while the lock is held: slot refers into the hash, and another thread's
            // insertion may move it once the lock is released.
            module = slot;
        }
        // Loading happens outside the lock, so a slow file holds up only the threads that want
        // this same module.
        std::call_once(module->once, [&] { module->load(); });
        return module.get();
    }

    // The file of folder whose name is name, letter case ignored; empty when there is none.
    QByteArray fileIn(const QByteArray &folder, const QByteArray &name) const
    {
        std::shared_ptr<Listing> listing;
        {
            const std::lock_guard<std::mutex> hold(lock);
            std::shared_ptr<Listing> &slot = listings[folder];
            if (!slot)
                slot = std::make_shared<Listing>();
            listing = slot;
        }
        std::call_once(listing->once, [&] { listing->load(folder); });
        // Read without the lock: names no longer changes once call_once has returned.
        const auto found = listing->names.constFind(folded(name));
        if (found == listing->names.constEnd())
            return {};
        const std::vector<QByteArray> &candidates = *found;
        if (candidates.size() == 1)
            return candidates.front();
        // The exact spelling wins, else the first in byte order: with "Foo.dll" and "foo.dll" in
        // the folder, "FOO.DLL" takes "Foo.dll", as capitals sort first.
        const auto exact = std::find(candidates.begin(), candidates.end(), name);
        const QByteArray taken = exact != candidates.end() ? *exact : candidates.front();
        QStringList all;
        for (const QByteArray &candidate : candidates)
            all << QString::fromLatin1(candidate);
        // The mutex is not recursive; this works because the earlier guard ended with its block.
        // notes is a set, so the same clash met again adds nothing.
        const std::lock_guard<std::mutex> hold(lock);
        notes.emplace(folder, QStringLiteral("%1 differ only in letter case; %2 taken for %3")
                                  .arg(all.join(QStringLiteral(", ")), QString::fromLatin1(taken),
                                       QString::fromLatin1(name)));
        return taken;
    }

    // Looks for a DLL as the loader would: a replacement, then beside the image that needs
    // it, then in each search folder; one built for another machine is passed over.
    Resolution resolve(const QByteArray &dllName, const QByteArray &besideFolder,
                       std::optional<quint16> machine) const
    {
        // The name gets its ".dll" and is folded just as the constructor forms the replacement
        // keys; the two must stay alike or replacements would be missed.
        const QByteArray name = loaderFileName(dllName);
        const auto replacement = replacements.constFind(folded(name));
        if (replacement != replacements.constEnd()) {
            Module *module = replacement->get();
            // A replacement is taken without comparing its machine, and without looking in any
            // folder.
            std::call_once(module->once, [&] { module->load(); });
            return {Resolution::Found, module};
        }
        std::vector<QByteArray> folders{besideFolder};
        folders.insert(folders.end(), setup.searchFolders.begin(), setup.searchFolders.end());
        for (const QByteArray &folder : folders) {
            const QByteArray file = fileIn(folder, name);
            if (file.isEmpty())
                continue;
            Module *module = moduleAt(folder + '/' + file);
            // An unreadable file ends the search, so that its error is reported, and a copy in a
            // later folder is not tried.
            if (!module->error.isEmpty())
                return {Resolution::Unreadable, module};
            // Passed over only when both machines are known and differ: an x86 DLL (0x14c) for an
            // x86-64 image (0x8664), for instance. An unknown machine on either side is accepted.
            if (machine && module->exports.machine && *module->exports.machine != *machine)
                continue;
            return {Resolution::Found, module};
        }
        // The API-set test comes last, so a real file of such a name in one of the folders is used
        // first.
        return {isApiSetName(name) ? Resolution::ApiSet : Resolution::Missing, nullptr};
    }

    // Follows function into module and through its forwarders; true when it is found.
    bool find(const Module *module, const ImportedFunction &function, FunctionFinding *finding,
              std::optional<quint16> machine) const
    {
        // The forwarding exports passed through, each a module and its export's index.
        std::vector<std::pair<const Module *, qsizetype>> seen;
        // module and wanted move on together at the end of each round, so the loop body serves the
        // import itself and each forwarder alike.
        ImportedFunction wanted = function;
        for (int depth = 0;; ++depth) {
            qsizetype index = -1;
            if (wanted.name) {
                index = module->byName.value(*wanted.name, -1);
            } else {
                index = module->byOrdinal.value(wanted.ordinal, -1);
                if (index < 0 && !module->ordinalsComplete) {
                    finding->kind = FunctionFinding::NotCheckable;
                    return false;
                }
            }
            if (index < 0) {
                finding->end = FunctionFinding::NotExported;
                return false;
            }
            const ExportDetail *detail = size_t(index) < module->exports.details.size()
                                             ? &module->exports.details[size_t(index)]
                                             : nullptr;
            // An export with no forwarder is the function itself, which ends the search.
            if (!detail || !detail->forwarder || detail->forwarder->isEmpty())
                return true;
            // If A.f forwards to B.g and B.g back to A.f, the third round meets A.f again and
            // stops, with both forwarders in chain. The index is compared, not the name, so
            // reaching an export once by name and once by ordinal is noticed too.
            if (std::find(seen.begin(), seen.end(), std::pair(module, index)) != seen.end()) {
                finding->end = FunctionFinding::Loop;
                return false;
            }
            seen.emplace_back(module, index);
            const Target target = targetOf(*detail->forwarder);
            // Recorded before the target is checked, so that chain also shows the forwarder at
            // which the search failed.
            finding->chain.push_back(*detail->forwarder);
            if (!target.valid) {
                finding->end = FunctionFinding::NotExported;
                return false;
            }
            // depth is the number of forwarders already followed, so kMaxForwarderDepth of them
            // are followed and the next one ends here.
            if (depth >= kMaxForwarderDepth) {
                finding->end = FunctionFinding::TooDeep;
                return false;
            }
            // The search starts beside the forwarding DLL, not beside the image first checked, and
            // goes by that DLL's machine when it is known.
            const Resolution next =
                resolve(target.dll, module->folder,
                        module->exports.machine ? module->exports.machine : machine);
            if (next.kind == Resolution::ApiSet) {
                finding->kind = FunctionFinding::NotCheckable;
                finding->end = FunctionFinding::ApiSet;
                return false;
            }
            // A DLL that is there but unreadable ends as DllMissing too; its error text is not
            // passed on.
            if (next.kind != Resolution::Found) {
                finding->end = FunctionFinding::DllMissing;
                return false;
            }
            module = next.module;
            wanted = target.function;
        }
    }
};

bool isApiSetName(const QByteArray &name)
{
    const QByteArray n = folded(name);
    return n.startsWith("api-ms-win-") || n.startsWith("ext-ms-");
}

QByteArray loaderFileName(const QByteArray &name)
{
    // Only the last path component is searched for a dot, so "lib.d/foo" becomes "lib.d/foo.dll",
    // while "foo.drv" stays as it is.
    return fileNameOf(name).contains('.') ? name : name + ".dll";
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

ImportChecker::ImportChecker(CheckSetup setup) : m_state(std::make_unique<State>())
{
    m_state->setup = std::move(setup);
    for (CheckSetup::Replacement &replacement : m_state->setup.replacements) {
        auto module = std::make_shared<Module>();
        module->given = true;
        module->path = replacement.path;
        module->folder = folderOf(replacement.path);
        // Moved out, so m_state->setup keeps the replacements' names and paths but not their
        // exports. Of two names that fold alike, the later one replaces the earlier.
        module->exports = std::move(replacement.exports);
        m_state->replacements.insert(folded(loaderFileName(replacement.name)), module);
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
    // Copied under the lock, as checks on other threads may still be adding notes.
    const std::lock_guard<std::mutex> hold(m_state->lock);
    return {m_state->notes.begin(), m_state->notes.end()};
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
    // Damage or a limit reached does not stop the check: the imports read up to there are still
    // looked up.
    result.damage = importDamageDescription(read.damage);
    result.limit = importLimitDescription(read.stoppedAt);
    const QByteArray folder = folderOf(image.path);
    // A DLL can be imported twice, at load and delayed, and still gets one entry in
    // unreadableDlls.
    std::set<QByteArray> unreadable;
    for (const ImportedModule &imported : image.imports) {
        ++result.dlls;
        // Counted before the DLL is resolved, so functions of a DLL that was not found are
        // included. With 10 imports from one DLL and 5 from a missing one, functions is 15 while
        // resolved is at most 10.
        result.functions += imported.functions.size();
        const Resolution dll = m_state->resolve(imported.dllName, folder, read.machine);
        const DllFinding whole{imported.dllName, imported.delayLoad,
                               quint64(imported.functions.size())};
        switch (dll.kind) {
        case Resolution::Missing:
            result.missingDlls.push_back(whole);
            // Goes on with the next imported DLL, not just out of the switch: without a module
            // there is nothing to look functions up in.
            continue;
        case Resolution::ApiSet:
            result.apiSets.push_back(whole);
            continue;
        case Resolution::Unreadable:
            if (unreadable.insert(dll.module->path).second)
                result.unreadableDlls.emplace_back(dll.module->path, dll.module->error);
            continue;
        case Resolution::Found:
            break;
        }
        for (const ImportedFunction &function : imported.functions) {
            // A fresh finding for each function, since find appends to chain even when it
            // succeeds. It fills in how the search ended; what was asked for is added below, for
            // failures only.
            FunctionFinding finding;
            if (m_state->find(dll.module, function, &finding, read.machine)) {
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
