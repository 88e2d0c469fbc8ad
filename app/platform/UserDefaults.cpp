#include "platform/UserDefaults.h"

#include "platform/AppPaths.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

namespace {
QMutex g_defaultsMutex;
}

UserDefaults &UserDefaults::standardUserDefaults()
{
    static UserDefaults instance;
    return instance;
}

QSettings &UserDefaults::settings() const
{
    // Follows CORVANE_HOME if it moves (tests give every case its own home).
    QMutexLocker locker(&g_defaultsMutex);
    const QString path = AppPaths::preferencesFile();
    if (!m_settings || path != m_path) {
        if (m_settings)
            m_settings->sync();
        AppPaths::makePrivateDirectory(QFileInfo(path).absolutePath());
        m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
        m_path = path;
    }
    return *m_settings;
}

bool UserDefaults::contains(const QString &key) const
{
    return settings().contains(key);
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    return settings().value(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    return settings().value(key).toString();
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant value = settings().value(key);
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        return text == u"true" || text == u"yes" || text.toLongLong() != 0;
    }
    return value.toBool();
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant value = settings().value(key);
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        if (text == u"true" || text == u"yes")
            return 1;
        return text.toLongLong();
    }
    return value.toLongLong();
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    settings().setValue(key, value);
}

void UserDefaults::setBool(bool value, const QString &key)
{
    settings().setValue(key, value);
}

void UserDefaults::setInteger(qint64 value, const QString &key)
{
    settings().setValue(key, value);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    settings().remove(key);
}

void UserDefaults::synchronize()
{
    settings().sync();
}
