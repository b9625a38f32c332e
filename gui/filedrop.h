#pragma once

class QLineEdit;
class QWidget;

// Lets the user drop DLLs from a file manager. A local file dropped on one of the two path
// fields replaces that field's text with the file's path; two local files dropped anywhere
// on the dialog, fields included, fill the first and the second field in the order given.
// Any other drop that carries URLs (one file beside the fields, three files, a URL that is
// not a local file) is refused and changes nothing; drops of plain text keep the fields'
// own behaviour.
void acceptFileDrops(QWidget *dialog, QLineEdit *first, QLineEdit *second);
