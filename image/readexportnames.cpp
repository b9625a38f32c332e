/*
 * Reads the export names of the file at path into list, returning 1 on success, or 0 after showing
 * a message that says why.
 */
#include "app/messagebox.h"
#include "app/tolvane.h"
#include "image/exportreader.h"

int Tolvane::readExportNames(const char *path, ExportNameList *list)
{
    switch (readExportNamesFromFile(path, list)) {
    case ExportRead::Read:
        return 1;
    case ExportRead::Unloadable:
        showMessage(QString::fromLatin1("Unable to locate or load file"));
        return 0;
    case ExportRead::NoExports:
        showMessage(QString::fromLatin1("No Exports"));
        return 0;
    }
    return 0;
}
