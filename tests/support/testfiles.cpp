#include "tests/support/testfiles.h"

#include "demangle/demangle.h"
#include "image/exportnamelist.h"
#include "image/exportreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // QFile buffers small writes: only the flush says whether they reached the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

bool processHolds(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return false;
    QDir fds("/proc/self/fd");
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            return true;
    QFile maps("/proc/self/maps");
    if (maps.open(QIODevice::ReadOnly))
        for (const QByteArray &line : maps.readAll().split('\n'))
            if (line.endsWith(QFile::encodeName(target)))
                return true;
    return false;
}

QStringList namesOf(const ExportNameList &list)
{
    QStringList names;
    for (ExportNameEntry *e = nextEntry(&list, nullptr); e; e = nextEntry(&list, e))
        names << QString::fromLatin1(e->name);
    return names;
}

QStringList readNames(const QString &path, ExportRead *read)
{
    ScopedNameList names;
    *read = readExportNamesFromFile(path.toUtf8().constData(), &names.list);
    return namesOf(names.list);
}

QStringList readDetailLines(const QString &path, bool withRva, ExportRead *read)
{
    ScopedNameList names;
    ExportDetails details;
    const ExportRead outcome = readExports(path.toUtf8().constData(), &names.list, &details).status;
    if (read)
        *read = outcome;
    QStringList lines;
    for (quint32 i = 0; i < names.list.count && i < details.size(); ++i) {
        const ExportDetail &d = details[i];
        QString line = QString::fromLatin1(names.list.items[i].name) + " @";
        line += d.ordinal ? QString::number(*d.ordinal) : QStringLiteral("?");
        if (d.rva && withRva)
            line += ' ' + QString::number(*d.rva, 16);
        if (d.forwarder)
            line += " -> " + QString::fromLatin1(*d.forwarder);
        lines << line;
    }
    return lines;
}

bool buildDemangles()
{
    return demangledName("_Z1fv").has_value();
}
