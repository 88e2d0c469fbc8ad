/*
 * Derives two hex identifiers, one from the device serial alone and one that joins half of the
 * serial's hash to half of the user identity's. The user half is worked out on a pool thread,
 * stored from the main thread and then served from memory under one mutex. getAPIDLastHalfSync()
 * starts that work, and getLoginAPID() is complete only once it has finished.
 */
#include "records/CorvaneKeychain.h"

#include "log/CVLogger.h"
#include "platform/CVUtil.h"
#include "platform/DeviceSources.h"
#include "platform/MainThread.h"
#include "platform/WorkerPool.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <vector>

namespace {

QMutex g_apidMutex;
std::optional<QString> g_userHalf;                  // guarded by g_apidMutex
bool g_computing = false;                           // guarded by g_apidMutex
std::vector<std::function<void()>> g_continuations; // guarded by g_apidMutex

// The serial repeated to 40 characters; short serials still give a text of full length.
QString serialText()
{
    // A 12-character serial repeats to 48, cut to three copies and four characters.
    return CVUtil::getSerialNumber().repeated(4).left(40);
}

QString userHalfFromIdentity(const QString &uuid)
{
    // A 36-character UUID doubles to 64 digits without hyphens; the cut at 40 keeps all 32 and the
    // first 8 again.
    QString text = uuid + uuid;
    text.remove(QLatin1Char('-'));
    return CorvaneKeychain::sha1(text.left(40)).left(20);
}

void finishComputation(const QString &userHalf)
{
    std::vector<std::function<void()>> continuations;
    {
        QMutexLocker locker(&g_apidMutex);
        g_userHalf = userHalf;
        g_computing = false;
        // Taken out under the lock but run after it: a continuation that reads the APID locks this
        // non-recursive mutex again.
        continuations.swap(g_continuations);
    }
    for (const std::function<void()> &continuation : continuations) {
        if (continuation)
            continuation();
    }
}

} // namespace

QString CorvaneKeychain::getAPIDFirstHalf()
{
    return sha1(serialText()).left(20);
}

std::optional<QString> CorvaneKeychain::getAPIDLastHalf()
{
    QMutexLocker locker(&g_apidMutex);
    return g_userHalf;
}

void CorvaneKeychain::getAPIDLastHalfSync(std::function<void()> continuation)
{
    {
        QMutexLocker locker(&g_apidMutex);
        if (!g_userHalf) {
            // Later callers wait for the computation under way instead of starting another.
            g_continuations.push_back(std::move(continuation));
            if (g_computing)
                return;
            g_computing = true;
        } else {
            // With the half known, the continuation runs on the caller's thread before this
            // returns.
            locker.unlock();
            if (continuation)
                continuation();
            return;
        }
    }
    WorkerPool::start(*QThreadPool::globalInstance(), [] {
        const DeviceSources::UserIdentity identity = DeviceSources::currentUserIdentity();
        if (!identity.error.isEmpty())
            CVLogger::logCenter()->error("APID: user identity query failed: %@", identity.error);
        const QString userHalf = userHalfFromIdentity(identity.uuid);
        MainThread::async([userHalf] { finishComputation(userHalf); });
    });
}

QString CorvaneKeychain::getLoginAPID()
{
    // 20 characters until the user half is stored, 40 after.
    return getAPIDFirstHalf() + getAPIDLastHalf().value_or(QString());
}

QString CorvaneKeychain::getSystemAPID()
{
    return sha1(serialText());
}

QString CorvaneKeychain::sha1(const QString &text)
{
    // Lower-case digits, where sha1ByData() gives upper case.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

void CorvaneKeychain::resetAPIDCacheForTests()
{
    QMutexLocker locker(&g_apidMutex);
    // A computation under way still stores its result afterwards.
    g_userHalf.reset();
}
