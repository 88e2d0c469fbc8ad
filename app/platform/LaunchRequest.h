#pragma once

#include <QByteArray>
#include <QStringList>

// The request a later launch sends to the process that holds the home, read line by line as it
// arrives on the home's socket: the URLs to open, one per line, then "takeover" when the launch
// can take the home, and last "activate" (a launch with a window) or "deliver" (the windowless
// reminder delivery). A request larger than any a launch sends, or holding a line longer than any
// link a user clicked, is refused whole.
class LaunchRequest
{
public:
    static constexpr qsizetype kMaxUrlBytes = 64 * 1024;
    static constexpr qsizetype kMaxRequestBytes = 256 * 1024;

    static inline const QByteArray kComeForwardLine = QByteArrayLiteral("activate");
    static inline const QByteArray kDeliverLine = QByteArrayLiteral("deliver");
    static inline const QByteArray kTakeOverLine = QByteArrayLiteral("takeover");

    enum class Status { NeedMore, Complete, TooLarge };

    // Whether the request may grow by the bytes waiting on the connection.
    bool admits(qsizetype available) const { return bytes + available <= kMaxRequestBytes; }
    // Takes one line as read, its line end included. Complete once the last line came; TooLarge
    // refuses the request.
    Status takeLine(const QByteArray &raw);

    QStringList urls;
    qsizetype bytes = 0;
    bool takeOver = false;
    bool window = false; // the last line was kComeForwardLine
};
