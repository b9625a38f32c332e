#pragma once

#include <QStringList>

class QListWidget;

// Makes laying out a result list cost a few table look-ups per character, without shaping
// any text, so that long or many names cannot freeze the window; every name stays readable
// in full by scrolling. Meant for lists whose items hold only a text.
void setUpResultList(QListWidget *list);
// Adds an item for each name, as QListWidget::addItems does, and measures the names for the
// layout on another thread meanwhile.
void addResultNames(QListWidget *list, const QStringList &names);
