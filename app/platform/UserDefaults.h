#pragma once

#include <QString>
#include <QVariant>


// The per-user application defaults, kept in AppPaths::preferencesFile() (an INI file written by
// QSettings). Values written as booleans or integers read back as such through the typed
// accessors, whatever form the file stores them in. Safe from any thread: every operation runs
// under one lock on a QSettings object of its own, so no QSettings object is ever seen by two
// threads, and a change is on disk when the call returns.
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

    // Rereads the file; changes are written by the operations themselves.
    void synchronize();

private:
    UserDefaults() = default;
    QVariant value(const QString &key) const;
    template <typename Operation> auto withSettings(bool writes, Operation operation) const;
};
