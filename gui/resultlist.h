#pragma once

#include <QStringList>

#include <initializer_list>

class QListWidget;

// Makes laying out a result list cost a few table look-ups per character, without shaping
// any text, so that long or many names cannot freeze the window; every name stays readable
// in full by scrolling. Meant for lists whose items hold only a text.
void setUpResultList(QListWidget *list);
// Adds an item for each name to each list in turn, as QListWidget::addItems does, measuring
// the names for the layout once for them all.
void addResultNames(std::initializer_list<QListWidget *> lists, const QStringList &names);
// Draws and measures texts[row] in place of the text of each row that has a non-null entry
// there, while the items keep theirs; no texts, or any change to the list's rows, draws the
// items' own texts again.
void setDrawnTexts(QListWidget *list, const QStringList &texts);
