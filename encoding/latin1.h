#pragma once

#include <QByteArrayView>

// Names are bytes, shown as Latin-1 has them (each byte one character): this turns them into
// the UTF-8 that every output is written in.

// Whether no byte of text is above 127.
bool isAscii(QByteArrayView text);

// text as UTF-8 at out, which has room for twice its size; returns the end of what it wrote.
char *latin1ToUtf8(char *out, QByteArrayView text);
