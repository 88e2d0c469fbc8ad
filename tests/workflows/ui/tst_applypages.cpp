// The wizard's pages as a user types into them: the reason's and the device note's limits, the
// Return key, Back and Skip, the store choice and a re-application that starts on the log-on page.

#include "WizardFixture.h"

#include "platform/NotificationCenter.h"
#include "workflows/OrbisvApplyNotifications.h"
#include "workflows/ui/InputDeviceNoteView.h"
#include "workflows/ui/InputEmailView.h"
#include "workflows/ui/InputReasonApplyView.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>

using namespace OrbisvApplyPage;

// Types and clicks into the wizard's pages and checks the field texts, the page index and the
// enrollment values the wizard leaves in the delegate's contact map. The two length tests build a
// single page on its own; the others open a main window through the fixture and put a wizard in
// it. Qt Test calls init and cleanup around each data row, so a row starts with a fresh fixture
// and keeps no window from the row before. Where a page change or a focus move may need a turn of
// the event loop, the check polls with QTRY_COMPARE instead of comparing at once.
class TestApplyPages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reasonTakesAtMost1024Characters_data();
    void reasonTakesAtMost1024Characters();
    void deviceNoteTakesAtMost32Characters();
    void returnOnTheHostFieldMovesToThePort();
    void hostPageOffersTheLastServer();
    void newWizardStartsWithAnEmptyEnrollmentContext();
    void storeChoiceIsTakenOncePerAppearance();
    void reApplicationStartsOnTheLogonPage_data();
    void reApplicationStartsOnTheLogonPage();
    void skipAndBackThroughTheApplicationPages();

private:
    std::unique_ptr<WizardFixture> m_fixture;
};

void TestApplyPages::init()
{
    m_fixture = std::make_unique<WizardFixture>();
}

void TestApplyPages::cleanup()
{
    // Destroyed here and not left to the next init: make_unique there builds the new fixture
    // before the assignment drops the old one, so two would exist for a moment.
    m_fixture.reset();
}

// A row holds the length set beforehand, the text entered and the length expected. An insertion is
// taken whole or not at all: 1020 + 5 would give 1025, so the paste is refused and the length
// stays 1020 instead of being cut to 1024.
void TestApplyPages::reasonTakesAtMost1024Characters_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("after");
    QTest::newRow("1023 + 1") << 1023 << QStringLiteral("x") << 1024;
    QTest::newRow("1024 + 1 refused") << 1024 << QStringLiteral("x") << 1024;
    QTest::newRow("1020 + a paste of 5 refused whole") << 1020 << QStringLiteral("abcde") << 1020;
    QTest::newRow("1020 + 4") << 1020 << QStringLiteral("abcd") << 1024;
}

void TestApplyPages::reasonTakesAtMost1024Characters()
{
    QFETCH(int, before);
    QFETCH(QString, typed);
    QFETCH(int, after);
    InputReasonApplyView page;
    QPlainTextEdit *text = page.reasonApplyTextView();
    text->setPlainText(QString(before, QLatin1Char('r')));
    // setPlainText leaves the cursor at the start, so it is moved to make the input land behind
    // the existing text.
    text->moveCursor(QTextCursor::End);
    // A longer text has to arrive as one insertion. Typed key by key, "abcde" after 1020
    // characters would be judged one letter at a time and the first four would still fit, ending
    // at 1024 and not at the 1020 the row expects.
    if (typed.size() == 1) {
        QTest::keyClicks(text, typed);
    } else {
        QApplication::clipboard()->setText(typed);
        text->paste();
    }
    QCOMPARE(text->toPlainText().size(), after);
    // Return is a line break, not the end of the input.
    text->setPlainText(QStringLiteral("a"));
    text->moveCursor(QTextCursor::End);
    QTest::keyClick(text, Qt::Key_Return);
    QCOMPARE(text->toPlainText(), QStringLiteral("a\n"));
}

void TestApplyPages::deviceNoteTakesAtMost32Characters()
{
    InputDeviceNoteView page;
    page.fill(QStringLiteral("Asset number"), QString());
    QLineEdit *note = page.noteTextField();
    QTest::keyClicks(note, QString(32, QLatin1Char('n')));
    QCOMPARE(note->text().size(), 32);
    // A 33rd character typed in the middle brings the last text back, the caret one to the left.
    note->setCursorPosition(10);
    QTest::keyClicks(note, QStringLiteral("X"));
    QCOMPARE(note->text(), QString(32, QLatin1Char('n')));
    // The refused X had moved the caret from 10 to 11. QLineEdit::setText puts the caret at the
    // end, so restoring the text alone would show 32 here; the page has to set the position as
    // well.
    QCOMPARE(note->cursorPosition(), 10);
    QCOMPARE(page.noteFormNameLabel()->text(), QStringLiteral("Asset number"));
}

void TestApplyPages::returnOnTheHostFieldMovesToThePort()
{
    m_fixture->openWindow();
    OrbisvApplyViewController *wizard = m_fixture->openWizard();
    QVERIFY(wizard);
    QLineEdit *host = wizard->inputHostView()->hostNameTextField();
    host->setFocus();
    QTest::keyClick(host, Qt::Key_Return);
    QTRY_COMPARE(QApplication::focusWidget(), wizard->inputHostView()->httpsPortTextField());
    // Next stays off until both fields hold text.
    QVERIFY(!wizard->nextButton()->isEnabled());
    // Just the host is typed, yet Next turns on, which means the port field already holds text
    // when the page opens.
    WizardFixture::type(host, QStringLiteral("enroll.example.com"));
    QVERIFY(wizard->nextButton()->isEnabled());
    // A port holding a letter makes Next do nothing.
    WizardFixture::type(wizard->inputHostView()->httpsPortTextField(), QStringLiteral("44a"));
    // The click goes through because Next is enabled for any text in both fields; the port's
    // digits are checked after the click, and "44a" leaves the index on the host page.
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QCOMPARE(wizard->index(), kHost);
    QVERIFY(wizard->nextButton()->isEnabled());
}

void TestApplyPages::hostPageOffersTheLastServer()
{
    // Both values are stored before the wizard opens, since the fields and Next are checked right
    // after it with nothing typed.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("enroll.example.com"), QStringLiteral("Address"));
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("8443"), QStringLiteral("httpsPort"));
    m_fixture->openWindow();
    OrbisvApplyViewController *wizard = m_fixture->openWizard();
    QCOMPARE(wizard->inputHostView()->hostNameTextField()->text(), QStringLiteral("enroll.example.com"));
    QCOMPARE(wizard->inputHostView()->httpsPortTextField()->text(), QStringLiteral("8443"));
    QVERIFY(wizard->nextButton()->isEnabled());
}

void TestApplyPages::newWizardStartsWithAnEmptyEnrollmentContext()
{
    // A reference to the delegate's own map, so the checks below see what opening the wizard
    // removes. A copy would keep the three old entries.
    QVariantMap &contact = m_fixture->delegate().contact();
    contact.insert("kNoteFormName", "Asset number");
    contact.insert("Email", "earlier@example.com");
    contact.insert("Challenge", "from an earlier enrollment");
    m_fixture->openWindow();
    OrbisvApplyViewController *wizard = m_fixture->openWizard();
    QVERIFY(wizard);
    QVERIFY(!contact.contains("kNoteFormName"));
    QVERIFY(!contact.contains("Email"));
    QVERIFY(!contact.contains("Challenge"));
}

void TestApplyPages::storeChoiceIsTakenOncePerAppearance()
{
    m_fixture->openWindow();
    OrbisvApplyViewController *wizard = m_fixture->openWizard();
    // The observer counts the posts themselves: the page index alone would look the same whether
    // one click or both had been taken.
    int selections = 0;
    QObject counter;
    NotificationCenter::defaultCenter().addObserver(&counter, SelectedKeychainStoreNotification,
                                                    [&selections](const Notification &) { ++selections; });
    wizard->pushViewToIndex(kStore, false);
    QTest::mouseClick(wizard->inputStoreView()->systemKeychainView(), Qt::LeftButton);
    // Sent before the first choice has been waited for. The first click wins: one post is counted
    // and the store stays "system", where a second accepted click would have turned isSystem off.
    QTest::mouseClick(wizard->inputStoreView()->userKeychainView(), Qt::LeftButton);
    QTRY_COMPARE(selections, 1);
    QTRY_COMPARE(wizard->index(), kUserId);
    QVERIFY(wizard->model().isSystem);
    QCOMPARE(m_fixture->delegate().contact().value("CertificateStore").toString(), QStringLiteral("system"));
    // Back on the store page makes it selectable again.
    QVERIFY(WizardFixture::click(wizard->backButton()));
    QTRY_COMPARE(wizard->index(), kStore);
    QTest::mouseClick(wizard->inputStoreView()->userKeychainView(), Qt::LeftButton);
    QTRY_COMPARE(selections, 2);
    QVERIFY(!wizard->model().isSystem);
}

// hostName is the address as the status record keeps it, the other columns what the wizard makes
// of it. Without a port the port field stays empty while httpsURL falls back to 443, so
// "orbis.example.com" gives "orbis.example.com:443".
void TestApplyPages::reApplicationStartsOnTheLogonPage_data()
{
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("httpsURL");
    QTest::newRow("host and port") << QStringLiteral("orbis.example.com:8443") << QStringLiteral("orbis.example.com")
                                   << QStringLiteral("8443") << QStringLiteral("orbis.example.com:8443");
    QTest::newRow("host only") << QStringLiteral("orbis.example.com") << QStringLiteral("orbis.example.com") << QString()
                               << QStringLiteral("orbis.example.com:443");
}

void TestApplyPages::reApplicationStartsOnTheLogonPage()
{
    QFETCH(QString, hostName);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, httpsURL);
    m_fixture->openWindow();
    // Built by hand, as the record and the re-apply flag have to be in place before the push: the
    // index is compared right after it, without waiting, and must already be the log-on page.
    auto *wizard = new OrbisvApplyViewController;
    wizard->setObjectName(QStringLiteral("OrbisvApplyViewController"));
    wizard->setDataContext(StatusRecord{{"HostName", hostName}, {"UserID", "kate"}, {"KeyChain", "system"},
                                        {"Status", CorvaneKeychain::kStatusRejected}});
    wizard->setIsReApply(true);
    m_fixture->content()->pushViewController(wizard, false);
    QCOMPARE(wizard->index(), kUserId);
    QCOMPARE(wizard->inputHostView()->hostNameTextField()->text(), host);
    QCOMPARE(wizard->inputHostView()->httpsPortTextField()->text(), port);
    QCOMPARE(wizard->httpsURL(), httpsURL);
    // The record's KeyChain value "system" decides the store, so isSystem and CertificateStore are
    // set without a click on the store page.
    QVERIFY(wizard->model().isSystem);
    QCOMPARE(m_fixture->delegate().contact().value("CertificateStore").toString(), QStringLiteral("system"));
    QCOMPARE(wizard->inputUserIdView()->userID()->text(), QStringLiteral("kate"));
    QTRY_COMPARE(QApplication::focusWidget(), wizard->inputUserIdView()->password());
    // Back to the host page ends the re-application.
    QVERIFY(WizardFixture::click(wizard->backButton()));
    QVERIFY(WizardFixture::click(wizard->backButton()));
    QTRY_COMPARE(wizard->index(), kHost);
    QVERIFY(!wizard->isReApply());
}

void TestApplyPages::skipAndBackThroughTheApplicationPages()
{
    m_fixture->openWindow();
    OrbisvApplyViewController *wizard = m_fixture->openWizard();
    QVariantMap &contact = m_fixture->delegate().contact();
    // Inserted after openWizard, because opening a wizard removes kNoteFormName from the map.
    contact.insert("kNoteFormName", "Asset number");
    for (int page : {kStore, kUserId, kEmail}) {
        wizard->pushViewToIndex(page, false);
        // pushViewToIndex leaves the index to its caller.
    }
    // Drive the index the way the answers do.
    const_cast<OrbisvApplyModel &>(wizard->model()).index = kEmail;
    wizard->validateNavigationButton(kEmail);
    QVERIFY(wizard->skipButton()->isVisible());
    QVERIFY(WizardFixture::click(wizard->skipButton()));
    QTRY_COMPARE(wizard->index(), kReason);
    // An absent key passes too, since value() then gives an invalid QVariant whose string is
    // empty.
    QCOMPARE(contact.value("Email").toString(), QString());
    QVERIFY(WizardFixture::click(wizard->skipButton()));
    QTRY_COMPARE(wizard->index(), kDeviceNote);
    WizardFixture::type(wizard->inputDeviceNoteView()->noteTextField(), QStringLiteral(" typed "));
    // Typed text takes Skip away, so a note that has been entered can't be passed over with it.
    QVERIFY(!wizard->skipButton()->isVisible());
    // Back keeps the note as typed; the summary's note section follows the form name.
    QVERIFY(WizardFixture::click(wizard->backButton()));
    QTRY_COMPARE(wizard->index(), kReason);
    QCOMPARE(contact.value("kNote").toString(), QStringLiteral(" typed "));
    QVERIFY(WizardFixture::click(wizard->skipButton()));
    QTRY_COMPARE(wizard->index(), kDeviceNote);
    // The field still holds " typed " after the trip to the reason page. Next stores it trimmed as
    // "typed", whereas Back stored it with its spaces.
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QTRY_COMPARE(wizard->index(), kConfirm);
    QCOMPARE(contact.value("kNote").toString(), QStringLiteral("typed"));
    QVERIFY(wizard->isApply());
    QCOMPARE(wizard->nextButton()->text(), QStringLiteral("Apply"));
    // Leaving the summary has to clear isApply again, or Next on the note page would still count
    // as the final Apply.
    QVERIFY(WizardFixture::click(wizard->backButton()));
    QTRY_COMPARE(wizard->index(), kDeviceNote);
    QVERIFY(!wizard->isApply());
}

QTEST_MAIN(TestApplyPages)
#include "tst_applypages.moc"
