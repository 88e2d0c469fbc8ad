#pragma once

#include "log/CVLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

// The lines of today's activity log written from the moment this is made, as "[TAG] message",
// those whose tagged text contains one of the markers.
class ActivityLogLines
{
public:
    explicit ActivityLogLines(const QStringList &markers)
        : m_markers(markers)
    {
        CVLogger::logCenter()->flush();
        m_start = QFileInfo(CVLogger::activityLogFilePath()).size();
    }

    QStringList lines() const
    {
        CVLogger::logCenter()->flush();
        QFile file(CVLogger::activityLogFilePath());
        QStringList result;
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_start))
            return result;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString tagged = line.mid(line.indexOf(QLatin1String(" [")) + 1);
            for (const QString &marker : m_markers) {
                if (tagged.contains(marker)) {
                    result << tagged;
                    break;
                }
            }
        }
        return result;
    }

private:
    QStringList m_markers;
    qint64 m_start = 0;
};
