#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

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

// The default --markdown-limit: a CI job summary takes 1 MiB.
constexpr qint64 kMarkdownLimit = 1000000;

// "... and N more", and its line end: what ends a list of which N lines are left out.
QByteArray markdownMoreLine(quint64 left);

// A Markdown document whose lists can be cut to fit a budget of bytes. Its text is written
// whole; each list shows its first lines, then "... and N more" for the N it leaves out,
// cut at whole lines. The room the text leaves is shared among the modules in fair shares:
// a module whose lists need less than an equal share is shown whole, and what it leaves goes
// to the others in equal shares; a module's share is split among its lists alike. What the
// cut lists leave of their shares goes to them again, in the document's order.
class FittedMarkdown
{
public:
    // Text that is never cut.
    void text(const QByteArray &bytes);
    // Starts the lists of another module.
    void startModule();
    // A fenced code block of the lines, one a line, as markdownCodeBlock writes it.
    void codeBlock(const QStringList &lines);
    // A list item of each line ("- " and the line), which is in Markdown already.
    void items(const QStringList &lines);

    // The document whole when it fits budget bytes; otherwise with its lists cut so that it
    // does. Where the text alone, with every list cut to its "... and N more", does not fit,
    // that is written, and is larger than budget.
    QByteArray written(qint64 budget) const;

private:
    struct List
    {
        bool code = false;
        size_t module = 0;
        std::vector<QByteArray> lines;    // as written, each with its line end
        std::vector<qint64> bytesBefore;  // of the first k lines, k from 0 to all
        std::vector<qsizetype> runBefore; // the longest run of backquotes in them

        size_t size() const { return lines.size(); }
        qint64 cost(size_t shown) const;
        // The most lines shown for at most extra bytes more than none.
        size_t mostShown(qint64 extra) const;
        void write(size_t shown, QByteArray *out) const;
    };
    void addList(List list, const QStringList &lines);
    std::vector<size_t> cutToFit(qint64 budget) const;
    qint64 sizeOf(const std::vector<size_t> &shown) const;

    std::vector<QByteArray> m_texts{QByteArray()}; // before each list, then after the last
    std::vector<List> m_lists;
    size_t m_modules = 0;
};
