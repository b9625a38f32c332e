#include "cli/jsonreport.h"

#include "cli/arguments.h"
#include "demangle/demangle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The name, and its demangled form when it has one.
QJsonObject nameJson(const QString &name)
{
    QJsonObject object{{"name", name}};
    if (const std::optional<QString> readable = demangledName(name.toLatin1()))
        object.insert("demangled", *readable);
    return object;
}

QJsonValue forwarderJson(const std::optional<QByteArray> &target)
{
    return target ? QJsonValue(QString::fromLatin1(*target)) : QJsonValue(QJsonValue::Null);
}

// A name both images export, with what it is in the first and in the second.
QJsonObject changeJson(const QString &name, const QJsonValue &first, const QJsonValue &second)
{
    QJsonObject object = nameJson(name);
    object.insert("first", first);
    object.insert("second", second);
    return object;
}

QJsonArray namesJson(const QStringList &names, const ExportDetails &details)
{
    QJsonArray array;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QJsonObject object = nameJson(names[i]);
        const ExportDetail &detail = details[size_t(i)];
        if (detail.ordinal)
            object.insert("ordinal", qint64(*detail.ordinal));
        if (detail.forwarder)
            object.insert("forwarder", forwarderJson(detail.forwarder));
        array.append(object);
    }
    return array;
}

// What is known of one side; a fact that its kind of list cannot give is left out.
QJsonObject sideJson(const JsonSide &side)
{
    QJsonObject object{
        {"path", shownPath(side.path)},
        {"stopped_at_limit", side.module->read.stoppedAt != ReadLimit::None},
        {"damaged", !side.module->damage.isEmpty()},
    };
    if (const std::optional<ImageSummary> &summary = side.module->summary;
        summary && summary->mapped()) {
        object.insert("module_name", shownPath(summary->moduleName));
        object.insert("characteristics", qint64(summary->characteristics));
        object.insert("number_of_sections", qint64(summary->numberOfSections));
        object.insert("size_of_image", qint64(summary->sizeOfImage));
        if (summary->md5)
            object.insert("md5", QString::fromLatin1(*summary->md5));
    }
    return object;
}

const std::optional<QByteArray> &md5Of(const JsonSide &side)
{
    static const std::optional<QByteArray> none;
    const std::optional<ImageSummary> &summary = side.module->summary;
    return summary ? summary->md5 : none;
}

} // namespace

QByteArray jsonReport(const JsonSide &first, const JsonSide &second, const ExportComparison &e)
{
    QJsonArray ordinals, forwarders;
    for (const OrdinalChange &change : e.ordinalChanged)
        ordinals.append(changeJson(change.name, qint64(change.first), qint64(change.second)));
    for (const ForwarderChange &change : e.forwarderChanged)
        forwarders.append(
            changeJson(change.name, forwarderJson(change.first), forwarderJson(change.second)));
    QJsonObject document{
        {"first", sideJson(first)},
        {"second", sideJson(second)},
        {"first_only", namesJson(e.firstOnly, e.firstOnlyDetails)},
        {"second_only", namesJson(e.secondOnly, e.secondOnlyDetails)},
        {"ordinal_changed", ordinals},
        {"forwarder_changed", forwarders},
    };
    // Equal only as far as both digests are known.
    if (md5Of(first) && md5Of(second))
        document.insert("digests_equal", *md5Of(first) == *md5Of(second));
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
