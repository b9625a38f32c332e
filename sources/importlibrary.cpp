/*
 * Refuses import libraries with an error text, leaving modules and count untouched.
 */
#include "sources/importlibrary.h"

bool readImportLibrary(QByteArrayView, std::vector<ModuleExports> *, quint64 *, QString *error)
{
    *error = QStringLiteral("import libraries cannot be read yet");
    return false;
}
