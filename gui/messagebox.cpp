/*
 * Blocks the caller in a nested event loop until the user closes the box.
 */
#include "gui/messagebox.h"

#include <QMessageBox>

void showMessage(const QString &text)
{
    QMessageBox box;
    box.adjustSize();
    box.setText(text);
    box.exec();
}
