#include "compare/report.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>

QByteArray formatReport(const QStringList &firstOnly, const QStringList &secondOnly,
                        const QStringList &inOneImageOnly)
{
    static const char *const kHeader = "######################\n"
                                       "DLL Export Differentiation \n"
                                       "######################\n";
    const struct
    {
        const char *heading;
        const QStringList &names;
    } sections[] = {{"#First DLL Export: \n", firstOnly},
                    {"#Second DLL Export: \n", secondOnly},
                    {"#Common: \n", inOneImageOnly}};

    // One allocation for the whole report, sized for the worst UTF-8 expansion, since a
    // temporary per name made formatting cost more than reading both images.
    QStringEncoder utf8(QStringEncoder::Utf8);
    qsizetype capacity = qsizetype(qstrlen(kHeader));
    for (const auto &section : sections) {
        capacity += qsizetype(qstrlen(section.heading));
        for (const QString &name : section.names)
            capacity += utf8.requiredSpace(name.size()) + 1;
    }
    QByteArray report(capacity, Qt::Uninitialized);
    char *out = report.data();
    const auto put = [&out](const char *text) {
        const size_t size = qstrlen(text);
        memcpy(out, text, size);
        out += size;
    };
    put(kHeader);
    for (const auto &section : sections) {
        put(section.heading);
        for (const QString &name : section.names) {
            out = utf8.appendToBuffer(out, name);
            *out++ = '\n';
        }
    }
    report.truncate(out - report.constData());
    return report;
}

QByteArray formatReport(const QStringList &firstOnly, const QStringList &secondOnly)
{
    return formatReport(firstOnly, secondOnly, firstOnly + secondOnly);
}

bool writeReport(const QString &path, const QByteArray &bytes, QString *error)
{
    const auto failed = [error](const QFileDevice &file) {
        if (error)
            *error = file.errorString();
        return false;
    };
    // A device or a pipe is written to, not replaced: a temporary file renamed over
    // /dev/null would replace the device itself.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile() && !target.isDir()) {
        QFile device(path);
        if (device.open(QIODevice::WriteOnly) && device.write(bytes) == bytes.size() &&
            device.flush())
            return true;
        return failed(device);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file);
    file.write(bytes);
    return file.commit() || failed(file);
}
