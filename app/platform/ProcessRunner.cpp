/*
 * Checks for and runs outside programs synchronously through a local QProcess, returning what
 * happened in a Result instead of raising errors.
 */
#include "platform/ProcessRunner.h"

#include <QFileInfo>
#include <QProcess>

bool ProcessRunner::isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

ProcessRunner::Result ProcessRunner::run(const QString &program, const QStringList &arguments,
                                         bool mergeErrorOutput, int timeoutMs)
{
    Result result;
    QProcess process;
    process.setProcessChannelMode(mergeErrorOutput ? QProcess::MergedChannels : QProcess::SeparateChannels);
    // A tool that reads its input gets end of file at once instead of waiting for it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return result;
    result.started = true;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
    }
    result.output = process.readAllStandardOutput();
    // After a crash the exit code keeps its initial -1; output written before that is still
    // returned.
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}
