#pragma once

#include "platform/OpenSslHandles.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class KeySearchRace;
class QNetworkAccessManager;

// The outcomes of an enrollment, posted with the client as sender and a "message" in the user-info.
inline const QString kSucessfulImportCerticate = QStringLiteral("SucessfulImportCerticate");
inline const QString kFailedImportCertificate = QStringLiteral("FailedImportCertificate");
inline const QString kGetCACertFailed = QStringLiteral("GetCACertFailed");
inline const QString kNetworkFailed = QStringLiteral("NetworkFailed");
inline const QString kFailed = QStringLiteral("Failed");

// Obtains one client certificate from a SCEP server and installs it: GetCACaps, GetCACert, the
// check against the CA remembered for the server's URL, (System keystore only) the CA
// certificate through the helper, key pair and self-signed certificate, request, envelope,
// PKIOperation, the reply's check and decryption, and the identity import, each step starting
// the next. Exactly one of the five notifications above ends every enrollment.
//
// Create it with std::make_shared and start it once; the caller may drop its reference at once,
// since the client keeps itself alive until its notification has been posted. It lives on the
// main thread; the RSA key is made on a worker thread of its own, started with GetCACert, and the
// chain goes on on the main thread.
class CVRequestSCEP : public QObject, public std::enable_shared_from_this<CVRequestSCEP>
{
    Q_OBJECT
public:
    // Each GET may stay without progress for this long before it fails as timed out.
    static constexpr int kTimeoutMilliseconds = 10000;
    // A SCEP answer holds a certificate or two; a body beyond this is not one and is cut off.
    static constexpr qint64 kMaximumBodySize = 1024 * 1024;
    // The largest RSA key made; a larger size fails as "Failed create self signed certificate.".
    static constexpr qint64 kMaximumKeySize = 16384;

    explicit CVRequestSCEP(QObject *parent = nullptr);
    ~CVRequestSCEP() override;

    // Starts an enrollment at the SCEP server url (the profile's "URL") for the profile's subject,
    // with the challenge password (NUL-terminated UTF-8) and an RSA key of keySize bits; the
    // identity goes to the System keystore through the helper when isSystemKeychain is set.
    // Returns at once.
    void requestCertificateWithSubjectArray(const QString &url, const QList<QVariantMap> &subject,
                                            const char *challenge, qint64 keySize, bool isSystemKeychain);
    // A renewal: the same exchange and the same PKCSReq; certSHA1 names the certificate being
    // renewed and is not sent.
    void updateCertificateWithSubjectArray(const QString &url, const QList<QVariantMap> &subject,
                                           const char *challenge, qint64 keySize, const QString &certSHA1,
                                           bool isSystemKeychain);

    // The steps of the chain. GetCACaps comes first: the capabilities decide whether the
    // PKIOperation goes by POST ("POSTPKIOperation" offered) or by GET (anything else, an error
    // or no answer within the time-out included).
    void requestGetCACaps();
    void handleCapabilities(const std::optional<QByteArray> &answer);
    void requestGetCACert();
    void createSelfSignedCertificate();
    void createX509Request();
    void envelopedX509Request();
    void sendPKIRequest();
    void decryptResponse();

    // Sends operation with message by HTTP GET to the server URL (a PKIOperation by POST when the
    // server offered it); the answer's body goes to handleReceivedData() (GetCACaps' answer, or
    // its absence, to handleCapabilities()), a transport failure ends the enrollment with
    // "NetworkFailed".
    void connection(const QString &operation, const QString &message);
    void handleReceivedData(const QByteArray &data, const QString &operation);

    // Rebuilds the subject list and the eight subject fields from subjectList, the profile's
    // subject as an ordered list of one-entry maps from attribute type to value. "C", "L", "ST",
    // "O", "OU", "CN" go to the list and their field (a later entry replaces the field, both stay
    // listed); "1.2.840.113549.1.9.1" becomes an "emailAddress" entry and the e-mail field;
    // "emailAddress" does the same only while the e-mail field is empty, and always makes
    // "email:<value>" the alternative-name expression; "ntPrincipalName" appends
    // "otherName:msUPN;UTF8:<value>" to the expression (comma-separated). Each new expression is
    // listed as a "subjectAltName" entry. Other types are ignored.
    void splitSubjectNameD(const QList<QVariantMap> &subjectList);

    // The subject list: "key"/"value" maps in the order they were made.
    const QList<QVariantMap> &subjects() const { return m_subjects; }

    // The subject fields as UTF-8, absent when the profile gave none.
    const std::optional<QByteArray> &countryName() const { return m_countryName; }
    const std::optional<QByteArray> &locality() const { return m_locality; }
    const std::optional<QByteArray> &state() const { return m_state; }
    const std::optional<QByteArray> &organization() const { return m_organization; }
    const std::optional<QByteArray> &organizationalUnit() const { return m_organizationalUnit; }
    const std::optional<QByteArray> &commonName() const { return m_commonName; }
    const std::optional<QByteArray> &emailAddress() const { return m_emailAddress; }
    // An OpenSSL configuration string such as "email:" followed by an address.
    const std::optional<QByteArray> &subjectAltName() const { return m_subjectAltName; }

    // The server's CA certificate from GetCACert (with an RA bundle, the CA in it, not the RA),
    // nullptr before GetCACert has been answered. Owned by the client.
    X509 *caCertificate() const { return m_caCertificate.get(); }

    // Forgets the subject list and all eight fields; done at the start of every enrollment.
    void clearSubjectFields();

    // A GetCACert answer whose CA is neither the one remembered for the URL nor issued by it.
    struct ChangedCA
    {
        QString url;
        QString rememberedFingerprint; // SHA-256, as ScepCAMemory::fingerprint() writes it
        QString receivedFingerprint;
    };
    // Asked about a changed CA before anything is sent to the server: answer(true) goes on with the
    // new CA, which is then remembered; answer(false) ends the enrollment. An answer dropped
    // without being given counts as false, so the enrollment always ends. Without a question a
    // changed CA ends the enrollment.
    using ChangedCAQuestion = std::function<void(const ChangedCA &change, std::function<void(bool accepted)> answer)>;
    void setChangedCAQuestion(ChangedCAQuestion question) { m_changedCAQuestion = std::move(question); }

private:
    void append(const QString &key, const QString &value);
    void start(const QString &url, const QList<QVariantMap> &subject, const char *challenge, qint64 keySize,
               bool isSystemKeychain);
    void startKeyGeneration();
    void keysGenerated(OpenSsl::Key privateKey, OpenSsl::Key publicKey);
    void continueWithKeys();
    void checkRememberedCA();
    void changedCAAnswered(bool accepted);
    void rememberCA();
    void continueWithCA();
    void importCertificate();
    void finish(const QString &name, const QString &message);
    void fail(const QString &message) { finish(kFailed, message); }

    QList<QVariantMap> m_subjects;
    std::optional<QByteArray> m_countryName;
    std::optional<QByteArray> m_locality;
    std::optional<QByteArray> m_state;
    std::optional<QByteArray> m_organization;
    std::optional<QByteArray> m_organizationalUnit;
    std::optional<QByteArray> m_commonName;
    std::optional<QByteArray> m_emailAddress;
    std::optional<QByteArray> m_subjectAltName;

    QString m_serverURL;
    QByteArray m_challenge;
    QByteArray m_transactionId;
    QByteArray m_senderNonce;
    qint64 m_keySize = 0;
    const EVP_MD *m_digest = nullptr;
    OpenSsl::Key m_privateKey;
    OpenSsl::Key m_publicKey;
    OpenSsl::Certificate m_selfSignedCertificate;
    OpenSsl::Request m_request;
    OpenSsl::Pkcs7 m_envelope;
    OpenSsl::Certificate m_caCertificate;
    OpenSsl::Certificate m_recipientCertificate;
    OpenSsl::Certificate m_replySignerCertificate;
    OpenSsl::Certificate m_issuedCertificate;
    OpenSsl::Pkcs7 m_reply;
    ChangedCAQuestion m_changedCAQuestion;
    bool m_postPKIOperation = false;
    bool m_isSystemKeychain = false;
    bool m_started = false;
    bool m_keyGenerationStarted = false;
    bool m_keysGenerated = false;
    bool m_keysWanted = false;

    QNetworkAccessManager *m_session = nullptr;
    // Held from the start until the outcome is posted, so pending completions find the object.
    std::shared_ptr<CVRequestSCEP> m_keepAlive;
    std::shared_ptr<KeySearchRace> m_keyRace;
};
