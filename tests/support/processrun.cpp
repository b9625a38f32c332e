/*
 * Starts a program, waits up to 60 seconds and collects its status and output; run keeps status -1
 * until a normal exit, and out stays empty when outputFile takes it.
 */
#include "tests/support/processrun.h"

#include <QProcess>

ProcessRun runProgram(const QString &program, const QStringList &arguments,
                      const QString &outputFile)
{
    QProcess process;
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(program, arguments);
    ProcessRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
