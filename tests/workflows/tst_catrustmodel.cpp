/*
 * Checks how a list of CA certificates is shown to the user and how accepting it writes trust
 * anchors, all of them or none. A root and an intermediate signed by it are made once in
 * initTestCase and shared by the tests, which only read them. Each test and each data row gets its
 * own TestHome, so anchors written by one do not reach the next. The display tests read the rows
 * of the model; the trust tests call trustAll and then look at the result through TrustStore and
 * the anchor files.
 */
#include "TestCertificates.h"
#include "TestHome.h"

#include "server/TrustStore.h"
#include "workflows/CATrustModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>

using namespace TestCertificates;

namespace {

// Gives the certificate an organisation and fixed dates, names its issuer's subject (or its own)
// and signs it again.
void rename(X509 *cert, const char *organization, X509 *issuer, EVP_PKEY *signingKey)
{
    X509_NAME *subject = X509_get_subject_name(cert);
    // Added to the existing subject, which keeps its common name. Passing null leaves a subject
    // with the common name alone, the case the second row of the display test needs.
    if (organization)
        X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(organization),
                                   -1, -1, 0);
    // Has to follow the change of the subject: a self-signed certificate copies its own name here
    // and would otherwise keep an issuer without the organisation.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);
    ASN1_TIME_set_string(X509_getm_notBefore(cert), "20240305120000Z");
    ASN1_TIME_set_string(X509_getm_notAfter(cert), "20341231120000Z");
    // Signing comes last because the signature covers the names and dates set above; a later
    // change would make it invalid.
    X509_sign(cert, signingKey, EVP_sha256());
}

QSet<QString> anchorFingerprints()
{
    // A set makes the comparison independent of the order in which anchors are listed. It also
    // hides duplicates, so trustWritesEveryAnchor counts the list itself.
    QSet<QString> fingerprints;
    for (const QSslCertificate &anchor : TrustStore::userAnchors())
        fingerprints.insert(TrustStore::sha256Fingerprint(anchor));
    return fingerprints;
}

} // namespace

class TestCATrustModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsNameAndDateEachCertificate();
    void fingerprintIsTheDigestInReadablePairs();
    void unreadableCertificatesAreLeftOut();
    void trustWritesEveryAnchor();
    void failedWriteTakesBackOnlyWhatItAdded_data();
    void failedWriteTakesBackOnlyWhatItAdded();
    void emptyListTrustsNothing();

private:
    Key m_rootKey, m_intermediateKey;
    Cert m_root, m_intermediate;
    QSslCertificate m_rootQt, m_intermediateQt;
    // Created in init and released in cleanup, so its lifetime is exactly one test or data row.
    std::unique_ptr<TestHome> m_home;
};

void TestCATrustModel::initTestCase()
{
    m_rootKey = makeKey();
    m_intermediateKey = makeKey();
    m_root = makeCertificate("Velmora Root CA", m_rootKey.get(), nullptr, nullptr, true);
    // The root must get its final name before the intermediate is renamed, because that step
    // copies the root's subject as the issuer.
    rename(m_root.get(), "Velmora K.K.", nullptr, m_rootKey.get());
    m_intermediate = makeCertificate("Issuing CA 2", m_intermediateKey.get(), m_root.get(), m_rootKey.get(), true, 2);
    rename(m_intermediate.get(), nullptr, m_root.get(), m_rootKey.get());
    m_rootQt = toQt(m_root.get());
    m_intermediateQt = toQt(m_intermediate.get());
    QVERIFY(!m_rootQt.isNull());
    QVERIFY(!m_intermediateQt.isNull());
}

void TestCATrustModel::init()
{
    m_home = std::make_unique<TestHome>();
}

void TestCATrustModel::cleanup()
{
    m_home.reset();
}

void TestCATrustModel::rowsNameAndDateEachCertificate()
{
    const CATrustModel model({m_rootQt, m_intermediateQt});
    const QList<CATrustModel::Row> rows = model.rows();
    QCOMPARE(rows.size(), 2);

    QCOMPARE(rows[0].title, QStringLiteral("Velmora Root CA"));
    QCOMPARE(rows[0].subject, QStringLiteral("Velmora Root CA, Velmora K.K."));
    QCOMPARE(rows[0].issuer, QStringLiteral("Velmora Root CA, Velmora K.K."));
    // Only a common name: the subject is that name alone; the issuer is the root.
    QCOMPARE(rows[1].title, QStringLiteral("Issuing CA 2"));
    QCOMPARE(rows[1].subject, QStringLiteral("Issuing CA 2"));
    QCOMPARE(rows[1].issuer, QStringLiteral("Velmora Root CA, Velmora K.K."));

    // Dates are the local days of the certificate's moments.
    const auto localDay = [](const char *utc) {
        // Converts the UTC moment to the machine's zone just as the rows should, so the test does
        // not depend on where it runs; noon UTC can already be the next day far to the east.
        return QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate).toLocalTime().toString(QStringLiteral("yyyy/MM/dd"));
    };
    for (const CATrustModel::Row &row : rows) {
        QCOMPARE(row.notBefore, localDay("2024-03-05T12:00:00Z"));
        QCOMPARE(row.notAfter, localDay("2034-12-31T12:00:00Z"));
    }
}

void TestCATrustModel::fingerprintIsTheDigestInReadablePairs()
{
    const CATrustModel::Row row = CATrustModel::rowFor(m_rootQt);
    // A SHA-256 digest has 32 bytes: 31 pairs followed by a colon and a last pair without one.
    static const QRegularExpression form(QStringLiteral("^([0-9A-F]{2}:){31}[0-9A-F]{2}$"));
    QVERIFY2(form.match(row.fingerprint).hasMatch(), qPrintable(row.fingerprint));
    const QByteArray digest = QCryptographicHash::hash(der(m_root.get()), QCryptographicHash::Sha256);
    QCOMPARE(row.fingerprint, QString::fromLatin1(digest.toHex(':').toUpper()));

    QCOMPARE(CATrustModel::groupedFingerprint(QString()), QString());
    QCOMPARE(CATrustModel::groupedFingerprint(QStringLiteral("AB")), QStringLiteral("AB"));
    // An odd length leaves a single digit at the end, without padding and without a trailing
    // colon.
    QCOMPARE(CATrustModel::groupedFingerprint(QStringLiteral("ABCDE")), QStringLiteral("AB:CD:E"));
}

void TestCATrustModel::unreadableCertificatesAreLeftOut()
{
    const CATrustModel model({QSslCertificate(), m_rootQt, QSslCertificate(QByteArray("not a certificate"))});
    QCOMPARE(model.certificates(), QList<QSslCertificate>{m_rootQt});
    QVERIFY(CATrustModel({QSslCertificate()}).isEmpty());
}

void TestCATrustModel::trustWritesEveryAnchor()
{
    const CATrustModel model({m_rootQt, m_intermediateQt});
    QVERIFY(model.trustAll());
    QCOMPARE(anchorFingerprints(), (QSet<QString>{TrustStore::sha256Fingerprint(m_rootQt),
                                                  TrustStore::sha256Fingerprint(m_intermediateQt)}));
    // Trusting again is no failure and adds nothing.
    QVERIFY(model.trustAll());
    QCOMPARE(TrustStore::userAnchors().size(), 2);
}

void TestCATrustModel::failedWriteTakesBackOnlyWhatItAdded_data()
{
    QTest::addColumn<bool>("rootTrustedBefore");
    QTest::addColumn<bool>("rootFileDamaged");
    QTest::newRow("nothing trusted before") << false << false;
    QTest::newRow("root trusted before") << true << false;
    // The anchor does not read, so the list of anchors lacks it; it is still the user's choice.
    QTest::newRow("root trusted before, its file damaged") << true << true;
}

void TestCATrustModel::failedWriteTakesBackOnlyWhatItAdded()
{
    QFETCH(bool, rootTrustedBefore);
    QFETCH(bool, rootFileDamaged);
    // An anchor file is named after the certificate's fingerprint, which lets the test damage or
    // block one particular anchor.
    const QString rootFile =
        TrustStore::userAnchorDirectory() + QLatin1Char('/') + TrustStore::sha256Fingerprint(m_rootQt) + ".pem";
    if (rootTrustedBefore)
        QVERIFY(TrustStore::addUserAnchor(m_rootQt));
    if (rootFileDamaged) {
        QFile file(rootFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("-----BEGIN CERTIFICATE-----\ncut short");
    }
    // A folder where the intermediate's anchor file belongs makes its write fail.
    QVERIFY(QDir().mkpath(TrustStore::userAnchorDirectory() + QLatin1Char('/')
                          + TrustStore::sha256Fingerprint(m_intermediateQt) + QStringLiteral(".pem")));

    // The root comes first, so it is already written when the intermediate fails and there is
    // something to take back.
    const CATrustModel model({m_rootQt, m_intermediateQt});
    QVERIFY(!model.trustAll());
    // A root trusted before must stay and be readable. In the damaged row this means that trustAll
    // has written the file anew and the failure afterwards did not remove it.
    const QSet<QString> expected = rootTrustedBefore ? QSet<QString>{TrustStore::sha256Fingerprint(m_rootQt)}
                                                     : QSet<QString>{};
    QCOMPARE(anchorFingerprints(), expected);
    // Looks at the file itself, since a damaged leftover would be missing from the anchor list and
    // go unnoticed.
    QCOMPARE(QFileInfo::exists(rootFile), rootTrustedBefore);
}

void TestCATrustModel::emptyListTrustsNothing()
{
    // Nothing to trust counts as failure, so a caller cannot take an empty list for accepted
    // certificates.
    QVERIFY(!CATrustModel({}).trustAll());
    QVERIFY(TrustStore::userAnchors().isEmpty());
}

QTEST_GUILESS_MAIN(TestCATrustModel)
#include "tst_catrustmodel.moc"
