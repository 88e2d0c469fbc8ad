#pragma once

#include <QString>

// Receives the finished diagnostic archive. Implementations usually move to the main thread
// themselves: the call arrives on whichever thread finished the archive.
class CVLoggerDelegate
{
public:
    virtual ~CVLoggerDelegate() = 0;

    // The archive at path is complete (or could not be written; the receiver copes with a missing
    // file). Optional: the default ignores it.
    virtual void didArchive(const QString &path) { Q_UNUSED(path) }
};

inline CVLoggerDelegate::~CVLoggerDelegate() = default;
