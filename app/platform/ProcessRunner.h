#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs an outside tool to its end. Blocking: call it off the main thread unless the caller
// means to wait (the launch-time preference rewrite does).
class ProcessRunner
{
public:
    struct Result
    {
        bool started = false;
        int exitCode = -1;
        QByteArray output; // standard output, with standard error merged in when asked
    };

    static bool isExecutableFile(const QString &path);

    // Starts program with arguments (no shell), waits up to timeoutMs for it to end.
    static Result run(const QString &program, const QStringList &arguments, bool mergeErrorOutput = true,
                      int timeoutMs = 30000);

private:
    ProcessRunner() = delete;
};
