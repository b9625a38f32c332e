#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A command line's arguments as QCommandLineParser takes them, with the paths among them as
// the bytes the system needs. On POSIX a file name is bytes and need not be UTF-8, so each
// argument is taken byte for byte as Latin-1 characters, which give the same bytes back;
// on Windows the arguments are the command line's own UTF-16 text, and paths are UTF-8.
QStringList programArguments(int argc, char **argv);
// The bytes of an argument that programArguments gave, as a path to open.
QByteArray argumentBytes(const QString &argument);

// The names of the help option, as programs here take it: "-?" as well on Windows.
QStringList helpOptionNames();

// A path as the shell shows it: unchanged when it is printable UTF-8, otherwise quoted in
// the shell's way, with each byte outside a printable character escaped, so that
// "bad\xffname.dll" reads 'bad'$'\377''name.dll'.
QString shownPath(const QByteArray &path);
