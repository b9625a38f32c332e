#include "cli/output.h"

#include "cli/arguments.h"
#include "compare/report.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

bool writeStandardOutput(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    _setmode(_fileno(stdout), _O_BINARY); // the report's LF line ends, byte for byte
#endif
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()) &&
        std::fflush(stdout) == 0)
        return true;
    complain(QStringLiteral("standard output"),
             QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
    return false;
}

} // namespace

void complain(const QString &subject, const QString &reason)
{
    std::fprintf(stderr, "%s: %s: %s\n", qUtf8Printable(QCoreApplication::applicationName()),
                 qUtf8Printable(subject), qUtf8Printable(reason));
}

bool writeOutput(const std::optional<QByteArray> &path, const QByteArray &bytes)
{
    if (!path)
        return writeStandardOutput(bytes);
    QString error;
    if (writeReport(*path, bytes, &error))
        return true;
    complain(shownPath(*path), QStringLiteral("cannot write it: ") + error);
    return false;
}

OutputStream::OutputStream(std::optional<QByteArray> path) : m_path(std::move(path))
{
#ifdef Q_OS_WIN
    if (!m_path)
        _setmode(_fileno(stdout), _O_BINARY); // the report's LF line ends, byte for byte
#endif
}

void OutputStream::write(QByteArrayView piece)
{
    if (m_path) {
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
    errno = 0;
    if (!m_error && std::fflush(stdout) != 0)
        m_error = errno ? errno : EIO;
    if (!m_error)
        return true;
    complain(QStringLiteral("standard output"), QString::fromLocal8Bit(std::strerror(m_error)));
    return false;
}

// One line that names the mistake, and where to read more, as diff does.
bool usageError(const QString &message)
{
    const QByteArray program = QCoreApplication::applicationName().toUtf8();
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.constData(),
                 qUtf8Printable(message), program.constData());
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
