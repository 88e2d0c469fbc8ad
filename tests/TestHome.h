#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>

// Gives a test an empty application home of its own for as long as the object lives, and a
// configuration folder inside it, so that a program the test starts never writes the desktop's
// autostart entries or the browsers' certificate database (HOME/.pki) of the user who runs the
// tests.
//
// When CORVANE_TEST_KEEP_HOMES names a folder, the home is made below it and kept after the
// test, for a search of what the test left there; the user's HOME inside it then exists, so that
// the identities are published into its NSS database as on a desktop.
class TestHome
{
public:
    TestHome()
        : m_dir(keptUnder().isEmpty() ? std::make_unique<QTemporaryDir>()
                                      : std::make_unique<QTemporaryDir>(keptUnder() + QStringLiteral("/home-XXXXXX")))
    {
        if (!keptUnder().isEmpty()) {
            m_dir->setAutoRemove(false);
            // The user's home exists here, so the browsers' database is made and searched too.
            QDir().mkpath(m_dir->path() + QStringLiteral("/user"));
        }
        qputenv("CORVANE_HOME", m_dir->path().toUtf8());
        qputenv("XDG_CONFIG_HOME", QString(m_dir->path() + QStringLiteral("/config")).toUtf8());
        qputenv("HOME", QString(m_dir->path() + QStringLiteral("/user")).toUtf8());
    }
    QString path() const { return m_dir->path(); }

    static QString keptUnder() { return qEnvironmentVariable("CORVANE_TEST_KEEP_HOMES"); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};
