#include "readers/source.h"

#include "platform/filebytes.h"
#include "readers/deffile.h"
#include "readers/folder.h"
#include "readers/imagemodule.h"
#include "readers/importlibrary.h"
#include "readers/snapshot.h"

#include <QFile>

#include <memory>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Whether the first keyword of a .def file, past blanks and ';' comments, is one that
// starts such a file.
bool startsLikeDefFile(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        if (isBlank(text[i])) {
            ++i;
        } else if (text[i] == ';') {
            const qsizetype end = text.indexOf('\n', i);
            i = end < 0 ? text.size() : end + 1;
        } else {
            break;
        }
    }
    qsizetype end = i;
    while (end < text.size() && !isBlank(text[end]) && text[end] != ';')
        ++end;
    const QByteArrayView word = text.sliced(i, end - i);
    for (const char *keyword : {"LIBRARY", "NAME", "EXPORTS"})
        if (word.compare(QByteArrayView(keyword), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

ExportSource failed(SourceKind kind, QString error)
{
    ExportSource source;
    source.kind = kind;
    source.error = std::move(error);
    return source;
}

// The image that file holds, read through that one opening.
ExportSource readImage(const QByteArray &path, std::unique_ptr<QFile> file, ImageDetails wanted,
                       ImageSummaries summaries)
{
    ExportSource source;
    source.kind = SourceKind::Image;
    ModuleExports module;
    // Read, not mapped: a file cut while a mapping of it is read kills the process.
    source.imageRead =
        readImageModule(path, std::move(file), wanted, &module, pe::Access::Read, summaries);
    if (!source.imageRead.ok()) {
        source.error = failureReason(source.imageRead);
        return source;
    }
    source.modules.push_back(std::move(module));
    return source;
}

} // namespace

SourceKind sourceKindOf(QByteArrayView head)
{
    if (head.startsWith("MZ"))
        return SourceKind::Image;
    if (head.startsWith("!<arch>\n"))
        return SourceKind::ImportLibrary;
    QByteArrayView text = head;
    if (text.startsWith("\xef\xbb\xbf"))
        text = text.sliced(3);
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i < text.size() && text[i] == '{')
        return SourceKind::Snapshot;
    return startsLikeDefFile(text) ? SourceKind::ModuleDefinition : SourceKind::Unknown;
}

namespace {

// An import library's modules into source; why not, when it holds none.
Outcome readLibrarySource(QByteArrayView content, const QByteArray &path, ExportSource *source)
{
    Outcome read = readImportLibrary(content, &source->modules, &source->skippedMembers);
    if (read.ok() && source->modules.empty()) {
        read.error = QStringLiteral("an archive without import objects, so no import library "
                                    "(%1 %2 of other kinds)")
                         .arg(QString::number(source->skippedMembers),
                              QLatin1String(source->skippedMembers == 1 ? "member" : "members"));
    }
    source->release = source->modules.size() != 1;
    // A library of one DLL is that DLL's list, under the file's path; one of several DLLs
    // keeps each under its DLL's name.
    if (source->modules.size() == 1)
        source->modules.front().path = path;
    return read;
}

// A snapshot's modules into source, from bytes, the whole of file as read; why not, when
// it cannot be read.
Outcome readSnapshotSource(QFile *file, const FileBytes &bytes, ImageDetails details,
                           ExportSource *source)
{
    // Decoded in place over our own copy, which the reading made anyway. A syntax error
    // is placed by line and column in the bytes as they were, which the decoding has
    // written over, so a document with one is read again, unchanged, for its place; so
    // is one that turned out to be a release, for the details read over.
    Snapshot snapshot;
    const InPlaceRead inPlace = readSnapshotInPlace(bytes.view(), bytes.data(), &snapshot, details);
    Outcome read{inPlace.error};
    // Any other failure (memory, a fault of content) is said as it is.
    if (inPlace.readAgain || inPlace.placeLost) {
        const bool forDetails = inPlace.readAgain;
        if (!file->seek(0))
            return {file->errorString()};
        const FileBytes again = readFileBytes(file, bytes.size);
        if (!again.ok())
            return {again.error};
        read = readSnapshot(again.view(), &snapshot, forDetails ? ImageDetails::Read : details);
        if (read.ok() && !forDetails)
            return {QStringLiteral("changed while it was read")};
    }
    source->modules = std::move(snapshot.modules);
    source->release = snapshot.release;
    source->warning = snapshot.warning;
    return read;
}

// A .def file, import library or snapshot of that kind, whose bytes (the whole of file)
// were read; under path.
ExportSource readList(QFile *file, const FileBytes &bytes, SourceKind kind, const QByteArray &path,
                      ImageDetails details)
{
    const QByteArrayView content = bytes.view();
    ExportSource source;
    source.kind = kind;
    Outcome read;
    switch (kind) {
    case SourceKind::ModuleDefinition: {
        ModuleExports module;
        read = readDefFile(content, &module, details);
        module.path = path;
        source.modules.push_back(std::move(module));
        break;
    }
    case SourceKind::ImportLibrary:
        read = readLibrarySource(content, path, &source);
        break;
    case SourceKind::Snapshot:
        read = readSnapshotSource(file, bytes, details, &source);
        break;
    case SourceKind::Image:
    case SourceKind::Folder:
    case SourceKind::Unknown:
        break;
    }
    if (!read.ok()) {
        source.modules.clear();
        source.error = read.error;
    }
    return source;
}

} // namespace

ExportSource readExportSource(const QByteArray &path, ImageDetails details,
                              ImageSummaries summaries)
{
    if (isFolder(path))
        return readFolder(path, {}, {}, summaries);
    pe::LoadFailure why;
    std::unique_ptr<QFile> file = pe::openForReading(path.constData(), &why);
    if (!file) {
        ExportSource source = failed(SourceKind::Unknown, failureReason(why));
        source.imageRead.status = ExportRead::Unloadable;
        source.imageRead.loadError = why;
        return source;
    }
    const qint64 size = file->size();
    // An empty file is read as an image, whose reader says it is empty; an image is read
    // from the same opening, which the image layer takes.
    char head[2];
    if (size == 0 || (file->read(head, 2) == 2 && QByteArrayView(head, 2) == "MZ"))
        return readImage(path, std::move(file), details, summaries);
    if (!file->seek(0))
        return failed(SourceKind::Unknown, file->errorString());
    // Past the bound, a head is enough to tell the kind, which the refusal names.
    const FileBytes bytes = readFileBytes(file.get(), size > kMaxListFileSize ? 64 << 10 : size);
    if (!bytes.error.isEmpty())
        return failed(SourceKind::Unknown, bytes.error);
    const QByteArrayView content = bytes.view();
    const SourceKind kind = sourceKindOf(content);
    if (kind == SourceKind::Image)
        return readImage(path, std::move(file), details, summaries);
    if (kind == SourceKind::Unknown)
        return failed(
            kind,
            QStringLiteral("not a PE image, snapshot, module-definition file or import library"));
    if (size > kMaxListFileSize)
        return failed(kind, QStringLiteral("larger than %1 MiB, more than any export list takes")
                                .arg(kMaxListFileSize >> 20));
    if (grewWhileRead(file.get()))
        return failed(kind, QStringLiteral("changed while it was read"));
    return readList(file.get(), bytes, kind, path, details);
}
