#pragma once

// What each fuzzer does with one input; the test suite replays the corpus through the same.
#include "compare/comparison.h"
#include "compare/report.h"
#include "demangle/demangle.h"
#include "demangle/microsoftbound.h"
#include "image/exportnamelist.h"
#include "image/exportreader.h"
#include "image/importreader.h"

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

// One image: map it, read its export names, release it; then again with their details.
inline void exports(const uint8_t *data, size_t size)
{
    const QByteArray path = writeInput("exports", data, size);
    ScopedNameList names;
    readExportNamesFromFile(path.constData(), &names.list);
    ScopedNameList again;
    ExportDetails details;
    readExports(path.constData(), &again.list, &details);
}

// One image: map it, read its import and delay-load tables, say what was damaged.
inline void imports(const uint8_t *data, size_t size)
{
    const QByteArray path = writeInput("imports", data, size);
    std::vector<ImportedModule> modules;
    const ImportReadOutcome outcome = readImports(path.constData(), &modules);
    importDamageDescription(outcome.damage);
    importLimitDescription(outcome.stoppedAt);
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

} // namespace fuzz
