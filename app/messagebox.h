#pragma once

class QString;

// The program's one way to tell the user something: a parentless modal box with the
// text and the toolkit's default OK button, nothing else.
void showMessage(const QString &text);
