/*
 * Runs complete SCEP enrollments of CVRequestSCEP against a local HTTP responder that plays the
 * server. For each PKIOperation the responder side takes the client's message apart, issues a
 * certificate for the key in its request, and answers with a CertRep that can be spoilt in a
 * chosen way. enroll() starts the client, waits for the notification that ends the run and
 * collects it; the tests then compare that notification with the requests received and with what
 * was stored. The CA, RA and foreign keys are made once and shared by all tests.
 */
#include "enroll/CVRequestSCEP.h"
#include "enroll/CVScepLibrary.h"
#include "enroll/ScepCAMemory.h"
#include "helperclient/CVHelper.h"
#include "platform/CVUtil.h"
#include "platform/Keystore.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "platform/WorkerPool.h"

#include "ActivityLogLines.h"
#include "CertRepBuilder.h"
#include "LoopbackResponder.h"
#include "server/NotificationRecorder.h"
#include "TestCertificates.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <openssl/pem.h>

using CertRepBuilder::derOf;
using CertRepBuilder::pkcs7Of;
using CertRepBuilder::stringAttribute;

namespace {

// The notifications that end an enrollment. enroll() waits for one of these names and keeps only
// these, so an ending missing here would show up as a timeout.
const QStringList kOutcomes{kSucessfulImportCerticate, kFailedImportCertificate, kGetCACertFailed, kNetworkFailed,
                            kFailed};
const char kChallenge[] = "s3cret-challenge";

// Wraps the certificate in the client's own pointer type, handing over ownership with release().
// The self-signed certificates in initTestCase() are made by passing null for issuer and issuer
// key.
OpenSsl::Certificate certificate(const char *name, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, bool isCA,
                                 long serial)
{
    return OpenSsl::Certificate(
        TestCertificates::makeCertificate(name, key, issuer, issuerKey, isCA, serial).release());
}

// What the client's PKIOperation carried, taken apart as a SCEP server does it.
struct Received
{
    // The message parameter after percent decoding but before Base64 decoding, so that
    // requestBytes() can check its line lengths.
    QByteArray base64Text;
    OpenSsl::Certificate selfSigned;
    // Stays null when any step of opening the message fails; certRep() then has nothing to answer,
    // and the tests that look inside check it first.
    OpenSsl::Request csr;
    QByteArray messageType;
    QByteArray transId;
    QByteArray senderNonce;
    int signerCount = 0;
    int digest = NID_undef;
    int cipher = NID_undef;
};

// A helper that answers as told, from a thread of its own, and keeps what it was given.
class FakeHelper : public CVHelperBackend
{
public:
    FakeHelper(Reply caReply, Reply installReply)
        : m_caReply(std::move(caReply))
        , m_installReply(std::move(installReply))
    {
    }

    void installCertToSystemKeychain(const QByteArray &archive, const QString &password, ReplyHandler reply) override
    {
        {
            // The lock ends with the inner block, before the answer is scheduled, so the reply
            // handler does not run under it.
            QMutexLocker lock(&mutex);
            this->archive = archive;
            this->password = password;
        }
        // The lambda holds copies of the handler and the answer and does not use this object, so
        // it can still run after the backend has been replaced.
        WorkerPool::start(*QThreadPool::globalInstance(), [reply, answer = m_installReply] { reply(answer); });
    }
    void installCACertToSystemKeychain(const QByteArray &certificate, ReplyHandler reply) override
    {
        {
            QMutexLocker lock(&mutex);
            caCertificate = certificate;
        }
        WorkerPool::start(*QThreadPool::globalInstance(), [reply, answer = m_caReply] { reply(answer); });
    }

    // Enrollment does not remove certificates; this exists because the interface asks for it, and
    // it answers at once on the caller's thread.
    void removeCertFromSystemKeychain(const QByteArray &, ReplyHandler reply) override
    {
        reply(Reply::unreachable(61, "not used by enrollment"));
    }

    // Guards the three fields below, which may be written on another thread than the one the test
    // reads them on.
    QMutex mutex;
    QByteArray archive;
    QString password;
    QByteArray caCertificate;

private:
    Reply m_caReply;
    Reply m_installReply;
};

} // namespace

// Lets a Reply be a column of test data, as systemKeychain_data() uses it.
Q_DECLARE_METATYPE(CVHelperBackend::Reply)

class TestScepClient : public QObject
{
    Q_OBJECT

    OpenSsl::Key m_caKey;
    OpenSsl::Certificate m_ca;
    OpenSsl::Key m_raKey;
    OpenSsl::Certificate m_ra;
    OpenSsl::Key m_otherKey;
    OpenSsl::Certificate m_other;
    // Counted up before each use, so the first number handed out is 101 and none meets the 1, 2
    // and 3 given in initTestCase(). A PKCS#7 recipient or signer is named by issuer and serial
    // number, so two certificates of one CA must not share a number.
    long m_serial = 100;
    // Installed on every client enroll() starts; empty unless a test sets it.
    CVRequestSCEP::ChangedCAQuestion m_question;

    // With an RA, the request is encrypted to its certificate rather than the CA's.
    Received takeApart(const LoopbackResponder::Request &request, X509 *recipient = nullptr,
                       EVP_PKEY *recipientKey = nullptr)
    {
        Received received;
        // query() returns the parameter still escaped. Percent decoding restores "+", "/", "=" and
        // the line breaks, and leaves a plain "+" alone.
        received.base64Text = QByteArray::fromPercentEncoding(request.query("message"));
        // A POST carries the DER itself as its body, a GET the Base64 text in the URL. From here
        // on both are handled alike.
        const OpenSsl::Pkcs7 message =
            pkcs7Of(request.method == "POST" ? request.body : QByteArray::fromBase64(received.base64Text));
        if (!message || !PKCS7_type_is_signed(message.get()))
            return received;
        // The signer list belongs to the message and must not be freed. The fields read next come
        // from the first signer; signerCount lets a test insist that there is just one.
        STACK_OF(PKCS7_SIGNER_INFO) *signers = PKCS7_get_signer_info(message.get());
        received.signerCount = sk_PKCS7_SIGNER_INFO_num(signers);
        PKCS7_SIGNER_INFO *signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);
        const CVScepLibrary::AttributeNids &nids = CVScepLibrary::setUp();
        received.messageType = stringAttribute(signer, nids.messageType, V_ASN1_PRINTABLESTRING);
        received.transId = stringAttribute(signer, nids.transId, V_ASN1_PRINTABLESTRING);
        received.senderNonce = stringAttribute(signer, nids.senderNonce, V_ASN1_OCTET_STRING);
        received.digest = OBJ_obj2nid(signer->digest_alg->algorithm);
        X509 *signerCertificate = sk_X509_value(message->d.sign->cert, 0);
        // reset() takes over a reference, while the certificate belongs to message, which is freed
        // on return. The extra reference keeps it alive for the CertRep that is later encrypted to
        // it.
        X509_up_ref(signerCertificate);
        received.selfSigned.reset(signerCertificate);

        OpenSsl::CertificateStack none(sk_X509_new_null());
        OpenSsl::Bio content(BIO_new(BIO_s_mem()));
        // PKCS7_NOVERIFY skips the chain check, which a self-signed client certificate could not
        // pass; the signature itself is still checked. The signed content, the inner envelope, is
        // written to content.
        if (PKCS7_verify(message.get(), none.get(), nullptr, nullptr, content.get(), PKCS7_NOVERIFY | PKCS7_BINARY)
            != 1)
            return received;
        const OpenSsl::Pkcs7 envelope(d2i_PKCS7_bio(content.get(), nullptr));
        if (!envelope || !PKCS7_type_is_enveloped(envelope.get()))
            return received;
        // Noted before decryption, so the cipher is known even when the envelope was meant for
        // another recipient.
        received.cipher = OBJ_obj2nid(envelope->d.enveloped->enc_data->algorithm->algorithm);
        OpenSsl::Bio opened(BIO_new(BIO_s_mem()));
        // Decryption fails unless the envelope names this recipient's certificate. csr then stays
        // null and the client gets an empty reply, which is how raBundle() notices a request
        // encrypted to the wrong certificate.
        if (PKCS7_decrypt(envelope.get(), recipientKey ? recipientKey : m_caKey.get(), recipient ? recipient : m_ca.get(),
                          opened.get(), 0)
            == 1)
            received.csr.reset(d2i_X509_REQ_bio(opened.get(), nullptr));
        return received;
    }

    // The CertRep for what the client sent, spoilt as fault says; signed by the CA unless a signer
    // (an RA) is named.
    QByteArray certRep(const Received &received, const QString &fault, X509 *signer = nullptr,
                       EVP_PKEY *signerKey = nullptr)
    {
        // Without a request there is no key to certify; the empty result goes out as an empty
        // body.
        if (!received.csr)
            return {};
        const OpenSsl::Key requestKey(X509_REQ_get_pubkey(received.csr.get()));
        // The certificate is made for the public key in the request, so the client's own private
        // key fits it. The name is fixed and not taken from the request.
        const OpenSsl::Certificate issued =
            certificate("Device", requestKey.get(), m_ca.get(), m_caKey.get(), false, ++m_serial);
        CertRepBuilder::Fields fields;
        // A correct reply repeats the client's nonce and transaction number. The faults below
        // start from these right values and alter one thing.
        fields.recipientNonce = received.senderNonce;
        fields.transId = received.transId;
        // The nonce faults flip the lowest bit of the last of 16 bytes, or cut that byte off so
        // that the rest is a true prefix. A fault without a branch, such as "ok", leaves the
        // fields correct.
        if (fault == u"pending")
            fields.pkiStatus = "3";
        else if (fault == u"failure") {
            fields.pkiStatus = "2";
            fields.failInfo = "2";
        }
        else if (fault == u"nonce off by one")
            fields.recipientNonce[15] = char(fields.recipientNonce[15] ^ 1);
        else if (fault == u"nonce short")
            fields.recipientNonce.chop(1);
        else if (fault == u"transId prefix")
            fields.transId.chop(1);
        else if (fault == u"two signers")
            fields.signerCount = 2;
        // The foreign CA signs with its own matching key, so the signature is valid in itself.
        // Only a check of who signed can turn this reply down.
        const bool foreign = fault == u"foreign signer";
        // The reply holds two certificates, and "CA first" swaps them, so the client cannot tell
        // its own by position. The envelope is encrypted to the self-signed certificate the client
        // sent along.
        const OpenSsl::Pkcs7 reply =
            CertRepBuilder::build(fault == u"CA first" ? QList<X509 *>{m_ca.get(), issued.get()}
                                                        : QList<X509 *>{issued.get(), m_ca.get()},
                                  received.selfSigned.get(),
                                  foreign ? m_other.get() : (signer ? signer : m_ca.get()),
                                  foreign ? m_otherKey.get() : (signerKey ? signerKey : m_caKey.get()), fields);
        return reply ? derOf(reply.get()) : QByteArray();
    }

    // Starts from the right content type and changes what the kind asks for. "refused" has no
    // branch, because there the responder has stopped listening and no answer is made.
    LoopbackResponder::Answer getCACertAnswer(const QString &kind)
    {
        LoopbackResponder::Answer answer;
        const QByteArray caDer = TestCertificates::der(m_ca.get());
        answer.contentType = "application/x-x509-ca-cert";
        if (kind == u"ca") {
            answer.body = caDer;
        } else if (kind == u"html error page") {
            answer.status = 404;
            answer.contentType = "text/html";
            answer.body = "<html><body>Not Found</body></html>";
        } else if (kind == u"PEM text") {
            OpenSsl::Bio pem(BIO_new(BIO_s_mem()));
            PEM_write_bio_X509(pem.get(), m_ca.get());
            char *data = nullptr;
            // data points into the BIO's memory, so the text is copied while pem still exists.
            const long length = BIO_get_mem_data(pem.get(), &data);
            answer.body = QByteArray(data, length);
        } else if (kind == u"truncated") {
            answer.body = caDer.left(caDer.size() / 2);
        } else if (kind == u"trailing bytes") {
            // A decoder that stops at the end of the certificate would accept this body, so the
            // client has to notice the eight bytes left over.
            answer.body = caDer + QByteArray(8, '\0');
        } else if (kind == u"oversized") {
            // A valid certificate followed by 2 MiB of filler: the beginning alone would parse,
            // and the size of the whole is what has to be refused.
            answer.body = caDer + QByteArray(2 * 1024 * 1024, 'A');
        } else if (kind == u"empty") {
            answer.body.clear();
        } else if (kind == u"connection closed") {
            answer.kind = LoopbackResponder::Answer::Close;
        } else if (kind == u"stall") {
            answer.kind = LoopbackResponder::Answer::Stall;
        }
        return answer;
    }

    LoopbackResponder::Answer pkiOperationAnswer(const QString &kind, const LoopbackResponder::Request &request)
    {
        LoopbackResponder::Answer answer;
        answer.contentType = "application/x-pki-message";
        // Built for each kind, even where the body is then replaced. Kinds that certRep() does not
        // know, such as "truncated" and "oversized", start from a correct reply and are spoilt
        // below.
        const QByteArray reply = certRep(takeApart(request), kind);
        if (kind == u"HTTP 500 with HTML") {
            answer.status = 500;
            answer.contentType = "text/html";
            answer.body = "<html><body><h1>500 Internal Server Error</h1></body></html>";
        } else if (kind == u"not PKCS#7") {
            answer.body = "this is not a PKCS#7 structure";
        } else if (kind == u"truncated") {
            answer.body = reply.left(reply.size() / 2);
        } else if (kind == u"oversized") {
            answer.body = reply + QByteArray(2 * 1024 * 1024, 'A');
        } else if (kind == u"connection closed") {
            answer.kind = LoopbackResponder::Answer::Close;
        } else {
            answer.body = reply;
        }
        return answer;
    }

    // The answer to GetCACaps: the capabilities as lines, or a failure of the kind named.
    static LoopbackResponder::Answer capabilitiesAnswer(const QString &kind)
    {
        LoopbackResponder::Answer answer;
        answer.contentType = "text/plain";
        if (kind == u"not found") {
            answer.status = 404;
            answer.contentType = "text/html";
            answer.body = "<html><body>Not Found</body></html>";
        } else if (kind == u"connection closed") {
            answer.kind = LoopbackResponder::Answer::Close;
        } else if (kind == u"stall") {
            answer.kind = LoopbackResponder::Answer::Stall;
        } else {
            // Any other kind is itself the body, so a test row can spell out the capability lines,
            // line endings included.
            answer.body = kind.toLatin1();
        }
        return answer;
    }

    // GetCACert's answer as a certificates-only signedData holding certificates in that order.
    static LoopbackResponder::Answer bundleAnswer(const QList<X509 *> &certificates)
    {
        OpenSsl::CertificateStack stack(sk_X509_new_null());
        for (X509 *certificate : certificates) {
            // Pushing takes no reference of its own. The added one belongs to the stack, so the
            // caller's certificates stay valid when the stack is freed.
            X509_up_ref(certificate);
            sk_X509_push(stack.get(), certificate);
        }
        // With neither signer nor content, PKCS7_sign() makes a signedData that just carries the
        // certificates. PKCS7_PARTIAL leaves the structure open, as there is no data to sign.
        const OpenSsl::Pkcs7 bundle(PKCS7_sign(nullptr, nullptr, stack.get(), nullptr, PKCS7_PARTIAL | PKCS7_BINARY));
        LoopbackResponder::Answer answer;
        answer.contentType = "application/x-x509-ca-ra-cert";
        answer.body = derOf(bundle.get());
        return answer;
    }

    // An RA certificate issued by the CA for the key usages named (none: no keyUsage extension).
    OpenSsl::Certificate raCertificate(const char *name, EVP_PKEY *key, const char *usages)
    {
        OpenSsl::Certificate ra = certificate(name, key, m_ca.get(), m_caKey.get(), false, ++m_serial);
        if (usages != nullptr) {
            TestCertificates::addExtension(ra.get(), m_ca.get(), NID_key_usage, usages);
            // The new extension changes the signed part of the certificate, so the first signature
            // no longer fits and the CA has to sign again.
            X509_sign(ra.get(), m_caKey.get(), EVP_sha256());
        }
        return ra;
    }

    // A well-behaved SCEP server: the capabilities (none by default, as a server that does not
    // know the question), the CA certificate, then a CertRep with the issued certificate.
    void answerAsServer(LoopbackResponder &responder, const QString &capabilities = QStringLiteral("not found"))
    {
        // The capabilities are captured by value because the handler runs long after this function
        // has returned.
        responder.handler = [this, capabilities](const LoopbackResponder::Request &request) {
            const QByteArray operation = request.query("operation");
            if (operation == "GetCACaps")
                return capabilitiesAnswer(capabilities);
            // Anything that is neither GetCACaps nor GetCACert is treated as a PKIOperation.
            return operation == "GetCACert" ? getCACertAnswer("ca") : pkiOperationAnswer("ok", request);
        };
    }

    // The requests the responder received for operation.
    static QList<LoopbackResponder::Request> sentFor(const LoopbackResponder &responder, const QByteArray &operation)
    {
        // The matches are copies in order of arrival, so they stay valid whatever happens to the
        // responder's own list.
        QList<LoopbackResponder::Request> found;
        for (const LoopbackResponder::Request &request : responder.requests)
            if (request.query("operation") == operation)
                found << request;
        return found;
    }

    struct Outcome
    {
        std::vector<NotificationRecorder::Posted> posts;
        // Kept to compare with the sender of a notification. The client is gone when enroll()
        // returns, so this pointer must not be dereferenced.
        QObject *client = nullptr;
    };

    // Runs one enrollment to its end. The test keeps no reference to the client after starting
    // it, as a screen may not; the client must stay alive by itself and go once it has ended.
    void enroll(Outcome &outcome, const QString &url, qint64 keySize, bool isSystemKeychain = false,
                bool renewal = false, const char *challenge = kChallenge)
    {
        // Created before the client starts, so that an early outcome is not missed.
        NotificationRecorder recorder;
        // Turns null when the client is destroyed, which makes its end visible without keeping it
        // alive.
        QPointer<CVRequestSCEP> alive;
        {
            // The test's shared pointer ends with this block. If the client did not hold itself,
            // it would be destroyed here, before any answer arrives.
            auto client = std::make_shared<CVRequestSCEP>();
            alive = client.get();
            // Has to be set before the request starts, since the question may come up at any point
            // after that.
            if (m_question)
                client->setChangedCAQuestion(m_question);
            outcome.client = client.get();
            const QList<QVariantMap> subject{{{"CN", "Device"}}, {{"O", "Velmora"}}};
            // Both calls take the same arguments, except that a renewal also passes a fixed text
            // of 40 hexadecimal digits.
            if (renewal)
                client->updateCertificateWithSubjectArray(url, subject, challenge, keySize,
                                                          "0123456789ABCDEF0123456789ABCDEF01234567", isSystemKeychain);
            else
                client->requestCertificateWithSubjectArray(url, subject, challenge, keySize, isSystemKeychain);
        }
        auto ended = [&recorder] {
            for (const NotificationRecorder::Posted &post : recorder.posts)
                if (kOutcomes.contains(post.name))
                    return true;
            return false;
        };
        // QTRY_VERIFY_WITH_TIMEOUT returns from enroll() alone when it fails, so callers ask
        // QTest::currentTestFailed() before they go on. In the "stall" rows the client has to give
        // up by itself within these 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);
        // Any second outcome would follow promptly; the client is gone once the loop has turned.
        QTest::qWait(100);
        QTRY_VERIFY(alive.isNull());
        // The posts are filtered but not cut down to one, so a second outcome makes the callers'
        // size check fail.
        for (const NotificationRecorder::Posted &post : recorder.posts)
            if (kOutcomes.contains(post.name))
                outcome.posts.push_back(post);
    }

private slots:
    void initTestCase()
    {
        m_caKey.reset(EVP_RSA_gen(2048));
        // The CA has to exist before the RA certificate, which it issues. "Other CA" is
        // self-signed and has no tie to either.
        m_ca = certificate("Test SCEP CA", m_caKey.get(), nullptr, nullptr, true, 1);
        m_raKey.reset(EVP_RSA_gen(1024));
        m_ra = certificate("Test SCEP RA", m_raKey.get(), m_ca.get(), m_caKey.get(), false, 2);
        m_otherKey.reset(EVP_RSA_gen(1024));
        m_other = certificate("Other CA", m_otherKey.get(), nullptr, nullptr, true, 3);
        QVERIFY(m_ca && m_ra && m_other);
    }

    void outcome_data()
    {
        // The first two columns are kinds for getCACertAnswer() and pkiOperationAnswer(). name and
        // message describe the single notification expected.
        QTest::addColumn<QString>("getCACert");
        QTest::addColumn<QString>("pkiOperation");
        QTest::addColumn<qint64>("keySize");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // Whether a PKIOperation reached the server (a closed connection may make the library send
        // the idempotent GET again, so this is not a count).
        QTest::addColumn<bool>("pkiReached");

        // The client localizes the text for network failures, so the expected text passes through
        // the same lookup. The other messages are compared literally.
        const QString networkText = CVLocalizedString("Failed get CA certificate.");
        const QString noCA = QStringLiteral("Failed get CA certificate.");
        const QString badReply = QStringLiteral("Failed response certificate.");

        QTest::newRow("enrolled") << "ca" << "ok" << qint64(1024) << kSucessfulImportCerticate
                                  << "Succeed import certificate." << true;

        QTest::newRow("reply with the CA certificate first")
            << "ca" << "CA first" << qint64(1024) << kSucessfulImportCerticate << "Succeed import certificate." << true;

        // The server's answer arrives but is no usable certificate, so the outcome is the
        // GetCACert failure and no PKIOperation follows. In the next group no answer arrives at
        // all, which counts as a network failure.
        for (const char *kind : {"html error page", "PEM text", "truncated", "trailing bytes",
                                 "oversized", "empty"})
            QTest::addRow("GetCACert %s", kind) << kind << "ok" << qint64(1024) << kGetCACertFailed << noCA << false;
        for (const char *kind : {"connection closed", "refused", "stall"})
            QTest::addRow("GetCACert %s", kind) << kind << "ok" << qint64(1024) << kNetworkFailed << networkText << false;

        // Whatever is wrong with the reply, the user gets the same outcome and message.
        // refusalLogged() covers where the details go.
        for (const char *kind : {"pending", "failure", "nonce off by one", "nonce short", "transId prefix",
                                 "two signers", "foreign signer", "HTTP 500 with HTML", "not PKCS#7", "truncated",
                                 "oversized"})
            QTest::addRow("PKIOperation %s", kind) << "ca" << kind << qint64(1024) << kFailed << badReply << true;
        QTest::newRow("PKIOperation connection closed")
            << "ca" << "connection closed" << qint64(1024) << kNetworkFailed << networkText << true;
        // The responder stops listening with its answer to GetCACert, so the PKIOperation finds no
        // server and is never received.
        QTest::newRow("PKIOperation refused") << "ca" << "refused" << qint64(1024) << kNetworkFailed << networkText
                                              << false;

        QTest::newRow("key size 0") << "ca" << "ok" << qint64(0) << kFailed
                                    << "Failed create self signed certificate." << false;
        // 2^40 does not fit a 32-bit integer, and its low 32 bits are all zero. It must fail as a
        // key size and not pass through a silent conversion.
        QTest::newRow("key size beyond any integer") << "ca" << "ok" << (qint64(1) << 40) << kFailed
                                                     << "Failed create self signed certificate." << false;
        // 16385 is one above the limit of 16384, so the limit itself is what this row tests.
        QTest::newRow("key size beyond 16384 bits") << "ca" << "ok" << qint64(16385) << kFailed
                                                    << "Failed create self signed certificate." << false;
    }

    void outcome()
    {
        QFETCH(QString, getCACert);
        QFETCH(QString, pkiOperation);
        QFETCH(qint64, keySize);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(bool, pkiReached);

        TestHome home;
        LoopbackResponder responder;
        QVERIFY(responder.listen());
        // GetCACaps is not told apart here and also goes to pkiOperationAnswer(). It carries no
        // message to answer, so for "ok" the body is empty, and for "connection closed" it is cut
        // off. The enrollment has to go on to GetCACert regardless.
        responder.handler = [&](const LoopbackResponder::Request &request) {
            if (request.query("operation") == "GetCACert") {
                LoopbackResponder::Answer answer = getCACertAnswer(getCACert);
                answer.stopListening = pkiOperation == u"refused";
                return answer;
            }
            return pkiOperationAnswer(pkiOperation, request);
        };
        // Stopped after listen(), so the URL has a real port on which nobody answers any more.
        if (getCACert == u"refused")
            responder.stopListening();

        Outcome outcome;
        enroll(outcome, responder.url(), keySize);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(outcome.posts.size(), size_t(1));
        QCOMPARE(outcome.posts[0].name, name);
        QCOMPARE(outcome.posts[0].userInfo.value("message").toString(), message);
        QCOMPARE(outcome.posts[0].sender, outcome.client);

        int sent = 0;
        // Each comparison adds 0 or 1. Only whether the sum is above zero matters, since a request
        // may be repeated after a closed connection.
        for (const LoopbackResponder::Request &request : responder.requests)
            sent += request.query("operation") == "PKIOperation";
        QCOMPARE(sent > 0, pkiReached);
        // Both operations went out only where the answer to GetCACert let the chain go on.
        if (getCACert == u"ca" && keySize > 0 && keySize < 100000)
            QCOMPARE(sentFor(responder, "GetCACert").size(), 1);

        // Only a whole identity is ever stored.
        const QList<KeystoreIdentity> identities = Keystore::login().identities();
        // One identity after success and none after any failure. This relies on the keystore being
        // empty when the test starts.
        QCOMPARE(identities.size(), name == kSucessfulImportCerticate ? 1 : 0);
        if (!identities.isEmpty()) {
            QCOMPARE(identities[0].label, QStringLiteral("Velmora Corvane Device"));
            const auto *in = reinterpret_cast<const unsigned char *>(identities[0].certificate.constData());
            // d2i_X509() moves the pointer it is given, so it gets a local one and not the byte
            // array's own.
            const OpenSsl::Certificate issued(d2i_X509(nullptr, &in, identities[0].certificate.size()));
            QVERIFY(issued);
            // The issuer is the first argument. This compares names and related fields and does
            // not verify the signature.
            QCOMPARE(X509_check_issued(m_ca.get(), issued.get()), X509_V_OK);
            // The BIO refers to the stored bytes without copying them, so identities has to stay
            // in place while the key is read. The key is stored as PEM text.
            OpenSsl::Bio keyText(BIO_new_mem_buf(identities[0].privateKey.constData(),
                                                 int(identities[0].privateKey.size())));
            const OpenSsl::Key key(PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr));
            QVERIFY(key);
            QCOMPARE(X509_check_private_key(issued.get(), key.get()), 1);
        }
    }

    // A server behind an RA: the request is encrypted to the RA's encryption certificate, the
    // reply is checked against its signing certificate, and the CA is the certificate that is one.
    void raBundle_data()
    {
        // bundle lists roles separated by spaces, in the order they are sent. recipient is the
        // role whose key must open the request, signer the role that signs the reply.
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QString>("name");
        // An RA certificate without key usages serves for both purposes, encryption and signing.
        QTest::newRow("CA, RA without usages") << "CA RA" << "RA" << "RA" << kSucessfulImportCerticate;
        QTest::newRow("RA first") << "RA CA" << "RA" << "RA" << kSucessfulImportCerticate;
        QTest::newRow("RA certificates for encryption and signing")
            << "signing CA encryption" << "encryption" << "signing" << kSucessfulImportCerticate;
        QTest::newRow("the CA alone in a bundle") << "CA" << "CA" << "CA" << kSucessfulImportCerticate;
        // The encryption certificate also comes from the CA and its key fits, yet it must not sign
        // replies when the bundle has a certificate for signing.
        QTest::newRow("reply signed by the encryption certificate")
            << "CA signing encryption" << "encryption" << "encryption" << kFailed;
        QTest::newRow("no CA in the bundle") << "RA" << "RA" << "RA" << kGetCACertFailed;
        // A certificate limited to signing cannot receive the request, and the client must not
        // fall back to the CA. The enrollment ends before anything is sent.
        QTest::newRow("no RA certificate for encryption") << "CA signing" << "signing" << "signing" << kGetCACertFailed;
    }

    void raBundle()
    {
        QFETCH(QString, bundle);
        QFETCH(QString, recipient);
        QFETCH(QString, signer);
        QFETCH(QString, name);
        // The two certificates reuse keys made earlier, but each has its own key, so opening or
        // signing with the wrong role does not work by chance.
        const OpenSsl::Certificate encryption = raCertificate("RA encryption", m_raKey.get(), "critical,keyEncipherment");
        const OpenSsl::Certificate signing = raCertificate("RA signing", m_otherKey.get(), "critical,digitalSignature");
        // The map borrows its pointers. The certificates above and the members have to outlive it
        // and the handler that uses it.
        const QMap<QString, std::pair<X509 *, EVP_PKEY *>> roles{{"CA", {m_ca.get(), m_caKey.get()}},
                                                                 {"RA", {m_ra.get(), m_raKey.get()}},
                                                                 {"encryption", {encryption.get(), m_raKey.get()}},
                                                                 {"signing", {signing.get(), m_otherKey.get()}}};
        QList<X509 *> certificates;
        for (const QString &role : bundle.split(u' '))
            certificates << roles[role].first;

        TestHome home;
        LoopbackResponder responder;
        QVERIFY(responder.listen());
        responder.handler = [&](const LoopbackResponder::Request &request) {
            const QByteArray operation = request.query("operation");
            if (operation == "GetCACaps")
                return capabilitiesAnswer("not found");
            if (operation == "GetCACert")
                return bundleAnswer(certificates);
            LoopbackResponder::Answer answer;
            answer.contentType = "application/x-pki-message";
            // The recipient role opens the request and the signer role signs the reply; the
            // certificate inside is issued by the CA in all cases.
            answer.body = certRep(takeApart(request, roles[recipient].first, roles[recipient].second), "ok",
                                  roles[signer].first, roles[signer].second);
            return answer;
        };
        // What the client names as the CA, read while it is still there.
        QObject owner;
        QByteArray caNamed;
        // The client is gone when enroll() returns, so its CA has to be copied during the
        // notification. Only the expected outcome is observed; after another one caNamed stays
        // empty.
        NotificationCenter::defaultCenter().addObserver(&owner, name, [&caNamed](const Notification &posted) {
            if (auto *client = qobject_cast<CVRequestSCEP *>(posted.object); client && client->caCertificate())
                caNamed = TestCertificates::der(client->caCertificate());
        });

        Outcome outcome;
        enroll(outcome, responder.url(), 1024);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(outcome.posts.size(), size_t(1));
        QCOMPARE(outcome.posts[0].name, name);
        // An unusable bundle must stop the client before it sends a request.
        QCOMPARE(sentFor(responder, "PKIOperation").size(), name == kGetCACertFailed ? 0 : 1);
        if (name != kGetCACertFailed) {
            QCOMPARE(caNamed, TestCertificates::der(m_ca.get()));
            // Behind an RA it is the CA, not the RA, that the next enrollment is compared with.
            OpenSsl::Certificate remembered;
            // The memory is looked up under the same URL the client was given and must hold the
            // certificate that the client named as its CA.
            QCOMPARE(ScepCAMemory::find(responder.url(), remembered), ScepCAMemory::Lookup::Remembered);
            QCOMPARE(TestCertificates::der(remembered.get()), caNamed);
        }
        QCOMPARE(Keystore::login().identities().size(), name == kSucessfulImportCerticate ? 1 : 0);
    }

    // The PKIOperation goes by POST only when the server says it takes one; any other answer to
    // the question, or none, leaves it on GET.
    void capabilities_data()
    {
        QTest::addColumn<QString>("capabilities");
        QTest::addColumn<bool>("post");
        // Lines may end in CR LF as well as LF, and the capability need not stand first.
        QTest::newRow("POST offered") << "Renewal\r\nSHA-1\r\nAES\r\nPOSTPKIOperation\r\n" << true;
        QTest::newRow("POST offered in lower case, last line unended") << "SHA-256\npostpkioperation" << true;
        QTest::newRow("POST not offered") << "Renewal\nSHA-256\nAES\nSCEPStandard\n" << false;
        // The name must fill a whole line: finding it somewhere in the text is not enough.
        QTest::newRow("POST only within another line") << "NoPOSTPKIOperation\n" << false;
        QTest::newRow("question not found") << "not found" << false;
        QTest::newRow("question cut off") << "connection closed" << false;
        // The client has to stop waiting for this optional answer and still finish within the 30
        // seconds of enroll().
        QTest::newRow("question unanswered") << "stall" << false;
    }

    void capabilities()
    {
        QFETCH(QString, capabilities);
        QFETCH(bool, post);
        TestHome home;
        LoopbackResponder responder;
        QVERIFY(responder.listen());
        answerAsServer(responder, capabilities);
        Outcome outcome;
        // The URL brings a query of its own, which both the GET and the POST form have to keep.
        enroll(outcome, responder.url() + u"?tenant=a", 1024);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(outcome.posts.size(), size_t(1));
        QCOMPARE(outcome.posts[0].name, kSucessfulImportCerticate);
        // Asked for at least once and not exactly once, because a closed connection may lead to
        // the same GET being sent again.
        QVERIFY(!sentFor(responder, "GetCACaps").isEmpty());
        QCOMPARE(responder.requests.first().query("operation"), QByteArray("GetCACaps"));

        const QList<LoopbackResponder::Request> pki = sentFor(responder, "PKIOperation");
        QCOMPARE(pki.size(), 1);
        QCOMPARE(pki[0].method, post ? QByteArray("POST") : QByteArray("GET"));
        if (post) {
            // With POST the message is in the body, so the URL has no message parameter at all.
            QCOMPARE(pki[0].target, QByteArray("/scep?tenant=a&operation=PKIOperation"));
            QCOMPARE(pki[0].headers.value("content-type"), QByteArray("application/x-pki-message"));
        }
        const Received received = takeApart(pki[0]);
        QVERIFY(received.csr);
        QCOMPARE(received.messageType, QByteArray("19"));
        // The cipher and digest are the same in each row, so offering "SHA-256" or leaving out
        // "AES" changes nothing but the choice between GET and POST.
        QCOMPARE(received.cipher, NID_aes_256_cbc);
        QCOMPARE(received.digest, NID_sha1);
    }

    // Why a server refused is in the activity log, for the administrator to look up.
    void refusalLogged_data()
    {
        QTest::addColumn<QString>("getCACert");
        QTest::addColumn<QString>("pkiOperation");
        QTest::addColumn<QString>("line");
        // The 2 in this line is the failInfo that certRep() sets for the "failure" fault, followed
        // by its SCEP name.
        QTest::newRow("FAILURE reply") << "ca" << "failure" << "[ERRR] SCEP FAILURE failInfo: 2 (badRequest)";
        QTest::newRow("PKIOperation HTTP 500")
            << "ca" << "HTTP 500 with HTML" << "[ERRR] SCEP HTTP status: 500 (PKIOperation)";
        QTest::newRow("GetCACert HTTP 404") << "html error page" << "ok" << "[ERRR] SCEP HTTP status: 404 (GetCACert)";
    }

    void refusalLogged()
    {
        QFETCH(QString, getCACert);
        QFETCH(QString, pkiOperation);
        QFETCH(QString, line);
        TestHome home;
        LoopbackResponder responder;
        QVERIFY(responder.listen());
        // As in outcome(), GetCACaps falls to pkiOperationAnswer() and may get the same HTTP
        // error.
        responder.handler = [&](const LoopbackResponder::Request &request) {
            return request.query("operation") == "GetCACert" ? getCACertAnswer(getCACert)
                                                              : pkiOperationAnswer(pkiOperation, request);
        };
        const ActivityLogLines log({QStringLiteral("] SCEP ")});
        Outcome outcome;
        enroll(outcome, responder.url(), 1024);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(outcome.posts.size(), size_t(1));
        // Looks for the one expected line among those logged and prints them all on failure; other
        // SCEP lines are allowed beside it.
        QVERIFY2(log.lines().contains(line), qPrintable(log.lines().join(u'\n')));
    }

    // A redirect is followed within the SCEP server's origin only; another host never answers
    // for it, and nothing is sent there.
    void redirects_data()
    {
        // Of the three operations only the one named here is redirected; the others are answered
        // normally.
        QTest::addColumn<QByteArray>("operation"); // the one the server redirects
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("elsewhere");
        QTest::addColumn<QString>("name");
        QTest::newRow("GetCACert, 302 elsewhere") << QByteArray("GetCACert") << 302 << true << kNetworkFailed;
        QTest::newRow("PKIOperation, 307 elsewhere") << QByteArray("PKIOperation") << 307 << true << kNetworkFailed;
        QTest::newRow("GetCACert, 302 within the origin")
            << QByteArray("GetCACert") << 302 << false << kSucessfulImportCerticate;
    }

    void redirects()
    {
        QFETCH(QByteArray, operation);
        QFETCH(int, status);
        QFETCH(bool, elsewhere);
        QFETCH(QString, name);
        TestHome home;
        LoopbackResponder server;
        LoopbackResponder other;
        QVERIFY(server.listen());
        QVERIFY(other.listen());
        // The other host is a complete working server. If the client followed the redirect there,
        // it would get valid answers, and both the outcome and the request count below would show
        // it.
        answerAsServer(other);
        answerAsServer(server);
        // A copy of the normal handler, taken before it is replaced. Calling server.handler from
        // within the new one would call itself without end.
        const auto answers = server.handler;
        const QString target = elsewhere ? other.url() : server.url();
        server.handler = [&](const LoopbackResponder::Request &request) {
            // The redirected request comes back with "moved=1" and is then answered, so a redirect
            // within the origin happens once and does not loop.
            if (request.query("operation") != operation || request.target.contains("moved=1"))
                return answers(request);
            LoopbackResponder::Answer moved;
            moved.status = status;
            // The original query is carried over from its "?" on:
            // "/scep?operation=GetCACert&message=" becomes the target's URL with that query and
            // "&moved=1" after it.
            moved.location = target.toUtf8() + request.target.mid(request.target.indexOf('?')) + "&moved=1";
            return moved;
        };
        const ActivityLogLines log({QStringLiteral("SCEP redirect")});
        Outcome outcome;
        enroll(outcome, server.url(), 1024);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(outcome.posts.size(), size_t(1));
        QCOMPARE(outcome.posts[0].name, name);
        QCOMPARE(other.requests.size(), 0);
        // RemovePath leaves scheme, host and port, which is the form in which the log names the
        // two origins.
        const QString origins =
            QUrl(server.url()).toString(QUrl::RemovePath) + " -> " + QUrl(other.url()).toString(QUrl::RemovePath);
        QCOMPARE(log.lines(),
                 elsewhere ? QStringList{"[ERRR] SCEP redirect to another origin refused: " + origins} : QStringList());
    }

    // The profile names the SCEP server; nothing but its HTTP is fetched.
    void otherSchemesRefused()
    {
        TestHome home;
        Outcome outcome;
        // No responder is needed: the URL has to be refused for its scheme, even though such a
        // file may exist and be readable.
        enroll(outcome, "file:///etc/hostname", 1024);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(outcome.posts.size(), size_t(1));
        QCOMPARE(outcome.posts[0].name, kNetworkFailed);
    }

    void requestBytes_data()
    {
        QTest::addColumn<bool>("renewal");
        QTest::newRow("enrollment") << false;
        QTest::newRow("renewal sends the same PKCSReq") << true;
    }

    void requestBytes()
    {
        QFETCH(bool, renewal);
        TestHome home;
        LoopbackResponder responder;
        QVERIFY(responder.listen());
        answerAsServer(responder);
        Outcome outcome;
        enroll(outcome, responder.url(), 1024, false, renewal);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(outcome.posts.size(), size_t(1));
        QCOMPARE(outcome.posts[0].name, kSucessfulImportCerticate);
        // Every request gets its answer, so nothing is repeated, and the three arrive in the order
        // GetCACaps, GetCACert, PKIOperation.
        QCOMPARE(responder.requests.size(), 3);

        const LoopbackResponder::Request &getCACaps = responder.requests[0];
        // The message parameter is sent even when it has no value.
        QCOMPARE(getCACaps.target, QByteArray("/scep?operation=GetCACaps&message="));
        const LoopbackResponder::Request &getCACert = responder.requests[1];
        QCOMPARE(getCACert.target, QByteArray("/scep?operation=GetCACert&message="));
        for (const LoopbackResponder::Request &request : responder.requests) {
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.headers.value("user-agent"), CVUtil::getUserAgent().toUtf8());
            QCOMPARE(request.headers.value("accept-language"), CVUtil::getLanguage().toUtf8());
        }

        const LoopbackResponder::Request &pki = responder.requests[2];
        QVERIFY(pki.target.startsWith("/scep?operation=PKIOperation&message="));
        // Only the four characters a query would misread are escaped, in upper-case hexadecimal.
        static const QRegularExpression escaped(QStringLiteral("^([A-Za-z0-9]|%2B|%2F|%3D|%0A)+$"));
        // Matched against the text as sent. A bare "+", "/", "=" or line break, or a lower-case
        // escape such as "%2b", makes the match fail.
        QVERIFY(escaped.match(QString::fromLatin1(pki.query("message"))).hasMatch());

        const Received received = takeApart(pki);
        // Every line but the last has exactly 64 characters. A line break at the very end would
        // leave an empty last piece, which the check after the loop rejects.
        const QList<QByteArray> lines = received.base64Text.split('\n');
        QVERIFY(lines.size() > 1);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QCOMPARE(lines[i].size(), 64);
        QVERIFY(!lines.last().isEmpty() && lines.last().size() <= 64);

        QCOMPARE(received.signerCount, 1);
        QCOMPARE(received.messageType, QByteArray("19"));
        // certRep() relies on this length too: its nonce fault changes the byte at index 15.
        QCOMPARE(received.senderNonce.size(), 16);
        static const QRegularExpression transId(QStringLiteral("^[0-9A-F]{40}$"));
        QVERIFY(transId.match(QString::fromLatin1(received.transId)).hasMatch());
        // The last eight of the 40 digits repeat the first eight, so a number that starts with
        // 0123ABCD also ends with it.
        QCOMPARE(received.transId.right(8), received.transId.left(8));
        QCOMPARE(received.digest, NID_sha1);
        QCOMPARE(received.cipher, NID_aes_256_cbc);
        QVERIFY(received.csr);
        // The challenge travels only inside the envelope.
        QVERIFY(!pki.target.contains(kChallenge));
        QVERIFY(!received.base64Text.contains(kChallenge));
    }

    // Servers set up in other ways than the usual one still enroll.
    void serverVariants_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("challenge");
        QTest::newRow("URL with a query") << "?tenant=velmora" << QByteArray(kChallenge);
        QTest::newRow("empty challenge") << QString() << QByteArray();
    }

    void serverVariants()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, challenge);
        TestHome home;
        LoopbackResponder responder;
        QVERIFY(responder.listen());
        answerAsServer(responder);
        Outcome outcome;
        // constData() of an empty QByteArray points at an empty text and is not null, so the
        // client gets a challenge of length zero, not a missing one.
        enroll(outcome, responder.url() + query, 1024, false, false, challenge.constData());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(outcome.posts.size(), size_t(1));
        QCOMPARE(outcome.posts[0].name, kSucessfulImportCerticate);

        // The server's own query stays first and whole; each operation joins it with "&".
        const QByteArray prefix = QByteArray("/scep") + query.toLatin1() + (query.isEmpty() ? "?" : "&") + "operation=";
        // Points into the responder's list, which no longer changes because the enrollment has
        // ended.
        const LoopbackResponder::Request *pki = nullptr;
        for (const LoopbackResponder::Request &request : responder.requests) {
            QVERIFY2(request.target.startsWith(prefix), request.target.constData());
            if (request.query("operation") == "PKIOperation")
                pki = &request;
        }
        QVERIFY(pki);
        const Received received = takeApart(*pki);
        QVERIFY(received.csr);
        const int index = X509_REQ_get_attr_by_NID(received.csr.get(), NID_pkcs9_challengePassword, -1);
        // An empty challenge must leave the attribute out, not send it with an empty value; the
        // search returns -1 when it is absent.
        QCOMPARE(index >= 0, !challenge.isEmpty());
    }

    // The CA a server answered with is remembered per URL. A later answer with another CA that the
    // remembered one did not sign stops before the request (and its challenge) goes out, until the
    // user accepts the new CA; a CA the remembered one signed is taken as the administrator's
    // rollover.
    void rememberedCA_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("served");
        QTest::addColumn<QString>("answer"); // "accept", "refuse", "drop" (never answered), "no question"
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("message"); // the outcome's; empty: enrolled
        QTest::addColumn<QString>("rememberedAfter"); // what the memory holds afterwards

        const QString refused = QStringLiteral("The new CA certificate of the SCEP server was not accepted.");
        // Rows that expect no question still carry "refuse". If the client asked after all, the
        // enrollment would fail and the row with it.
        QTest::newRow("first use") << "nothing" << "CA" << "refuse" << false << "" << "CA";
        QTest::newRow("the same CA") << "CA" << "CA" << "refuse" << false << "" << "CA";
        // The remembered CA signed the new one, so no question is needed, and the memory moves on
        // to the new certificate.
        QTest::newRow("a CA the remembered one signed") << "CA" << "rolled" << "refuse" << false << "" << "rolled";
        QTest::newRow("another CA, accepted") << "other" << "CA" << "accept" << true << "" << "CA";
        QTest::newRow("another CA, refused") << "other" << "CA" << "refuse" << true << refused << "other";
        QTest::newRow("another CA, question dropped") << "other" << "CA" << "drop" << true << refused << "other";
        // Without anyone to ask, the change counts as refused, and the remembered CA stays as it
        // was.
        QTest::newRow("another CA, nobody to ask") << "other" << "CA" << "no question" << false << refused << "other";
        // The issuer name alone fits here, so the client has to verify the signature with the
        // remembered CA's key before it takes this for a rollover.
        QTest::newRow("a CA naming the remembered one as issuer, signed by another key")
            << "CA" << "forged" << "refuse" << true << refused << "CA";
        // A memory that cannot be read must not be treated as a first use, which would accept any
        // CA. Nobody is asked either, as there is nothing to compare with.
        QTest::newRow("memory unreadable")
            << "unreadable" << "CA" << "accept" << false
            << "The CA certificates remembered for the SCEP servers cannot be read." << "unreadable";
    }

    void rememberedCA()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, served);
        QFETCH(QString, answer);
        QFETCH(bool, asked);
        QFETCH(QString, message);
        QFETCH(QString, rememberedAfter);

        const OpenSsl::Key rolledKey(EVP_RSA_gen(1024));
        const OpenSsl::Certificate rolled =
            certificate("Test SCEP CA 2", rolledKey.get(), m_ca.get(), m_caKey.get(), true, ++m_serial);
        // Has the same name, key and issuer name as rolled. Apart from the serial number, only the
        // key that signed it differs.
        const OpenSsl::Certificate forged =
            certificate("Test SCEP CA 2", rolledKey.get(), m_ca.get(), m_otherKey.get(), true, ++m_serial);
        const QMap<QString, std::pair<X509 *, EVP_PKEY *>> cas{{"CA", {m_ca.get(), m_caKey.get()}},
                                                               {"other", {m_other.get(), m_otherKey.get()}},
                                                               {"rolled", {rolled.get(), rolledKey.get()}},
                                                               {"forged", {forged.get(), rolledKey.get()}}};
        TestHome home;
        LoopbackResponder responder;
        QVERIFY(responder.listen());
        const QString url = responder.url() + u"?profile=device";
        // The text breaks off inside a string, so it is not valid JSON. It is compared byte for
        // byte at the end.
        const QByteArray unreadable = "{\"http://elsewhere/scep\": \"cut off";
        if (remembered == u"unreadable") {
            // The folder may not exist yet, and QFile does not create it.
            QVERIFY(QDir().mkpath(QFileInfo(ScepCAMemory::filePath()).absolutePath()));
            QFile file(ScepCAMemory::filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(unreadable);
        } else if (remembered != u"nothing") {
            // remember() returns a value that tests as false when it succeeds, hence the negation.
            QVERIFY(!ScepCAMemory::remember(url, cas[remembered].first));
        }
        X509 *servedCA = cas[served].first;
        EVP_PKEY *servedKey = cas[served].second;
        responder.handler = [&, servedCA, servedKey](const LoopbackResponder::Request &request) {
            const QByteArray operation = request.query("operation");
            if (operation == "GetCACaps")
                return capabilitiesAnswer("not found");
            LoopbackResponder::Answer reply;
            if (operation == "GetCACert") {
                reply.contentType = "application/x-x509-ca-cert";
                reply.body = TestCertificates::der(servedCA);
            } else {
                reply.contentType = "application/x-pki-message";
                // The served CA opens the request and signs the reply, while certRep() still
                // issues the certificate from m_ca, in the "rolled" row too.
                reply.body = certRep(takeApart(request, servedCA, servedKey), "ok", servedCA, servedKey);
            }
            return reply;
        };

        QList<CVRequestSCEP::ChangedCA> questions;
        // -1 means that the question was never put, which keeps it apart from 0 requests counted
        // while it was open.
        int sentWhileAsking = -1;
        // The question captures local variables by reference, so the member must be cleared on
        // each way out, early returns included. Being declared after those variables, the guard
        // runs before they are destroyed.
        auto reset = qScopeGuard([this] { m_question = nullptr; });
        if (answer != u"no question") {
            m_question = [&](const CVRequestSCEP::ChangedCA &change, std::function<void(bool)> reply) {
                questions << change;
                // Answered a moment later, as a user would: nothing may go out meanwhile.
                QTimer::singleShot(300, [&, reply] {
                    // Counted just before the answer: by now 300 ms have passed in which a client
                    // that does not wait would have sent its request.
                    sentWhileAsking = int(sentFor(responder, "PKIOperation").size());
                    // For "drop" the copy of reply goes away with this lambda without being
                    // called, and the enrollment still has to end as refused.
                    if (answer != u"drop")
                        reply(answer == u"accept");
                });
            };
        }
        ActivityLogLines log({"SCEP CA"});
        Outcome outcome;
        enroll(outcome, url, 1024);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(outcome.posts.size(), size_t(1));
        QCOMPARE(outcome.posts[0].name, message.isEmpty() ? kSucessfulImportCerticate : kFailed);
        if (!message.isEmpty())
            QCOMPARE(outcome.posts[0].userInfo.value("message").toString(), message);
        QCOMPARE(sentFor(responder, "PKIOperation").size(), message.isEmpty() ? 1 : 0);
        QCOMPARE(questions.size(), asked ? 1 : 0);
        // cas has no entry for "nothing" or "unreadable", and its operator[] would add a pair of
        // null pointers, so these two are kept away from it.
        const QString rememberedPrint = remembered == u"unreadable" || remembered == u"nothing"
                                            ? QString()
                                            : ScepCAMemory::fingerprint(cas[remembered].first);
        const QString servedPrint = ScepCAMemory::fingerprint(servedCA);
        if (asked) {
            QCOMPARE(sentWhileAsking, 0);
            QCOMPARE(questions[0].url, url);
            QCOMPARE(questions[0].rememberedFingerprint, rememberedPrint);
            QCOMPARE(questions[0].receivedFingerprint, servedPrint);
            // 32 bytes at two characters each, with a separator between neighbours: 64 + 31 = 95
            // characters.
            QCOMPARE(servedPrint.size(), 32 * 3 - 1);
        }
        // The change is logged whether the user is asked or not, with both fingerprints in the
        // order remembered, received.
        if (asked || answer == u"no question")
            QVERIFY2(log.lines().contains(
                         QStringLiteral("[ERRR] SCEP CA changed: remembered %1, received %2").arg(rememberedPrint, servedPrint)),
                     qPrintable(log.lines().join(u'\n')));

        if (rememberedAfter == u"unreadable") {
            QFile file(ScepCAMemory::filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The damaged file must be left exactly as it was. The checks after this block need a
            // readable memory, so the test ends here.
            QCOMPARE(file.readAll(), unreadable);
            return;
        }
        OpenSsl::Certificate after;
        QCOMPARE(ScepCAMemory::find(url, after), ScepCAMemory::Lookup::Remembered);
        QCOMPARE(TestCertificates::der(after.get()), TestCertificates::der(cas[rememberedAfter].first));
        // Only the owner reads what the client keeps in its home.
        const QFile::Permissions ownerOnly = QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner;
        // Masking out read and write for the owner must leave nothing, so any right for group or
        // others, or to execute, makes this fail.
        QCOMPARE(QFileInfo(ScepCAMemory::filePath()).permissions() & ~ownerOnly, QFile::Permissions());
    }

    void systemKeychain_data()
    {
        using Reply = CVHelperBackend::Reply;
        // caReply answers the installation of the CA certificate, installReply that of the
        // identity. Without a helper neither is used.
        QTest::addColumn<bool>("withHelper");
        QTest::addColumn<Reply>("caReply");
        QTest::addColumn<Reply>("installReply");
        QTest::addColumn<QString>("name");

        QTest::newRow("no helper transport") << false << Reply() << Reply() << kFailedImportCertificate;
        // Both a refused and an unreachable CA installation are passed over; the reply for the
        // identity alone decides the outcome.
        QTest::newRow("CA already present, identity installed")
            << true << Reply::failure("errSecDuplicateItem") << Reply::success() << kSucessfulImportCerticate;
        QTest::newRow("CA install unreachable, identity installed")
            << true << Reply::unreachable(61, "Connection refused") << Reply::success() << kSucessfulImportCerticate;
        QTest::newRow("helper refuses the identity")
            << true << Reply::success() << Reply::failure("Authorization denied") << kFailedImportCertificate;
    }

    void systemKeychain()
    {
        QFETCH(bool, withHelper);
        QFETCH(CVHelperBackend::Reply, caReply);
        QFETCH(CVHelperBackend::Reply, installReply);
        QFETCH(QString, name);

        TestHome home;
        LoopbackResponder responder;
        QVERIFY(responder.listen());
        answerAsServer(responder);
        // setBackend() takes ownership, and the plain pointer is kept to read what arrived. It
        // stays valid until restore replaces the backend at the end of the test. For the row
        // without a helper it is null, which leaves no backend at all.
        FakeHelper *helper = withHelper ? new FakeHelper(caReply, installReply) : nullptr;
        CVHelper::helperCenter()->setBackend(std::unique_ptr<CVHelperBackend>(helper));
        // The helper centre is shared by the whole process, so the backend must be taken out again
        // even when the test returns early.
        const auto restore = qScopeGuard([] { CVHelper::helperCenter()->setBackend(nullptr); });
        Outcome outcome;
        enroll(outcome, responder.url(), 1024, true);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(outcome.posts.size(), size_t(1));
        QCOMPARE(outcome.posts[0].name, name);
        // A failed CA install never stops the enrollment.
        QCOMPARE(sentFor(responder, "PKIOperation").size(), 1);
        // The System path never touches the login keystore.
        QVERIFY(Keystore::login().identities().isEmpty());

        if (helper) {
            // The lock ends with this block, before restore runs and destroys the helper together
            // with its mutex.
            QMutexLocker lock(&helper->mutex);
            QCOMPARE(helper->caCertificate, TestCertificates::der(m_ca.get()));
            // The archive the helper gets opens with the passphrase that came with it.
            const auto *in = reinterpret_cast<const unsigned char *>(helper->archive.constData());
            const OpenSsl::Pkcs12 archive(d2i_PKCS12(nullptr, &in, helper->archive.size()));
            QVERIFY(archive);
            EVP_PKEY *key = nullptr;
            X509 *issued = nullptr;
            // PKCS12_parse() checks the archive's integrity with the passphrase, so a wrong one
            // fails here. The key and certificate it returns belong to the caller, which is why
            // the two owners follow at once.
            QCOMPARE(PKCS12_parse(archive.get(), helper->password.toLatin1().constData(), &key, &issued, nullptr), 1);
            const OpenSsl::Key keyOwner(key);
            const OpenSsl::Certificate issuedOwner(issued);
            QCOMPARE(X509_check_private_key(issued, key), 1);
            int length = 0;
            const unsigned char *alias = X509_alias_get0(issued, &length);
            // The archive's friendly name arrives as the certificate's alias. It is the same label
            // that outcome() expects in the login keystore.
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(alias), length), QByteArray("Velmora Corvane Device"));
        }
    }
};

QTEST_GUILESS_MAIN(TestScepClient)
#include "tst_scepclient.moc"
