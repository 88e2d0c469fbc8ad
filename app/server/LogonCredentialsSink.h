#pragma once

#include <QString>

// Where a log-on that succeeded leaves the account it used, so the enrollment that follows can
// send it again. The program registers one (the application delegate); without one the
// credentials are simply not kept.
class LogonCredentialsSink
{
public:
    virtual ~LogonCredentialsSink() = default;
    virtual void logonSucceeded(const QString &userID, const QString &password) = 0;

    static LogonCredentialsSink *current() { return s_current; }
    static void setCurrent(LogonCredentialsSink *sink) { s_current = sink; }

private:
    static inline LogonCredentialsSink *s_current = nullptr;
};
