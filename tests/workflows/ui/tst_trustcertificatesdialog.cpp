/*
 * Drives the sheet that asks whether to trust a server's CA certificates, and checks what it
 * shows, what it writes and how it ends. Each case gets a fresh TestHome and main window; open()
 * starts the sheet on that window, the case answers by mouse, keyboard, closing or an answer
 * queued beforehand, and the result arrives in m_outcomes. The anchors in TrustStore and the pages
 * caught by m_browser then show the side effects. Deletion of a sheet is deferred, so cases that
 * check for it call flushDeferredDeletes() first.
 */
#include "TestCertificates.h"
#include "TestHome.h"

#include "server/TrustStore.h"
#include "workflows/CATrustModel.h"
#include "workflows/ui/CVTrustCertificatesDialog.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTest>

#include <memory>
#include <optional>

using namespace TestCertificates;
using Outcome = CVTrustCertificatesDialog::Outcome;

// Lets Outcome be a column type for QTest::addColumn and QFETCH. The macro has to stand at global
// scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(CVTrustCertificatesDialog::Outcome)

namespace {

const QUrl kDownloadPage(QStringLiteral("https://orbi.example.com:8443/cacert.php"));

// Takes the pages the dialog opens, so no browser starts.
class BrowserStandIn : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by the name given to setUrlHandler(), so renaming it or
    // changing its QUrl parameter breaks the tests at run time and not when they are built.
    void open(const QUrl &url) { opened << url; }
};

// Every outcome the completion received.
struct Outcomes
{
    // A list and not just the last value, so that a completion called twice shows up as a second
    // entry.
    QList<Outcome> received;
    // The returned function keeps a pointer to this object, which must therefore outlive the
    // sheet. That is why init() clears the list and does not replace m_outcomes.
    CVTrustCertificatesDialog::Completion completion()
    {
        return [this](Outcome outcome) { received << outcome; };
    }
};

QSet<QString> fingerprints(const QList<QSslCertificate> &certificates)
{
    QSet<QString> set;
    for (const QSslCertificate &c : certificates)
        set.insert(TrustStore::sha256Fingerprint(c));
    return set;
}

// Makes every anchor write fail: a file stands where the anchor folder belongs.
void blockAnchorStore()
{
    // The parent folder is made first, then opening the file for writing creates it at the
    // folder's own path. This needs a home where the anchor folder does not exist yet. Unlike a
    // folder without write permission, it also stops a process that runs as root.
    const QString dir = TrustStore::userAnchorDirectory();
    QVERIFY(QDir().mkpath(QFileInfo(dir).path()));
    QFile blocker(dir);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
}

// Objects given to deleteLater() wait for a DeferredDelete event, which a plain processEvents()
// from a test function does not deliver. Sending the events of that type, for all receivers, makes
// the deletion happen now.
void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestTrustCertificatesDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void showsOneCardPerCertificate();
    void everyControlIsNamedForAssistiveTechnology();
    void trustWritesTheAnchors();
    void answeringByKeyboardAlone_data();
    void answeringByKeyboardAlone();
    void failedTrustIsReportedAndEndsOnce();
    void emptyListOffersOnlyTheDownloadPage();
    void downloadPageOpensInTheBrowser();
    void onlyWebPagesAreOffered_data();
    void onlyWebPagesAreOffered();
    void endingWithoutAChoiceCancels_data();
    void endingWithoutAChoiceCancels();
    void answersGivenInAdvance_data();
    void answersGivenInAdvance();

private:
    CVTrustCertificatesDialog *open(const QList<QSslCertificate> &certificates, const QUrl &page = kDownloadPage);

    Key m_rootKey, m_issuingKey;
    Cert m_root, m_issuing;
    QList<QSslCertificate> m_certificates;
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QMainWindow> m_window;
    BrowserStandIn m_browser;
    Outcomes m_outcomes;
};

void TestTrustCertificatesDialog::initTestCase()
{
    m_rootKey = makeKey();
    m_issuingKey = makeKey();
    m_root = makeCertificate("Velmora Root CA", m_rootKey.get(), nullptr, nullptr, true);
    // Signed with the root's key, so both certificates name Velmora Root CA as issuer, which
    // showsOneCardPerCertificate() expects on both cards.
    m_issuing = makeCertificate("Velmora Issuing CA", m_issuingKey.get(), m_root.get(), m_rootKey.get(), true, 2);
    m_certificates = {toQt(m_root.get()), toQt(m_issuing.get())};
    // Both schemes are caught because the sheet offers http pages too. The handlers hold for the
    // whole process, so cleanupTestCase() takes them away before m_browser is destroyed.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
}

void TestTrustCertificatesDialog::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void TestTrustCertificatesDialog::init()
{
    // The checks that no anchor was written, and blockAnchorStore(), count on an anchor folder
    // that no earlier case has filled.
    m_home = std::make_unique<TestHome>();
    m_window = std::make_unique<QMainWindow>();
    m_window->setWindowTitle(QStringLiteral("Corvane"));
    m_window->resize(960, 640);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_browser.opened.clear();
    m_outcomes.received.clear();
    // The queued answers and the record of shown sheets are static and would outlast a case, while
    // answersGivenInAdvance() compares both with exact values.
    CVTrustCertificatesDialog::reset();
}

void TestTrustCertificatesDialog::cleanup()
{
    // The window goes first and takes an open sheet with it, while the home that sheet may use
    // still exists.
    m_window.reset();
    flushDeferredDeletes();
    m_home.reset();
}

CVTrustCertificatesDialog *TestTrustCertificatesDialog::open(const QList<QSslCertificate> &certificates,
                                                             const QUrl &page)
{
    CVTrustCertificatesDialog *dialog =
        CVTrustCertificatesDialog::beginSheet(m_window.get(), certificates, page, m_outcomes.completion());
    // beginSheet() gives null when a queued answer was used, and that null is passed on without
    // waiting. A sheet that does not appear on screen also gives null, which fails the caller's
    // QVERIFY(dialog).
    if (dialog && !QTest::qWaitForWindowExposed(dialog))
        return nullptr;
    return dialog;
}

void TestTrustCertificatesDialog::showsOneCardPerCertificate()
{
    CVTrustCertificatesDialog *dialog = open(m_certificates);
    QVERIFY(dialog);
    QCOMPARE(dialog->parentWidget(), m_window.get());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("trustButton")));

    const QList<QFrame *> cards = dialog->findChildren<QFrame *>(QStringLiteral("certificateCard"));
    QCOMPARE(cards.size(), m_certificates.size());
    for (int i = 0; i < cards.size(); ++i) {
        const CATrustModel::Row row = CATrustModel::rowFor(m_certificates.at(i));
        // Searches within one card, because the labels have the same object names in each. A label
        // that is not there gives "<missing>", so the comparison fails with a readable text and no
        // null pointer is used.
        const auto text = [card = cards.at(i)](const char *name) {
            const QLabel *label = card->findChild<QLabel *>(QString::fromLatin1(name));
            return label ? label->text() : QStringLiteral("<missing>");
        };
        QCOMPARE(text("certificateTitle"), i == 0 ? QStringLiteral("Velmora Root CA") : QStringLiteral("Velmora Issuing CA"));
        QCOMPARE(text("subjectValue"), row.subject);
        QCOMPARE(text("issuerValue"), QStringLiteral("Velmora Root CA"));
        QCOMPARE(text("validityValue"), QStringLiteral("Valid from %1 to %2").arg(row.notBefore, row.notAfter));
        // Shown in two lines of 16 pairs, the same digits.
        const QStringList lines = text("fingerprintValue").split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        // 16 pairs of digits, each followed by its separator, make 48 characters. The first line
        // keeps the separator at its end, so joining the lines with nothing between them gives
        // back row.fingerprint.
        QCOMPARE(lines.at(0).size(), 16 * 3);
        QCOMPARE(lines.join(QString()), row.fingerprint);
    }
    QVERIFY(m_outcomes.received.isEmpty());
}

void TestTrustCertificatesDialog::everyControlIsNamedForAssistiveTechnology()
{
    for (const QList<QSslCertificate> &certificates : {m_certificates, QList<QSslCertificate>{}}) {
        CVTrustCertificatesDialog *dialog = open(certificates);
        QVERIFY(dialog);
        QVERIFY(!dialog->accessibleName().isEmpty());
        const QList<QWidget *> widgets = dialog->findChildren<QWidget *>();
        for (QWidget *w : widgets) {
            // Frames and containers that only arrange others are left out. isVisibleTo() asks
            // whether the widget would show along with the dialog, so hidden ones need no name.
            const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLabel *>(w)
                || qobject_cast<QScrollArea *>(w) || w->objectName() == QLatin1String("certificateCard");
            if (control && w->isVisibleTo(dialog))
                QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName() + QLatin1Char(' ') + w->metaObject()->className()));
        }
        dialog->reject();
    }
}

void TestTrustCertificatesDialog::trustWritesTheAnchors()
{
    QPointer<CVTrustCertificatesDialog> dialog = open(m_certificates);
    QVERIFY(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("trustButton")), Qt::LeftButton);

    // Comparing with a one-entry list checks the outcome and that it came exactly once, already
    // during the click.
    QCOMPARE(m_outcomes.received, QList<Outcome>{Outcome::Trusted});
    QCOMPARE(fingerprints(TrustStore::userAnchors()), fingerprints(m_certificates));
    QVERIFY(m_browser.opened.isEmpty());
    flushDeferredDeletes();
    QVERIFY(!dialog);
}

void TestTrustCertificatesDialog::answeringByKeyboardAlone_data()
{
    QTest::addColumn<bool>("withCertificates");
    QTest::addColumn<QString>("button");
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("trust") << true << "trustButton" << Outcome::Trusted;
    QTest::newRow("download page, nothing to trust") << false << "downloadButton" << Outcome::OpenedDownloadPage;
}

void TestTrustCertificatesDialog::answeringByKeyboardAlone()
{
    QFETCH(bool, withCertificates);
    QFETCH(QString, button);
    QFETCH(Outcome, outcome);
    CVTrustCertificatesDialog *dialog = open(withCertificates ? m_certificates : QList<QSslCertificate>{});
    QVERIFY(dialog);
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    auto *target = dialog->findChild<QPushButton *>(button);
    // Return alone answers with the safe default; Tab reaches the others.
    QVERIFY(!target->isDefault());
    // Each Tab goes to whatever has the focus at that moment, so the focus moves on step by step.
    // The limit of 20 ends the loop if the button cannot be reached, and the check after it then
    // fails.
    for (int tabs = 0; tabs < 20 && !target->hasFocus(); ++tabs)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key_Space);
    QCOMPARE(m_outcomes.received, QList<Outcome>{outcome});
}

void TestTrustCertificatesDialog::failedTrustIsReportedAndEndsOnce()
{
    blockAnchorStore();
    QPointer<CVTrustCertificatesDialog> dialog = open(m_certificates);
    QVERIFY(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("trustButton")), Qt::LeftButton);

    // The sheet stays to say so, with nothing left to choose but closing it.
    QVERIFY(m_outcomes.received.isEmpty());
    const QLabel *message = dialog->findChild<QLabel *>(QStringLiteral("trustMessage"));
    QVERIFY(message->isVisible());
    QVERIFY(!message->text().isEmpty());
    // After a failure the buttons still exist and are only hidden, unlike in the empty sheet,
    // where trustButton is not created at all.
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("trustButton"))->isVisible());
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("downloadButton"))->isVisible());

    // Escape here reports TrustFailed, not Cancelled: the user did choose, and the caller must
    // learn that the anchors were not written.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCOMPARE(m_outcomes.received, QList<Outcome>{Outcome::TrustFailed});
    QVERIFY(TrustStore::userAnchors().isEmpty());
    QVERIFY(m_browser.opened.isEmpty());
    flushDeferredDeletes();
    QVERIFY(!dialog);
    // Counted again after the deletion, since destroying the sheet must not report a second
    // outcome.
    QCOMPARE(m_outcomes.received.size(), 1);
}

void TestTrustCertificatesDialog::emptyListOffersOnlyTheDownloadPage()
{
    // A download that held nothing readable is the same as one that held nothing.
    CVTrustCertificatesDialog *dialog = open({QSslCertificate()});
    QVERIFY(dialog);
    // The list has one entry, but a null certificate: the sheet must go by what can be read and
    // not by the size of the list.
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("trustButton")));
    QVERIFY(!dialog->findChild<QScrollArea *>(QStringLiteral("certificateList")));
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("downloadButton"))->isVisible());
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->isVisible());
    const QLabel *explanation = dialog->findChild<QLabel *>(QStringLiteral("explanation"));
    QCOMPARE(explanation->text(), QStringLiteral("No certificate could be read from the server's download. Open the "
                                                 "download page to install the server's certificate authority yourself."));
}

void TestTrustCertificatesDialog::downloadPageOpensInTheBrowser()
{
    for (const QList<QSslCertificate> &certificates : {m_certificates, QList<QSslCertificate>{}}) {
        // init() runs once for the function, not for each pass of the loop, so the second pass has
        // to clear the lists itself.
        m_browser.opened.clear();
        m_outcomes.received.clear();
        CVTrustCertificatesDialog *dialog = open(certificates);
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("downloadButton")), Qt::LeftButton);
        QCOMPARE(m_browser.opened, QList<QUrl>{kDownloadPage});
        QCOMPARE(m_outcomes.received, QList<Outcome>{Outcome::OpenedDownloadPage});
        QVERIFY(TrustStore::userAnchors().isEmpty());
    }
}

void TestTrustCertificatesDialog::onlyWebPagesAreOffered_data()
{
    QTest::addColumn<QUrl>("page");
    QTest::addColumn<bool>("offered");
    QTest::newRow("https") << kDownloadPage << true;
    QTest::newRow("http") << QUrl(QStringLiteral("http://orbi.example.com/cacert.php")) << true;
    QTest::newRow("file") << QUrl(QStringLiteral("file:///etc/passwd")) << false;
    QTest::newRow("other scheme") << QUrl(QStringLiteral("velmora-cv://orbisvconnect")) << false;
    QTest::newRow("no host") << QUrl(QStringLiteral("https:///cacert.php")) << false;
    QTest::newRow("none") << QUrl() << false;
}

void TestTrustCertificatesDialog::onlyWebPagesAreOffered()
{
    QFETCH(QUrl, page);
    QFETCH(bool, offered);
    CVTrustCertificatesDialog *dialog = open(m_certificates, page);
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("downloadButton")) != nullptr, offered);
    dialog->reject();

    // Answered in advance, an unofferable page opens nothing and counts as cancelled.
    CVTrustCertificatesDialog::answerNext(Outcome::OpenedDownloadPage);
    QVERIFY(!open(m_certificates, page));
    QCoreApplication::processEvents();
    QCOMPARE(m_outcomes.received.size(), 2);
    // The first entry comes from the reject() above. For the file row the list is Cancelled,
    // Cancelled with no page opened; for https it is Cancelled, OpenedDownloadPage with one page.
    QCOMPARE(m_outcomes.received.last(), offered ? Outcome::OpenedDownloadPage : Outcome::Cancelled);
    QCOMPARE(m_browser.opened.size(), offered ? 1 : 0);
}

void TestTrustCertificatesDialog::endingWithoutAChoiceCancels_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("window closed under the sheet") << "window";
}

void TestTrustCertificatesDialog::endingWithoutAChoiceCancels()
{
    QFETCH(QString, how);
    QPointer<CVTrustCertificatesDialog> dialog = open(m_certificates);
    QVERIFY(dialog);
    // In the third way the sheet is not asked to close: destroying the main window destroys it as
    // a child, and the completion must still receive Cancelled.
    if (how == QLatin1String("escape"))
        QTest::keyClick(dialog, Qt::Key_Escape);
    else if (how == QLatin1String("cancel"))
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    else
        m_window.reset();
    flushDeferredDeletes();
    QVERIFY(!dialog);
    QCOMPARE(m_outcomes.received, QList<Outcome>{Outcome::Cancelled});
    QVERIFY(TrustStore::userAnchors().isEmpty());
    QVERIFY(m_browser.opened.isEmpty());
}

void TestTrustCertificatesDialog::answersGivenInAdvance_data()
{
    QTest::addColumn<Outcome>("answer");
    QTest::addColumn<bool>("storeBlocked");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<bool>("anchorsWritten");
    QTest::addColumn<bool>("pageOpened");

    QTest::newRow("trusted") << Outcome::Trusted << false << Outcome::Trusted << true << false;
    // The one row whose outcome differs from the queued answer: Trusted is really carried out, and
    // the blocked folder turns it into TrustFailed.
    QTest::newRow("trusted, store cannot be written") << Outcome::Trusted << true << Outcome::TrustFailed << false << false;
    QTest::newRow("download page") << Outcome::OpenedDownloadPage << false << Outcome::OpenedDownloadPage << false << true;
    QTest::newRow("cancelled") << Outcome::Cancelled << false << Outcome::Cancelled << false << false;
    QTest::newRow("trust failed") << Outcome::TrustFailed << false << Outcome::TrustFailed << false << false;
}

void TestTrustCertificatesDialog::answersGivenInAdvance()
{
    QFETCH(Outcome, answer);
    QFETCH(bool, storeBlocked);
    QFETCH(Outcome, outcome);
    QFETCH(bool, anchorsWritten);
    QFETCH(bool, pageOpened);
    if (storeBlocked)
        blockAnchorStore();

    CVTrustCertificatesDialog::answerNext(answer);
    // The count going from 1 to 0 shows that open() used the answer, so the null it returns does
    // not come from a sheet that failed to appear.
    QCOMPARE(CVTrustCertificatesDialog::pendingAnswers(), 1);
    QVERIFY(!open(m_certificates));
    QVERIFY(!m_window->findChild<CVTrustCertificatesDialog *>());
    QCOMPARE(CVTrustCertificatesDialog::pendingAnswers(), 0);
    // Like a click on an open sheet, the answer comes from the event loop.
    QVERIFY(m_outcomes.received.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(m_outcomes.received, QList<Outcome>{outcome});

    // The certificates are recorded as shown although no sheet was created, so callers can check
    // what the user would have been asked.
    QCOMPARE(CVTrustCertificatesDialog::shown(), QList<QList<QSslCertificate>>{m_certificates});
    QCOMPARE(fingerprints(TrustStore::userAnchors()), anchorsWritten ? fingerprints(m_certificates) : QSet<QString>{});
    QCOMPARE(m_browser.opened, pageOpened ? QList<QUrl>{kDownloadPage} : QList<QUrl>{});

    // The queue is used up: the next one opens.
    QVERIFY(open(m_certificates));
    QCOMPARE(CVTrustCertificatesDialog::shown().size(), 2);
}

QTEST_MAIN(TestTrustCertificatesDialog)
#include "tst_trustcertificatesdialog.moc"
