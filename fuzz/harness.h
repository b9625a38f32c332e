#pragma once

// What each fuzzer does with one input; the test suite replays the corpus through the same.
#include "compare/comparison.h"
#include "compare/report.h"
#include "demangle/demangle.h"
#include "demangle/microsoftbound.h"
#include "image/exportnamelist.h"
#include "image/exportreader.h"
#include "image/importreader.h"
#include "sources/deffile.h"
#include "sources/importlibrary.h"
#include "sources/snapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// The image code reads files, so each input is written to a file of this process's own.
inline QByteArray writeInput(const char *tag, const uint8_t *data, size_t size)
{
    const QByteArray path =
        QDir::temp()
            .filePath(QString("tolvane-%1-%2.dll").arg(tag).arg(QCoreApplication::applicationPid()))
            .toUtf8();
    std::FILE *file = std::fopen(path.constData(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    return path;
}

// Everything the export reader says of the image at path, mapped or read as access says.
inline QByteArray exportsSaid(const QByteArray &path, pe::Access access)
{
    struct Collector : ExportNameSink
    {
        bool reserve(quint64) override { return true; }
        bool take(const char *name, qsizetype length) override
        {
            said.append(name, length).append('\n');
            return true;
        }
        QByteArray said;
    } names;
    ExportDetails details;
    const ExportReadOutcome read = readExports(path.constData(), &names, &details, access);
    QByteArray said = names.said;
    said += QByteArray::number(int(read.status)) + ' ' +
            QByteArray::number(int(read.loadError.error)) + ' ' +
            QByteArray::number(int(read.stoppedAt)) + ' ' + QByteArray::number(read.managed) + ' ' +
            read.dllName.value_or("-") + ' ' + damageDescription(read.damage).toUtf8();
    for (const ExportDetail &d : details)
        said += ' ' + QByteArray::number(d.ordinal.value_or(0)) + ' ' +
                QByteArray::number(d.rva.value_or(0)) + ' ' + d.forwarder.value_or("-") +
                QByteArray::number(d.data) + QByteArray::number(d.unnamed) +
                QByteArray::number(d.forwardingKnown);
    return said;
}

// One image: map it, read its export names, release it; then again with their details,
// mapped and read, which must say the same.
inline void exports(const uint8_t *data, size_t size)
{
    const QByteArray path = writeInput("exports", data, size);
    ScopedNameList names;
    readExportNamesFromFile(path.constData(), &names.list);
    if (exportsSaid(path, pe::Access::Map) != exportsSaid(path, pe::Access::Read))
        std::abort();
}

// Everything the import reader says of the image at path, mapped or read as access says.
inline QByteArray importsSaid(const QByteArray &path, pe::Access access)
{
    std::vector<ImportedModule> modules;
    const ImportReadOutcome outcome = readImports(path.constData(), &modules, access);
    QByteArray said = importDamageDescription(outcome.damage).toUtf8() + ' ' +
                      importLimitDescription(outcome.stoppedAt).toUtf8() + ' ' +
                      QByteArray::number(int(outcome.loadError.error));
    for (const ImportedModule &m : modules) {
        said += '\n' + m.dllName + QByteArray::number(m.delayLoad);
        for (const ImportedFunction &f : m.functions)
            said += ' ' + f.name.value_or("#") + QByteArray::number(f.hint) + ' ' +
                    QByteArray::number(f.ordinal);
    }
    return said;
}

// One image: map it, read its import and delay-load tables, say what was damaged; and read
// it rather than mapped, which must say the same.
inline void imports(const uint8_t *data, size_t size)
{
    const QByteArray path = writeInput("imports", data, size);
    if (importsSaid(path, pe::Access::Map) != importsSaid(path, pe::Access::Read))
        std::abort();
}

// Two images, as a 16-bit little-endian length, the first image, the second: compare
// them and format the report, as tolvane-diff does.
inline void compare(const uint8_t *data, size_t size)
{
    if (size < 2)
        return;
    const size_t firstSize = qMin<size_t>(size - 2, size_t(data[0] | data[1] << 8));
    const QByteArray first = writeInput("first", data + 2, firstSize);
    const QByteArray second = writeInput("second", data + 2 + firstSize, size - 2 - firstSize);
    const Comparison c = compareImages(first, second);
    const ExportComparison &e = c.exports;
    formatReport(e.firstOnly, e.secondOnly);
    // The programs' matching, of the two and of each with itself: a module never differs
    // from itself, whatever names its table repeats.
    const ExportSource a = readExportSource(first), b = readExportSource(second);
    if (a.ok() && b.ok() && a.modules.size() == 1 && b.modules.size() == 1)
        matchModules(a.modules.front(), b.modules.front());
    for (const ExportSource *s : {&a, &b}) {
        if (!s->ok() || s->modules.size() != 1)
            continue;
        const ModuleMatch m = matchModules(s->modules.front(), s->modules.front());
        if (!m.firstOnly.empty() || !m.secondOnly.empty() || !m.ordinalChanged.empty() ||
            !m.forwarderChanged.empty()) {
            std::fprintf(stderr, "a module differs from itself\n");
            std::abort();
        }
    }
}

// One export name, demangled as the tooltips and the command line do it. Whenever LLVM
// prints a Microsoft name, it must print no more than the size-only reading allows.
inline void demangle(const uint8_t *data, size_t size)
{
    const QByteArray name(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> text = demangledName(name);
    if (!text || !name.startsWith('?'))
        return;
    const std::optional<quint64> bound =
        microsoftOutputBound(std::string_view(name.constData(), size), quint64(1) << 62);
    if (bound && quint64(text->size()) > *bound) {
        std::fprintf(stderr, "printed %lld characters over a bound of %llu\n",
                     qlonglong(text->size()), qulonglong(*bound));
        std::abort();
    }
}

// One import library, read from memory: each module keeps one detail per name, within the
// per-module limits.
inline void importLibrary(const uint8_t *data, size_t size)
{
    std::vector<ModuleExports> modules;
    quint64 skipped = 0;
    QString error;
    const bool read =
        readImportLibrary(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)),
                          &modules, &skipped, &error);
    if (read != error.isEmpty() || (!read && !modules.empty()))
        std::abort();
    for (const ModuleExports &m : modules)
        if (m.names.size() != m.details.size() || m.names.size() > kMaxExportNames || !m.dllName ||
            !m.machine || m.path != *m.dllName)
            std::abort();
}

// One .def file's text, read; what was read, written as a .def file and read again, must
// come back the same.
inline void deffile(const uint8_t *data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    ModuleExports first;
    QString error;
    if (!readDefFile(text, &first, &error) || first.read.stoppedAt != ReadLimit::None)
        return;
    const QByteArray written = writeDefFile(first);
    ModuleExports second;
    if (!readDefFile(written, &second, &error)) {
        std::fprintf(stderr, "the written file does not read back: %s\n%s\n",
                     error.toUtf8().constData(), written.constData());
        std::abort();
    }
    bool same = first.dllName == second.dllName && first.names == second.names &&
                first.details.size() == second.details.size();
    for (size_t i = 0; same && i < first.details.size(); ++i) {
        const ExportDetail &a = first.details[i], &b = second.details[i];
        same = a.ordinal == b.ordinal && a.forwarder == b.forwarder && a.data == b.data &&
               a.unnamed == b.unnamed && a.forwardingKnown == b.forwardingKnown && !a.rva && !b.rva;
    }
    if (!same) {
        std::fprintf(stderr, "the written file reads back otherwise:\n%s\n", written.constData());
        std::abort();
    }
}

// One snapshot document. Whatever the reader takes, it writes again and takes back the
// same: the second document is the first byte for byte.
inline void snapshot(const uint8_t *data, size_t size)
{
    Snapshot read;
    QString error;
    if (!readSnapshot(QByteArrayView(data, qsizetype(size)), &read, &error))
        return;
    const QByteArray written = writeSnapshot(read);
    Snapshot again;
    if (!readSnapshot(written, &again, &error)) {
        std::fprintf(stderr, "its own document refused: %s\n", qPrintable(error));
        std::abort();
    }
    if (writeSnapshot(again) != written) {
        std::fprintf(stderr, "read back, the document changed\n");
        std::abort();
    }
}

} // namespace fuzz
