#include "cli/output.h"
#include "platform/filewrite.h"

#include "compare/report.h"
#include "model/moduleexports.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/systemerror.h"
#include "readers/folder.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>

namespace {

bool writeStandardOutput(const QByteArray &bytes)
{
    writeBytesUnchanged(stdout); // the report's LF line ends, byte for byte
    const Outcome written = writeStream(stdout, bytes);
    if (written.ok())
        return true;
    complain(QStringLiteral("standard output"), written.error);
    return false;
}

// "PROGRAM: Cannot allocate memory", made at the start: when memory has run out, none
// may be left to make it.
char g_outOfMemory[256];
std::terminate_handler g_terminate = nullptr;

// Memory that runs out where no reader stops with what it has ends the program as trouble,
// with the reason, never as an abort; whatever else escapes aborts as before.
[[noreturn]] void endUncaught()
{
    if (const std::exception_ptr thrown = std::current_exception()) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::bad_alloc &) {
            removeTemporaryFile();
            std::fputs(g_outOfMemory, stderr);
            std::_Exit(2);
        } catch (...) {
        }
    }
    if (g_terminate)
        g_terminate();
    std::abort();
}

// Qt's own messages, but its word that a pool thread could not be started only once: the
// pool tries again at every start, and the work runs on the threads there are.
QtMessageHandler g_qtMessages = nullptr;
std::atomic<bool> g_threadRefusalSaid{false};

void qtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("QThread::start: Thread creation error")) &&
        g_threadRefusalSaid.exchange(true))
        return;
    if (g_qtMessages)
        g_qtMessages(type, context, message);
    else
        std::fprintf(stderr, "%s\n",
                     qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

// --help and --version, as QCommandLineParser prints them, but through writeStream; the
// process ends, with trouble when the text could not be written.
[[noreturn]] void print(const QString &text)
{
    // While the options are read, before any other thread starts.
    std::exit(writeStream(stdout, text.toUtf8()).ok() ? 0 : 2); // NOLINT(concurrency-mt-unsafe)
}

} // namespace

void setUpProgram(const QString &name)
{
    g_qtMessages = qInstallMessageHandler(&qtMessage);
    setUpProcess();
    // Worded now, on the one thread there is yet and while memory is plenty: the C
    // library's first error text allocates.
    std::snprintf(g_outOfMemory, sizeof g_outOfMemory, "%s: %s\n", name.toLocal8Bit().constData(),
                  std::strerror(ENOMEM)); // NOLINT(concurrency-mt-unsafe)
    g_terminate = std::set_terminate(endUncaught);
    growHeapsInLargeSteps();
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLVANE_VERSION));
}

void exitWritten(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

bool outputSparesInputs(const std::optional<QByteArray> &path,
                        const std::vector<QByteArray> &inputs)
{
    namespace fs = std::filesystem;
    if (!path || path->isEmpty())
        return true;
    std::error_code error;
    // What the write replaces: the file a link leads to, or a new file in its folder; and
    // where the name itself lies, since a walk reads a link to a file as that file.
    const fs::path given = filesystemPath(*path);
    const fs::path written = fs::weakly_canonical(given, error);
    if (error)
        return true; // the write says why it cannot
    const fs::path placed =
        fs::weakly_canonical(given.has_parent_path() ? given.parent_path() : fs::path("."), error) /
        given.filename();
    if (error)
        return true;
    // A device or a pipe is written to, and no walk reads one.
    const fs::file_status status = fs::status(written, error);
    const bool regular = !fs::exists(status) || fs::is_regular_file(status);
    for (const QByteArray &input : inputs) {
        const fs::path read = filesystemPath(input);
        if (fs::equivalent(written, read, error))
            return usageError(QStringLiteral("-o %1 names the input %2, which it would replace")
                                  .arg(shownPath(*path), shownPath(input)));
        if (!regular || !fs::is_directory(read, error))
            continue;
        for (const fs::path &file : {written, placed}) {
            for (fs::path folder = file.parent_path(); !folder.empty();
                 folder = folder.parent_path()) {
                if (fs::equivalent(folder, read, error))
                    return usageError(
                        QStringLiteral(
                            "-o %1 lies inside %2, which is read; name a file outside it")
                            .arg(shownPath(*path), shownPath(input)));
                if (folder == folder.root_path())
                    break;
            }
        }
    }
    return true;
}

bool parseArguments(QCommandLineParser *parser, const QStringList &arguments)
{
    // Qt's own help option would offer --help-all too, for Qt's options, which these programs
    // do not take.
    const QCommandLineOption helpOption(
        helpOptionNames(),
        QCoreApplication::translate("QCommandLineParser", "Displays help on commandline options."));
    parser->addOption(helpOption);
    const QCommandLineOption versionOption = parser->addVersionOption();
    if (!parser->parse(arguments)) {
        if (!parser->unknownOptionNames().isEmpty())
            return usageError(unknownOptionMessage(arguments, parser->unknownOptionNames()[0]));
        return usageError(parser->errorText());
    }
    if (parser->isSet(helpOption))
        print(parser->helpText());
    if (parser->isSet(versionOption))
        print(QCoreApplication::applicationName() + QLatin1Char(' ') +
              QCoreApplication::applicationVersion() + QLatin1Char('\n'));
    return true;
}

bool singleValues(const QCommandLineParser &parser, const QList<QCommandLineOption> &options)
{
    for (const QCommandLineOption &option : options)
        if (parser.values(option).size() > 1)
            return usageError(
                QStringLiteral("--%1 is given more than once").arg(option.names().constLast()));
    return true;
}

QCommandLineOption markdownLimitOption(const char *kept, const char *cut, const char *sharing)
{
    return QCommandLineOption(
        QStringLiteral("markdown-limit"),
        QStringLiteral("With --markdown: keep the document within <bytes> bytes (default: "
                       "1000000, for a CI job summary; 65000 fits a pull-request comment): the "
                       "%1 stay whole, and the %2 are cut to their first lines and \"... and N "
                       "more\", each %3 given a fair share of the room.")
            .arg(QLatin1String(kept), QLatin1String(cut), QLatin1String(sharing)),
        QStringLiteral("bytes"));
}

bool readMarkdownLimit(const QCommandLineParser &parser, const QCommandLineOption &option,
                       bool markdown, qint64 *limit)
{
    if (!parser.isSet(option))
        return true;
    if (!markdown)
        return usageError(QStringLiteral("--markdown-limit is for --markdown"));
    const QString value = parser.value(option);
    bool number = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (number)
        *limit = value.toLongLong(&number);
    if (!number || *limit < 1)
        return usageError(QStringLiteral("--markdown-limit takes a number of 1 or more, not \"%1\"")
                              .arg(shownPath(argumentBytes(value))));
    return true;
}

bool sayOverMarkdownLimit(qsizetype size, qint64 limit, const char *kept)
{
    return complain(QStringLiteral("--markdown-limit %1").arg(limit),
                    QStringLiteral("exceeded: %1 bytes written, the least that keeps the %2 "
                                   "whole")
                        .arg(size)
                        .arg(QLatin1String(kept)));
}

bool warnOfModule(const QByteArray &path, const ModuleExports &module)
{
    if (module.read.stoppedAt == ReadLimit::None && module.damage.isEmpty())
        return true;
    const QString subject = shownPath(path);
    bool written = true;
    if (module.read.stoppedAt != ReadLimit::None)
        written &= complain(subject, limitDescription(module.read.stoppedAt));
    if (!module.damage.isEmpty())
        written &= complain(subject, module.damage);
    return written;
}

QString plural(quint64 count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

bool complain(const QString &subject, const QString &reason)
{
    // A reason may quote what a file holds.
    const bool terminal = isTerminal(stderr);
    return writeStream(stderr, QStringLiteral("%1: %2: %3\n")
                                   .arg(QCoreApplication::applicationName(),
                                        terminal ? terminalText(subject) : subject,
                                        terminal ? terminalText(reason) : reason)
                                   .toUtf8())
        .ok();
}

bool writeOutput(const std::optional<QByteArray> &path, const QByteArray &bytes)
{
    if (!path)
        return writeStandardOutput(bytes);
    const Outcome written = writeReport(*path, bytes);
    if (written.ok())
        return true;
    complain(shownPath(*path), QStringLiteral("cannot write it: ") + written.error);
    return false;
}

OutputStream::OutputStream(std::optional<QByteArray> path)
    : m_path(std::move(path)), m_console(!m_path && isConsole(stdout))
{
    if (!m_path)
        writeBytesUnchanged(stdout); // the report's LF line ends, byte for byte
}

void OutputStream::write(QByteArrayView piece)
{
    // A console takes the text whole, as characters.
    if (m_path || m_console) {
        m_whole.append(piece);
        return;
    }
    if (m_error)
        return;
    errno = 0;
    if (std::fwrite(piece.data(), 1, size_t(piece.size()), stdout) != size_t(piece.size()))
        m_error = errno ? errno : EIO;
}

bool OutputStream::finish()
{
    if (m_path)
        return writeOutput(m_path, m_whole);
    if (m_console) {
        const Outcome written = writeStream(stdout, m_whole);
        if (written.ok())
            return true;
        complain(QStringLiteral("standard output"), written.error);
        return false;
    }
    errno = 0;
    if (!m_error && std::fflush(stdout) != 0)
        m_error = errno ? errno : EIO;
    if (!m_error)
        return true;
    complain(QStringLiteral("standard output"), systemErrorText(m_error));
    return false;
}

// One line that names the mistake, and where to read more, as diff does.
bool usageError(const QString &message)
{
    const QString program = QCoreApplication::applicationName();
    // Said as well as it can be: the program ends with trouble either way.
    static_cast<void>(
        writeStream(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                                .arg(program, isTerminal(stderr) ? terminalText(message) : message)
                                .toUtf8()));
    return false;
}

// The argument that holds the first unknown option: a path that begins with '-' reads as
// options, and a list of its letters would not say so.
QString unknownOptionMessage(const QStringList &arguments, const QString &name)
{
    QString culprit = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    for (const QString &argument : arguments.mid(1)) {
        if (argument == QLatin1String("--"))
            break;
        const bool isLong = argument.startsWith(QLatin1String("--"));
        if ((isLong && argument.mid(2).section(QLatin1Char('='), 0, 0) == name) ||
            (!isLong && argument.startsWith(QLatin1Char('-')) && name.size() == 1 &&
             argument.mid(1).contains(name))) {
            culprit = argument;
            break;
        }
    }
    const QString shown = shownPath(argumentBytes(culprit));
    return QStringLiteral("unknown option '%1'; a file whose name begins with '-' is named "
                          "after -- or as ./%1")
        .arg(shown);
}

struct TerminalProgress::Lock
{
    std::mutex mutex;
    QElapsedTimer clock;
};

TerminalProgress::TerminalProgress() : m_terminal(isTerminal(stderr)), m_lock(new Lock)
{
    m_lock->clock.start();
}

TerminalProgress::~TerminalProgress()
{
    if (m_printed)
        std::fputs("\r\x1b[K", stderr);
    delete m_lock;
}

void TerminalProgress::operator()(size_t done, size_t total, const QByteArray &path)
{
    if (!m_terminal)
        return;
    const std::lock_guard<std::mutex> guard(m_lock->mutex);
    // A few times a second is enough for a person, and costs nothing.
    const qint64 now = m_lock->clock.elapsed();
    if (m_last >= 0 && now - m_last < 100 && done != total)
        return;
    m_last = now;
    m_printed = true;
    std::fprintf(stderr, "\r[%zu/%zu] %s\x1b[K", done, total, qUtf8Printable(shownPath(path)));
    std::fflush(stderr);
}
