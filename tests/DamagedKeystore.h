#pragma once

#include "platform/Keystore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Puts a store file that does not decode where the keystore keeps its items, as a damaged disk
// or an interrupted foreign write would leave it.
inline bool damageKeystore(const Keystore &store)
{
    if (!QDir().mkpath(QFileInfo(store.storeFile()).path()))
        return false;
    QFile file(store.storeFile());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("not a keystore") > 0;
}

// A store damaged for a while. The registry lives in the login keystore, so what a test asks of
// the registry it asks once the store's own bytes are back; whether anything was written over
// the damaged file meanwhile is asked before.
class TemporarilyDamagedKeystore
{
public:
    explicit TemporarilyDamagedKeystore(const Keystore &store)
        : m_path(store.storeFile())
    {
        QFile file(m_path);
        m_existed = file.open(QIODevice::ReadOnly);
        if (m_existed) {
            m_intact = file.readAll();
            m_permissions = file.permissions();
        }
        file.close();
        m_damaged = damageKeystore(store);
    }
    ~TemporarilyDamagedKeystore() { restore(); }
    TemporarilyDamagedKeystore(const TemporarilyDamagedKeystore &) = delete;
    TemporarilyDamagedKeystore &operator=(const TemporarilyDamagedKeystore &) = delete;

    bool isDamaged() const { return m_damaged; }
    // The damaged file as it was left: nothing was written over it.
    bool leftAsItWas() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "not a keystore";
    }
    void restore()
    {
        if (!m_damaged)
            return;
        m_damaged = false;
        QFile::remove(m_path);
        QFile file(m_path);
        if (m_existed && file.open(QIODevice::WriteOnly)) {
            file.setPermissions(m_permissions);
            file.write(m_intact);
        }
    }

private:
    QString m_path;
    QByteArray m_intact;
    QFileDevice::Permissions m_permissions;
    bool m_existed = false;
    bool m_damaged = false;
};
