#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A program run to its end, as a script would run it.
struct ProcessRun
{
    int status = -1; // -1 when it did not end by itself within a minute, or crashed
    QByteArray out, err;
};

// Runs program with arguments; its standard output goes to outputFile when one is named.
ProcessRun runProgram(const QString &program, const QStringList &arguments,
                      const QString &outputFile = {});
