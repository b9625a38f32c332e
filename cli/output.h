#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

struct ExportSource;
struct ModuleExports;

class QCommandLineOption;
class QCommandLineParser;

// What the command-line programs share in what they say and write.

// One line on standard error: "PROGRAM: SUBJECT: REASON"; false when it could not be written.
bool complain(const QString &subject, const QString &reason);

// "1 module", "2 modules": a count and its noun, as every message counts.
QString plural(quint64 count, const char *one, const char *many);

// Ends the program once its output is written: flushes the C streams and leaves without
// running destructors, since the kernel takes the memory back at once where they would
// free every module's names one by one.
[[noreturn]] void exitWritten(int status);

// To the file at path, whole or not at all, or to standard output when there is none; false,
// reported, when it fails.
bool writeOutput(const std::optional<QByteArray> &path, const QByteArray &bytes);

// Names the running program, and lets a write past a file-size limit fail, to be reported,
// rather than end the process. Called first in main, before Qt opens any file: a standard
// descriptor that is closed is held by one that cannot be written, so that no other file
// takes its number and a write to it fails ("Bad file descriptor") rather than landing
// elsewhere.
void setUpProgram(const QString &name);

// A usage error, and false, when the output at path would replace something the program
// reads: it is the same file as one of inputs, or a regular file inside one that is a
// folder, which the walk would read. Said before anything is read, and again, before the
// output is written, of inputs a run finds only as it reads (tolvane-check's DLLs).
bool outputSparesInputs(const std::optional<QByteArray> &path,
                        const std::vector<QByteArray> &inputs);

// Parses arguments with parser, to which it adds --help and --version; those print and end
// the process. A usage error is printed as usageError prints it, and gives false.
bool parseArguments(QCommandLineParser *parser, const QStringList &arguments);
// A usage error, and false, when one of the options, each of which takes one value, is given
// more than once: all but the last would be dropped.
bool singleValues(const QCommandLineParser &parser, const QList<QCommandLineOption> &options);

// --markdown-limit, of the programs that write Markdown: kept names what is written whole
// ("headline and the table of modules"), cut the lists that are cut to fit, sharing what
// shares the room among them ("module").
QCommandLineOption markdownLimitOption(const char *kept, const char *cut, const char *sharing);
// Its value, a number of bytes of 1 or more, into limit; a usage error, and false, when it is
// no such number or is given without --markdown (markdown false).
bool readMarkdownLimit(const QCommandLineParser &parser, const QCommandLineOption &option,
                       bool markdown, qint64 *limit);
// Says on standard error that Markdown of size bytes is over limit, which only what it keeps
// whole (kept) can make it; false when that could not be written.
bool sayOverMarkdownLimit(qsizetype size, qint64 limit, const char *kept);

// Output made in pieces: to standard output as they come, to a file (whole or not at all)
// once the last is there. A failed write is reported once, by finish().
class OutputStream
{
public:
    explicit OutputStream(std::optional<QByteArray> path);
    void write(QByteArrayView piece);
    // False, reported, when the output could not be written.
    bool finish();

private:
    std::optional<QByteArray> m_path;
    bool m_console;     // standard output is a Windows console
    QByteArray m_whole; // for a file or a console
    int m_error = 0;    // of standard output, once a write failed
};

// Says, on standard error, where the table of the module at path was cut at a limit or
// read past damage: it still compares, so these are warnings. False when one could not be
// written. The path is shown only when there is something to say, which for most of a
// release's modules there is not.
bool warnOfModule(const QByteArray &path, const ModuleExports &module);

// One line that names the mistake, and where to read more, as diff does; false.
bool usageError(const QString &message);
// The message for an unknown option name, naming the argument that holds it.
QString unknownOptionMessage(const QStringList &arguments, const QString &name);

// Progress of a long run on one line of standard error, only when that is a terminal:
// "[312/1404] system32/foo.dll". Safe to call from several threads; the line is cleared
// when this is destroyed.
class TerminalProgress
{
public:
    TerminalProgress();
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress &) = delete;
    TerminalProgress &operator=(const TerminalProgress &) = delete;

    bool shown() const { return m_terminal; }
    void operator()(size_t done, size_t total, const QByteArray &path);

private:
    bool m_terminal;
    bool m_printed = false;
    qint64 m_last = -1;
    struct Lock;
    Lock *m_lock;
};
