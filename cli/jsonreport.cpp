#include "cli/jsonreport.h"

#include "demangle/demangle.h"
#include "platform/arguments.h"

#include <vector>

namespace {

// The demangled form of every name the document shows, in the order it shows them: the
// pool's threads demangle the names ahead while the document is written. Each list's start
// among them.
struct Readable
{
    size_t firstOnly = 0, forwarders = 0, ordinals = 0, secondOnly = 0;
    std::optional<DemanglingInBackground> names;

    Readable(const ModuleExports &a, const ModuleExports &b, const ModuleMatch &match)
    {
        std::vector<QByteArrayView> all;
        all.reserve(match.firstOnly.size() + match.secondOnly.size() +
                    match.forwarderChanged.size() + match.ordinalChanged.size());
        for (const quint32 i : match.firstOnly)
            all.push_back(listedName(a, i));
        forwarders = all.size();
        for (const auto &change : match.forwarderChanged)
            all.push_back(listedName(a, change.first));
        ordinals = all.size();
        for (const auto &change : match.ordinalChanged)
            all.push_back(listedName(a, change.first));
        secondOnly = all.size();
        for (const quint32 i : match.secondOnly)
            all.push_back(listedName(b, i));
        names.emplace(std::move(all));
    }
    const std::optional<QByteArrayView> &at(size_t i) { return names->at(i); }
};

void demangledMember(JsonWriter &json, const std::optional<QByteArrayView> &readable)
{
    if (readable) {
        json.key("demangled");
        json.latin1(*readable);
    }
}

void forwarderValue(JsonWriter &json, const std::optional<QByteArray> &target)
{
    if (target)
        json.latin1(*target);
    else
        json.null();
}

void namesJson(JsonWriter &json, const ModuleExports &module, const std::vector<quint32> &at,
               Readable &readable, size_t start)
{
    json.beginArray();
    const bool detailed = module.details.size() == module.names.size();
    for (size_t k = 0; k < at.size(); ++k) {
        json.element();
        json.beginObject();
        demangledMember(json, readable.at(start + k));
        const ExportDetail *detail = detailed ? &module.details[at[k]] : nullptr;
        if (detail && detail->forwarder) {
            json.key("forwarder");
            forwarderValue(json, detail->forwarder);
        }
        json.key("name");
        json.latin1(listedName(module, at[k]));
        if (detail && detail->ordinal) {
            json.key("ordinal");
            json.number(*detail->ordinal);
        }
        json.end();
    }
    json.end();
}

// Names both sides export, with what each is in the first and in the second.
template <class Value>
void changesJson(JsonWriter &json, const ModuleExports &first,
                 const std::vector<std::pair<quint32, quint32>> &changes, Readable &readable,
                 size_t start, Value &&value)
{
    json.beginArray();
    for (size_t k = 0; k < changes.size(); ++k) {
        json.element();
        json.beginObject();
        demangledMember(json, readable.at(start + k));
        json.key("first");
        value(changes[k].first, true);
        json.key("name");
        json.latin1(listedName(first, changes[k].first));
        json.key("second");
        value(changes[k].second, false);
        json.end();
    }
    json.end();
}

const std::optional<QByteArray> &md5Of(const JsonSide &side)
{
    static const std::optional<QByteArray> none;
    const std::optional<ImageSummary> &summary = side.module->summary;
    return summary ? summary->md5 : none;
}

} // namespace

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

void jsonReport(const JsonSide &first, const JsonSide &second, const ModuleMatch &match,
                const OutputPieces &put)
{
    const ModuleExports &a = *first.module, &b = *second.module;
    Readable readable(a, b, match);
    JsonWriter json(JsonWriter::kReport, put);
    json.beginObject();
    // Equal only as far as both digests are known.
    if (md5Of(first) && md5Of(second)) {
        json.key("digests_equal");
        json.boolean(*md5Of(first) == *md5Of(second));
    }
    json.key("first");
    moduleJson(json, first.path, a);
    json.key("first_only");
    namesJson(json, a, match.firstOnly, readable, readable.firstOnly);
    json.key("format");
    json.latin1(kTwoModulesFormat);
    json.key("forwarder_changed");
    changesJson(json, a, match.forwarderChanged, readable, readable.forwarders,
                [&](quint32 i, bool inFirst) {
                    forwarderValue(json, (inFirst ? a : b).details[i].forwarder);
                });
    json.key("ordinal_changed");
    changesJson(
        json, a, match.ordinalChanged, readable, readable.ordinals,
        [&](quint32 i, bool inFirst) { json.number(*(inFirst ? a : b).details[i].ordinal); });
    json.key("second");
    moduleJson(json, second.path, b);
    json.key("second_only");
    namesJson(json, b, match.secondOnly, readable, readable.secondOnly);
    json.key("version");
    json.number(kTwoModulesVersion);
    json.end();
    json.raw("\n");
}

QByteArray jsonReport(const JsonSide &first, const JsonSide &second, const ModuleMatch &match)
{
    QByteArray document;
    jsonReport(first, second, match, [&](QByteArrayView piece) { document.append(piece); });
    return document;
}
