#pragma once

#include <QString>

#include <optional>

// The machine and application facts at the top of every diagnostic archive ("info.txt").
class DiagnosticInfo
{
public:
    // Ten lines, each a label, a blank, the value and a line feed: the full version, the two
    // APIDs, the local time, the hardware model, the system version with its build, the size and
    // free size in bytes of the file system holding the application home, the serial number and
    // the vendor. A value that is missing reads "(null)", except the serial number, which is the
    // empty text when unknown. Safe from any thread; reads everything afresh.
    static QString getDiagInfo(const std::optional<QString> &loginAPID, const std::optional<QString> &systemAPID);

private:
    DiagnosticInfo() = delete;
};
