/*
 * Derives the application's paths from home(), which reads the environment at each call, and
 * creates directories with a chosen mode. The path functions only build strings and do not check
 * that anything exists.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

QString AppPaths::home()
{
    const QString explicitHome = qEnvironmentVariable("CORVANE_HOME");
    // Taken as it stands, while the data home gets a folder appended: /data here gives /data, but
    // as XDG_DATA_HOME it gives /data/corvane.
    if (!explicitHome.isEmpty())
        return QDir::cleanPath(explicitHome);
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/corvane"));
}

QString AppPaths::documentsDirectory()
{
    return home() + QStringLiteral("/Documents");
}

QString AppPaths::libraryDirectory()
{
    return home() + QStringLiteral("/Library");
}

QString AppPaths::logsDirectory()
{
    return libraryDirectory() + QStringLiteral("/Logs");
}

QString AppPaths::preferencesFile()
{
    return libraryDirectory() + QStringLiteral("/Preferences/corvane.conf");
}

bool AppPaths::makePrivateDirectory(const QString &dir)
{
    // umask may widen nothing, only narrow; mkpath's default 0777 would leave logs and records
    // readable by other users of the machine.
    return makeDirectory(dir, 0700);
}

bool AppPaths::makeDirectory(const QString &dir, unsigned mode)
{
    // An existing directory counts as success and keeps the mode it has.
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = QFileInfo(dir).absolutePath();
    // Missing parents are made first, with the same mode.
    if (parent != dir && !makeDirectory(parent, mode))
        return false;
    const QByteArray native = QFile::encodeName(dir);
    // If mkdir fails because another process has just made the directory, the second check still
    // counts it as success.
    if (::mkdir(native.constData(), static_cast<mode_t>(mode)) != 0 && !QFileInfo(dir).isDir())
        return false;
    return true;
}
