#pragma once

// The renewal screens in a real main window: certificates placed in the login keystore with
// their records, the renewal list opened from the start screen, and the reminders still pending.

#include "TestCertificates.h"
#include "WizardFixture.h"

#include "notify/UserNotificationCenter.h"
#include "platform/CVUtil.h"
#include "platform/Keystore.h"
#include "records/CorvaneKeychain.h"
#include "workflows/ui/ListUpdateCertificateViewController.h"
#include "workflows/ui/UpdateCertificateTableCellView.h"
#include "workflows/ui/UpdateCertificateViewController.h"

#include <QEventLoop>
#include <QStringList>

namespace RenewalFixture {

// An identity of the login keystore with its record as an installed certificate of the server,
// valid for the days given.
inline StatusRecord placeCertificate(const QString &hostName, const QString &user, long serial, int validDays = 365)
{
    TestCertificates::Key key = TestCertificates::makeKey();
    const QByteArray commonName = QStringLiteral("%1 certificate").arg(user).toUtf8();
    TestCertificates::Cert cert = TestCertificates::makeCertificate(commonName.constData(), key.get(), nullptr, nullptr, false, serial);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * validDays);
    X509_sign(cert.get(), key.get(), EVP_sha256());
    const QByteArray der = TestCertificates::der(cert.get());
    if (Keystore::login().addIdentity(der, TestCertificates::keyPem(key.get()), QString::fromUtf8(commonName)) != 0)
        return {};
    const QString fingerprint = CorvaneKeychain::sha1ByData(der);
    StatusRecord record{{"HostName", hostName},
                        {"UserID", user},
                        {"KeyChain", "user"},
                        {"Status", CorvaneKeychain::kStatusInstalled},
                        {"kCNAttrs", QString::fromUtf8(commonName)},
                        {"kSNAttrs", QString::number(serial)},
                        {"kExpireDateAttrs", CVUtil::dateStringWithDefaultFormatFromDate(QDateTime::currentDateTime().addDays(validDays))},
                        {"kSHA1Attrs", fingerprint},
                        {"kIsEnableAttrs", true},
                        {"kIsEnableBeforeAttrs", true},
                        {"kDateIntervalAttrs", 14}};
    if (CorvaneKeychain::setStatusDictionary(hostName, user, CorvaneKeychain::kStatusInstalled, fingerprint, record) != 0)
        return {};
    return record;
}

// The start screen's apply card, clicked, when a certificate of a server is installed.
inline ListUpdateCertificateViewController *openList(WizardFixture &fixture)
{
    auto *start = qobject_cast<StartApplyViewController *>(fixture.content()->rootViewController());
    if (!start)
        return nullptr;
    start->touchStartApply();
    return qobject_cast<ListUpdateCertificateViewController *>(fixture.current());
}

inline UpdateCertificateViewController *renewal(const WizardFixture &fixture)
{
    return qobject_cast<UpdateCertificateViewController *>(fixture.current());
}

// The fingerprints the pending reminders are for, one per reminder.
inline QStringList pendingReminderFingerprints()
{
    QStringList fingerprints;
    QEventLoop loop;
    UserNotificationCenter::current().getPendingNotificationRequests([&](const QList<NotificationRequest> &requests) {
        for (const NotificationRequest &request : requests)
            fingerprints << request.content.userInfo.value("Cert").toString();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    return fingerprints;
}

} // namespace RenewalFixture
