#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// Writes UTF-8 text to standard output or standard error, whole, and flushes it; false
// when any of it could not be written, with the system's reason in *error when given.
// A Windows console gets the text through WriteConsoleW, so that every character shows as
// typed whatever the console's code page; a pipe or a file gets the bytes unchanged.
bool writeStream(std::FILE *stream, const QByteArray &utf8, QString *error = nullptr);

// Whether the stream is a Windows console, which writeStream writes to character by
// character; never elsewhere.
bool isConsole(std::FILE *stream);
