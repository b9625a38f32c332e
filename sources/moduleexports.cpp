/*
 * Turns a path into an ExportSource: a folder goes to readFolder, and for a file the leading
 * bytes, not the name, choose the reader. A file that cannot be read comes back with an error text
 * and no modules. readSummaries is a separate later step, which fills in the summaries of images
 * already read.
 */
#include "sources/moduleexports.h"

#include "image/exportnamelist.h"
#include "sources/deffile.h"
#include "sources/folder.h"
#include "sources/importlibrary.h"
#include "sources/snapshot.h"

#include <QFile>

#include <memory>

namespace {

// Compares with fixed characters, so neither the locale nor a negative char matters, as they would
// with isspace.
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
            // A comment without a newline runs to the end of the text; the word below is then
            // empty and matches no keyword.
            i = end < 0 ? text.size() : end + 1;
        } else {
            break;
        }
    }
    // The word ends at a blank, a ';' or the end of the text and is compared whole: "exports;x"
    // matches EXPORTS, "NAMES" does not match NAME.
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

// Yields one module on success. On failure modules stays empty, while imageRead still holds the
// status behind the error text.
ExportSource readImage(const QByteArray &path)
{
    ExportSource source;
    source.kind = SourceKind::Image;
    ScopedNameList list;
    ExportDetails details;
    source.imageRead = readExports(path.constData(), &list.list, &details);
    if (!source.imageRead.ok()) {
        source.error = failureReason(source.imageRead);
        return source;
    }
    ModuleExports module;
    module.path = path;
    module.dllName = source.imageRead.dllName;
    module.machine = source.imageRead.machine;
    module.read = source.imageRead;
    module.damage = damageDescription(source.imageRead.damage);
    module.names.reserve(list.list.count);
    for (quint32 i = 0; i < list.list.count; ++i)
        module.names.emplace_back(list.list.items[i].name);
    module.details = std::move(details);
    source.modules.push_back(std::move(module));
    return source;
}

} // namespace

// The fixed signatures are tried first, then the looser text forms. A byte order mark followed by
// blanks and '{' is thus a Snapshot, and "; note", a newline and "LIBRARY x" is a
// ModuleDefinition.
SourceKind sourceKindOf(QByteArrayView head)
{
    if (head.startsWith("MZ"))
        return SourceKind::Image;
    if (head.startsWith("!<arch>\n"))
        return SourceKind::ImportLibrary;
    // The mark is dropped for both text checks, since it is not a blank and would otherwise become
    // part of the first word.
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

ExportSource readExportSource(const QByteArray &path)
{
    if (isFolder(path))
        return readFolder(path);
    pe::LoadFailure why;
    const std::unique_ptr<QFile> file = pe::openForReading(path.constData(), &why);
    if (!file) {
        ExportSource source = failed(SourceKind::Unknown, failureReason(why));
        // Kept beside the text so that a caller can tell the load error itself, though the kind is
        // Unknown.
        source.imageRead.status = ExportRead::Unloadable;
        source.imageRead.loadError = why;
        return source;
    }
    const qint64 size = file->size();
    // Maps no more than the limit, which is enough to tell the kind even of a larger file. The
    // mapping belongs to file, so content must not be used after file is gone.
    const uchar *bytes = size > 0 ? file->map(0, qMin(size, kMaxListFileSize)) : nullptr;
    if (size > 0 && !bytes)
        return failed(SourceKind::Unknown, file->errorString());
    const QByteArrayView content(bytes, size > 0 ? qMin(size, kMaxListFileSize) : 0);
    // An empty file is read as an image, whose reader says it is empty.
    const SourceKind kind = size == 0 ? SourceKind::Image : sourceKindOf(content);
    if (kind == SourceKind::Image)
        return readImage(path);
    if (kind == SourceKind::Unknown)
        return failed(
            kind,
            QStringLiteral("not a PE image, snapshot, module-definition file or import library"));
    // Checked only after images have returned, as they may exceed the limit. Past this point
    // content is the whole file, not a cut-off beginning. The shift turns bytes into MiB.
    if (size > kMaxListFileSize)
        return failed(kind, QStringLiteral("larger than %1 MiB, more than any export list takes")
                                .arg(kMaxListFileSize >> 20));

    ExportSource source;
    source.kind = kind;
    QString error;
    bool read = false;
    switch (kind) {
    case SourceKind::ModuleDefinition: {
        ModuleExports module;
        read = readDefFile(content, &module, &error);
        module.path = path;
        source.modules.push_back(std::move(module));
        break;
    }
    case SourceKind::ImportLibrary:
        read = readImportLibrary(content, &source.modules, &source.skippedMembers, &error);
        if (read && source.modules.empty()) {
            read = false;
            error = QStringLiteral("an archive without import objects, so no import library "
                                   "(%1 members of other kinds)")
                        .arg(source.skippedMembers);
        }
        // A lone module stands for the file and takes its path; with three modules, release is
        // true and their paths stay as the reader left them.
        source.release = source.modules.size() != 1;
        if (source.modules.size() == 1)
            source.modules.front().path = path;
        break;
    case SourceKind::Snapshot: {
        Snapshot snapshot;
        read = readSnapshot(content, &snapshot, &error);
        source.modules = std::move(snapshot.modules);
        source.release = snapshot.release;
        break;
    }
    // Image and Unknown have returned above, and sourceKindOf never answers Folder.
    case SourceKind::Image:
    case SourceKind::Folder:
    case SourceKind::Unknown:
        break;
    }
    if (!read) {
        // A reader may have added modules before it failed; dropping them keeps an error from
        // coming with a partial list.
        source.modules.clear();
        source.error = error;
    }
    return source;
}

void readSummaries(ExportSource *first, ExportSource *second)
{
    // Picks out the module to summarise, or null for a null, failed or non-image source. The kind
    // test matters even with one module: a folder's module holds a path relative to its root,
    // which could not be opened as it stands.
    const auto image = [](ExportSource *source) -> ModuleExports * {
        return source && source->ok() && source->kind == SourceKind::Image &&
                       source->modules.size() == 1
                   ? &source->modules.front()
                   : nullptr;
    };
    ModuleExports *a = image(first), *b = image(second);
    // Digesting dominates, so both files are digested side by side.
    std::optional<DigestInBackground> digestA, digestB;
    // Both digests are set up before either summary is read; handling one file completely first
    // would end the overlap.
    if (a)
        digestA.emplace(a->path);
    if (b)
        digestB.emplace(b->path);
    if (a)
        a->summary = readImageSummary(a->path.constData(), *digestA);
    if (b)
        b->summary = readImageSummary(b->path.constData(), *digestB);
}
