/*
 * Turns the finished comparison of two releases into one of three reports: plain text, Markdown or
 * JSON. The counts are made first, by countModules, and handed to each form, so that the summary
 * is the same in all of them. The text and Markdown forms leave unchanged modules out and share
 * the helpers that word a module's counts and demangle its names; the JSON form lists unchanged
 * modules too, with fewer keys. Nothing is written to a file or stream here: each report is built
 * in memory and returned whole as bytes.
 */
#include "cli/releasereport.h"

#include "cli/jsonreport.h"
#include "cli/markdown.h"
#include "cli/output.h"
#include "compare/report.h"
#include "demangle/demangle.h"
#include "encoding/jsonwriter.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/parallel.h"

#include <vector>

namespace {

// These words appear in the text and Markdown reports and are also the "status" value in the JSON,
// so rewording one changes what a reader of the JSON has to match.
const char *statusName(ModuleStatus status)
{
    switch (status) {
    case ModuleStatus::Unchanged:
        return "unchanged";
    case ModuleStatus::Changed:
        return "changed";
    case ModuleStatus::Removed:
        return "removed";
    case ModuleStatus::Added:
        return "added";
    }
    // Reached only by a status that no case names. The switch has no default, so a compiler can
    // warn when an enumerator is added without its word here.
    return "";
}

// "changed, 2 removed, 1 added, 1 ordinal change, 0 forwarder changes"
QString countsLine(const ModuleComparison &m)
{
    const ExportComparison &e = m.exports;
    return QStringLiteral("%1, %2 removed, %3 added, %4, %5")
        .arg(QLatin1String(statusName(m.status)))
        .arg(e.firstOnly.size())
        .arg(e.secondOnly.size())
        .arg(plural(e.ordinalChanged.size(), "ordinal change", "ordinal changes"))
        .arg(plural(e.forwarderChanged.size(), "forwarder change", "forwarder changes"));
}

// Only the first count carries the noun and agrees with it: 1 changed and 2 removed give "1 module
// changed, 2 removed, ...".
QString summaryLine(const ReleaseCounts &n)
{
    return QStringLiteral("%1 changed, %2 removed, %3 added, %4 unchanged, %5 in trouble")
        .arg(plural(n.changed, "module", "modules"))
        .arg(n.removed)
        .arg(n.added)
        .arg(n.unchanged)
        .arg(n.trouble);
}

// Demangling comes before terminalText, so what is escaped is the text that will be printed, and
// the demangler still gets the raw name. Markdown callers leave terminal false, because
// markdownCodeBlock makes control characters visible itself.
QStringList shown(const QStringList &names, bool demangle, bool terminal = false)
{
    QStringList list = demangle ? demangled(names) : names;
    if (terminal)
        for (QString &name : list)
            name = terminalText(name);
    return list;
}

// The raw name is written for each entry; "demangled" is added only where demangledName gives a
// result, so its absence means there is no readable form.
void namesJson(JsonWriter &json, const QStringList &names)
{
    json.beginArray();
    for (const QString &name : names) {
        json.element();
        json.beginObject();
        if (const std::optional<QString> readable = demangledName(name.toLatin1())) {
            json.key("demangled");
            json.string(*readable);
        }
        json.key("name");
        json.string(name);
        json.end();
    }
    json.end();
}

// A forwarder's target, or null where the name forwards nowhere.
void targetJson(JsonWriter &json, const std::optional<QByteArray> &target)
{
    if (target)
        json.latin1(*target);
    else
        json.null();
}

// Each change as its name and what it is in the first and in the second release.
template <class Change, class Value>
void changesJson(JsonWriter &json, const QList<Change> &changes, Value &&value)
{
    // value must write exactly one JSON value per call, since it runs right after a key. It
    // decides the type: a number for ordinals, a string or null for forwarders.
    json.beginArray();
    for (const Change &change : changes) {
        json.element();
        json.beginObject();
        json.key("first");
        value(change.first);
        json.key("name");
        json.string(change.name);
        json.key("second");
        value(change.second);
        json.end();
    }
    json.end();
}

// A release's path and what of it could not be read.
void releaseSideJson(JsonWriter &json, const QByteArray &path, const ExportSource &source)
{
    json.beginObject();
    json.key("modules_in_trouble");
    json.beginArray();
    // With no trouble the array is still written, empty, so the key is present on both sides.
    for (const auto &[module, reason] : source.trouble) {
        json.element();
        json.beginObject();
        json.key("path");
        json.string(shownPath(module));
        json.key("trouble");
        json.string(reason);
        json.end();
    }
    json.end();
    json.key("path");
    json.string(shownPath(path));
    json.end();
}

// Null when there is no module, no summary or no digest in it. Otherwise it points into the
// module's own summary, so a caller dereferences twice, once for the pointer and once for the
// optional, and must not outlive the module.
const std::optional<QByteArray> *md5Of(const ModuleExports *module)
{
    return module && module->summary && module->summary->md5 ? &module->summary->md5 : nullptr;
}

} // namespace

// trouble is passed in and copied through, because the loop counts only by status and the modules
// hold no status for one that could not be read.
ReleaseCounts countModules(const ReleaseComparison &c, int trouble)
{
    ReleaseCounts n;
    n.trouble = trouble;
    for (const ModuleComparison &m : c.modules) {
        switch (m.status) {
        case ModuleStatus::Unchanged:
            ++n.unchanged;
            break;
        case ModuleStatus::Changed:
            ++n.changed;
            break;
        case ModuleStatus::Removed:
            ++n.removed;
            break;
        case ModuleStatus::Added:
            ++n.added;
            break;
        }
    }
    return n;
}

QByteArray releaseReport(const ReleaseComparison &c, const ReleaseCounts &counts, bool demangle,
                         bool terminal)
{
    // Each module's part is made on the pool, then the parts are joined in path order.
    std::vector<QByteArray> parts(c.modules.size());
    forEachOnPool(c.modules.size(), [&](size_t i) {
        const ModuleComparison &m = c.modules[i];
        // The part stays empty, so the join adds nothing for this module.
        if (m.status == ModuleStatus::Unchanged)
            return;
        // Each call writes only the element of its own index, and parts has its full size already,
        // so no lock is needed.
        QByteArray &part = parts[i];
        part += "=== " + shownPath(m.path).toUtf8() + ": " + countsLine(m).toUtf8() + '\n';
        part += formatReport(shown(m.exports.firstOnly, demangle, terminal),
                             shown(m.exports.secondOnly, demangle, terminal));
        part += '\n';
    });
    const QByteArray summary = summaryLine(counts).toUtf8() + '\n';
    // The sizes are summed first so that out is allocated once rather than grown part by part.
    qsizetype size = summary.size();
    for (const QByteArray &part : parts)
        size += part.size();
    QByteArray out;
    out.reserve(size);
    for (const QByteArray &part : parts)
        out += part;
    out += summary;
    return out;
}

QByteArray releaseMarkdown(const ReleaseComparison &c, const ReleaseCounts &counts, bool demangle)
{
    QByteArray out = "### Exports: " + summaryLine(counts).toUtf8() + "\n\n";
    bool any = false;
    for (const ModuleComparison &m : c.modules)
        any = any || m.status != ModuleStatus::Unchanged;
    // With nothing changed the document is the headline alone, without a table that has no rows.
    if (!any)
        return out;
    out += "| Module | Status | Removed | Added | Ordinal changes | Forwarder changes |\n"
           "|---|---|---:|---:|---:|---:|\n";
    for (const ModuleComparison &m : c.modules) {
        if (m.status == ModuleStatus::Unchanged)
            continue;
        const ExportComparison &e = m.exports;
        out += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |\n")
                   .arg(markdownText(shownPath(m.path)), QLatin1String(statusName(m.status)))
                   .arg(e.firstOnly.size())
                   .arg(e.secondOnly.size())
                   .arg(e.ordinalChanged.size())
                   .arg(e.forwarderChanged.size())
                   .toUtf8();
    }
    for (const ModuleComparison &m : c.modules) {
        if (m.status == ModuleStatus::Unchanged)
            continue;
        // The blank line after </summary> ends the HTML block; without it Markdown would take the
        // code fence below as HTML text. The line break in front sets the element apart from the
        // table or the block before it.
        out += "\n<details><summary>" + markdownHtml(shownPath(m.path)).toUtf8() + ": " +
               countsLine(m).toUtf8() + "</summary>\n\n";
        for (const auto &[heading, names] :
             {std::pair{"Removed", &m.exports.firstOnly}, {"Added", &m.exports.secondOnly}}) {
            // A module that differs only in ordinals or forwarders has both lists empty, so its
            // block opens on nothing and the counts in its summary tell the change.
            if (names->isEmpty())
                continue;
            out += QByteArray(heading) + ":\n\n" +
                   markdownCodeBlock(shown(*names, demangle)).toUtf8() + '\n';
        }
        out += "</details>\n";
    }
    return out;
}

namespace {

// One module's entry in the release document, its keys in order.
void moduleComparisonJson(JsonWriter &json, const ModuleComparison &m)
{
    json.beginObject();
    // Written only when both sides have a digest, so a missing key means unknown, not different.
    if (md5Of(m.first) && md5Of(m.second)) {
        json.key("digests_equal");
        json.boolean(**md5Of(m.first) == **md5Of(m.second));
    }
    if (m.first) {
        json.key("first");
        moduleJson(json, m.first->path, *m.first);
    }
    // True for added and removed modules as well, so they carry the lists of names and changes
    // too.
    const bool changed = m.status != ModuleStatus::Unchanged;
    const ExportComparison &e = m.exports;
    if (changed) {
        json.key("first_only");
        namesJson(json, e.firstOnly);
        json.key("forwarder_changed");
        changesJson(json, e.forwarderChanged,
                    [&](const std::optional<QByteArray> &t) { targetJson(json, t); });
        json.key("ordinal_changed");
        changesJson(json, e.ordinalChanged, [&](quint32 o) { json.number(o); });
    }
    json.key("path");
    json.string(shownPath(m.path));
    if (m.second) {
        json.key("second");
        moduleJson(json, m.second->path, *m.second);
    }
    if (changed) {
        json.key("second_only");
        namesJson(json, e.secondOnly);
    }
    json.key("status");
    json.latin1(statusName(m.status));
    json.end();
}

} // namespace

// Keys are written in alphabetical order by hand, here and in the helpers above, so a new key
// belongs at its sorted place.
QByteArray releaseJson(const QByteArray &firstPath, const ExportSource &first,
                       const QByteArray &secondPath, const ExportSource &second,
                       const ReleaseComparison &c, const ReleaseCounts &counts)
{
    QByteArray document;
    // The writer hands over its output in pieces, and the callback appends each to document, which
    // is declared first so that it outlives the writer.
    JsonWriter json(JsonWriter::kReport,
                    [&](QByteArrayView piece) { document.append(piece.data(), piece.size()); });
    json.beginObject();
    json.key("first");
    releaseSideJson(json, firstPath, first);
    json.key("format");
    json.latin1(kReleasesFormat);
    json.key("modules");
    json.beginArray();
    for (const ModuleComparison &m : c.modules) {
        json.element();
        moduleComparisonJson(json, m);
    }
    json.end();
    json.key("second");
    releaseSideJson(json, secondPath, second);
    json.key("summary");
    json.beginObject();
    // The counts are listed in the sorted order of their keys, not in the order of summaryLine.
    for (const auto &[key, count] : {std::pair{"added", counts.added},
                                     {"changed", counts.changed},
                                     {"removed", counts.removed},
                                     {"trouble", counts.trouble},
                                     {"unchanged", counts.unchanged}}) {
        json.key(key);
        json.number(count);
    }
    json.end();
    json.key("version");
    json.number(kReleasesVersion);
    json.end();
    json.raw("\n");
    return document;
}
