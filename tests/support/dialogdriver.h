#pragma once

#include <QByteArray>
#include <QStringList>

class Tolvane;

// The dialog driven as a user would, each modal box answered and its text returned.

// Types the two paths.
void fillPaths(Tolvane &dialog, const QString &first, const QString &second);
// Types the two paths and presses Compare.
QStringList compare(Tolvane &dialog, const QString &first, const QString &second);
// Presses the button of that object name.
QStringList press(Tolvane &dialog, const char *button);
// The texts of the result list of that object name, in row order.
QStringList listTexts(const Tolvane &dialog, const char *list);
// The report "Diff" in the current folder, or "<unreadable>".
QByteArray readDiff();
