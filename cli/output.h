#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// What the command-line programs share in what they say and write.

// One line on standard error: "PROGRAM: SUBJECT: REASON".
void complain(const QString &subject, const QString &reason);

// To the file at path, whole or not at all, or to standard output when there is none; false,
// reported, when it fails.
bool writeOutput(const std::optional<QByteArray> &path, const QByteArray &bytes);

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
    QByteArray m_whole; // for a file
    int m_error = 0;    // of standard output, once a write failed
};

// One line that names the mistake, and where to read more, as diff does; false.
bool usageError(const QString &message);
// The message for an unknown option name, naming the argument that holds it.
QString unknownOptionMessage(const QStringList &arguments, const QString &name);
