#pragma once

#include "log/CVLogger.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

// Whatever a target writes (the activity log's folder, a saved request) goes below a throwaway
// home: the one the caller names in CORVANE_HOME, else a temporary folder removed at exit. The
// console echo is silenced so that libFuzzer's own output stays readable.
inline void fuzzSetUp()
{
    if (qEnvironmentVariableIsEmpty("CORVANE_HOME")) {
        static QTemporaryDir home;
        qputenv("CORVANE_HOME", home.path().toUtf8());
    }
    CVLogger::setConsoleSink([](const QString &) {});
}

// The input without a copy, so that AddressSanitizer sees a read one byte past its end.
inline QByteArray fuzzBytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// Where a target that feeds its input in two pieces cuts it: a point the input's first byte chooses.
inline qsizetype fuzzCut(const QByteArray &bytes)
{
    return bytes.isEmpty() ? 0 : qsizetype(std::uint8_t(bytes.at(0))) % (bytes.size() + 1);
}
