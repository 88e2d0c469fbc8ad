#pragma once

#include "enroll/ProfileRecord.h"
#include "server/CADownloadBody.h"
#include "server/URLError.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

class QNetworkReply;
class QThreadPool;

inline const QString kNotificationRecieveOK = QStringLiteral("kNotificationRecieveOK");
inline const QString kNotificationRecieveError = QStringLiteral("kNotificationRecieveError");
inline const QString kNotificationConnectionError = QStringLiteral("kNotificationConnectionError");
inline const QString kNotificationCACert = QStringLiteral("kNotificationCACert");
inline const QString kNotificationTrustedCertificate = QStringLiteral("kNotificationTrustedCertificate");
inline const QString kNotificationNotTrustedCertificate = QStringLiteral("kNotificationNotTrustedCertificate");

// The application's single gateway to the enrollment server: TLS probe, CA download and trust
// check, the form posts of the approval protocol and the enrollment-profile request. Every
// exchange is started on the main thread, runs asynchronously and ends in one notification.
class CVConnectionManager : public QObject
{
    Q_OBJECT
public:
    enum ExchangeType {
        ExchangeNone = 0,
        ExchangeLogon = 1,
        ExchangeApply = 2,
        ExchangeEmptyPost = 4,
        ExchangeDrop = 5,
        ExchangeInvite = 6,
    };

    static CVConnectionManager *shareInstance();

    void Connect(const QString &address, std::function<void()> completionHandler);
    void downloadCACertificate(const QString &address);
    void SendLogon(const QString &address, const QString &userID, const QString &password, bool isSystem,
                   const QString &inviteCode);
    void SendLogon(const QString &address, const QString &userID, const QString &password, const QString &inviteCode);
    void SendSystemLogon(const QString &address, const QString &userID, const QString &password,
                         const QString &inviteCode);
    void SendInvite(const QString &address, const QString &userID, const QString &inviteCode, bool isSystem);
    void SendApply(const QString &mailAddress, const QString &description, const QString &computerName, bool isSystem);
    void SendEmptyPostToWithdraw(const QString &address);
    void SendDrop();
    void sendSCEPConnect(const QString &urlText, const QString &challenge, const QString &deviceNote, bool isSystem);
    void sendSCEPConnect(const QString &urlText, const QString &challenge, const QString &deviceNote);
    void sendSystemSCEPConnect(const QString &urlText, const QString &challenge, const QString &deviceNote);

    int flow() const { return m_flow; }
    void setFlow(int flow) { m_flow = flow; }
    bool isReponseError() const { return m_isReponseError; }
    void setIsReponseError(bool isReponseError) { m_isReponseError = isReponseError; }

    int typeConnectServer() const { return m_typeConnectServer; }
    QUrl connectedURL() const { return m_connectedURL; }
    const QVariantMap &loginData() const { return m_LoginData; }

    // Answer classification and failure reporting. announcements: what the XML document of the
    // answer announces, when it was read already (on the answer thread); without them it is read
    // here.
    void checkReceivedData(const QByteArray &data, const std::optional<QList<ProfileRecord>> &announcements = {});
    // The XML document checkReceivedData reads in an answer, if any.
    static std::optional<QByteArray> xmlDocumentIn(const QByteArray &data);
    void errorCheck(const URLError &error);
    void probeOutcome(const URLError *failure, int statusCode);

    bool isTrustedCertificate(const QString &base64Certificate);
    // The CA certificates of the last CA download, in the server's order, so the user can look at
    // them and choose to trust them (TrustStore::addUserAnchor).
    QList<QSslCertificate> downloadedCACertificates() const { return m_downloadedCACertificates; }

    static QString uriEncodeForString(const QString &text);
    QNetworkRequest createRequestForUrl(const QUrl &url, const QByteArray &method) const;
    QNetworkRequest createSCEPRequestWithURLString(const QString &urlText) const;
    void clearCookieStorage();
    void logRequest(const char *label, const QString &urlText, const QNetworkRequest &request);
    static QString stringFromDictionary(const QList<QPair<QByteArray, QByteArray>> &fields);
    void pushNotification(const QVariantMap *userInfo, const QString &name);
    static QString getUserAgent();

    // The largest answer read. A log-on or application answer, a profile and a CA document are a
    // few kilobytes each; a megabyte leaves room for a long chain of CA certificates and is the
    // SCEP client's limit too. An endless or huge body, from a broken server or from anyone on the
    // path of the unverified CA download, thus never fills the memory or stalls the screens while
    // it is parsed: it ends as a connection error.
    static constexpr qint64 kMaximumAnswerSize = 1024 * 1024;
    // An answer larger than this is read (its XML scanned, its certificates decoded) on the answer
    // thread, one answer at a time, so the screens do not stand still while a document near the
    // cap is read; the exchange still ends on the main thread. Smaller ones are read at once.
    static constexpr qint64 kReadOffMainThreadSize = 64 * 1024;

    // Both time limits (per request and per resource) are 30 seconds; tests shorten them.
    void setTimeoutInterval(int milliseconds) { m_timeoutMs = milliseconds; }
    int timeoutInterval() const { return m_timeoutMs; }

    // The notifications an exchange may end in.
    static const QStringList &outcomeNames();
    // The outcomes the caller of the next exchange acts on. An exchange ends in an outcome its
    // caller handles: any other one (and an answer that yields none at all: an unknown word, "ERR:"
    // alone, a document cut off) is logged and ends the exchange as kNotificationConnectionError
    // with the message "login_other_failed", so no screen waits for an answer it never hears.
    // kNotificationConnectionError is always handled. Without a call, the outcomes a sound answer
    // to that kind of exchange yields count (handledByDefault).
    void setHandledOutcomes(const QStringList &names) { m_nextHandled = names; }
    enum class ExchangeKind { Probe, CADownload, Logon, Invite, Apply, EmptyPost, Drop, Profile };
    static QStringList handledByDefault(ExchangeKind kind);

private:
    CVConnectionManager();

    void startLogon(const QString &address, const QString &userID, const QString &password, bool isSystem,
                    const QString &inviteCode);
    void startFormExchange(ExchangeType type, const QUrl &url, const QByteArray &body, const char *label);
    // The handled outcomes of the exchange being started: the caller's, else the default.
    QStringList takeHandled(ExchangeKind kind);
    void formExchangeFinished(ExchangeType type, QNetworkReply *reply, const QByteArray &body, const URLError *failure,
                              int statusCode, const std::optional<QList<ProfileRecord>> &announcements);
    void requestProfile(const QString &urlText, const QString &challenge, const QString &deviceNote, bool isSystem);
    void startWithRequest(const QNetworkRequest &request, const QByteArray &body, const QStringList &handled);
    // Runs what ends an exchange and posts what it posted of the handled outcomes; without one,
    // the exchange ends as an unexpected answer.
    void endExchange(const QStringList &handled, const std::function<void()> &ending);
    // What reading an answer found: the announcements of its XML document, or the certificates of
    // a CA document. Empty when the exchange reads nothing beforehand.
    struct AnswerReading
    {
        std::optional<QList<ProfileRecord>> announcements;
        std::optional<CADownloadBody> caDocument;
    };
    using Reader = std::function<AnswerReading(const QByteArray &)>;
    using Done = std::function<void(QNetworkReply *, const QByteArray &, const URLError *, int, const AnswerReading &)>;
    // Runs the request; done gets the body, the failure (if any), the HTTP status (0 if none) and
    // what read found in a body that came without a failure (read runs on the answer thread for a
    // large body).
    void run(QNetworkRequest request, const QByteArray &method, const QByteArray &body, bool relaxedTrust,
             const QStringList &handled, Reader read, Done done);
    static AnswerReading readXmlAnswer(const QByteArray &data);
    static QThreadPool &answerThread();
    QString serial(bool isSystem) const;

    int m_typeConnectServer = ExchangeNone;
    int m_flow = 0;
    QUrl m_connectedURL;
    QVariantMap m_LoginData;
    QList<QSslCertificate> m_downloadedCACertificates;
    QString m_userID;
    QString m_userPassword;
    bool m_isReponseError = false;
    int m_timeoutMs = 30000;
    QStringList m_nextHandled;
};
