#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

// Gives a test an empty application home of its own for as long as the object lives, and a
// configuration folder inside it, so that a program the test starts never writes the desktop's
// autostart entries or the browsers' certificate database (HOME/.pki) of the user who runs the
// tests.
class TestHome
{
public:
    TestHome()
    {
        qputenv("CORVANE_HOME", m_dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", QString(m_dir.path() + QStringLiteral("/config")).toUtf8());
        qputenv("HOME", QString(m_dir.path() + QStringLiteral("/user")).toUtf8());
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
