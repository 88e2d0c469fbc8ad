#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

// Gives a test an empty application home of its own for as long as the object lives.
class TestHome
{
public:
    TestHome() { qputenv("CORVANE_HOME", m_dir.path().toUtf8()); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
