/*
 * Drives one certificate enrollment as a chain of notifications. After setupNotification has
 * subscribed, registrationDevice prepares the helper if the System keystore is the target and asks
 * the server for a profile; parserDidEnd hands that profile to the SCEP client, and SCEPDidEnd or
 * recieveError closes the run. Both closing paths go through end(), which takes effect once, so
 * late or repeated notifications change nothing. A process-wide count of open procedures holds
 * back work passed to afterRunning until none is left.
 */
#include "workflows/StartUsingProcedure.h"

#include "enroll/CVRequestSCEP.h"
#include "helperclient/CVHelper.h"
#include "log/CVLogger.h"
#include "notify/CVLocalNotification.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenSslHandles.h"
#include "platform/UserDefaults.h"
#include "records/CVKeychainUtility.h"
#include "server/CVConnectionManager.h"
#include "shell/CVAppDelegate.h"
#include "shell/ShellNotifications.h"
#include "workflows/OrbisvApplyRecords.h"

#include <QPointer>

#include <openssl/x509.h>

#include <utility>
#include <vector>

namespace {

QString text(const QVariantMap &map, const QString &key)
{
    return map.value(key).toString();
}

// Each of these names leads to recieveError. The list is built on the first call, so it does not
// depend on the order in which the name constants are initialized at program start.
const QStringList &failureNotifications()
{
    static const QStringList names{kNotificationRecieveError, kNotificationConnectionError, kFailedImportCertificate,
                                   kNetworkFailed, kGetCACertFailed, kFailed};
    return names;
}

// Procedures constructed but not yet ended. Each is counted down once, by end() or, if it never
// ended, by its destructor. Touched without a lock, hence the main thread rule.
int g_running = 0;

// Work held back by afterRunning. The QPointer turns null when the context is destroyed, and the
// work is then dropped unrun.
struct Waiting
{
    QPointer<QObject> context;
    std::function<void()> work;
};

std::vector<Waiting> &waiting()
{
    static std::vector<Waiting> list;
    return list;
}

void runningEnded()
{
    if (--g_running > 0)
        return;
    // After the ending has run its course: the work may replace the very screen that showed it.
    MainThread::async([] {
        // A new procedure may have started between the count reaching zero and this call. The list
        // is then left as it is, and that procedure's end brings it up again.
        if (g_running > 0)
            return;
        // The list is emptied before anything runs, because work may call afterRunning and add to
        // it, which would upset a loop over the same vector.
        std::vector<Waiting> due = std::exchange(waiting(), {});
        for (Waiting &w : due) {
            if (w.context)
                w.work();
        }
    });
}

} // namespace

StartUsingProcedure::Services StartUsingProcedure::Services::defaults()
{
    Services services;
    services.installHelperToolAction = [] { return CVHelper::helperCenter()->installHelperToolAction(); };
    services.contact = [] {
        CVAppDelegate *delegate = CVAppDelegate::shareDelegate();
        return delegate ? delegate->contact() : QVariantMap();
    };
    // The pointer is only borrowed: nothing in this class frees the certificate.
    services.installedCertificate = []() -> x509_st * {
        CVAppDelegate *delegate = CVAppDelegate::shareDelegate();
        return delegate ? delegate->installedCertificate() : nullptr;
    };
    return services;
}

StartUsingProcedure::StartUsingProcedure(const StatusRecord &dataContext, Screen screen, Services services,
                                         QObject *parent)
    : QObject(parent)
    , m_dataContext(dataContext)
    , m_screen(std::move(screen))
    , m_services(std::move(services))
{
    // Counting starts at construction, not at registrationDevice, so a procedure that is never
    // begun also holds waiting work back until it ends or is destroyed.
    ++g_running;
}

StartUsingProcedure::~StartUsingProcedure()
{
    if (!m_ended)
        runningEnded();
}

bool StartUsingProcedure::isAnyRunning()
{
    return g_running > 0;
}

void StartUsingProcedure::afterRunning(QObject *context, std::function<void()> work)
{
    // With nothing running, work is called before this function returns; otherwise it comes later
    // from the main thread's queue. Callers must cope with both.
    if (g_running == 0) {
        work();
        return;
    }
    CVLogger::logCenter()->info("Waiting for the certificate installation to end");
    waiting().push_back(Waiting{QPointer<QObject>(context), std::move(work)});
}

void StartUsingProcedure::deleteWhenEnded()
{
    m_deleteWhenEnded = true;
    if (m_ended)
        deleteLater();
}

void StartUsingProcedure::setupNotification()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Dropping earlier subscriptions first makes a repeated call harmless; otherwise one
    // notification would be handled twice. After the end the procedure stays unsubscribed.
    center.removeObserver(this);
    if (m_ended)
        return;
    center.addObserver(this, kNotificationParserDidEnd, [this](const Notification &n) { parserDidEnd(n.userInfo); });
    center.addObserver(this, kSucessfulImportCerticate, [this](const Notification &) { SCEPDidEnd(); });
    for (const QString &name : failureNotifications())
        center.addObserver(this, name, [this](const Notification &n) { recieveError(n.userInfo); });
}

// Returns true only to the call that really ends the run, which lets callers tie the screen's
// outcome to it.
bool StartUsingProcedure::end()
{
    if (m_ended)
        return false;
    m_ended = true;
    NotificationCenter::defaultCenter().removeObserver(this);
    runningEnded();
    // deleteLater and not delete, since the callers go on using members after end() returns.
    if (m_deleteWhenEnded)
        deleteLater();
    return true;
}

void StartUsingProcedure::registrationDevice()
{
    if (m_ended)
        return;
    m_begun = true;
    if (text(m_dataContext, StatusRecordKey::kKeyChain) == QLatin1String("system")) {
        m_isSystem = true;
        // Anything but 0 means the helper is not ready for the System keystore: the run ends
        // before the server is asked, and the screen moves on without an alert.
        if (m_services.installHelperToolAction() != 0) {
            if (end() && m_screen.leaveForApprovalScreens)
                m_screen.leaveForApprovalScreens();
            return;
        }
    }
    sendSCEPRequest();
}

void StartUsingProcedure::sendSCEPRequest()
{
    if (m_ended)
        return;
    CVLogger::logCenter()->info("Proc: Get Profile");
    // The listing must be taken before the enrollment adds its identity: getInstalledCertificate
    // later finds the new one by comparing against it. The flag records whether the listing can be
    // relied on for that.
    m_tempCertificates = CorvaneKeychain::allIdentity(&m_tempCertificatesRead);
    const QVariantMap contact = m_services.contact();
    CVConnectionManager::shareInstance()->sendSCEPConnect(text(contact, ContactKey::kAddress),
                                                          text(contact, ContactKey::kChallenge),
                                                          text(contact, ContactKey::kNote), m_isSystem);
}

// Pairs up types and values. From CN, a, OU, b, OU, c come three one-entry maps in that order,
// while the summary, keyed by type, keeps only c for OU. A last type without a value is left out.
QList<QVariantMap> StartUsingProcedure::subjectList(const QStringList &flat, QVariantMap *summary)
{
    QList<QVariantMap> list;
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2) {
        list.append(QVariantMap{{flat.at(i), flat.at(i + 1)}});
        if (summary)
            summary->insert(flat.at(i), flat.at(i + 1));
    }
    return list;
}

void StartUsingProcedure::parserDidEnd(const ProfileRecord &profile)
{
    if (m_ended)
        return;
    const QString url = text(profile, QStringLiteral("URL"));
    if (url.isEmpty()) {
        // A document without a SCEP address (an error page in XHTML, a server without enrollment
        // settings) is no profile: the CA question would fail for a reason nobody could act on,
        // and mark the application failed.
        CVLogger::logCenter()->error("Proc: Profile without SCEP URL");
        // Only an explicit "false" is reported as missing registration settings; an absent entry
        // gives the general message.
        const bool noSettings = text(profile, QStringLiteral("HasSCEPProfile")) == QLatin1String("false");
        recieveError({{QStringLiteral("message"),
                       noSettings ? QStringLiteral("registration_setting_invalid") : QStringLiteral("profile_unusable")}});
        return;
    }
    // The profile's answer ends the server exchange; from here the SCEP client has the word.
    NotificationCenter::defaultCenter().removeObserver(this, kNotificationParserDidEnd);
    QVariantMap summary;
    const QList<QVariantMap> subject = subjectList(profile.value(QStringLiteral("Subject")).toStringList(), &summary);
    CVLogger *log = CVLogger::logCenter();
    log->info("Proc: Receive Profile");
    log->debug("%@", summary);
    const qint64 keySize = text(profile, QStringLiteral("Keysize")).toLongLong();
    // Either sign is enough for a renewal: the registry's own judgment or the IsUpdate mark in the
    // application's record. A renewal also hands the client the old fingerprint.
    const bool isUpdate = CorvaneKeychain::isUpdate(text(m_dataContext, StatusRecordKey::kHostName),
                                                    text(m_dataContext, StatusRecordKey::kUserID),
                                                    text(m_dataContext, StatusRecordKey::kSHA1Attrs))
        || text(m_dataContext, QStringLiteral("IsUpdate")) == QLatin1String("YES");
    const QByteArray challenge = text(profile, ContactKey::kChallenge).toUtf8();
    // The result does not come back through this object but as notifications, which end in
    // SCEPDidEnd or recieveError.
    auto client = std::make_shared<CVRequestSCEP>();
    if (m_screen.confirmChangedCA) {
        // The client may outlive the procedure, so the question keeps the screen's function itself.
        client->setChangedCAQuestion([confirm = m_screen.confirmChangedCA](const CVRequestSCEP::ChangedCA &change,
                                                                           std::function<void(bool)> answer) {
            confirm(change.rememberedFingerprint, change.receivedFingerprint, std::move(answer));
        });
    }
    if (isUpdate) {
        log->info("Update Certificate");
        client->updateCertificateWithSubjectArray(url, subject, challenge.constData(), keySize,
                                                  text(m_dataContext, StatusRecordKey::kSHA1Attrs), m_isSystem);
    } else {
        log->info("Request New Certificate");
        client->requestCertificateWithSubjectArray(url, subject, challenge.constData(), keySize, m_isSystem);
    }
}

// Takes the first position where the listings differ, which needs the old identities in the same
// order in both. Before A, B and after A, N, B gives N at position 1; after A, B, N shows no
// difference in the shared part, so the last entry, again N, is taken.
QByteArray StartUsingProcedure::newCertificate(const QList<QByteArray> &before, const QList<QByteArray> &after)
{
    if (after.isEmpty())
        return {};
    if (before.isEmpty())
        return after.last();
    for (qsizetype i = 0; i < qMin(before.size(), after.size()); ++i) {
        if (before.at(i) != after.at(i))
            return after.at(i);
    }
    return after.last();
}

QString StartUsingProcedure::getInstalledCertificate() const
{
    bool ok = false;
    const QList<QByteArray> current = CorvaneKeychain::allIdentity(&ok);
    if (ok && m_tempCertificatesRead)
        return CorvaneKeychain::sha1ByData(newCertificate(m_tempCertificates, current));
    // Without both listings the comparison could name another identity (or none); the
    // certificate the enrollment installed names itself.
    CVLogger::logCenter()->error("Proc: keychain unreadable, fingerprint taken from the installed certificate");
    X509 *installed = m_services.installedCertificate ? m_services.installedCertificate() : nullptr;
    // The first i2d_X509 call only measures. The second writes and moves its pointer past the end,
    // so it gets a separate one and der keeps its start.
    const int length = installed ? i2d_X509(installed, nullptr) : 0;
    if (length <= 0)
        return {};
    QByteArray der(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    i2d_X509(installed, &out);
    return CorvaneKeychain::sha1ByData(der);
}

void StartUsingProcedure::SCEPDidEnd()
{
    if (m_ended)
        return;
    X509 *certificate = m_services.installedCertificate();
    if (!certificate)
        return;
    // Ending first unsubscribes the procedure, so nothing posted below can reach it as a failure.
    // The rest works on members that are still valid.
    end();
    using namespace StatusRecordKey;
    CVLogger::logCenter()->info("Proc: Certificate Installation Successful");
    StatusRecord record = m_dataContext;
    // Both belong to this application only: the next renewal of the certificate marks itself, and
    // a store kept from here would send that renewal's deletion to a store the certificate is not in.
    record.remove(QStringLiteral("IsUpdate"));
    record.remove(QStringLiteral("FromKeyChain"));
    const QString oldFingerprint = text(m_dataContext, kSHA1Attrs);
    const CVKeychainUtility *inspect = CVKeychainUtility::shareInstance();
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    record.insert(kStatus, CorvaneKeychain::kStatusInstalled);
    record.insert(kCNAttrs, inspect->subjectCommonName(certificate).value_or(QString()));
    record.insert(kSNAttrs, inspect->serialNumber(certificate));
    record.insert(kExpireDateAttrs, inspect->notAfter(certificate));
    record.insert(kIsEnableAttrs, defaults.boolForKey(QStringLiteral("ExpireNotificationFlg")));
    record.insert(kIsEnableBeforeAttrs, defaults.boolForKey(QStringLiteral("BeforeNotificationFlg")));
    record.insert(kDateIntervalAttrs, defaults.integerForKey(QStringLiteral("DateInterval")));
    // Done while the record still carries the old fingerprint; the new one goes in only
    // afterwards.
    CorvaneKeychain::deleteStatusDictionaryWithDict(record);
    const QString newFingerprint = getInstalledCertificate();
    record.insert(kSHA1Attrs, newFingerprint);
    const QString host = text(record, kHostName);
    const QString user = text(record, kUserID);
    // Entries under the old and the empty fingerprint are cleared before the record is stored
    // under the new one, so the application does not remain listed in its earlier state.
    CorvaneKeychain::deleteStatusDictionary(host, user, oldFingerprint);
    CorvaneKeychain::deleteStatusDictionary(host, user, QString());
    CorvaneKeychain::setStatusDictionary(host, user, CorvaneKeychain::kStatusInstalled, newFingerprint, record);

    if (text(m_dataContext, QStringLiteral("IsUpdate")) == QLatin1String("YES")) {
        const StatusRecord renewed = m_dataContext;
        // Runs later, when the procedure may be gone, so it captures copies and not this.
        MainThread::async([oldFingerprint, renewed] { CVLocalNotification::cancelNotificationWithCertSHA1(oldFingerprint, renewed); });
        // Read from m_dataContext because the entry was already removed from record. The
        // announcement carries the old fingerprint, since that is the certificate
        // RenewedCertificateCleanup has to find and delete.
        const QString from = text(m_dataContext, QStringLiteral("FromKeyChain"));
        NotificationCenter::defaultCenter().post(
            kNotificationUpdateCert,
            QVariantMap{{kHostName, host},
                        {kUserID, user},
                        {kSHA1Attrs, oldFingerprint},
                        {kKeyChain, text(record, kKeyChain)},
                        {QStringLiteral("FromKeyChain"), from.isEmpty() ? QStringLiteral("NULL") : from}});
    }
    CVLocalNotification::setupLocalNotification(record);
    CVLocalNotification::refreshLocalNotification();
    CorvaneKeychain::refreshRequestStatus();
    // Last, so the completed screen finds records and reminders up to date. When the screen has
    // set no function, the run still finishes its records.
    if (m_screen.pushCompleted)
        m_screen.pushCompleted(record);
}

void StartUsingProcedure::recieveError(const QVariantMap &userInfo)
{
    // Several failure notifications may follow from one fault; the first ends the run and is the
    // one shown.
    if (!end())
        return;
    const QString message = text(userInfo, QStringLiteral("message"));
    // The message serves as the key for the localized text; an error detail, if present, goes on a
    // second line.
    QString shown = CVLocalizedString(message.toUtf8().constData());
    if (userInfo.contains(QStringLiteral("error")))
        shown = CVFormat("%@\n%@", shown, text(userInfo, QStringLiteral("error")));
    // This failure is also written to the status store, so the application is listed as failed
    // later on. Other failures are shown and leave the stored record untouched.
    if (shown == CVLocalizedString("Failed get CA certificate.")) {
        m_dataContext.insert(StatusRecordKey::kStatus, CorvaneKeychain::kStatusFailure);
        CorvaneKeychain::setStatusDictionary(text(m_dataContext, StatusRecordKey::kHostName),
                                             text(m_dataContext, StatusRecordKey::kUserID),
                                             CorvaneKeychain::kStatusFailure,
                                             text(m_dataContext, StatusRecordKey::kSHA1Attrs), m_dataContext);
        CorvaneKeychain::refreshRequestStatus();
    }
    if (m_screen.showFailure)
        m_screen.showFailure(shown);
}
