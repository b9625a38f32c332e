#include "cli/jsonreport.h"

#include "demangle/demangle.h"
#include "platform/arguments.h"

#include <optional>
#include <vector>

// What more than one document writes alike.
namespace {

// A file, or a part of one, that could not be read, and why.
void troubleJson(JsonWriter &json, const QByteArray &path, const QString &reason)
{
    json.beginObject();
    json.key("path");
    json.string(shownPath(path));
    json.key("trouble");
    json.string(reason);
    json.end();
}

// An export's name: its readable form first, where it has one ("demangled"), then the
// members whose keys fall between the two, written by between, then the name ("name").
template <class Between>
void nameJson(JsonWriter &json, QByteArrayView name, const std::optional<QByteArrayView> &readable,
              Between &&between)
{
    if (readable) {
        json.key("demangled");
        json.latin1(*readable);
    }
    between();
    json.key("name");
    json.latin1(name);
}

// A forwarder's target, or null where the name forwards nowhere.
void forwarderJson(JsonWriter &json, const std::optional<QByteArray> &target)
{
    if (target)
        json.latin1(*target);
    else
        json.null();
}

// The document that write hands on in pieces, whole.
template <class Write> QByteArray whole(Write &&write)
{
    QByteArray document;
    write([&document](QByteArrayView piece) { document.append(piece); });
    return document;
}

// A document's "summary": its counts, keys in order.
void countsJson(JsonWriter &json, std::initializer_list<std::pair<const char *, quint64>> counts)
{
    json.beginObject();
    for (const auto &[key, count] : counts) {
        json.key(key);
        json.unsignedNumber(count);
    }
    json.end();
}

} // namespace

// tolvane-diff's documents.
namespace {

// What is known of a module read from path, as both documents of tolvane-diff give it: a fact
// that its kind of list cannot give is left out.
void moduleJson(JsonWriter &json, const QByteArray &path, const ModuleExports &module)
{
    const std::optional<ImageSummary> &summary = module.summary;
    const bool mapped = summary && summary->mapped();
    json.beginObject();
    if (mapped) {
        json.key("characteristics");
        json.number(summary->characteristics);
    }
    json.key("damaged");
    json.boolean(!module.damage.isEmpty());
    if (mapped && summary->md5) {
        json.key("md5");
        json.latin1(*summary->md5);
    }
    if (mapped) {
        json.key("module_name");
        json.string(shownPath(summary->moduleName));
        json.key("number_of_sections");
        json.number(summary->numberOfSections);
    }
    json.key("path");
    json.string(shownPath(path));
    if (mapped) {
        json.key("size_of_image");
        json.number(qint64(summary->sizeOfImage));
    }
    json.key("stopped_at_limit");
    json.boolean(module.read.stoppedAt != ReadLimit::None);
    json.end();
}

// What a document says of each name of a module comparison: the two-module document gives
// each name's ordinal and forwarder, and a changed name's readable form; the release
// document neither.
enum class NameFacts { All, NamesOnly };

// The demangled form of every name the document shows of a module comparison, in the order
// it shows them: the pool's threads demangle the names ahead while the document is written.
// Each list's start among them.
struct Readable
{
    size_t firstOnly = 0, forwarders = 0, ordinals = 0, secondOnly = 0;
    std::optional<DemanglingInBackground> names;

    Readable(const ModuleComparison &m, NameFacts facts)
    {
        const ModuleMatch &match = m.match;
        const bool changes = facts == NameFacts::All;
        std::vector<QByteArrayView> all;
        all.reserve(match.firstOnly.size() + match.secondOnly.size() +
                    (changes ? match.forwarderChanged.size() + match.ordinalChanged.size() : 0));
        for (const quint32 i : match.firstOnly)
            all.push_back(listedName(*m.first, i));
        forwarders = all.size();
        if (changes)
            for (const auto &change : match.forwarderChanged)
                all.push_back(listedName(*m.first, change.first));
        ordinals = all.size();
        if (changes)
            for (const auto &change : match.ordinalChanged)
                all.push_back(listedName(*m.first, change.first));
        secondOnly = all.size();
        for (const quint32 i : match.secondOnly)
            all.push_back(listedName(*m.second, i));
        names.emplace(std::move(all));
    }
    const std::optional<QByteArrayView> &at(size_t i) { return names->at(i); }
};

const std::optional<QByteArray> *md5Of(const ModuleExports *module)
{
    return module && module->summary && module->summary->md5 ? &module->summary->md5 : nullptr;
}

// One module's comparison, member by member, for a document to give in its key order.
class ComparisonJson
{
public:
    ComparisonJson(JsonWriter &json, const ModuleComparison &m, NameFacts facts)
        : m_json(json), m_m(m), m_facts(facts), m_readable(m, facts)
    {
    }

    // Equal only as far as both digests are known: nothing otherwise.
    void digestsEqual()
    {
        if (!md5Of(m_m.first) || !md5Of(m_m.second))
            return;
        m_json.key("digests_equal");
        m_json.boolean(**md5Of(m_m.first) == **md5Of(m_m.second));
    }
    // A side's module, as read from path.
    void side(const char *key, const QByteArray &path, const ModuleExports &module)
    {
        m_json.key(key);
        moduleJson(m_json, path, module);
    }
    void firstOnly()
    {
        m_json.key("first_only");
        names(m_m.first, m_m.match.firstOnly, m_readable.firstOnly);
    }
    void forwarderChanged()
    {
        m_json.key("forwarder_changed");
        changes(m_m.match.forwarderChanged, m_readable.forwarders, [&](quint32 i, bool inFirst) {
            forwarderJson(m_json, (inFirst ? m_m.first : m_m.second)->details[i].forwarder);
        });
    }
    void ordinalChanged()
    {
        m_json.key("ordinal_changed");
        changes(m_m.match.ordinalChanged, m_readable.ordinals, [&](quint32 i, bool inFirst) {
            m_json.number(*(inFirst ? m_m.first : m_m.second)->details[i].ordinal);
        });
    }
    void secondOnly()
    {
        m_json.key("second_only");
        names(m_m.second, m_m.match.secondOnly, m_readable.secondOnly);
    }

private:
    // The names at those indices of module, which is null only where there are none.
    void names(const ModuleExports *module, const std::vector<quint32> &at, size_t start)
    {
        m_json.beginArray();
        const bool detailed =
            m_facts == NameFacts::All && module && module->details.size() == module->names.size();
        for (size_t k = 0; k < at.size(); ++k) {
            m_json.element();
            m_json.beginObject();
            const ExportDetail *detail = detailed ? &module->details[at[k]] : nullptr;
            nameJson(m_json, listedName(*module, at[k]), m_readable.at(start + k), [&] {
                if (detail && detail->forwarder) {
                    m_json.key("forwarder");
                    forwarderJson(m_json, detail->forwarder);
                }
            });
            if (detail && detail->ordinal) {
                m_json.key("ordinal");
                m_json.number(*detail->ordinal);
            }
            m_json.end();
        }
        m_json.end();
    }

    // Names both sides export, with what each is in the first and in the second.
    template <class Value>
    void changes(const std::vector<std::pair<quint32, quint32>> &pairs, size_t start, Value &&value)
    {
        static const std::optional<QByteArrayView> unshown;
        m_json.beginArray();
        for (size_t k = 0; k < pairs.size(); ++k) {
            m_json.element();
            m_json.beginObject();
            // Named, not bound: a lambda cannot take a structured binding in C++17.
            const quint32 f = pairs[k].first, s = pairs[k].second;
            nameJson(m_json, listedName(*m_m.first, f),
                     m_facts == NameFacts::All ? m_readable.at(start + k) : unshown, [&] {
                         m_json.key("first");
                         value(f, true);
                     });
            m_json.key("second");
            value(s, false);
            m_json.end();
        }
        m_json.end();
    }

    JsonWriter &m_json;
    const ModuleComparison &m_m;
    NameFacts m_facts;
    Readable m_readable;
};

void twoModulesJson(const DiffRun &run, const OutputPieces &put)
{
    const ModuleComparison &m = run.comparison.modules.front();
    JsonWriter json(JsonWriter::kReport, put);
    ComparisonJson c(json, m, NameFacts::All);
    json.beginObject();
    c.digestsEqual();
    c.side("first", run.first.path, *m.first);
    c.firstOnly();
    json.key("format");
    json.latin1(kTwoModulesFormat);
    c.forwarderChanged();
    c.ordinalChanged();
    c.side("second", run.second.path, *m.second);
    c.secondOnly();
    json.key("version");
    json.number(kTwoModulesVersion);
    json.end();
    json.raw("\n");
}

// A release's path and what of it could not be read.
void releaseSideJson(JsonWriter &json, const RunSide &side)
{
    json.beginObject();
    json.key("modules_in_trouble");
    json.beginArray();
    for (const auto &[module, reason] : side.source->trouble) {
        json.element();
        troubleJson(json, module, reason);
    }
    json.end();
    json.key("path");
    json.string(shownPath(side.path));
    json.end();
}

// One module's entry in the release document: what changed only where something did.
void releaseModuleJson(JsonWriter &json, const ModuleComparison &m)
{
    ComparisonJson c(json, m, NameFacts::NamesOnly);
    json.beginObject();
    c.digestsEqual();
    if (m.first)
        c.side("first", m.first->path, *m.first);
    const bool changed = m.status != ModuleStatus::Unchanged;
    if (changed) {
        c.firstOnly();
        c.forwarderChanged();
        c.ordinalChanged();
    }
    json.key("path");
    json.string(shownPath(m.path));
    if (m.second)
        c.side("second", m.second->path, *m.second);
    if (changed)
        c.secondOnly();
    json.key("status");
    json.latin1(statusName(m.status));
    json.end();
}

void releasesJson(const DiffRun &run, const OutputPieces &put)
{
    JsonWriter json(JsonWriter::kReport, put);
    json.beginObject();
    json.key("first");
    releaseSideJson(json, run.first);
    json.key("format");
    json.latin1(kReleasesFormat);
    json.key("modules");
    json.beginArray();
    for (const ModuleComparison &m : run.comparison.modules) {
        json.element();
        releaseModuleJson(json, m);
    }
    json.end();
    json.key("second");
    releaseSideJson(json, run.second);
    const RunCounts &n = run.counts;
    json.key("summary");
    countsJson(json, {{"added", quint64(n.added)},
                      {"changed", quint64(n.changed)},
                      {"removed", quint64(n.removed)},
                      {"trouble", quint64(n.trouble)},
                      {"unchanged", quint64(n.unchanged)}});
    json.key("version");
    json.number(kReleasesVersion);
    json.end();
    json.raw("\n");
}

} // namespace

void jsonReport(const DiffRun &run, const OutputPieces &put)
{
    if (run.release)
        releasesJson(run, put);
    else
        twoModulesJson(run, put);
}

QByteArray jsonReport(const DiffRun &run)
{
    return whole([&](const OutputPieces &put) { jsonReport(run, put); });
}

// tolvane-check's document.
namespace {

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
    case FunctionFinding::ReadInPart:
        return "export table read in part";
    case FunctionFinding::Unreadable:
        return "DLL unreadable";
    case FunctionFinding::FolderUnlisted:
        return "folder not listed";
    }
    return "";
}

const char *whyOf(const FunctionFinding &f)
{
    if (f.kind != FunctionFinding::NotCheckable)
        return endName(f.end);
    return f.end == FunctionFinding::ApiSet ? "API set" : "no ordinals in the list";
}

// The DLLs of one list of an image's imports, each with the folder that could not be listed
// where one could not.
void dllsJson(JsonWriter &json, const std::vector<DllFinding> &dlls, bool withFolder)
{
    json.beginArray();
    for (const DllFinding &d : dlls) {
        json.element();
        json.beginObject();
        json.key("delay_load");
        json.boolean(d.delayLoad);
        json.key("dll");
        json.latin1(d.dll);
        if (withFolder) {
            json.key("folder");
            json.string(shownPath(d.folder));
        }
        json.key("functions");
        json.number(qint64(d.functions));
        json.end();
    }
    json.end();
}

// The functions of one kind of finding: each with its DLL, the forwarders followed and why.
void findingsJson(JsonWriter &json, const ImageCheck &c, FunctionFinding::Kind kind, bool demangle)
{
    json.beginArray();
    for (const FunctionFinding &f : c.functionFindings) {
        if (f.kind != kind)
            continue;
        json.element();
        json.beginObject();
        json.key("delay_load");
        json.boolean(f.delayLoad);
        const auto where = [&] {
            json.key("dll");
            json.latin1(f.dll);
            json.key("forwarders");
            json.beginArray();
            for (const QByteArray &step : f.chain) {
                json.element();
                json.latin1(step);
            }
            json.end();
        };
        if (f.function.name) {
            const std::optional<QByteArray> readable =
                demangle ? demangledBytes(*f.function.name) : std::nullopt;
            nameJson(json, *f.function.name,
                     readable ? std::optional<QByteArrayView>(*readable) : std::nullopt, where);
        } else {
            where();
            json.key("ordinal");
            json.number(f.function.ordinal);
        }
        if (kind == FunctionFinding::Unknown) {
            json.key("where");
            json.string(shownPath(f.where));
        }
        json.key("why");
        json.latin1(whyOf(f));
        json.end();
    }
    json.end();
}

void imageJson(JsonWriter &json, const ImageCheck &c, bool demangle)
{
    if (!c.trouble.isEmpty()) {
        troubleJson(json, c.path, c.trouble);
        return;
    }
    json.beginObject();
    json.key("api_sets_not_checked");
    dllsJson(json, c.apiSets, false);
    json.key("found");
    json.number(qint64(c.resolved));
    json.key("imported_functions");
    json.number(qint64(c.functions));
    json.key("in_doubt");
    findingsJson(json, c, FunctionFinding::Unknown, demangle);
    // Not known where something could not be looked at and nothing is missing.
    json.key("loads");
    if (c.troubled() && c.loads())
        json.null();
    else
        json.boolean(c.loads());
    json.key("missing_dlls");
    dllsJson(json, c.missingDlls, false);
    json.key("missing_functions");
    findingsJson(json, c, FunctionFinding::Missing, demangle);
    json.key("not_checked");
    findingsJson(json, c, FunctionFinding::NotCheckable, demangle);
    json.key("not_looked_for");
    dllsJson(json, c.unsearchedDlls, true);
    json.key("path");
    json.string(shownPath(c.path));
    json.key("unreadable_dlls");
    json.beginArray();
    for (const auto &[path, reason] : c.unreadableDlls) {
        json.element();
        troubleJson(json, path, reason);
    }
    json.end();
    json.end();
}

} // namespace

void jsonReport(const CheckRun &run, bool demangle, const OutputPieces &put)
{
    JsonWriter json(JsonWriter::kReport, put);
    json.beginObject();
    json.key("format");
    json.latin1(kCheckFormat);
    json.key("images");
    json.beginArray();
    for (const ImageCheck &c : run.images) {
        json.element();
        imageJson(json, c, demangle);
    }
    json.end();
    const CheckTotals &t = run.totals;
    json.key("summary");
    countsJson(json, {{"found", t.resolved},
                      {"images", t.images},
                      {"imported_functions", t.functions},
                      {"load", t.loading},
                      {"missing_dlls", t.missingDlls},
                      {"missing_functions", t.missingFunctions},
                      {"not_checked", t.notChecked},
                      {"trouble", t.trouble}});
    json.key("version");
    json.number(kCheckVersion);
    json.end();
    json.raw("\n");
}

QByteArray jsonReport(const CheckRun &run, bool demangle)
{
    return whole([&](const OutputPieces &put) { jsonReport(run, demangle, put); });
}
