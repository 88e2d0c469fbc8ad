#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

// The per-user application defaults, kept in AppPaths::preferencesFile() (an INI file written by
// QSettings). Values written as booleans or integers read back as such through the typed
// accessors, whatever form the file stores them in.
class UserDefaults
{
public:
    static UserDefaults &standardUserDefaults();

    bool contains(const QString &key) const;
    QVariant objectForKey(const QString &key) const;
    QString stringForKey(const QString &key) const; // empty when absent
    bool boolForKey(const QString &key) const;      // false when absent
    qint64 integerForKey(const QString &key) const; // 0 when absent

    void setObject(const QVariant &value, const QString &key);
    void setBool(bool value, const QString &key);
    void setInteger(qint64 value, const QString &key);
    void removeObjectForKey(const QString &key);

    // Writes pending changes to disk now (QSettings otherwise writes them later).
    void synchronize();

private:
    UserDefaults() = default;
    QSettings &settings() const;

    mutable std::unique_ptr<QSettings> m_settings;
    mutable QString m_path;
};
