#pragma once

class QString;
enum class ExportRead;

// The program's one way to tell the user something: a parentless modal box with the
// text and the toolkit's default OK button, nothing else.
void showMessage(const QString &text);

// The box for an image whose export names could not be read; nothing for a good read.
void showReadFailure(ExportRead read);
