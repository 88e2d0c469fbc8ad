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
