/*
 * Removes a listed certificate from its keystore and then clears its record and reminders.
 * deleteAtAlertView looks the certificate up by fingerprint and either deletes it directly or
 * passes it to removeFromSystemKeystore, which asks the helper and waits in a nested event loop.
 * The cleanup runs once the certificate is known to be gone, so a failed removal leaves record and
 * reminders in place. The waiting code and the helper's callback share a HelperAnswer, which
 * outlives the wait if the answer is late.
 */
#include "shell/SettingCertificateDeletion.h"

#include "helperclient/CVHelper.h"
#include "log/CVLogger.h"
#include "notify/CVLocalNotification.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "shell/ShellNotifications.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace {

std::atomic<int> g_helperWaitLimit{SettingCertificateDeletion::kDefaultHelperWaitLimit};

// The helper's answer to one removal, shared between the waiting main thread and the answer.
struct HelperAnswer
{
    // Set after status, so whoever reads true here also finds the final status.
    std::atomic<bool> handled{false};
    std::atomic<int> status{0};
    // Becomes null by itself when the loop of a step is destroyed.
    QPointer<QEventLoop> slice; // main thread only
};

} // namespace

int SettingCertificateDeletion::helperWaitLimit()
{
    return g_helperWaitLimit.load();
}

void SettingCertificateDeletion::setHelperWaitLimit(int milliseconds)
{
    g_helperWaitLimit.store(milliseconds > 0 ? milliseconds : kDefaultHelperWaitLimit);
}

void SettingCertificateDeletion::handleAfterDeleteCertWithSHA1(const QString &sha1, const StatusRecord &dataContext)
{
    CVLocalNotification::cancelNotificationWithCertSHA1(sha1, dataContext);
    CorvaneKeychain::deleteStatusDictionaryWithDict(dataContext);
    CorvaneKeychain::deleteStatusDictionaryWithSha1(sha1);
}

void SettingCertificateDeletion::updateListSettingCertificate()
{
    NotificationCenter::defaultCenter().post(kNotificationKeyChainDelete);
}

void SettingCertificateDeletion::logDeleted(const StatusRecord &dataContext)
{
    CVLogger *log = CVLogger::logCenter();
    log->info("Certificate: Deleted");
    // The values come from the caller's dictionary, so they are still at hand after the registry
    // entry was removed.
    log->debug("CN = %@, S/N = %@", dataContext.value(StatusRecordKey::kCNAttrs),
               dataContext.value(StatusRecordKey::kSNAttrs));
}

SettingCertificateDeletion::Outcome SettingCertificateDeletion::deleteAtAlertView(const StatusRecord &dataContext)
{
    const QString sha1 = dataContext.value(StatusRecordKey::kSHA1Attrs).toString();
    if (sha1.isEmpty())
        return Outcome::NoFingerprint;

    // A keystore that cannot be read is no proof that the certificate is gone: nothing is removed
    // then (allIdentity has logged why).
    bool readable = true;
    const QList<QByteArray> identities = CorvaneKeychain::allIdentity(&readable);
    if (!readable)
        return Outcome::KeystoreUnreadable;
    std::optional<QByteArray> found;
    for (const QByteArray &certificate : identities) {
        // Compared as text, so the record must write the fingerprint exactly as sha1ByData does.
        if (CorvaneKeychain::sha1ByData(certificate) == sha1)
            found = certificate; // the last one counts
    }

    // The record is stale here: nothing is left to delete, but record and reminders still have to
    // go.
    if (!found) {
        handleAfterDeleteCertWithSHA1(sha1, dataContext);
        updateListSettingCertificate();
        logDeleted(dataContext);
        return Outcome::NotInKeystore;
    }

    if (dataContext.value(StatusRecordKey::kKeyChain).toString() == QLatin1String("system"))
        return removeFromSystemKeystore(*found, sha1, dataContext);

    const auto *bytes = reinterpret_cast<const unsigned char *>(found->constData());
    OpenSsl::Certificate certificate(d2i_X509(nullptr, &bytes, long(found->size())));
    // A certificate that does not parse counts as a failed deletion, just like a refusal by the
    // keystore.
    const bool deleted = certificate && CorvaneKeychain::deleteCertificate(certificate.get());
    if (deleted) {
        handleAfterDeleteCertWithSHA1(sha1, dataContext);
        logDeleted(dataContext);
    }
    updateListSettingCertificate();
    return deleted ? Outcome::Deleted : Outcome::Failed;
}

SettingCertificateDeletion::Outcome SettingCertificateDeletion::removeFromSystemKeystore(const QByteArray &certificate,
                                                                                         const QString &sha1,
                                                                                         const StatusRecord &dataContext)
{
    // Shared ownership, because the callback may run after this function has given up and
    // returned.
    auto answer = std::make_shared<HelperAnswer>();
    CVHelper *helper = CVHelper::helperCenter();
    // Everything is captured by value; the caller's references may be gone when a late answer
    // arrives.
    helper->removeCertificateAction(certificate, [answer, sha1, dataContext](int status) {
        // The answer may come on the helper connection's thread; the registry and the list
        // belong to the main thread.
        auto handle = [answer, sha1, dataContext, status] {
            if (status == 0) {
                handleAfterDeleteCertWithSHA1(sha1, dataContext);
                logDeleted(dataContext);
                updateListSettingCertificate();
            }
            answer->status.store(status);
            answer->handled.store(true);
            // Ends the current step at once instead of letting it run out. The pointer is null if
            // the answer came before the wait began or after it ended.
            if (answer->slice)
                answer->slice->quit();
        };
        if (MainThread::isMainThread())
            handle();
        else
            MainThread::async(handle);
    });

    // The interface stays responsive meanwhile: the event loop runs in steps of at most one
    // second until the answer has been handled, the limit has passed or the application quits.
    if (!answer->handled.load()) {
        QElapsedTimer waited;
        waited.start();
        const qint64 limit = helperWaitLimit();
        while (!answer->handled.load()) {
            // Steps shrink near the limit: with 300000 ms allowed and 299400 elapsed, the last one
            // lasts 600 ms.
            const qint64 left = limit - waited.elapsed();
            if (left <= 0)
                break;
            QEventLoop slice;
            answer->slice = &slice;
            // The loop is the timer's context, so a timer left over from a step that ended early
            // dies with it.
            QTimer::singleShot(int(std::min<qint64>(1000, left)), &slice, &QEventLoop::quit);
            // exec gives -1 when the loop cannot run, as once the application is quitting; going
            // on would spin without waiting.
            if (slice.exec() == -1 || QCoreApplication::closingDown())
                break;
        }
        answer->slice = nullptr;
    }

    // Stands as well when the wait ended because the application quits.
    Outcome outcome = Outcome::HelperDidNotAnswer;
    if (answer->handled.load())
        outcome = answer->status.load() == 0 ? Outcome::Deleted : Outcome::Failed;
    else
        CVLogger::logCenter()->error("Certificate: the helper did not answer the removal");
    // After a failure or a missing answer this is the one post; after a success it follows the
    // callback's own.
    updateListSettingCertificate();
    return outcome;
}
