#pragma once

#include <QString>
#include <QStringList>

// Markdown in which names show as the text they are, whatever bytes they hold: a name could
// otherwise end a code block, start a heading or bring its own HTML. Control characters show
// as on a terminal (terminalText); then each form escapes what Markdown reads in its place.
// Every Markdown the programs write goes through these.

// Text in a paragraph, a list item, a heading or a table cell: Markdown's punctuation
// backslash-escaped, and what would start a block at the beginning of a line.
QString markdownText(const QString &text);
// Text in an HTML element, such as the <summary> of a collapsed block, where Markdown reads
// nothing but HTML: HTML-escaped.
QString markdownHtml(const QString &text);
// A code span, fenced with more backquotes than any run of them in the text.
QString markdownCode(const QString &text);
// A fenced code block of the lines, one a line, its fence longer than any run of
// backquotes in them.
QString markdownCodeBlock(const QStringList &lines);
