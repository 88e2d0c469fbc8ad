#pragma once

#include <QString>

// The application's bundle values: name, short version and build version, fixed at build time.
namespace AppInfo {

QString bundleName();   // "Corvane"
QString shortVersion(); // e.g. "1.0.0"
QString buildVersion(); // e.g. "1"

} // namespace AppInfo
