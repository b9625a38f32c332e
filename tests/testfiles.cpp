/*
 * Writes test files, lists an image's export names, and asks Linux's /proc what this process holds
 * open and how much memory it has used at its peak. For the peak of one step, call
 * resetPeakResident() before it and peakResidentBytes() after it.
 */
#include "testfiles.h"

#include "image/exportnamelist.h"
#include "image/exportreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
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

qint64 peakResidentBytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmHWM:  1234 kB": past the six characters of the label, the first word
    // is 1234, times 1024 gives 1263616 bytes. Without such a line the result is -1.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

bool resetPeakResident()
{
    // Writing 5 asks the kernel to set VmHWM back to the current resident size; otherwise an
    // earlier, higher peak would hide a later one.
    QFile clear("/proc/self/clear_refs");
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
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
