// The certificate dialog of the preferences' list: the fields of a test certificate, and its
// chain as far as the keystores know the issuers (the login and the System keystore, the
// authorities the user trusts in the application, or none of them).

#include "TestCertificates.h"
#include "TestHome.h"

#include "platform/CVUtil.h"
#include "platform/Keystore.h"
#include "platform/Localized.h"
#include "server/TrustStore.h"
#include "shell/ui/CVCertificateDialog.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QListWidget>
#include <QSslCertificate>
#include <QTest>

using namespace TestCertificates;

namespace {

// Brings a displayed fingerprint to the form hex() gives: "AB:CD", a line break and "EF" become
// "ABCDEF". The text is taken by value because remove() edits it in place.
QString plain(QString text)
{
    return text.remove(QLatin1Char(':')).remove(QLatin1Char('\n'));
}

// Works out the expected fingerprint from the raw certificate bytes, apart from the dialog.
// toHex() yields lower case, hence toUpper(): the comparison is case-sensitive. SHA-1 gives 40
// digits, SHA-256 gives 64.
QString hex(const QByteArray &der, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(der, algorithm).toHex().toUpper());
}

} // namespace

// Keys and certificates are made once and only read afterwards, while the home directory and the
// window are new for each test and each data row.
class TestCertificateDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void showsTheFields();
    void chainAsFarAsKnown_data();
    void chainAsFarAsKnown();
    void expiredCertificateSaysSo();
    void bytesThatAreNoCertificateOpenNothing();

private:
    Key m_caKey;
    Cert m_ca;
    QByteArray m_caDer;
    Key m_leafKey;
    QByteArray m_leafDer;
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QWidget> m_window;
};

void TestCertificateDialog::initTestCase()
{
    QCOMPARE(Localized::installTranslator({"en"}), QStringLiteral("en"));
    m_caKey = makeKey();
    m_ca = makeCertificate("Test CA", m_caKey.get(), nullptr, nullptr, true, 1);
    m_caDer = der(m_ca.get());
    m_leafKey = makeKey();
    // Issued by the CA and signed with its key, so the chain can be followed up to Test CA. The
    // serial 0x2A is what the field later shows as "2A".
    m_leafDer = der(makeCertificate("Dialog Test", m_leafKey.get(), m_ca.get(), m_caKey.get(), false, 0x2A).get());
}

void TestCertificateDialog::init()
{
    // The home comes first because the System keystore's root is placed inside it.
    m_home = std::make_unique<TestHome>();
    Keystore::setSystemRoot(m_home->path() + "/system-keychain");
    m_window = std::make_unique<QWidget>();
    m_window->resize(700, 500);
    m_window->show();
}

void TestCertificateDialog::cleanup()
{
    // The window goes first and takes along a dialog that a failed test left open. The home goes
    // last, once the System keystore's root no longer points into it.
    m_window.reset();
    Keystore::setSystemRoot("/var/lib/corvane/system-keychain");
    m_home.reset();
}

// With the CA in the login keystore the chain has two rows. The spoken SHA-1 has 59 characters: 20
// bytes of two digits make 40, plus 19 separators.
void TestCertificateDialog::showsTheFields()
{
    QCOMPARE(Keystore::login().addCACertificate(m_caDer), 0);
    CVCertificateDialog *dialog = CVCertificateDialog::beginSheet(m_window.get(), m_leafDer);
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->findChild<QLabel *>("heading")->text(), "Dialog Test");

    // The dates are set when the certificate is made, so the expected ones are read back with Qt's
    // parser. It gives them in UTC, hence toLocalTime().
    const QSslCertificate qt(m_leafDer, QSsl::Der);
    QCOMPARE(dialog->fieldValue("subject")->text(), "CN=Dialog Test");
    QCOMPARE(dialog->fieldValue("issuer")->text(), "CN=Test CA");
    QCOMPARE(dialog->fieldValue("serial")->text(), "2A");
    QCOMPARE(dialog->fieldValue("notBefore")->text(), CVUtil::dateStringWithDefaultFormatFromDate(qt.effectiveDate().toLocalTime()));
    QCOMPARE(dialog->fieldValue("notAfter")->text(), CVUtil::dateStringWithDefaultFormatFromDate(qt.expiryDate().toLocalTime()));
    QCOMPARE(dialog->fieldValue("keySize")->text(), "RSA, 2048 bits");
    QCOMPARE(plain(dialog->fieldValue("sha1")->text()), hex(m_leafDer, QCryptographicHash::Sha1));
    QCOMPARE(plain(dialog->fieldValue("sha256")->text()), hex(m_leafDer, QCryptographicHash::Sha256));
    // Fingerprints are read out whole, in pairs.
    QCOMPARE(dialog->fieldValue("sha1")->accessibleName().size(), 59);
    QVERIFY(dialog->findChild<QLabel *>("validityLabel")->text().startsWith("Valid from "));

    // Choosing the issuer in the chain shows its fields.
    QCOMPARE(dialog->chainList()->count(), 2);
    // The issuer stands above what it issued: row 0 is Test CA, row 1 the certificate itself,
    // which is selected on opening.
    QCOMPARE(dialog->chainList()->currentItem()->data(Qt::AccessibleTextRole).toString(), "Dialog Test");
    dialog->chainList()->setCurrentRow(0);
    QCOMPARE(dialog->fieldValue("subject")->text(), "CN=Test CA");
    QCOMPARE(dialog->fieldValue("serial")->text(), "01");
    QCOMPARE(plain(dialog->fieldValue("sha1")->text()), hex(m_caDer, QCryptographicHash::Sha1));

    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!m_window->findChild<CVCertificateDialog *>()); // it deletes itself
}

void TestCertificateDialog::chainAsFarAsKnown_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("chain");
    const QStringList whole{"Test CA", "Dialog Test"};
    QTest::newRow("CA in the login keystore") << "login" << whole;
    QTest::newRow("CA in the System keystore") << "system" << whole;
    QTest::newRow("CA trusted by the user") << "anchor" << whole;
    QTest::newRow("CA as another identity's certificate") << "identity" << whole;
    // No branch of the test handles "nowhere", so the CA is not stored and the chain holds the
    // certificate alone.
    QTest::newRow("issuer unknown") << "nowhere" << QStringList{"Dialog Test"};
}

void TestCertificateDialog::chainAsFarAsKnown()
{
    QFETCH(QString, where);
    QFETCH(QStringList, chain);
    // The CA has to be in place before beginSheet(), as the chain is read right after it without
    // waiting.
    if (where == u"login")
        QCOMPARE(Keystore::login().addCACertificate(m_caDer), 0);
    else if (where == u"system")
        QCOMPARE(Keystore::system().addCACertificate(m_caDer), 0);
    else if (where == u"anchor")
        QVERIFY(TrustStore::addUserAnchor(QSslCertificate(m_caDer, QSsl::Der)));
    else if (where == u"identity")
        QCOMPARE(Keystore::login().addIdentity(m_caDer, keyPem(m_caKey.get()), "CA"), 0);
    CVCertificateDialog *dialog = CVCertificateDialog::beginSheet(m_window.get(), m_leafDer);
    QVERIFY(dialog);
    QStringList shown;
    for (int row = 0; row < dialog->chainList()->count(); ++row)
        shown << dialog->chainList()->item(row)->data(Qt::AccessibleTextRole).toString();
    QCOMPARE(shown, chain);
    dialog->close();
}

void TestCertificateDialog::expiredCertificateSaysSo()
{
    Cert old = makeCertificate("Old", m_leafKey.get(), nullptr, nullptr, false, 3);
    // X509_gmtime_adj() counts seconds from now: valid from 30 days ago (-2,592,000) until one day
    // ago (-86,400).
    X509_gmtime_adj(X509_getm_notBefore(old.get()), -3600L * 24 * 30);
    X509_gmtime_adj(X509_getm_notAfter(old.get()), -3600L * 24);
    // The signature covers the validity dates, so changing them calls for signing again, with the
    // certificate's own key as it has no other issuer.
    X509_sign(old.get(), m_leafKey.get(), EVP_sha256());
    CVCertificateDialog *dialog = CVCertificateDialog::beginSheet(m_window.get(), der(old.get()));
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>("validityLabel")->text(), "This certificate has expired");
    QCOMPARE(dialog->chainList()->count(), 1); // self-issued: the chain ends with it
    dialog->close();
}

void TestCertificateDialog::bytesThatAreNoCertificateOpenNothing()
{
    // Undecodable bytes give a null pointer, and no dialog may stay behind as a child of the
    // window.
    QVERIFY(!CVCertificateDialog::beginSheet(m_window.get(), "not a certificate"));
    QVERIFY(!m_window->findChild<CVCertificateDialog *>());
}

QTEST_MAIN(TestCertificateDialog)
#include "tst_certificatedialog.moc"
