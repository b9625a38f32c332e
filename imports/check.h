#pragma once

#include "image/importreader.h"
#include "model/moduleexports.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// Will an image still load? Each DLL it imports is looked for as the loader would, offline,
// and each function it imports is checked against that DLL's exports.

// The most forwarders followed from one import; Windows' own chains are two long.
inline constexpr int kMaxForwarderDepth = 16;

// Where DLLs are looked for, and which stand in for the ones of their name.
struct CheckSetup
{
    std::vector<QByteArray> searchFolders; // after the importing image's own folder, in order
    // Export lists that take the place of a DLL of their name, letter case ignored: name
    // is the DLL's file name, or the module name a list records.
    struct Replacement
    {
        QByteArray name;
        QByteArray path; // as given, for forwarders' folder and for people
        ModuleExports exports;
    };
    std::vector<Replacement> replacements;
};

// A function that the loader would not find, or that could not be checked.
struct FunctionFinding
{
    enum Kind {
        Missing,      // the DLL does not export it, or a forwarder leads nowhere
        NotCheckable, // by ordinal against a list without ordinals, or forwarded to an API set
        Unknown       // where it would be could not be looked at: trouble, never missing
    };
    Kind kind = Missing;
    QByteArray dll; // as the import table names it
    ImportedFunction function;
    bool delayLoad = false;
    // Why, past "not exported": the forwarders followed, as "dll.name" steps, and how the
    // chain ended.
    std::vector<QByteArray> chain;
    enum End {
        NotExported,
        DllMissing,
        Loop,
        TooDeep,
        ApiSet,
        ReadInPart,    // not among what could be read of a damaged or cut table (Unknown)
        Unreadable,    // a forwarder's DLL was found but cannot be read (Unknown)
        FolderUnlisted // a folder a forwarder's DLL is looked for in cannot be listed (Unknown)
    } end = NotExported;
    QByteArray where; // of an Unknown: the DLL read in part or unreadable, or the folder
};

struct DllFinding
{
    QByteArray dll; // as the import table names it
    bool delayLoad = false;
    quint64 functions = 0; // how many it imports from it
    QByteArray folder;     // of one not looked for: the folder that cannot be listed
};

// What checking one image found.
struct ImageCheck
{
    QByteArray path;  // as given, or inside a folder as found
    QString trouble;  // why it could not be read; the rest is empty then
    QString damage;   // what damaged import tables made reading skip
    QString limit;    // where reading stopped
    quint64 dlls = 0; // imported DLLs, counted once per descriptor
    quint64 functions = 0;
    quint64 resolved = 0; // functions found
    std::vector<DllFinding> missingDlls;
    std::vector<DllFinding> apiSets; // API sets that no DLL of that name serves: not checked
    std::vector<FunctionFinding> functionFindings;
    // DLLs found but not readable as export lists, with the reason: trouble.
    std::vector<std::pair<QByteArray, QString>> unreadableDlls;
    // DLLs not looked for everywhere the loader would look, since a folder on the way cannot
    // be listed: trouble.
    std::vector<DllFinding> unsearchedDlls;
    // Where checking could not see all, each once with why: folders that cannot be listed,
    // and DLLs whose export table was read in part (what was read is checked all the same).
    std::vector<std::pair<QByteArray, QString>> unseen;

    bool loads() const; // no DLL or function missing
    // Something could not be read or looked at: whether it loads is not known.
    bool troubled() const;
};

// What a run of tolvane-check found, as each of its reports walks it: every image checked,
// in the order of the command line and the walks, and the totals over them.
struct CheckTotals
{
    quint64 images = 0, loading = 0, functions = 0, resolved = 0, missingDlls = 0,
            missingFunctions = 0, notChecked = 0, trouble = 0;
};
CheckTotals totalsOf(const std::vector<ImageCheck> &images);

struct CheckRun
{
    std::vector<ImageCheck> images;
    CheckTotals totals;
};

// One image as checking needs it, from one mapping: what it imports, and its own exports
// for the images beside it.
struct ReadImage
{
    QByteArray path;
    bool image = false; // a PE image that mapped
    QString trouble;    // why it did not
    ImportReadOutcome read;
    std::vector<ImportedModule> imports;
    ModuleExports exports;
};
ReadImage readImageForCheck(const QByteArray &path);

// Checks images against one setup; the DLLs each resolves to are read once and shared.
// Safe to use from several threads at once.
class ImportChecker
{
public:
    explicit ImportChecker(CheckSetup setup);
    ~ImportChecker();
    ImportChecker(const ImportChecker &) = delete;
    ImportChecker &operator=(const ImportChecker &) = delete;

    // Lets a DLL already read (a folder's, before its images are checked) be taken from here;
    // safe to call from several threads, not while images are checked.
    void remember(const QByteArray &path, ModuleExports exports);
    // Checks an image that readImageForCheck read.
    ImageCheck check(const ReadImage &image) const;
    // Reads and checks the image at path.
    ImageCheck check(const QByteArray &path) const;
    // What people should know of the search: two names in one folder that differ only in
    // letter case, and which was taken: the folder, and the note. Each once, sorted.
    std::vector<std::pair<QByteArray, QString>> notes() const;
    // Whether the replacement of that index in the setup stood in for a DLL that some
    // check looked for.
    bool replaced(size_t replacement) const;
    // The DLL files that the checks read or tried to, beside their images, in search folders
    // and through forwarders: what an output must not replace.
    std::vector<QByteArray> dllsRead() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Whether name is that of an API set (api-ms-win-*, ext-ms-*), letter case ignored.
bool isApiSetName(const QByteArray &name);
// The name the loader looks for: ".dll" added to one without an extension.
QByteArray loaderFileName(const QByteArray &name);
