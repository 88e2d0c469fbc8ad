#pragma once

#include "enroll/IssuedCertificateSink.h"
#include "notify/UserNotificationCenter.h"
#include "server/LogonCredentialsSink.h"
#include "shell/MainWindowControllerInterface.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

struct x509_st;

inline const QString kNotificationLaunchFromURL = QStringLiteral("kNotificationLaunchFromURL");
inline const QString kNotificationLaunchFromLocalNotification = QStringLiteral("kNotificationLaunchFromLocalNotification");

// The user-info key under which a launch caused by a click on a notification carries its response.
inline const QString kLaunchUserNotificationKey = QStringLiteral("NSApplicationLaunchUserNotificationKey");

// The application's delegate: the launch sequence, activation, custom URLs and clicks on expiry
// notifications. It also holds the enrollment in progress (`contact`) and the certificate just
// issued, for the screens that pass them along.
class CVAppDelegate : public QObject,
                      public UserNotificationCenterDelegate,
                      public LogonCredentialsSink,
                      public IssuedCertificateSink
{
    Q_OBJECT
public:
    // What launch calls in other subsystems. Each is optional: a subsystem that is not part of
    // the program (or of a test) leaves its entry empty and the step does nothing.
    struct Collaborators
    {
        std::function<std::unique_ptr<MainWindowControllerInterface>(const QString &windowResource)> makeMainWindowController;
        std::function<void()> mergeCertificateFromPreviousVCVVersion;
        std::function<QVariantMap()> getStatusDictionary;
        std::function<std::optional<QVariantMap>(const QString &sha1)> getStatusDictionaryForSha1;
        std::function<void()> refreshRequestStatus;
        std::function<void()> updateLocalNotificationsLost;
        std::function<void(const QUrl &url)> updateDataInteractiveWithURL;
    };

    // The tool that rewrites the revocation preferences at launch. Nothing runs unless the setting
    // names one that exists and is executable: this system has no such tool of its own, and a
    // stray program at a well-known path must not run at every start.
    static inline const QString revocationToolPathKey = QStringLiteral("RevocationToolPath");

    explicit CVAppDelegate(QObject *parent = nullptr);
    ~CVAppDelegate() override;

    // The process's delegate. The program sets it once at start (the platform's "current
    // delegate"); the first request takes the main window at that moment as `window`. Setting it
    // also makes it the receiver of log-on credentials and installed certificates.
    static CVAppDelegate *shareDelegate();
    static void setApplicationDelegate(CVAppDelegate *delegate);

    void setCollaborators(Collaborators collaborators) { m_collaborators = std::move(collaborators); }
    const Collaborators &collaborators() const { return m_collaborators; }

    // Launch, in the platform's order.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching(const QVariantMap &userInfo = {});
    void applicationWillBecomeActive();
    void applicationWillResignActive() {}
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

    void handleURLEvent(const QString &urlText);
    void openURLCommand(const QString &command, const QVariantMap &query);

    int willPresentNotification(const UserNotification &notification) override;
    void didReceiveNotificationResponse(const NotificationResponse &response,
                                        std::function<void()> completionHandler) override;

    void setSecurityRevocation();

    QObject *window() const { return m_window; }
    void setWindow(QObject *window) { m_window = window; }
    QVariantMap &contact() { return m_contact; }
    void setContact(const QVariantMap &contact) { m_contact = contact; }
    // Holds its own reference, so the certificate outlives the SCEP exchange that issued it.
    x509_st *installedCertificate() const { return m_installedCertificate; }
    void setInstalledCertificate(x509_st *certificate);

    void logonSucceeded(const QString &userID, const QString &password) override;
    void certificateInstalled(x509_st *certificate) override { setInstalledCertificate(certificate); }

    MainWindowControllerInterface *mainWindowController() const { return m_MainWindowController.get(); }

    // The query of a custom URL as its command's dictionary: pieces split at "&" and "=", keys
    // lower-cased, both sides percent-decoded; pieces without "=" or with a bad escape are skipped.
    static QVariantMap queryDictionary(const QString &query);
    // Percent-escapes removed; nothing when an escape is malformed or the bytes are not UTF-8.
    static std::optional<QString> removingPercentEncoding(const QString &text);

private:
    void createRecordFiles();
    void registerNotifications();
    void seedDefaults();

    std::unique_ptr<MainWindowControllerInterface> m_MainWindowController;
    QPointer<QObject> m_window;
    QVariantMap m_contact;
    x509_st *m_installedCertificate = nullptr;
    Collaborators m_collaborators;
};
