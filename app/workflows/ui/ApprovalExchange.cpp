/*
 * Follows one screen's request from sending to outcome by listening for five connection
 * notifications and passing the result to the screen's handlers. The screen calls observe() first
 * and begin() after it, because observe() clears the flags that make an answer count.
 * Notifications are queued to the main thread and sorted in received(): a parsed answer or a
 * failure ends the wait, while an untrusted certificate leads through a question and a download to
 * a repeated request. m_awaiting covers the request itself, m_checkingTrust the download.
 */
#include "workflows/ui/ApprovalExchange.h"

#include "enroll/ProfileRecord.h"
#include "log/CVLogger.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/StringFormat.h"
#include "server/CVConnectionManager.h"
#include "shell/ui/BaseViewController.h"
#include "workflows/ApprovalConfirmModel.h"
#include "workflows/ui/CVTrustCertificatesDialog.h"

#include <QUrl>

namespace {

// Shared by observe() and unobserve(), so what is registered and what is removed stay the same. A
// name added here also needs a branch in received(), or it is handled as a failure.
const QStringList &answerNotifications()
{
    static const QStringList names{kNotificationConnectionError, kNotificationRecieveError, kNotificationParserDidEnd,
                                   kNotificationTrustedCertificate, kNotificationNotTrustedCertificate};
    return names;
}

} // namespace

ApprovalExchange::ApprovalExchange(BaseViewController *screen, Handlers handlers)
    : QObject(screen)
    , m_screen(screen)
    , m_handlers(std::move(handlers))
{
}

ApprovalExchange::~ApprovalExchange()
{
    unobserve();
}

void ApprovalExchange::observe()
{
    // Drops earlier registrations, so a second observe() does not deliver each answer twice.
    unobserve();
    QPointer<ApprovalExchange> self(this);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const QString &name : answerNotifications()) {
        center.addObserver(this, name, [self, name](const Notification &n) {
            // The object may be gone by the time this runs, hence the check inside. If unobserve()
            // came in between, the flags it cleared make received() drop the answer.
            MainThread::async([self, name, info = n.userInfo] {
                if (self)
                    self->received(name, info);
            });
        });
    }
}

void ApprovalExchange::unobserve()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const QString &name : answerNotifications())
        center.removeObserver(this, name);
    m_awaiting = false;
    m_checkingTrust = false;
}

void ApprovalExchange::received(const QString &name, const QVariantMap &userInfo)
{
    // Handled before the waiting check: a certificate result that arrives while no download is
    // running is ignored and leaves a pending request untouched.
    if (name == kNotificationTrustedCertificate || name == kNotificationNotTrustedCertificate) {
        if (std::exchange(m_checkingTrust, false))
            name == kNotificationTrustedCertificate ? trusted() : notTrusted();
        return;
    }
    if (!isAwaiting())
        return;
    // Cleared before a handler runs, so a handler can call begin() for a follow-up request without
    // losing that flag.
    m_awaiting = false;
    m_checkingTrust = false;
    if (name == kNotificationParserDidEnd) {
        if (m_handlers.parsed)
            m_handlers.parsed(userInfo);
        return;
    }
    if (name == kNotificationConnectionError
        && userInfo.value(QStringLiteral("isTrustedCertificateServer")).toString() == QLatin1String("YES")) {
        askToTrust();
        return;
    }
    CVLogger *log = CVLogger::logCenter();
    log->error("%@", name);
    log->error("%@", userInfo.value(QStringLiteral("message")).toString());
    if (m_handlers.failed)
        m_handlers.failed(name, userInfo);
}

void ApprovalExchange::askToTrust()
{
    if (!m_screen)
        return;
    // The host handler is called unchecked and must be set; the other three may be empty.
    const QString host = ApprovalConfirmModel::hostWithoutPort(m_handlers.host());
    const QString message = CVFormat("%@\n\n%@", CVLocalizedString("message_not_install_cert").replace(QStringLiteral("%@"), host),
                                     CVLocalizedString("reason_not_install_cert"));
    QPointer<ApprovalExchange> self(this);
    m_screen->showAlertWithTitle(
        CVLocalizedString("title_not_install_cert"), message, CVLocalizedString("caution_ok"), CVLocalizedString("cancel"),
        [self](int) {
            if (self)
                self->startTrustCheck();
        },
        [self](int) {
            if (self && self->m_screen)
                self->m_screen->hideIndicator();
        });
}

void ApprovalExchange::startTrustCheck()
{
    if (!m_screen)
        return;
    m_screen->showIndicator();
    // Set before the download starts, so its result finds the flag in place. Through isAwaiting()
    // a connection error during the download is accepted too and ends the check.
    m_checkingTrust = true;
    CVConnectionManager *manager = CVConnectionManager::shareInstance();
    // The download carries no credentials; what to trust is the user's choice from it.
    manager->setFlow(0);
    manager->downloadCACertificate(m_handlers.host());
}

void ApprovalExchange::trusted()
{
    // The indicator from startTrustCheck() is still showing. The handler has to call begin()
    // itself, or the new answer is ignored.
    if (m_handlers.repeat)
        m_handlers.repeat();
}

void ApprovalExchange::notTrusted()
{
    if (!m_screen)
        return;
    m_screen->hideIndicator();
    const QUrl page(CVFormat("https://%@/cacert.php", m_handlers.host()));
    QPointer<ApprovalExchange> self(this);
    CVTrustCertificatesDialog::beginSheet(m_screen, CVConnectionManager::shareInstance()->downloadedCACertificates(), page,
                                          [self](CVTrustCertificatesDialog::Outcome outcome) {
                                              // Other outcomes leave the screen idle, as the
                                              // indicator was hidden before the sheet opened.
                                              if (self && self->m_screen && outcome == CVTrustCertificatesDialog::Outcome::Trusted
                                                  && self->m_handlers.repeat) {
                                                  self->m_screen->showIndicator();
                                                  self->m_handlers.repeat();
                                              }
                                          });
}
