#pragma once

#include <QString>

#include <optional>

// The machine's model and operating-system version, read afresh on every call.
class CVDevice
{
public:
    // The firmware's product name; nothing when the firmware gives none.
    static std::optional<QString> getModelName();
    // The distribution's version (os-release VERSION_ID, else VERSION); empty when unknown.
    static QString getSystemVersion();
    // The running kernel's release.
    static QString getBuildNumber();

private:
    CVDevice() = delete;
};
