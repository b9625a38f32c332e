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

QJsonObject imageJson(const QByteArray &path, const ImageSummary &summary,
                      const ExportReadOutcome &read)
{
    return {
        {"path", shownPath(path)},
        {"module_name", shownPath(summary.moduleName)},
        {"characteristics", qint64(summary.characteristics)},
        {"number_of_sections", qint64(summary.numberOfSections)},
        {"size_of_image", qint64(summary.sizeOfImage)},
        {"md5", QString::fromLatin1(summary.md5.value_or(QByteArray()))},
        {"stopped_at_limit", read.stoppedAt != ReadLimit::None},
        {"damaged", read.damage.any()},
    };
}

} // namespace

QByteArray jsonReport(const QByteArray &firstPath, const QByteArray &secondPath,
                      const Comparison &c)
{
    const ExportComparison &e = c.exports;
    QJsonArray ordinals, forwarders;
    for (const OrdinalChange &change : e.ordinalChanged)
        ordinals.append(changeJson(change.name, qint64(change.first), qint64(change.second)));
    for (const ForwarderChange &change : e.forwarderChanged)
        forwarders.append(
            changeJson(change.name, forwarderJson(change.first), forwarderJson(change.second)));
    const QJsonObject document{
        {"first", imageJson(firstPath, c.first, e.first)},
        {"second", imageJson(secondPath, c.second, *e.second)},
        {"first_only", namesJson(e.firstOnly, e.firstOnlyDetails)},
        {"second_only", namesJson(e.secondOnly, e.secondOnlyDetails)},
        {"ordinal_changed", ordinals},
        {"forwarder_changed", forwarders},
        {"digests_equal", c.digestsEqual},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
