#pragma once

#include "platform/outcome.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

// Writes UTF-8 text to standard output or standard error, whole, and flushes it; the
// system's reason when any of it could not be written.
// A Windows console gets the text through WriteConsoleW, so that every character shows as
// typed whatever the console's code page; a pipe or a file gets the bytes unchanged.
Outcome writeStream(std::FILE *stream, const QByteArray &utf8);

// Has the stream write its bytes as given: on Windows a C stream writes each LF as CR LF
// until told otherwise; elsewhere every stream does already.
void writeBytesUnchanged(std::FILE *stream);

// Whether the stream is a Windows console, which writeStream writes to character by
// character; never elsewhere.
bool isConsole(std::FILE *stream);

// Whether the stream is a terminal (on Windows, a console), which acts on the control
// characters a hostile name may hold rather than showing them.
bool isTerminal(std::FILE *stream);

// Text as a terminal shows it: unchanged when it holds no control character (C0, DEL, C1),
// otherwise quoted as the shell quotes it, each byte of a control character's UTF-8 in
// octal, as shownPath shows a path and GNU ls a file name: "red\x1b[31m" reads
// 'red'$'\033''[31m'. The one escaping of names on a terminal; files and pipes get the bytes.
QString terminalText(const QString &text);
// A JSON document as a terminal shows it: the same document, with DEL and the C1 controls,
// which JSON leaves raw, written as \u escapes (JSON escapes the others already).
QByteArray terminalJson(QByteArray json);
// Lines of bytes, such as a .def file's, as a terminal shows them: each line that holds a
// control character or bytes that are no UTF-8 shown as shownPath shows a path.
QByteArray terminalLines(const QByteArray &bytes);
