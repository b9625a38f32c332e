/*
 * Gives tests files to read, and turns the readers' answers into plain string lists that can be
 * compared whole. namesOf and readNames give the names alone, readDetailLines adds ordinals, RVAs
 * and forwarders, and the two everything functions put the outcome's fields and damage text before
 * the entries. Each reading helper opens its image anew by path, so they share no state, and
 * writeFile returns its path so that it can feed them directly.
 */
#include "tests/support/testfiles.h"

#include "demangle/demangle.h"
#include "image/exportnamelist.h"
#include "image/exportreader.h"
#include "image/importreader.h"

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

// Both /proc listings show resolved paths, so path is made canonical first; a file that does not
// exist has no canonical path and counts as not held.
bool processHolds(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return false;
    QDir fds("/proc/self/fd");
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            return true;
    // A mapping outlives the descriptor it was made from, so a file with no entry in fd can still
    // be held here. The path ends its line in maps.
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

// read must not be null here, unlike in readDetailLines. The names are copied into QStrings before
// the list goes out of scope.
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
    // Names and details are matched by index, and the shorter of the two ends the loop. With
    // withRva false, an export g of ordinal 2 forwarded to b.h gives "g @2 -> b.h".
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

namespace {

// Takes the names as they come, by length, so they need no terminator. Neither method ever
// refuses, so the sink itself never cuts a reading short.
class NameCollector : public ExportNameSink
{
public:
    bool reserve(quint64) override { return true; }
    bool take(const char *name, qsizetype length) override
    {
        names << QString::fromLatin1(name, length);
        return true;
    }
    QStringList names;
};

} // namespace

QStringList everythingExported(const QString &path, pe::Access access)
{
    NameCollector names;
    ExportDetails details;
    const ExportReadOutcome read = readExports(path.toUtf8().constData(), &names, &details, access);
    QStringList lines = {QString("status %1, load error %2/%3, stopped %4, managed %5, machine %6")
                             .arg(int(read.status))
                             .arg(int(read.loadError.error))
                             .arg(read.loadError.systemError)
                             .arg(int(read.stoppedAt))
                             .arg(read.managed)
                             .arg(read.machine.value_or(0)),
                         "dll name " + QString::fromLatin1(read.dllName.value_or("(none)")),
                         damageDescription(read.damage)};
    for (qsizetype i = 0; i < names.names.size(); ++i) {
        QString line = names.names[i];
        // A name without a detail keeps a bare line, so a details list that is too short shows up
        // in a comparison.
        if (size_t(i) < details.size()) {
            const ExportDetail &d = details[i];
            line += QString(" @%1 %2 %3 data %4 unnamed %5 known %6")
                        .arg(d.ordinal ? QString::number(*d.ordinal) : "?")
                        .arg(d.rva ? QString::number(*d.rva, 16) : "?")
                        .arg(d.forwarder ? QString::fromLatin1(*d.forwarder) : "-")
                        .arg(d.data)
                        .arg(d.unnamed)
                        .arg(d.forwardingKnown);
        }
        lines << line;
    }
    return lines;
}

QStringList everythingImported(const QString &path, pe::Access access)
{
    std::vector<ImportedModule> modules;
    const ImportReadOutcome read = readImports(path.toUtf8().constData(), &modules, access);
    // Two fixed lines, then each module followed by its functions, indented: "  name@hint" for an
    // import by name, "  #ordinal" for one without a name.
    QStringList lines = {QString("mapped %1, load error %2/%3, stopped %4, machine %5")
                             .arg(read.mapped)
                             .arg(int(read.loadError.error))
                             .arg(read.loadError.systemError)
                             .arg(int(read.stoppedAt))
                             .arg(read.machine),
                         importDamageDescription(read.damage)};
    for (const ImportedModule &m : modules) {
        lines << QString::fromLatin1(m.dllName) + (m.delayLoad ? " (delay)" : "");
        for (const ImportedFunction &f : m.functions)
            lines << (f.name ? QString("  %1@%2").arg(QString::fromLatin1(*f.name)).arg(f.hint)
                             : QString("  #%1").arg(f.ordinal));
    }
    return lines;
}

bool buildDemangles()
{
    // _Z1fv is the Itanium mangling of f(), about the simplest there is, so no result means no
    // demangler.
    return demangledName("_Z1fv").has_value();
}
