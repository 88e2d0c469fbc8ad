/*
 * Forwards each query to DeviceSources and keeps no state; an empty product name becomes nullopt,
 * so callers can choose their own fallback.
 */
#include "platform/CVDevice.h"

#include "platform/DeviceSources.h"

std::optional<QString> CVDevice::getModelName()
{
    const QString model = DeviceSources::productName();
    if (model.isEmpty())
        return std::nullopt;
    return model;
}

QString CVDevice::getSystemVersion()
{
    return DeviceSources::systemVersion();
}

QString CVDevice::getBuildNumber()
{
    return DeviceSources::kernelRelease();
}
