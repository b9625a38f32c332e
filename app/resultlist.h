#pragma once

class QListWidget;

// Makes laying out a result list cost a few table look-ups per character, without shaping
// any text, so that long or many names cannot freeze the window; every name stays readable
// in full by scrolling. Meant for lists whose items hold only a text.
void setUpResultList(QListWidget *list);
