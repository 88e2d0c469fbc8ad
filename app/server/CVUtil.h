#pragma once

#include <QString>

// Identity strings, text escaping, number conversion and the shared date operations.
class CVUtil
{
public:
    // The short version without its dots followed by the build version: 1.0.0 and 1 give 1001.
    static QString getFullVersionString();

private:
    CVUtil() = delete;
};
