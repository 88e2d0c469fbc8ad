/*
 * Sorts a launch request's lines into control words and URLs, counting raw bytes for the check in
 * admits().
 */
#include "platform/LaunchRequest.h"

LaunchRequest::Status LaunchRequest::takeLine(const QByteArray &raw)
{
    // Counted before trimming, so line ends and blank lines use up the allowance too.
    bytes += raw.size();
    const QByteArray line = raw.trimmed();
    if (line == kTakeOverLine) {
        takeOver = true;
        return Status::NeedMore;
    }
    if (line == kComeForwardLine || line == kDeliverLine) {
        window = line == kComeForwardLine;
        return Status::Complete;
    }
    if (line.size() > kMaxUrlBytes)
        return Status::TooLarge;
    if (!line.isEmpty())
        urls << QString::fromUtf8(line);
    return Status::NeedMore;
}
