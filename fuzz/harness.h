#pragma once

// What each fuzzer does with one input; the test suite replays the corpus through the same.
#include "compare/comparison.h"
#include "compare/matching.h"
#include "compare/report.h"
#include "demangle/demangle.h"
#include "demangle/microsoftbound.h"
#include "image/exportnamelist.h"
#include "image/exportreader.h"
#include "image/imagefacts.h"
#include "image/importreader.h"
#include "readers/deffile.h"
#include "readers/importlibrary.h"
#include "readers/snapshot.h"
#include "readers/source.h"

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

// Everything the facts reader says of the image at path, loaded as access says, or an empty
// result where a fact breaks what it promises.
inline QByteArray factsSaid(const QByteArray &path, pe::Access access)
{
    const ImageFactsOutcome outcome = readImageFacts(path.constData(), access);
    const ImageFacts &f = outcome.facts;
    const auto number = [](const auto &value) {
        return value ? QByteArray::number(qulonglong(*value)) : QByteArray("?");
    };
    const auto version = [](const auto &value) { return value ? value->text() : QByteArray("?"); };
    QByteArray said = QByteArray::number(int(outcome.loadError.error)) + ' ' + number(f.machine) +
                      ' ' + number(f.pe32Plus) + ' ' + f.dllName.value_or("?") + ' ' +
                      number(f.ordinalBase) + ' ' + version(f.fileVersion) + ' ' +
                      version(f.productVersion) + ' ' + number(f.dllCharacteristics) + ' ' +
                      number(f.subsystem) + ' ' + version(f.subsystemVersion);
    for (const Hardening bit : kHardeningBits)
        said += ' ' + number(f.hardened(bit));
    if (f.importedDlls)
        for (const ImportedDll &dll : *f.importedDlls)
            said += '\n' + dll.name + QByteArray::number(dll.delayLoad);
    const bool promised =
        (outcome.ok() || (!f.machine && !f.dllName && !f.fileVersion && !f.importedDlls)) &&
        f.fileVersion.has_value() == f.productVersion.has_value() &&
        (f.pe32Plus == true || !f.hardened(Hardening::HighEntropyVa)) &&
        (!f.importedDlls || f.importedDlls->size() <= kMaxImportedModules) &&
        (!f.dllName || quint64(f.dllName->size()) < kMaxDllNameBytes);
    return promised ? said : QByteArray();
}

// One image: its facts mapped and read, which must say the same and keep their promises.
inline void facts(const uint8_t *data, size_t size)
{
    const QByteArray path = writeInput("facts", data, size);
    const QByteArray mapped = factsSaid(path, pe::Access::Map);
    if (mapped.isEmpty() || mapped != factsSaid(path, pe::Access::Read)) {
        std::fprintf(stderr, "the facts break a promise, or read otherwise than mapped\n");
        std::abort();
    }
}

// The report tolvane-diff writes of a match of two modules, from the names' bytes.
inline QByteArray reportOf(const ModuleExports &first, const ModuleExports &second,
                           const ModuleMatch &match)
{
    std::vector<QByteArrayView> firstOnly, secondOnly;
    for (const quint32 i : match.firstOnly)
        firstOnly.push_back(listedName(first, i));
    for (const quint32 j : match.secondOnly)
        secondOnly.push_back(listedName(second, j));
    QByteArray report;
    formatReport(firstOnly, secondOnly, [&](QByteArrayView piece) { report += piece; });
    return report;
}

// A match of a list with itself that lists anything: the list repeats a name.
inline bool repeatsAName(const NameList &names)
{
    return !matchNames(names, names, RepeatedNames::FirstMatch).secondOnly.empty();
}

// The window's marks, as its findName scan makes them, against the one matcher's.
inline void marksAsFindName(const NameList &first, const NameList &second)
{
    ScopedNameList lists[2][2]; // each list twice: marked by the matcher, by findName
    for (int side = 0; side < 2; ++side)
        for (const QByteArray &name : side == 0 ? first : second)
            for (ScopedNameList &list : lists[side])
                appendName(&list.list, name.constData());
    markNamesInBoth(&lists[0][0].list, &lists[1][0].list);
    ExportNameList *a = &lists[0][1].list, *b = &lists[1][1].list;
    for (ExportNameEntry *e = nextEntry(a, nullptr); e; e = nextEntry(a, e))
        if (ExportNameEntry *f = findName(b, e->name)) {
            e->flags |= kInOtherImage;
            f->flags |= kInOtherImage;
        }
    for (auto &copies : lists)
        for (quint32 i = 0; i < copies[0].list.count; ++i)
            if (copies[0].list.items[i].flags != copies[1].list.items[i].flags) {
                std::fprintf(stderr, "the window's marks are not findName's\n");
                std::abort();
            }
}

// Whether the window's comparison of two images is what the one reader and matcher give
// under the window's rules.
inline bool windowRulesGive(const QByteArray &first, const QByteArray &second,
                            const ExportComparison &window)
{
    NameList names[2];
    NameBlocks blocks[2] = {NameBlocks(&names[0]), NameBlocks(&names[1])};
    for (int side = 0; side < 2; ++side)
        readExports((side == 0 ? first : second).constData(), &blocks[side], nullptr,
                    pe::Access::Map, UnnamedSlots::WhenNamesAreFewer);
    const NameMatch match = matchNames(names[0], names[1], RepeatedNames::FirstMatch);
    const auto shown = [](const NameList &list, const std::vector<quint32> &indices) {
        QStringList texts;
        for (const quint32 i : indices)
            texts << QString::fromLatin1(list[i]);
        return texts;
    };
    return shown(names[0], match.firstOnly) == window.firstOnly &&
           shown(names[1], match.secondOnly) == window.secondOnly;
}

// Two images, as a 16-bit little-endian length, the first image, the second: read, compared
// and reported as tolvane-diff does, names alone and with details, which must list the same;
// each module compared with itself, which never differs; the two rules for repeated names,
// which agree where no name repeats, the window's giving findName's marks; and the window's
// Compare of the same files, with its own reading and rules.
inline void compare(const uint8_t *data, size_t size)
{
    if (size < 2)
        return;
    const size_t firstSize = qMin<size_t>(size - 2, size_t(data[0] | data[1] << 8));
    const QByteArray first = writeInput("first", data + 2, firstSize);
    const QByteArray second = writeInput("second", data + 2 + firstSize, size - 2 - firstSize);
    const Comparison c = compareImages(first, second);
    formatReport(c.exports.firstOnly, c.exports.secondOnly);
    if (c.exports.complete() && !windowRulesGive(first, second, c.exports)) {
        std::fprintf(stderr, "the window's lists are not the one path's under its rules\n");
        std::abort();
    }

    const ExportSource a = readExportSource(first, ImageDetails::Skipped),
                       b = readExportSource(second, ImageDetails::Skipped);
    const ExportSource x = readExportSource(first), y = readExportSource(second);
    for (const ExportSource *s : {&a, &b, &x, &y}) {
        if (!s->ok() || s->modules.size() != 1)
            continue;
        const ModuleMatch m = matchModules(s->modules.front(), s->modules.front());
        if (!m.firstOnly.empty() || !m.secondOnly.empty() || !m.ordinalChanged.empty() ||
            !m.forwarderChanged.empty()) {
            std::fprintf(stderr, "a module differs from itself\n");
            std::abort();
        }
    }
    if (!a.ok() || !b.ok() || a.modules.size() != 1 || b.modules.size() != 1)
        return;
    const ModuleExports &one = a.modules.front(), &two = b.modules.front();
    const ModuleMatch names = matchModules(one, two, OrdinalAndForwarderChanges::Ignored);
    const QByteArray report = reportOf(one, two, names);
    if (x.ok() && y.ok() && x.modules.size() == 1 && y.modules.size() == 1) {
        const ModuleMatch detailed = matchModules(x.modules.front(), y.modules.front());
        if (reportOf(x.modules.front(), y.modules.front(), detailed) != report) {
            std::fprintf(stderr, "names alone and with details report otherwise\n");
            std::abort();
        }
    }
    if (!repeatsAName(one.names) && !repeatsAName(two.names)) {
        const NameMatch window = matchNames(one.names, two.names, RepeatedNames::FirstMatch);
        if (window.firstOnly != names.firstOnly || window.secondOnly != names.secondOnly) {
            std::fprintf(stderr, "the two rules part where no name repeats\n");
            std::abort();
        }
    }
    // The scan costs the product of the counts.
    if (one.names.size() * two.names.size() <= 1u << 16)
        marksAsFindName(one.names, two.names);
}

// One file of any kind, read as tolvane-diff and tolvane-exports read it: with details and
// without, which must read the same names, a detail for each where there are any; every
// module within the limits and never differing from itself. Read with summaries too, an
// image's digest taken through its one opening is the file's.
inline void source(const uint8_t *data, size_t size)
{
    const QByteArray path = writeInput("source", data, size);
    const ExportSource detailed = readExportSource(path),
                       named = readExportSource(path, ImageDetails::Skipped);
    const ExportSource summarised =
        readExportSource(path, ImageDetails::Read, ImageSummaries::Read);
    if (summarised.ok() != detailed.ok() || summarised.error != detailed.error ||
        summarised.modules.size() != detailed.modules.size() ||
        (summarised.ok() && summarised.kind == SourceKind::Image &&
         (!summarised.modules.front().summary ||
          summarised.modules.front().summary->md5 != fileMd5(path) ||
          summarised.modules.front().names != detailed.modules.front().names))) {
        std::fprintf(stderr, "read with its summary, the file reads otherwise\n");
        std::abort();
    }
    for (const ExportSource *s : {&detailed, &named})
        if (!s->ok() && !s->modules.empty())
            std::abort();
    if (detailed.ok() != named.ok() || detailed.kind != named.kind ||
        detailed.error != named.error || detailed.modules.size() != named.modules.size()) {
        std::fprintf(stderr, "read with details and without, the file reads otherwise\n");
        std::abort();
    }
    for (size_t k = 0; k < detailed.modules.size(); ++k) {
        const ModuleExports &d = detailed.modules[k], &n = named.modules[k];
        if (d.names != n.names || d.path != n.path || d.names.size() > kMaxExportNames ||
            (!d.details.empty() && d.details.size() != d.names.size()) ||
            (!n.details.empty() && n.details.size() != n.names.size())) {
            std::fprintf(stderr, "module %zu reads otherwise, or beyond the limits\n", k);
            std::abort();
        }
        const ModuleMatch m = matchModules(d, d);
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
    const Outcome read = readImportLibrary(
        QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), &modules, &skipped);
    if (!read.ok() && !modules.empty())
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
    if (!readDefFile(text, &first).ok() || first.read.stoppedAt != ReadLimit::None)
        return;
    const QByteArray written = writeDefFile(first);
    ModuleExports second;
    if (const Outcome back = readDefFile(written, &second); !back.ok()) {
        std::fprintf(stderr, "the written file does not read back: %s\n%s\n",
                     back.error.toUtf8().constData(), written.constData());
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
    if (!readSnapshot(QByteArrayView(data, qsizetype(size)), &read).ok())
        return;
    const QByteArray written = writeSnapshot(read);
    Snapshot again;
    if (const Outcome back = readSnapshot(written, &again); !back.ok()) {
        std::fprintf(stderr, "its own document refused: %s\n", qPrintable(back.error));
        std::abort();
    }
    if (writeSnapshot(again) != written) {
        std::fprintf(stderr, "read back, the document changed\n");
        std::abort();
    }
}

} // namespace fuzz
