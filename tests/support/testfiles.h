#pragma once

// Defined when AddressSanitizer instruments this build (GCC says so one way, clang another).
#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_UNDER_ASAN 1
#endif
#endif

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "image/loadedimage.h"

struct ExportNameList;
enum class ExportRead;

// Writes bytes to path, creating folders as needed; returns path.
QString writeFile(const QString &path, const QByteArray &bytes);

// Whether this process holds path open or mapped (Linux: /proc/self/fd and /proc/self/maps;
// elsewhere always false).
bool processHolds(const QString &path);

// Every name of a list in order, each byte as its Latin-1 character.
QStringList namesOf(const ExportNameList &list);

// The export names of the image at path; read receives the reader's outcome.
QStringList readNames(const QString &path, ExportRead *read);
// Each export that the reader takes from the image at path with its details, as
// "name @ordinal[ rva][ -> target]", "@?" for an ordinal entry past the function table.
QStringList readDetailLines(const QString &path, bool withRva, ExportRead *read = nullptr);

// Everything the export reader says of the image at path, one fact a line, with the image
// mapped or read as access says: both ways must say the same.
QStringList everythingExported(const QString &path, pe::Access access);
// The same of the import reader.
QStringList everythingImported(const QString &path, pe::Access access);

// Whether this build demangles names: a cross build without LLVM for its target does not.
bool buildDemangles();
