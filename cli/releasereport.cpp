#include "cli/releasereport.h"

#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/markdown.h"
#include "cli/output.h"
#include "compare/report.h"
#include "demangle/demangle.h"
#include "sources/parallel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace {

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
    return "";
}

QString plural(qsizetype count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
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

QString summaryLine(const ReleaseCounts &n)
{
    return QStringLiteral("%1 changed, %2 removed, %3 added, %4 unchanged, %5 in trouble")
        .arg(plural(n.changed, "module", "modules"))
        .arg(n.removed)
        .arg(n.added)
        .arg(n.unchanged)
        .arg(n.trouble);
}

QStringList shown(const QStringList &names, bool demangle, bool terminal = false)
{
    QStringList list = demangle ? demangled(names) : names;
    if (terminal)
        for (QString &name : list)
            name = terminalText(name);
    return list;
}

QJsonArray namesJson(const QStringList &names)
{
    QJsonArray array;
    for (const QString &name : names) {
        QJsonObject object{{"name", name}};
        if (const std::optional<QString> readable = demangledName(name.toLatin1()))
            object.insert("demangled", *readable);
        array.append(object);
    }
    return array;
}

// What is known of a module in one release: its summary and digest where one was taken.
QJsonObject moduleJson(const ModuleExports &module)
{
    QJsonObject object{
        {"path", shownPath(module.path)},
        {"stopped_at_limit", module.read.stoppedAt != ReadLimit::None},
        {"damaged", !module.damage.isEmpty()},
    };
    if (const std::optional<ImageSummary> &summary = module.summary; summary && summary->mapped()) {
        object.insert("module_name", shownPath(summary->moduleName));
        object.insert("characteristics", qint64(summary->characteristics));
        object.insert("number_of_sections", qint64(summary->numberOfSections));
        object.insert("size_of_image", qint64(summary->sizeOfImage));
        if (summary->md5)
            object.insert("md5", QString::fromLatin1(*summary->md5));
    }
    return object;
}

const std::optional<QByteArray> *md5Of(const ModuleExports *module)
{
    return module && module->summary && module->summary->md5 ? &module->summary->md5 : nullptr;
}

} // namespace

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
        if (m.status == ModuleStatus::Unchanged)
            return;
        QByteArray &part = parts[i];
        part += "=== " + shownPath(m.path).toUtf8() + ": " + countsLine(m).toUtf8() + '\n';
        part += formatReport(shown(m.exports.firstOnly, demangle, terminal),
                             shown(m.exports.secondOnly, demangle, terminal));
        part += '\n';
    });
    const QByteArray summary = summaryLine(counts).toUtf8() + '\n';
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
        out += "\n<details><summary>" + markdownHtml(shownPath(m.path)).toUtf8() + ": " +
               countsLine(m).toUtf8() + "</summary>\n\n";
        for (const auto &[heading, names] :
             {std::pair{"Removed", &m.exports.firstOnly}, {"Added", &m.exports.secondOnly}}) {
            if (names->isEmpty())
                continue;
            out += QByteArray(heading) + ":\n\n" +
                   markdownCodeBlock(shown(*names, demangle)).toUtf8() + '\n';
        }
        out += "</details>\n";
    }
    return out;
}

QByteArray releaseJson(const QByteArray &firstPath, const QByteArray &secondPath,
                       const ReleaseComparison &c, const ReleaseCounts &counts)
{
    QJsonArray modules;
    for (const ModuleComparison &m : c.modules) {
        QJsonObject object{{"path", shownPath(m.path)},
                           {"status", QLatin1String(statusName(m.status))}};
        if (m.first)
            object.insert("first", moduleJson(*m.first));
        if (m.second)
            object.insert("second", moduleJson(*m.second));
        if (md5Of(m.first) && md5Of(m.second))
            object.insert("digests_equal", **md5Of(m.first) == **md5Of(m.second));
        if (m.status != ModuleStatus::Unchanged) {
            const ExportComparison &e = m.exports;
            QJsonArray ordinals, forwarders;
            for (const OrdinalChange &change : e.ordinalChanged)
                ordinals.append(QJsonObject{{"name", change.name},
                                            {"first", qint64(change.first)},
                                            {"second", qint64(change.second)}});
            const auto target = [](const std::optional<QByteArray> &t) {
                return t ? QJsonValue(QString::fromLatin1(*t)) : QJsonValue(QJsonValue::Null);
            };
            for (const ForwarderChange &change : e.forwarderChanged)
                forwarders.append(QJsonObject{{"name", change.name},
                                              {"first", target(change.first)},
                                              {"second", target(change.second)}});
            object.insert("first_only", namesJson(e.firstOnly));
            object.insert("second_only", namesJson(e.secondOnly));
            object.insert("ordinal_changed", ordinals);
            object.insert("forwarder_changed", forwarders);
        }
        modules.append(object);
    }
    const QJsonObject document{
        {"first", QJsonObject{{"path", shownPath(firstPath)}}},
        {"second", QJsonObject{{"path", shownPath(secondPath)}}},
        {"modules", modules},
        {"summary", QJsonObject{{"changed", counts.changed},
                                {"removed", counts.removed},
                                {"added", counts.added},
                                {"unchanged", counts.unchanged},
                                {"trouble", counts.trouble}}},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
