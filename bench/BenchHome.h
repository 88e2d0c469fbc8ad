#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// Everything a benchmark or tour writes, and every program it starts, stays in one throwaway
// folder: the application home, the user's HOME (the browsers' certificate database in
// HOME/.pki/nssdb, the autostart folder), the configuration, data and cache folders, and a private
// runtime folder. A run never touches the real ones, and a second run does the same work as the
// first. Made first thing in main(), before anything reads those variables; removed at the end.
class BenchHome
{
public:
    BenchHome()
    {
        if (!m_root.isValid()) {
            std::fprintf(stderr, "cannot make a temporary home\n");
            std::exit(1);
        }
        const QString root = m_root.path();
        set("CORVANE_HOME", root + QStringLiteral("/corvane"));
        set("HOME", root + QStringLiteral("/user"));
        set("XDG_CONFIG_HOME", root + QStringLiteral("/user/.config"));
        set("XDG_DATA_HOME", root + QStringLiteral("/user/.local/share"));
        set("XDG_CACHE_HOME", root + QStringLiteral("/user/.cache"));
        const QString runtime = root + QStringLiteral("/runtime");
        set("XDG_RUNTIME_DIR", runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path() const { return m_root.path(); }

private:
    static void set(const char *name, const QString &folder)
    {
        QDir().mkpath(folder);
        qputenv(name, folder.toUtf8());
    }

    QTemporaryDir m_root;
};
