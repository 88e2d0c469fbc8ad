// Screen readers announce a shown value together with what it is. A label that shows a value has
// the value as its accessible name and its caption as its description: the caption beside it, or,
// where a row shows a record's fields without captions, the name of the field. A read-only text
// field has its caption as its name and its text as its value. One row per screen; screens that are
// filled more than once are filled twice, so the names are seen to follow the values.

#include "TestCertificates.h"
#include "TestHome.h"

#include "log/ui/APIDViewController.h"
#include "notify/ui/UpdateNotificationViewController.h"
#include "platform/Keystore.h"
#include "platform/Localized.h"
#include "records/CorvaneKeychain.h"
#include "shell/CVAppDelegate.h"
#include "shell/ui/CVCertificateDialog.h"
#include "shell/ui/SettingCertificateTableCellView.h"
#include "shell/ui/StartApplyViewController.h"
#include "workflows/OrbisvApplyRecords.h"
#include "workflows/ui/ApprovalConfirmDetailViewController.h"
#include "workflows/ui/ApprovalConfirmationTableCellView.h"
#include "workflows/ui/ApprovalMenuViewControllers.h"
#include "workflows/ui/CVTrustCertificatesDialog.h"
#include "workflows/ui/CompletedStartUsingProceduresViewController.h"
#include "workflows/ui/ConfirmApplyView.h"
#include "workflows/ui/ListUpdateCertificateViewController.h"
#include "workflows/ui/UpdateCertificateTableCellView.h"

#include <QAccessible>
#include <QCryptographicHash>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>

#include <memory>

using namespace TestCertificates;

namespace {

// Each screen is a builder function that gets a Fixture, puts one view or dialog in its window,
// and returns the values shown there with their expected captions. The data-driven test runs one
// builder per row and compares what assistive technology would get from each widget with the
// widget's own text plus the caption. The certificate bytes are made once for the whole run, while
// the window and the home directory are replaced around every row. A builder may therefore use the
// window only while its row runs, and the widgets it creates go away with that window.
struct Fixture
{
    // Borrowed from the test's m_window: set in init() and dangling once cleanup() has reset that
    // pointer, until the next init().
    QWidget *window = nullptr;
    QByteArray caDer;
    QByteArray leafDer;
};

// One value on a screen: what it is, and what screen readers say for it when that differs from
// what is shown.
struct Shown
{
    // Not explicit on purpose of use: the builders return brace lists such as {label, "Name"},
    // which need the implicit conversion. Without a third argument the spoken text stays empty.
    Shown(QWidget *shownIn, const QString &what, const QString &heard = QString())
        : value(shownIn)
        , caption(what)
        , spoken(heard)
    {
    }
    // Turns null if the widget is destroyed before the check. A lookup that found nothing is null
    // from the start, and the test stops on both.
    QPointer<QWidget> value;
    QString caption;
    // Empty means that the expected speech is the text on the widget itself.
    QString spoken;
};

using Screen = QList<Shown> (*)(const Fixture &);

// Hashes the whole DER encoding and writes it as upper-case byte pairs, so the bytes 0a ff become
// "0A:FF". SHA-1 gives 59 characters (20 pairs and 19 colons), SHA-256 gives 95.
QString fingerprint(const QByteArray &der, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(der, algorithm).toHex(':').toUpper());
}

// The application date is a real QDateTime and the same in each record, so between two calls only
// the four arguments can differ.
StatusRecord application(const QString &host, const QString &user, const QString &status, const QString &store)
{
    return StatusRecord{{StatusRecordKey::kHostName, host},
                        {StatusRecordKey::kUserID, user},
                        {StatusRecordKey::kApplyDate, QDateTime(QDate(2030, 4, 2), QTime(9, 30))},
                        {StatusRecordKey::kStatus, status},
                        {StatusRecordKey::kKeyChain, store}};
}

// The user ID stays "alice" whatever name is passed. Unlike the date of an application, the expiry
// is stored as text.
StatusRecord certificate(const QString &host, const QString &name, const QString &store, const QString &status)
{
    return StatusRecord{{StatusRecordKey::kHostName, host},
                        {StatusRecordKey::kUserID, QStringLiteral("alice")},
                        {StatusRecordKey::kCNAttrs, name},
                        {StatusRecordKey::kKeyChain, store},
                        {StatusRecordKey::kStatus, status},
                        {StatusRecordKey::kExpireDateAttrs, QStringLiteral("2030/05/01 10:00:00")}};
}

// Pairs labels with captions by position alone, so callers must pass host, user, date, status and
// store in that order.
QList<Shown> recordFields(const QList<QLabel *> &labels)
{
    const QStringList captions{"Server address", "User ID", "Application date", "Status", "Certificate store"};
    QList<Shown> shown;
    // value(i) yields an empty string past the end of the captions: a sixth label would be
    // expected to have no description, instead of running out of range.
    for (int i = 0; i < labels.size(); ++i)
        shown.append({labels.at(i), captions.value(i)});
    return shown;
}

// The caption of the note is data too: it comes from kNoteFormName in the contact, while the other
// three captions are fixed.
QList<Shown> startUsingCompleted(const Fixture &f)
{
    // The contact is set before the screen is built. It lives in the shared delegate and would
    // outlast this row, which is why cleanup() empties it.
    CVAppDelegate::shareDelegate()->setContact(
        {{ContactKey::kNoteFormName, QStringLiteral("Asset tag")}, {ContactKey::kNote, QStringLiteral("PC-0042")}});
    auto *screen = new CompletedStartUsingProceduresViewController(f.window);
    screen->setDataContext(StatusRecord{{StatusRecordKey::kCNAttrs, QStringLiteral("Alice Example")},
                                        {StatusRecordKey::kSNAttrs, QStringLiteral("2A")},
                                        {StatusRecordKey::kExpireDateAttrs, QStringLiteral("2030/05/01 10:00:00")}});
    screen->loadViewIfNeeded();
    return {{screen->commonNameLabel(), "Name"},
            {screen->serialNumberLabel(), "Serial number"},
            {screen->expireDateLabel(), "Expires"},
            {screen->noteLabel(), "Asset tag"}};
}

// Only the state after the second pass is examined. User, address, email, reason and both note
// entries change between the passes; port and store stay the same.
QList<Shown> applyConfirmation(const Fixture &f)
{
    auto *view = new ConfirmApplyView(f.window);
    // Back and forth through the wizard fills it again.
    for (const QString &user : {QStringLiteral("alice"), QStringLiteral("bob")}) {
        view->initViewWithContact({{ContactKey::kAddress, QString(user + ".example.com")},
                                   {ContactKey::kHttpsPort, QStringLiteral("8443")},
                                   {ContactKey::kUserID, user},
                                   {ContactKey::kCertificateStore, QStringLiteral("user")},
                                   {ContactKey::kEmail, QString(user + "@example.com")},
                                   {ContactKey::kReason, QString("New laptop for " + user)},
                                   {ContactKey::kNoteFormName, QString("Asset tag " + user)},
                                   {ContactKey::kNote, QString("PC-" + user)}});
    }
    // The last caption must be "Asset tag bob". A description left over from the first pass would
    // read "Asset tag alice" and fail.
    return {{view->valueLabel(ContactKey::kAddress), "Server address"},
            {view->valueLabel(ContactKey::kHttpsPort), "HTTPS port"},
            {view->valueLabel(ContactKey::kUserID), "User ID"},
            {view->valueLabel(ContactKey::kCertificateStore), "Certificate store"},
            {view->valueLabel(ContactKey::kEmail), "Email address"},
            {view->valueLabel(ContactKey::kReason), "Reason"},
            {view->valueLabel(ContactKey::kNote), "Asset tag bob"}};
}

// Loads the view with one record, then swaps in another and calls setupView() directly to refill
// the labels that already exist. Host, user, status and store all differ, so a name still holding
// the first record no longer matches its label.
QList<Shown> approvalDetail(const Fixture &f)
{
    auto *screen = new ApprovalConfirmDetailViewController(f.window);
    screen->setDataContext(application("orbi.example.com:8443", "alice", CorvaneKeychain::kStatusWaitingApproval, "user"));
    screen->loadViewIfNeeded();
    // The screen follows the registry to the one application left.
    screen->setDataContext(application("orbi2.example.com", "bob", CorvaneKeychain::kStatusRejected, "system"));
    screen->setupView();
    const ApprovalConfirmationTableCellView *row = screen->recordView();
    return recordFields({row->hostLabel(), row->userIDLabel(), row->applyDateLabel(), row->statusLabel(), row->keyChainLabel()});
}

// The panel is refilled by a second viewWillAppear() after the record has changed. recordLabels()
// has to list its labels in the order recordFields() expects.
QList<Shown> approvalSidePanel(const Fixture &f)
{
    auto *panel = new ApprovalConfirmDetailMenuViewController(f.window);
    panel->setDataContext(application("orbi.example.com:8443", "alice", CorvaneKeychain::kStatusWaitingApproval, "user"));
    panel->viewWillAppear(false);
    panel->setDataContext(application("orbi2.example.com", "bob", CorvaneKeychain::kStatusRejected, "system"));
    panel->viewWillAppear(false);
    return recordFields(panel->recordLabels());
}

// The host is the same in both fills; name, store and status change, and those are the three
// values checked.
QList<Shown> renewalRow(const Fixture &f)
{
    auto *row = new UpdateCertificateTableCellView(f.window);
    row->fillData(certificate("orbi.example.com", "Alice Example", "user", CorvaneKeychain::kStatusInstalled), 0);
    row->fillData(certificate("orbi.example.com", "Bob Example", "system", CorvaneKeychain::kStatusExpired), 0);
    return {{row->commonNameLabel(), "Name"}, {row->keychainLabel(), "Certificate store"}, {row->statusLabel(), "Status"}};
}

// The label from userIDTextField() is expected to be described as "Name", so a changed caption
// there breaks this row even though the accessor speaks of a user ID.
QList<Shown> certificateListRow(const Fixture &f)
{
    auto *row = new SettingCertificateTableCellView(f.window);
    row->fillData(certificate("orbi.example.com:8443", "Alice Example", "user", CorvaneKeychain::kStatusInstalled), 0);
    row->fillData(certificate("orbi2.example.com", "Bob Example", "system", CorvaneKeychain::kStatusInstalled), 1);
    return {{row->hostNameTextField(), "Server address"},
            {row->userIDTextField(), "Name"},
            {row->storeTextField(), "Certificate store"},
            {row->statusTextField(), "Status"}};
}

// One label shows two fields here, so its description must name both, in the order "Certificate
// store, Server address".
QList<Shown> renewalReminder(const Fixture &f)
{
    auto *screen = new UpdateNotificationViewController(f.window);
    screen->setDataContext(certificate("orbi.example.com:8443", "Alice Example", "user", CorvaneKeychain::kStatusUpdate));
    screen->loadViewIfNeeded();
    return {{screen->commonNameLabel(), "Name"},
            {screen->detailLabel(), "Certificate store, Server address"},
            {screen->statusLabel(), "Status"}};
}

// Opens the dialog on the leaf but checks the issuer's fields, which is why the fingerprints below
// are computed from caDer. It relies on init() having put that CA into the login keystore.
QList<Shown> certificateDialog(const Fixture &f)
{
    CVCertificateDialog *dialog = CVCertificateDialog::beginSheet(f.window, f.leafDer);
    // An empty list is how a builder reports that its screen did not open; the test then fails on
    // the list before looking at a value.
    if (!dialog)
        return {};
    // Choosing the issuer in the chain shows its fields.
    dialog->chainList()->setCurrentRow(0);
    const QList<std::pair<const char *, const char *>> fields{
        {"subject", "Subject"},          {"issuer", "Issuer"},         {"serial", "Serial number"},
        {"notBefore", "Not valid before"}, {"notAfter", "Not valid after"}, {"keySize", "Public key"}};
    QList<Shown> shown;
    for (const auto &[name, caption] : fields)
        shown.append({dialog->fieldValue(name), caption});
    // Fingerprints are shown in lines and read out whole.
    shown.append({dialog->fieldValue("sha1"), "SHA-1 fingerprint", fingerprint(f.caDer, QCryptographicHash::Sha1)});
    // The third argument replaces the label text as the expected speech, because the label breaks
    // the digest into lines and its text would not equal the unbroken one.
    shown.append({dialog->fieldValue("sha256"), "SHA-256 fingerprint", fingerprint(f.caDer, QCryptographicHash::Sha256)});
    return shown;
}

// Presents the test CA as the only certificate. The outcome callback does nothing, since the row
// reads the dialog and never answers it.
QList<Shown> trustDialog(const Fixture &f)
{
    const QSslCertificate ca(f.caDer, QSsl::Der);
    CVTrustCertificatesDialog *dialog =
        CVTrustCertificatesDialog::beginSheet(f.window, {ca}, QUrl(QStringLiteral("https://orbi.example.com/cacert.php")),
                                              [](CVTrustCertificatesDialog::Outcome) {});
    if (!dialog)
        return {};
    // Finds the labels by object name, so renaming one in the dialog gives a null pointer here,
    // which the test reports as a failure.
    const auto value = [dialog](const char *name) { return dialog->findChild<QLabel *>(QString::fromLatin1(name)); };
    return {{value("subjectValue"), "Issued to"},
            {value("issuerValue"), "Issued by"},
            {value("validityValue"), "Validity"},
            {value("fingerprintValue"), "SHA-256 fingerprint", fingerprint(f.caDer, QCryptographicHash::Sha256)}};
}

// The fields are also found by object name. Their text may be empty, which the test accepts for
// line edits; the expected string is then just " | Login keychain".
QList<Shown> apidScreen(const Fixture &f)
{
    auto *screen = new APIDViewController(f.window);
    screen->loadViewIfNeeded();
    return {{screen->findChild<QLineEdit *>("loginAPIDTextField"), "Login keychain"},
            {screen->findChild<QLineEdit *>("systemAPIDTextField"), "System keychain"}};
}

// The model's queries are replaced by lambdas with fixed answers, so the card shows known
// identifiers and no pending applications.
QList<Shown> startScreenAPIDCard(const Fixture &f)
{
    StartApplyModel::Queries queries;
    queries.getSystemAPID = [] { return QStringLiteral("0123456789abcdef0123456789abcd"); };
    queries.getLoginAPID = [] { return QStringLiteral("fedcba9876543210fedcba98765432"); };
    queries.getApprovalConfirmation = [] { return QList<StatusRecord>(); };
    auto *screen = new StartApplyViewController(queries, f.window);
    return {{screen->systemAPIDTextField(), "System keychain"}, {screen->loginAPIDTextField(), "Login keychain"}};
}

// What a screen reader hears for the value, and then for what it is.
QString announced(QWidget *value)
{
    if (auto *field = qobject_cast<QLineEdit *>(value)) {
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(field);
        return read->text(QAccessible::Value) + QStringLiteral(" | ") + read->text(QAccessible::Name);
    }
    return value->accessibleName() + QStringLiteral(" | ") + value->accessibleDescription();
}

// A widget that is neither a line edit nor a label gives an empty string, which the test then
// rejects as a value that is not shown.
QString shownText(QWidget *value)
{
    if (auto *field = qobject_cast<QLineEdit *>(value))
        return field->text();
    auto *label = qobject_cast<QLabel *>(value);
    return label ? label->text() : QString();
}

} // namespace

// Lets the function pointer travel through a test data column. The macro must stand at global
// scope, outside the unnamed namespace, and before addColumn<Screen>() uses the type.
Q_DECLARE_METATYPE(Screen)

class TestValueLabels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void valuesAreAnnouncedWithWhatTheyAre_data();
    void valuesAreAnnouncedWithWhatTheyAre();

private:
    Fixture m_fixture;
    // Registered once as the application delegate and shared by all rows, so whatever a row stores
    // in it has to be cleared in cleanup().
    CVAppDelegate m_delegate;
    Key m_caKey;
    Key m_leafKey;
    // Declared before m_window, so that if cleanup() did not run, the window would still be
    // destroyed before the home directory object.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QWidget> m_window;
};

void TestValueLabels::initTestCase()
{
    // The expected captions are English literals, so the language is fixed first and the run stops
    // if another one was installed.
    QCOMPARE(Localized::installTranslator({"en"}), QStringLiteral("en"));
    CVAppDelegate::setApplicationDelegate(&m_delegate);
    m_caKey = makeKey();
    // The CA object is needed only until it has issued the leaf; afterwards the fixture keeps just
    // the DER bytes of both.
    const Cert ca = makeCertificate("Value Test CA", m_caKey.get(), nullptr, nullptr, true, 1);
    m_fixture.caDer = der(ca.get());
    m_leafKey = makeKey();
    m_fixture.leafDer = der(makeCertificate("Value Test", m_leafKey.get(), ca.get(), m_caKey.get(), false, 0x2A).get());
}

// Runs before each row. The home comes first because the system keystore path is built from it,
// and the CA is added before any dialog can look for it.
void TestValueLabels::init()
{
    m_home = std::make_unique<TestHome>();
    Keystore::setSystemRoot(m_home->path() + "/system-keychain");
    // The certificate dialog finds the issuer in the keystore.
    QCOMPARE(Keystore::login().addCACertificate(m_fixture.caDer), 0);
    m_window = std::make_unique<QWidget>();
    m_window->resize(960, 640);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_fixture.window = m_window.get();
}

// Takes things down in dependency order: widgets first, then shared state, and the home directory
// last, after the keystore no longer points into it.
void TestValueLabels::cleanup()
{
    m_window.reset();
    // Objects released with deleteLater() wait for an event loop that may not run between rows.
    // Sending the deferred deletes now ends them before the state they might use is reset.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CVTrustCertificatesDialog::reset();
    m_delegate.setContact({});
    Keystore::setSystemRoot("/var/lib/corvane/system-keychain");
    m_home.reset();
}

// Rows hold the function, not its result: this runs before init() has made a window, so the
// builder can be called only in the test itself. The cast to Screen makes the streamed type match
// the column.
void TestValueLabels::valuesAreAnnouncedWithWhatTheyAre_data()
{
    QTest::addColumn<Screen>("screen");
    QTest::newRow("installed certificate") << Screen(startUsingCompleted);
    QTest::newRow("application to confirm") << Screen(applyConfirmation);
    QTest::newRow("approval detail") << Screen(approvalDetail);
    QTest::newRow("approval side panel") << Screen(approvalSidePanel);
    QTest::newRow("renewal list row") << Screen(renewalRow);
    QTest::newRow("certificate list row") << Screen(certificateListRow);
    QTest::newRow("renewal reminder") << Screen(renewalReminder);
    QTest::newRow("certificate dialog") << Screen(certificateDialog);
    QTest::newRow("certificate authority dialog") << Screen(trustDialog);
    QTest::newRow("APID screen") << Screen(apidScreen);
    QTest::newRow("start screen APID card") << Screen(startScreenAPIDCard);
}

// The expected value is read from the widget, so the test shows that speech and display agree, not
// that the record's data is displayed correctly.
void TestValueLabels::valuesAreAnnouncedWithWhatTheyAre()
{
    QFETCH(Screen, screen);
    const QList<Shown> values = screen(m_fixture);
    QVERIFY(!values.isEmpty());
    QStringList heard;
    QStringList expected;
    for (const Shown &value : values) {
        QVERIFY(value.value);
        // For a fingerprint the expected text is the supplied digest; for a label showing "Bob
        // Example" it is that text, giving "Bob Example | Name".
        const QString text = value.spoken.isEmpty() ? shownText(value.value) : value.spoken;
        // A value is shown, so the check is not passed by an empty name.
        QVERIFY2(!text.isEmpty() || qobject_cast<QLineEdit *>(value.value), qPrintable(value.caption));
        heard << announced(value.value);
        expected << text + QStringLiteral(" | ") + value.caption;
    }
    // Comparing whole lists keeps the order of the builder, so the index in a failure message
    // points to the entry in its returned list.
    QCOMPARE(heard, expected);
}

QTEST_MAIN(TestValueLabels)
#include "tst_valuelabels.moc"
