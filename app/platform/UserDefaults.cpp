#include "platform/UserDefaults.h"

#include "platform/AppPaths.h"

#include <QFileInfo>
#include <QSettings>

#include <mutex>

namespace {
std::mutex g_defaultsMutex;
}

UserDefaults &UserDefaults::standardUserDefaults()
{
    static UserDefaults instance;
    return instance;
}

template <typename Operation> auto UserDefaults::withSettings(bool writes, Operation operation) const
{
    // The path is read on every call, so the defaults follow CORVANE_HOME when it moves (tests
    // give every case its own home). QSettings shares the parsed file between objects and its
    // destructor writes what changed; only a change needs the folder to exist.
    std::lock_guard locker(g_defaultsMutex);
    const QString path = AppPaths::preferencesFile();
    if (writes)
        AppPaths::makePrivateDirectory(QFileInfo(path).absolutePath());
    QSettings settings(path, QSettings::IniFormat);
    return operation(settings);
}

QVariant UserDefaults::value(const QString &key) const
{
    return withSettings(false, [&key](QSettings &settings) { return settings.value(key); });
}

bool UserDefaults::contains(const QString &key) const
{
    return withSettings(false, [&key](QSettings &settings) { return settings.contains(key); });
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    return value(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    return value(key).toString();
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString().trimmed().toLower();
        return text == u"true" || text == u"yes" || text.toLongLong() != 0;
    }
    return stored.toBool();
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString().trimmed().toLower();
        if (text == u"true" || text == u"yes")
            return 1;
        return text.toLongLong();
    }
    return stored.toLongLong();
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    withSettings(true, [&](QSettings &settings) { settings.setValue(key, value); });
}

void UserDefaults::setBool(bool value, const QString &key)
{
    withSettings(true, [&](QSettings &settings) { settings.setValue(key, value); });
}

void UserDefaults::setInteger(qint64 value, const QString &key)
{
    withSettings(true, [&](QSettings &settings) { settings.setValue(key, value); });
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    withSettings(true, [&key](QSettings &settings) { settings.remove(key); });
}

void UserDefaults::synchronize()
{
    withSettings(false, [](QSettings &settings) { settings.sync(); });
}
