// The reminder settings as the user meets them: the preferences page, one certificate's sheet on
// a window, and the screen a reminder leads to, which starts the renewal.

#include "notify/ReminderSettingsFixture.h"
#include "workflows/ui/WizardFixture.h"

#include "notify/CVLocalNotification.h"
#include "notify/ui/IndividualLocalNotificationSettingSheet.h"
#include "notify/ui/IndividualLocalNotificationSettingWindowController.h"
#include "notify/ui/IntervalStepper.h"
#include "notify/ui/NotificationIntervalEditor.h"
#include "notify/ui/NotificationScreens.h"
#include "notify/ui/NotificationSettingViewController.h"
#include "notify/ui/UpdateNotificationViewController.h"
#include "platform/Clock.h"
#include "shell/CVAppDelegate.h"
#include "shell/ShellNotifications.h"
#include "workflows/OrbisvApplyNotifications.h"
#include "workflows/ui/UpdateCertificateViewController.h"

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace ReminderSettingsFixture;

namespace {

// Replaces the field's whole text at once, as a paste does; typing goes key by key.
void enter(QLineEdit *field, const QString &text, bool paste)
{
    // Selecting the whole text first lets both ways replace it. The paste arrives as one change,
    // while keyClicks sends one key at a time, so a correction made after one key is already in
    // the field when the next key comes.
    field->setFocus();
    field->selectAll();
    if (paste)
        field->insert(text);
    else
        QTest::keyClicks(field, text);
}

} // namespace

// Each test drives real widgets and then compares three things: what the widgets show, which
// reminders pending() lists, and what was stored. The page writes shared defaults. The sheet
// writes a status record kept under the certificate's hash, and changes that certificate's planned
// reminders when it closes.
class TestNotificationSettingScreens : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init and cleanup around every data row, not once per test function, so no row
    // sees the windows or the fixture of the one before it.
    void init();
    void cleanup();

    void intervalFieldIsCorrected_data();
    void intervalFieldIsCorrected();
    void settingsPage();
    void sheetEnabling_data();
    void sheetEnabling();
    void sheetSavesWhenItCloses_data();
    void sheetSavesWhenItCloses();
    void reopeningStartsAfresh();
    void landingScreenStartsTheRenewal_data();
    void landingScreenStartsTheRenewal();

private:
    // 100 days leave room for both intervals the tests use: 14 days before is day 86 from now and
    // 30 days before is day 70, so both reminders are still to come.
    QDateTime expiry() const { return now().addSecs(100 * kDay); }
    // The sheet open on a window of its own for a certificate with both reminders pending (those
    // that are still to come), once it shows them.
    IndividualLocalNotificationSettingSheet *openSheet(const QDateTime &expiry);

    // Members are destroyed in reverse order of declaration, so the controller goes before the
    // window and the window before the fixture. cleanup() follows the same order, and a new member
    // should fit into it.
    std::unique_ptr<WizardFixture> m_fixture;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<IndividualLocalNotificationSettingWindowController> m_controller;
};

void TestNotificationSettingScreens::init()
{
    m_fixture = std::make_unique<WizardFixture>();
    NotificationScreens::registerAll();
    // Pins the clock to the moment from which the tests compute their expiry dates, so that what
    // is past and what is to come does not depend on when the test runs.
    Clock::setNow(now());
}

void TestNotificationSettingScreens::cleanup()
{
    // The controller goes first because its sheet is a child of m_window, and a QWidget deletes
    // its children with itself. Tests that opened no sheet leave both pointers null, for which
    // reset() does nothing. The clock stays pinned until settle() has returned.
    m_controller.reset();
    m_window.reset();
    settle();
    Clock::reset();
    m_fixture.reset();
}

// Plans both reminders for the test certificate, opens its sheet on a fresh window and spins the
// event loop until the controller says it has its answer. Returns null if none comes within ten
// seconds, so callers check the pointer before using it. The controller keeps charge of the sheet.
IndividualLocalNotificationSettingSheet *TestNotificationSettingScreens::openSheet(const QDateTime &expiry)
{
    CVLocalNotification::setIndividualExpiresNotification(expiry, kCommonName, kSha1);
    CVLocalNotification::setIndividualExpiresNotificationAtBeforeDate(expiry, kCommonName, kSha1, 14);
    // The reminders have to be planned before the sheet opens, since its checkboxes start from
    // what is pending.
    settle();
    m_window = std::make_unique<QWidget>();
    m_window->resize(640, 480);
    m_window->show();
    m_controller = std::make_unique<IndividualLocalNotificationSettingWindowController>();
    m_controller->setDataContext(certificateRecord(expiry));
    m_controller->openWithCertData(m_window.get(), kCommonName, kSha1, expiry, 14);
    // The spy is attached after the opening call, so this counts on the answer coming later,
    // through the event loop. If the signal were emitted inside openWithCertData, the wait would
    // miss it and run into its timeout.
    QSignalSpy answered(m_controller.get(), &IndividualLocalNotificationSettingWindowController::pendingAnswered);
    return answered.wait(10000) ? m_controller->sheet() : nullptr;
}

void TestNotificationSettingScreens::intervalFieldIsCorrected_data()
{
    QTest::addColumn<bool>("onSheet");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stepper");

    // Runs the same inputs against both hosts of the editor, so the page and the sheet are held to
    // the same corrections.
    for (const bool onSheet : {false, true}) {
        // Starts a row and fills its first column, then hands back the row so that the caller can
        // stream the other four. The temporary name may go afterwards because newRow keeps its own
        // copy.
        const auto row = [onSheet](const char *name) -> QTestData & {
            return QTest::newRow(QByteArray(onSheet ? "sheet: " : "page: ").append(name).constData()) << onSheet;
        };
        // 1 and 15 are within range as they are typed; the last key makes 150, which is cut to the
        // upper limit of 120.
        row("typing 150") << false << "150" << "120" << 120;
        // The lower limit is 1, so a typed 0 becomes 1 in the field as well as in the stepper.
        row("typing 0") << false << "0" << "1" << 1;
        // The letter replaces the selected text, which leaves no number, and the field falls back
        // to 1.
        row("a letter first") << false << "x" << "1" << 1;
        // A pasted value within range keeps its text as entered, leading zero included, while the
        // stepper holds the number 5. Field and stepper are therefore compared separately.
        row("05 pasted") << true << "05" << "05" << 5;
    }
}

void TestNotificationSettingScreens::intervalFieldIsCorrected()
{
    QFETCH(bool, onSheet);
    QFETCH(bool, paste);
    QFETCH(QString, entered);
    QFETCH(QString, shown);
    QFETCH(int, stepper);

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    NotificationIntervalEditor *editor = nullptr;
    // Declared outside the branch so that the page lives as long as the editor pointer taken from
    // it.
    std::unique_ptr<NotificationSettingViewController> page;
    if (onSheet) {
        IndividualLocalNotificationSettingSheet *sheet = openSheet(expiry());
        QVERIFY(sheet);
        editor = sheet->dateIntervalEditor();
    } else {
        page = std::make_unique<NotificationSettingViewController>();
        page->show();
        editor = page->dateIntervalEditor();
    }
    QCOMPARE(editor->dateIntervalLabel()->objectName(), QStringLiteral("dateInterval_identifier"));
    // The field is enabled only while the reminder before expiry is switched on, which is how both
    // the page and the sheet start here.
    QVERIFY(editor->dateIntervalLabel()->isEnabled());
    enter(editor->dateIntervalLabel(), entered, paste);
    QCOMPARE(editor->dateIntervalLabel()->text(), shown);
    QCOMPARE(editor->stepper()->value(), stepper);
    // The page saves every change at once; the sheet keeps it until it closes.
    QCOMPARE(defaults.integerForKey("DateInterval"), onSheet ? 14 : stepper);
}

void TestNotificationSettingScreens::settingsPage()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The page takes its first state from these defaults, so they are set before it is built. 30
    // differs from the 14 of the planned reminder, which shows that the page reads the defaults
    // and not what is pending.
    defaults.setBool(false, "ExpireNotificationFlg");
    defaults.setBool(false, "BeforeNotificationFlg");
    defaults.setInteger(30, "DateInterval");
    CVLocalNotification::setIndividualExpiresNotification(expiry(), kCommonName, kSha1);
    CVLocalNotification::setIndividualExpiresNotificationAtBeforeDate(expiry(), kCommonName, kSha1, 14);
    // Kept for the comparison at the end: nothing done on the page may change this list.
    const QStringList planned = pending();
    QCOMPARE(planned.size(), 2);

    NotificationSettingViewController page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    NotificationIntervalEditor *editor = page.dateIntervalEditor();
    QVERIFY(!page.expiredNotificationButton()->isChecked());
    QVERIFY(!page.beforeExpirationNotificationButton()->isChecked());
    QCOMPARE(editor->dateIntervalLabel()->text(), QStringLiteral("30"));
    QCOMPARE(editor->stepper()->value(), 30);
    // With the reminder before expiry off, the interval is still shown but cannot be edited.
    QVERIFY(!editor->dateIntervalLabel()->isEnabled());
    QVERIFY(!editor->stepper()->isEnabled());

    // One click has two effects, both checked without leaving the page: the flag is stored and the
    // interval editor becomes usable.
    QTest::mouseClick(page.beforeExpirationNotificationButton(), Qt::LeftButton);
    QVERIFY(defaults.boolForKey("BeforeNotificationFlg"));
    QVERIFY(editor->dateIntervalLabel()->isEnabled());
    QVERIFY(editor->stepper()->isEnabled());
    // A step has to reach the field and the defaults together: 30 becomes 31 in both.
    QTest::mouseClick(editor->stepper()->upButton(), Qt::LeftButton);
    QCOMPARE(editor->dateIntervalLabel()->text(), QStringLiteral("31"));
    QCOMPARE(defaults.integerForKey("DateInterval"), 31);
    QTest::mouseClick(page.expiredNotificationButton(), Qt::LeftButton);
    QVERIFY(defaults.boolForKey("ExpireNotificationFlg"));

    // Leaving the page saves what it shows, even what was not saved before.
    editor->dateIntervalLabel()->setText(QStringLiteral("60"));
    // setText does not emit textEdited as typing does, so the 60 stands for a change the page may
    // not have saved yet. Hiding the page has to store it.
    page.hide();
    QCOMPARE(defaults.integerForKey("DateInterval"), 60);
    // Defaults only: the reminders already planned stay where they were.
    QCOMPARE(pending(), planned);
}

void TestNotificationSettingScreens::sheetEnabling_data()
{
    QTest::addColumn<qint64>("secondsToExpiry");
    QTest::addColumn<bool>("expireEnabled");
    QTest::addColumn<bool>("beforeEnabled");

    // The reminder 14 days before would have been due 11 days ago, so it is not pending. Its
    // checkbox is enabled all the same, because a shorter interval such as 1 or 2 days still fits.
    QTest::newRow("expires in 3 days") << 3 * kDay << true << true;
    // Once the certificate has expired neither reminder can come any more, so both checkboxes are
    // disabled.
    QTest::newRow("expired") << -kDay << false << false;
    // 20 hours are less than the shortest interval of one day, so only the reminder at expiry can
    // still come. The LL makes the value a qint64, as the column demands; QtTest stops on a value
    // of another type.
    QTest::newRow("less than a day away") << 20 * 3600LL << true << false;
}

void TestNotificationSettingScreens::sheetEnabling()
{
    QFETCH(qint64, secondsToExpiry);
    QFETCH(bool, expireEnabled);
    QFETCH(bool, beforeEnabled);
    const QDateTime expiry = now().addSecs(secondsToExpiry);
    IndividualLocalNotificationSettingSheet *sheet = openSheet(expiry);
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    // The sheet blocks just the window it belongs to, so it has to be both a child of that window
    // and window modal.
    QCOMPARE(sheet->parentWidget(), m_window.get());
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->headingLabel()->text(), kCommonName);
    QCOMPARE(sheet->expiredNotificationButton()->isEnabled(), expireEnabled);
    QCOMPARE(sheet->beforeExpirationNotificationButton()->isEnabled(), beforeEnabled);
    // What is pending is shown, whether or not it can be changed.
    const QStringList planned = pending();
    // The expected ticks are taken from the pending list itself. An expiry entry starts with E@,
    // while an entry for the days before has its interval after the letter, as in B14, so the
    // second pattern stops at B.
    QCOMPARE(sheet->expiredNotificationButton()->isChecked(), !planned.filter(QRegularExpression("^E@")).isEmpty());
    QCOMPARE(sheet->beforeExpirationNotificationButton()->isChecked(), !planned.filter(QRegularExpression("^B")).isEmpty());
    // The interval field follows the tick and not whether the checkbox is enabled: with expiry in
    // 3 days the box is enabled but unticked, and the field stays disabled.
    QCOMPARE(sheet->dateIntervalEditor()->dateIntervalLabel()->isEnabled(),
             sheet->beforeExpirationNotificationButton()->isChecked());
}

void TestNotificationSettingScreens::sheetSavesWhenItCloses_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("closing");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("expireStored");
    QTest::addColumn<int>("intervalStored");

    // This must be the same moment that expiry() gives, because the entries built from it are
    // compared with those planned for the sheet.
    const QDateTime end = now().addSecs(100 * kDay);
    const QString e = entry("E", end);
    const QString b14 = entry("B14", end.addSecs(-14 * kDay));
    const QString b30 = entry("B30", end.addSecs(-30 * kDay));
    // B30 falls on day 70 and E on day 100, and the lists are compared in order. The old B14 has
    // to be gone, not merely joined by B30.
    QTest::newRow("interval 14 to 30, Escape") << "interval" << "escape" << QStringList{b30, e} << true << 30;
    // Removing the expiry reminder leaves the other one and its interval of 14 untouched.
    QTest::newRow("expiry unchecked, Done") << "expiry" << "done" << QStringList{b14} << false << 14;
    QTest::newRow("interval 14 to 30, the window's close button") << "interval" << "close" << QStringList{b30, e} << true << 30;
}

// Makes one change on the open sheet, checks that nothing has been planned anew, then closes it in
// one of three ways. All three have to save alike, so the checks after closing are shared.
void TestNotificationSettingScreens::sheetSavesWhenItCloses()
{
    QFETCH(QString, change);
    QFETCH(QString, closing);
    QFETCH(QStringList, expected);
    QFETCH(bool, expireStored);
    QFETCH(int, intervalStored);

    IndividualLocalNotificationSettingSheet *sheet = openSheet(expiry());
    QVERIFY(sheet);
    QVERIFY(sheet->expiredNotificationButton()->isChecked());
    QVERIFY(sheet->beforeExpirationNotificationButton()->isChecked());
    QCOMPARE(sheet->dateIntervalEditor()->dateIntervalLabel()->text(), QStringLiteral("14"));
    if (change == "interval")
        enter(sheet->dateIntervalEditor()->dateIntervalLabel(), "30", false);
    else
        QTest::mouseClick(sheet->expiredNotificationButton(), Qt::LeftButton);
    // Nothing moves while the sheet is open.
    QCOMPARE(pending().size(), 2);

    // Attached before closing because the signal is expected during the close itself. The count is
    // read without waiting, and exactly one signal is allowed, whichever way the sheet was closed.
    QSignalSpy closed(m_controller.get(), &IndividualLocalNotificationSettingWindowController::closed);
    if (closing == "escape")
        QTest::keyClick(sheet, Qt::Key_Escape);
    else if (closing == "done")
        QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    else
        sheet->close();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!sheet->isVisible());
    QVERIFY(!m_controller->isOpen());
    QCOMPARE(pending(), expected);
    const std::optional<StatusRecord> stored = CorvaneKeychain::getStatusDictionary(kSha1);
    QVERIFY(stored);
    QCOMPARE(stored->value("kIsEnableAttrs").toBool(), expireStored);
    // No row touches this checkbox, so its stored flag stays true throughout.
    QVERIFY(stored->value("kIsEnableBeforeAttrs").toBool());
    QCOMPARE(stored->value("kDateIntervalAttrs").toInt(), intervalStored);
}

void TestNotificationSettingScreens::reopeningStartsAfresh()
{
    // The first certificate has both reminders pending; the sheet is opened for it and, before
    // its answer is shown, for a second certificate with nothing pending and an interval of its own.
    IndividualLocalNotificationSettingSheet *sheet = openSheet(expiry());
    QVERIFY(sheet);
    const QStringList planned = pending();
    QVERIFY(sheet->expiredNotificationButton()->isChecked());
    // Made after openSheet() has had its answer, so it counts just what the two openings below
    // bring.
    QSignalSpy answered(m_controller.get(), &IndividualLocalNotificationSettingWindowController::pendingAnswered);
    m_controller->setDataContext(certificateRecord(expiry()));
    // Control does not return to the event loop before the second opening, so this request is
    // still unanswered when the next certificate takes over the sheet.
    m_controller->openWithCertData(m_window.get(), kCommonName, kSha1, expiry(), 14);
    const QString otherSha1 = QStringLiteral("FEDCBA9876543210FEDCBA9876543210FEDCBA98");
    // The same expiry date but another user, hash and interval, so any value left over from the
    // first certificate would show.
    StatusRecord other = certificateRecord(expiry());
    other.insert("UserID", "bob");
    other.insert("kSHA1Attrs", otherSha1);
    other.insert("kDateIntervalAttrs", 45);
    m_controller->setDataContext(other);
    m_controller->openWithCertData(m_window.get(), "Bob Example", otherSha1, expiry(), 45);
    // The sheet is reused, not built again, so the second opening has to clear the state of the
    // first: ticks off, checkbox disabled until the new answer is in, and heading and interval
    // replaced at once.
    QCOMPARE(m_controller->sheet(), sheet);
    QVERIFY(!m_controller->hasPendingAnswer());
    QVERIFY(!sheet->expiredNotificationButton()->isChecked());
    QVERIFY(!sheet->expiredNotificationButton()->isEnabled());
    QCOMPARE(sheet->headingLabel()->text(), QStringLiteral("Bob Example"));
    QCOMPARE(sheet->dateIntervalEditor()->dateIntervalLabel()->text(), QStringLiteral("45"));

    QTRY_VERIFY(m_controller->hasPendingAnswer());
    // Gives a late answer to the first opening time to turn up, since it would otherwise tick both
    // boxes for the wrong certificate.
    settle();
    QCoreApplication::processEvents();
    // Only the second opening's answer was shown.
    QCOMPARE(answered.size(), 1);
    QVERIFY(!sheet->expiredNotificationButton()->isChecked());
    QVERIFY(!sheet->beforeExpirationNotificationButton()->isChecked());
    QCOMPARE(sheet->dateIntervalEditor()->dateIntervalLabel()->text(), QStringLiteral("45"));
    m_controller->dismiss();
    // Closing saves for the certificate now on the sheet, so the first one's reminders stay as
    // planned.
    QCOMPARE(pending(), planned);
    const std::optional<StatusRecord> stored = CorvaneKeychain::getStatusDictionary(otherSha1);
    QVERIFY(stored);
    QVERIFY(!stored->value("kIsEnableAttrs").toBool());
    QCOMPARE(stored->value("kDateIntervalAttrs").toInt(), 45);
    // The first certificate has no record at all: being replaced on the sheet does not count as
    // closing and saves nothing.
    QVERIFY(!CorvaneKeychain::getStatusDictionary(kSha1));
}

void TestNotificationSettingScreens::landingScreenStartsTheRenewal_data()
{
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("keyChain");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<bool>("isSystem");

    // The host name decides the screen: local leads to the apply screen, and another host to the
    // update screen. The keychain then sets just the system flag.
    QTest::newRow("known only locally") << "local" << "user" << "OrbisvApplyViewController"
                                        << "OrbisvApplyMenuViewController" << false;
    QTest::newRow("login keychain") << "127.0.0.1:1" << "user" << "UpdateCertificateViewController"
                                    << "ListUpdateCertificateMenuViewController" << false;
    QTest::newRow("System keychain") << "127.0.0.1:1" << "system" << "UpdateCertificateViewController"
                                     << "ListUpdateCertificateMenuViewController" << true;
}

void TestNotificationSettingScreens::landingScreenStartsTheRenewal()
{
    QFETCH(QString, hostName);
    QFETCH(QString, keyChain);
    QFETCH(QString, screen);
    QFETCH(QString, menu);
    QFETCH(bool, isSystem);

    m_fixture->openWindow();
    const StatusRecord record = certificateRecord(expiry(), hostName, keyChain);
    // Posting is enough to bring up the landing screen, which is checked straight away, whereas
    // the menu beside it is polled because it may change later.
    NotificationCenter::defaultCenter().post(kNotificationLaunchFromLocalNotification, record);
    auto *landing = qobject_cast<UpdateNotificationViewController *>(m_fixture->current());
    QVERIFY(landing);
    QCOMPARE(landing->dataContext().toMap(), record);
    QCOMPARE(landing->commonNameLabel()->text(), kCommonName);
    // Gives an empty name while no menu is shown, so that polling can go on without touching a
    // null controller.
    const auto menuName = [this] {
        CVViewController *current = m_fixture->window()->menuNavigationController()->currentViewController();
        return current ? current->objectName() : QString();
    };
    QTRY_COMPARE(menuName(), QStringLiteral("UpdateNotificationMenuViewController"));

    QObject observer;
    QList<QVariantMap> scrolledTo;
    // Registered before the click, because the renewal may post its scroll request while the click
    // is being handled.
    NotificationCenter::defaultCenter().addObserver(&observer, ScrollToIndexUpdateOrbisv, [&scrolledTo](const Notification &n) {
        scrolledTo << n.userInfo;
    });
    QTest::mouseClick(landing->updateButton(), Qt::LeftButton);
    QCOMPARE(m_fixture->currentName(), screen);
    auto *wizard = qobject_cast<BaseViewController *>(m_fixture->current());
    QVERIFY(wizard);
    QCOMPARE(wizard->dataContext().toMap().value("kSHA1Attrs"), record.value("kSHA1Attrs"));
    QTRY_COMPARE(menuName(), menu);
    // The cast gives null for the apply screen, which the local row relies on. In the other rows
    // it opens the way to the renewal's flags.
    auto *renewal = qobject_cast<UpdateCertificateViewController *>(wizard);
    if (screen == "UpdateCertificateViewController") {
        QVERIFY(renewal);
        QCOMPARE(renewal->isSystem(), isSystem);
        QVERIFY(renewal->isForceUpdate());
        // The opener's own, beside the wizard's (which carries its flags too).
        QVERIFY(scrolledTo.contains(QVariantMap{{"index", 1}}));
    } else {
        QVERIFY(!renewal);
        QVERIFY(scrolledTo.isEmpty());
    }
}

// Widgets need a QApplication, which this form of main provides.
QTEST_MAIN(TestNotificationSettingScreens)

#include "tst_notificationsettingscreens.moc"
