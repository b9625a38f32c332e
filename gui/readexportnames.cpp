/*
 * Reads a file's export names into a list and tells the user when that fails. The result is 1
 * after a good read and 0 otherwise, returned once the message is closed.
 */
#include "gui/messagebox.h"
#include "gui/tolvane.h"
#include "image/exportreader.h"

#include <QString>

void showReadFailure(ExportRead read)
{
    switch (read) {
    case ExportRead::Read:
        return;
    case ExportRead::Unloadable:
        showMessage(QString::fromLatin1("Unable to locate or load file"));
        return;
    case ExportRead::NoExports:
        showMessage(QString::fromLatin1("No Exports"));
        return;
    }
}

int Tolvane::readExportNames(const char *path, ExportNameList *list)
{
    const ExportRead read = readExportNamesFromFile(path, list);
    showReadFailure(read);
    return read == ExportRead::Read ? 1 : 0;
}
