// The preferences' certificate list through its rows: what a row shows, the empty list, the
// row's menu by mouse and keyboard, and deleting a certificate with its record and reminders
// from the login keystore, from no keystore at all, and from the System keystore through the
// helper client, with a stand-in for the privileged helper that answers, fails, answers late
// from its own thread, or never answers; and nothing at all when a keystore cannot be read,
// which the list says instead of showing an empty one.

#include "DamagedKeystore.h"
#include "TestCertificates.h"
#include "TestHome.h"
#include "helperclient/SilentHelper.h"
#include "notify/ConsoleLines.h"

#include "controls/CVKeyboardActivation.h"
#include "helperclient/CVHelper.h"
#include "notify/CVLocalNotification.h"
#include "notify/UserNotificationCenter.h"
#include "notify/ui/IndividualLocalNotificationSettingSheet.h"
#include "notify/ui/IndividualLocalNotificationSettingWindowController.h"
#include "platform/CVUtil.h"
#include "platform/Keystore.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "records/CorvaneKeychain.h"
#include "shell/AlertSeam.h"
#include "shell/SettingCertificateDeletion.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVCertificateDialog.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/ListSettingCertificateViewController.h"
#include "shell/ui/SettingCertificateTableCellView.h"
#include "shell/ui/SettingWindowController.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <optional>
#include <thread>

using namespace TestCertificates;

namespace {

// Stands in for the privileged helper's removal: answers at once or from a thread of its own
// after a while, with success (after taking the identity out of the System keystore, as the
// helper would), a failure text, or a connection error.
class RemovalHelper : public CVHelperBackend
{
public:
    enum class Answer { Success, Failure, ConnectionError };
    RemovalHelper(Answer answer, bool fromOtherThread) : m_answer(answer), m_fromOtherThread(fromOtherThread) {}
    // A std::thread that is still joinable when destroyed ends the program. Joining also means
    // that a late answer has been delivered before the backend is gone.
    ~RemovalHelper() override
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // Deleting needs neither of the two install calls. They still reply, at once and with a
    // connection error, so that a caller would not be left waiting.
    void installCertToSystemKeychain(const QByteArray &, const QString &, ReplyHandler reply) override
    {
        reply(Reply::unreachable(kConnectionInvalidCode, "not here"));
    }
    void installCACertToSystemKeychain(const QByteArray &, ReplyHandler reply) override
    {
        reply(Reply::unreachable(kConnectionInvalidCode, "not here"));
    }
    // Notes the request, then runs the same answer either inside the call or on m_thread. One
    // object can serve only one delayed removal: assigning to m_thread while it is still joinable
    // would end the program.
    void removeCertFromSystemKeychain(const QByteArray &certificate, ReplyHandler reply) override
    {
        removed.append(certificate);
        // Copied so that the lambda captures values only. It may run after this call has returned,
        // when the reference to the certificate need no longer be valid.
        const Answer answer = m_answer;
        auto deliver = [answer, certificate, reply] {
            switch (answer) {
            case Answer::Success:
                // The identity leaves the keystore before the reply goes out, so whoever handles
                // the success already finds it gone.
                Keystore::system().deleteCertificate(CorvaneKeychain::sha1ByData(certificate));
                reply(Reply::success());
                break;
            case Answer::Failure:
                // This text is not what the user gets to see: deletes() expects the same general
                // message for a refusal and for a connection error.
                reply(Reply::failure("The authorization was denied."));
                break;
            case Answer::ConnectionError:
                reply(Reply::unreachable(kConnectionInvalidCode, "Couldn't communicate with a helper application."));
                break;
            }
        };
        if (m_fromOtherThread)
            m_thread = std::thread([deliver] {
                // The delay lets the call return first, so the reply arrives from another thread
                // while the deletion is already waiting for it.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                deliver();
            });
        else
            deliver();
    }
    QList<QByteArray> removed;

private:
    Answer m_answer;
    bool m_fromOtherThread;
    std::thread m_thread;
};

// Turns the callback interface into a plain return value. The first wait lets reminders that were
// just added or removed settle; the second lets the callback run. That one must come before the
// return, because the callback writes to the local result by reference.
QList<NotificationRequest> pendingReminders()
{
    UserNotificationCenter &center = UserNotificationCenter::current();
    center.waitForCompletions();
    QList<NotificationRequest> result;
    center.getPendingNotificationRequests([&result](const QList<NotificationRequest> &requests) { result = requests; });
    center.waitForCompletions();
    return result;
}

// Counts the pending reminders that carry this fingerprint in their user info. A certificate set
// up by install() has two, one at its expiry and one 14 days before; after a deletion the count is
// 0.
int remindersOf(const QString &sha1)
{
    int count = 0;
    for (const NotificationRequest &request : pendingReminders())
        count += request.content.userInfo.value(CVLocalNotification::kCertKey).toString() == sha1 ? 1 : 0;
    return count;
}

} // namespace

class TestCertificateList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowShowsTheCertificate();
    void emptyListSaysSo();
    void rowMenuByMouseAndKeyboard_data();
    void rowMenuByMouseAndKeyboard();
    void cancellingTheQuestionKeepsEverything();
    void deletes_data();
    void deletes();
    void aHelperThatNeverAnswersStillEndsTheWait();
    void unreadableKeystoreDeletesNothing_data();
    void unreadableKeystoreDeletesNothing();
    void unreadableStoreIsSaid_data();
    void unreadableStoreIsSaid();
    void detailButtonShowsTheCertificate();
    void reminderSettingsOpenForTheRow();

private:
    // An identity in the given keystore with its record and both reminders; its fingerprint.
    QString install(const QString &commonName, bool system, const QString &host = QStringLiteral("h:8443"));
    void open();
    // Usable only after open(), which creates m_setting.
    ListSettingCertificateViewController *list() const { return m_setting->certificatesViewController(); }
    // Gives null when the view at that row is not a certificate cell. A reload replaces the row
    // widgets, so fetch the cell again afterwards instead of keeping the pointer.
    SettingCertificateTableCellView *row(int index) const
    {
        return qobject_cast<SettingCertificateTableCellView *>(list()->tableView()->viewAtRow(index));
    }
    // Delete from the row's menu, answering the question with the given button.
    void deleteRow(int index, int answer);

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QWidget> m_mainWindow;
    std::unique_ptr<SettingWindowController> m_setting;
    // The expiry that install() writes into the record and uses for both reminders. A test may
    // move it between two installs to fix the order of the rows.
    QDateTime m_expiry;
};

void TestCertificateList::initTestCase()
{
    QCOMPARE(Localized::installTranslator({"en"}), QStringLiteral("en"));
    // Without a transition the pages change at once, and the tests need not wait for one to end.
    CVNavigationController::setTransitionDuration(0);
    CVKeyboardActivation::install(); // as the main window does: Return presses buttons
}

// Runs before each test and each data row. The alert seam is emptied here because the tests count
// the alerts from zero and take the first one to be the delete question.
void TestCertificateList::init()
{
    m_home = std::make_unique<TestHome>();
    Keystore::setSystemRoot(m_home->path() + "/system-keychain");
    // install() succeeds only if both reminders are pending, so notifications have to be
    // authorized before it is called.
    UserNotificationCenter::current().setAuthorizationStatus(NotificationAuthorizationStatusAuthorized);
    AlertSeam::reset();
    // Far enough ahead for both reminders to lie in the future: one is due in 200 days, the other,
    // 14 days earlier, in 186.
    m_expiry = QDateTime::currentDateTime().addDays(200);
    m_mainWindow = std::make_unique<QWidget>();
    m_mainWindow->resize(960, 640);
    m_mainWindow->show();
}

void TestCertificateList::cleanup()
{
    // The settings window was created with the main window as its parent, so it has to go before
    // it.
    m_setting.reset();
    m_mainWindow.reset();
    // Takes out the helper a test has put in, so that the next test does not reach it. The wait
    // limit below is shared in the same way and is set back for the same reason.
    CVHelper::helperCenter()->setBackend(nullptr);
    SettingCertificateDeletion::setHelperWaitLimit(0);
    Keystore::setSystemRoot("/var/lib/corvane/system-keychain");
    AlertSeam::reset();
    // Work still queued in the notification centre is finished while the test's home directory
    // exists.
    UserNotificationCenter::current().waitForCompletions();
    m_home.reset();
}

// Builds what an installed certificate leaves behind: the identity in a keystore, its status
// record and two reminders. An empty string means that one of these steps failed, which is why
// callers check the result before they rely on it.
QString TestCertificateList::install(const QString &commonName, bool system, const QString &host)
{
    // Static, so the number goes on counting through all tests of the run. It is raised before
    // use: the first certificate gets 101, and no two share a serial.
    static long serial = 100;
    const Key key = makeKey();
    const QByteArray certificate = der(makeCertificate(commonName.toUtf8().constData(), key.get(), nullptr, nullptr, false, ++serial).get());
    Keystore store = system ? Keystore::system() : Keystore::login();
    if (store.addIdentity(certificate, keyPem(key.get()), commonName) != 0)
        return {};
    const QString sha1 = CorvaneKeychain::sha1ByData(certificate);
    // KeyChain has to name the same keystore that was chosen above, and the interval of 14 days
    // has to match the reminder set below. The expiry is m_expiry, not the date inside the
    // certificate, and it is the one the row shows.
    const StatusRecord record{{"HostName", host}, {"UserID", commonName}, {"KeyChain", system ? "system" : "user"},
                              {"Status", "INSTALLED"}, {"kSHA1Attrs", sha1}, {"kCNAttrs", commonName},
                              {"kSNAttrs", QString::number(serial)},
                              {"kExpireDateAttrs", CVUtil::dateStringWithDefaultFormatFromDate(m_expiry)},
                              {"kIsEnableAttrs", true}, {"kIsEnableBeforeAttrs", true}, {"kDateIntervalAttrs", 14}};
    if (CorvaneKeychain::setStatusDictionary(host, commonName, "INSTALLED", sha1, record) != 0)
        return {};
    CVLocalNotification::setIndividualExpiresNotification(m_expiry, commonName, sha1);
    CVLocalNotification::setIndividualExpiresNotificationAtBeforeDate(m_expiry, commonName, sha1, 14);
    // The fingerprint is handed out only when both reminders are really pending, so tests may take
    // a count of 2 as their starting point.
    return remindersOf(sha1) == 2 ? sha1 : QString();
}

// Call it after install(), since the rows are read from what is stored when the window opens. Each
// call builds a new settings window, on the tab with the certificates.
void TestCertificateList::open()
{
    m_setting = std::make_unique<SettingWindowController>(m_mainWindow.get());
    m_setting->showWindowOnTab(0);
    QVERIFY(QTest::qWaitForWindowExposed(m_setting->window()));
}

// Returns once the question has been answered, not once the certificate is deleted; callers wait
// for the outcome themselves. It needs a test in which no alert has been shown yet.
void TestCertificateList::deleteRow(int index, int answer)
{
    SettingCertificateTableCellView *cell = row(index);
    QVERIFY(cell);
    // The answer is queued before the action is triggered, because the question takes it from the
    // seam as soon as it appears.
    AlertSeam::answerNext(answer);
    QTest::mouseClick(cell->contextMenuButton(), Qt::LeftButton);
    QTRY_VERIFY(cell->contextMenu() && cell->contextMenu()->isVisible());
    QAction *remove = cell->contextMenu()->findChild<QAction *>("deleteAction");
    QVERIFY(remove);
    remove->trigger();
    cell->contextMenu()->close();
    // No pending answer left means that the question was asked and has used it up.
    QTRY_COMPARE(AlertSeam::pendingAnswers(), 0);
    // The question is the first alert. An error that follows the deletion comes after it, so
    // first() stays right even if one has already been shown.
    const AlertRequest question = AlertSeam::shownAlerts().first();
    QCOMPARE(question.messageText, CVLocalizedString("confirm"));
    QCOMPARE(question.informativeText, CVLocalizedString("delete_confirm"));
    // The button names the action.
    QCOMPARE(question.buttonTitles, (QStringList{"Delete", CVLocalizedString("cancel")}));
}

void TestCertificateList::rowShowsTheCertificate()
{
    const QString sha1 = install("alice", false);
    QVERIFY(!sha1.isEmpty());
    m_expiry = m_expiry.addDays(1); // listed by expiry: bob second
    QVERIFY(!install("bob", true, "ca.example.com").isEmpty());
    open();
    QCOMPARE(list()->tableView()->numberOfRows(), 2);
    QVERIFY(!list()->tableView()->noDataLabel()->isVisible());
    SettingCertificateTableCellView *alice = row(0);
    QCOMPARE(alice->height(), 90);
    // The record holds "h:8443", but the row shows the host without its port.
    QCOMPARE(alice->hostNameTextField()->text(), "h");
    QCOMPARE(alice->userIDTextField()->text(), "alice");
    QCOMPARE(alice->storeTextField()->text(), "Login keychain");
    // m_expiry was moved on by a day for bob, so one day is taken off again to get the date alice
    // was installed with.
    QCOMPARE(alice->statusTextField()->text(), "Valid until " + m_expiry.addDays(-1).toString("yyyy/MM/dd"));
    QCOMPARE(alice->imageName(), "CertificateImage");
    QCOMPARE(alice->dataContext().value("kSHA1Attrs").toString(), sha1);
    QCOMPARE(row(1)->hostNameTextField()->text(), "ca.example.com");
    QCOMPARE(row(1)->storeTextField()->text(), "System keychain");
}

void TestCertificateList::emptyListSaysSo()
{
    open();
    QCOMPARE(list()->tableView()->numberOfRows(), 0);
    QLabel *message = list()->tableView()->noDataLabel();
    QVERIFY(message->isVisible());
    QCOMPARE(message->text(), "No certificates are currently installed");
    // The message takes the full width of the viewport and 100 pixels in height, starting 50 below
    // its top.
    QCOMPARE(message->geometry(), QRect(0, 50, list()->tableView()->viewport()->width(), 100));
}

void TestCertificateList::rowMenuByMouseAndKeyboard_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("row's button") << "button";
    QTest::newRow("right click") << "right click";
    QTest::newRow("menu key on the row") << "menu key";
    QTest::newRow("Shift+F10 on the details button") << "shift f10";
    QTest::newRow("Return on the row's button") << "return";
}

// Five ways in, one result: whichever is used, the same menu has to open on the row with the same
// two items.
void TestCertificateList::rowMenuByMouseAndKeyboard()
{
    QFETCH(QString, how);
    QVERIFY(!install("alice", false).isEmpty());
    open();
    SettingCertificateTableCellView *cell = row(0);
    if (how == u"button") {
        QTest::mouseClick(cell->contextMenuButton(), Qt::LeftButton);
    } else if (how == u"right click") {
        // The event is sent straight to the row instead of simulating a right click. It carries
        // the point twice, in the row's own coordinates and on the screen.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), cell->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(cell, &event);
    } else if (how == u"menu key") {
        // A widget gets the keyboard focus only in the active window, and activation can take a
        // moment. The key is therefore sent only once the row really has the focus.
        m_setting->window()->activateWindow();
        cell->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(cell->hasFocus());
        QTest::keyClick(cell, Qt::Key_Menu);
    } else if (how == u"shift f10") {
        // The focus is on a child of the row here, so the key has to find its way from the button
        // to the row's menu.
        cell->detailButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(cell->detailButton(), Qt::Key_F10, Qt::ShiftModifier);
    } else {
        // A push button answers to Space by itself; Return works because of the keyboard
        // activation installed in initTestCase().
        cell->contextMenuButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(cell->contextMenuButton(), Qt::Key_Return);
    }
    QTRY_VERIFY(cell->contextMenu() && cell->contextMenu()->isVisible());
    QStringList items;
    for (QAction *action : cell->contextMenu()->actions())
        items << action->text();
    QCOMPARE(items, (QStringList{CVLocalizedString("delete"), CVLocalizedString("localNotification_settings")}));
    // The keyboard starts on the first item.
    QCOMPARE(cell->contextMenu()->activeAction()->objectName(), "deleteAction");
    cell->contextMenu()->close();
}

void TestCertificateList::cancellingTheQuestionKeepsEverything()
{
    const QString sha1 = install("alice", false);
    open();
    // The second button is the cancel button, as the titles checked in deleteRow() show.
    deleteRow(0, kAlertSecondButtonReturn);
    // There is no event to wait for when nothing should happen, so a deletion started by mistake
    // gets 50 ms to show itself.
    QTest::qWait(50);
    QVERIFY(Keystore::login().findIdentity(sha1, nullptr) == 0);
    QVERIFY(CorvaneKeychain::getStatusDictionary(sha1));
    QCOMPARE(remindersOf(sha1), 2);
    QCOMPARE(list()->tableView()->numberOfRows(), 1);
}

void TestCertificateList::deletes_data()
{
    QTest::addColumn<QString>("where");      // the keystore that holds the identity
    QTest::addColumn<QString>("helper");     // how the stand-in helper answers (System keystore)
    QTest::addColumn<bool>("removed");       // record and reminders gone
    QTest::addColumn<QString>("error");      // the alert shown afterwards, if any

    const QString failed = "The certificate could not be deleted.";
    QTest::newRow("login keystore") << "login" << "" << true << "";
    // A certificate that is already missing counts as deleted: the record and the reminders still
    // have to be cleared away.
    QTest::newRow("in no keystore any more") << "gone" << "" << true << "";
    QTest::newRow("System keystore, helper succeeds") << "system" << "success" << true << "";
    QTest::newRow("System keystore, helper succeeds from its thread later") << "system" << "success later" << true << "";
    // When the helper does not succeed, the record and the reminders stay, because the certificate
    // itself is still in the System keystore.
    QTest::newRow("System keystore, helper refuses (status 1)") << "system" << "failure" << false << failed;
    QTest::newRow("System keystore, helper fails later") << "system" << "failure later" << false << failed;
    QTest::newRow("System keystore, no helper (connection error)") << "system" << "connection error" << false << failed;
}

// Deletes one of two certificates and compares what is left with the row's expectations: the
// record, the reminders, the identity, the list, the log line and the alerts. The second
// certificate shows that nothing else is touched.
void TestCertificateList::deletes()
{
    QFETCH(QString, where);
    QFETCH(QString, helper);
    QFETCH(bool, removed);
    QFETCH(QString, error);

    const bool system = where == u"system";
    const QString sha1 = install("alice", system);
    QVERIFY(!sha1.isEmpty());
    const QString keep = install("bob", false, "other");
    QVERIFY(!keep.isEmpty());
    RemovalHelper *stand = nullptr;
    if (system) {
        // The start of the text picks the answer and the ending "later" the thread: "failure
        // later" gives Failure from the other thread, "connection error" gives ConnectionError at
        // once.
        const auto answer = helper.startsWith(u"success")   ? RemovalHelper::Answer::Success
                            : helper.startsWith(u"failure") ? RemovalHelper::Answer::Failure
                                                            : RemovalHelper::Answer::ConnectionError;
        auto owned = std::make_unique<RemovalHelper>(answer, helper.endsWith(u"later"));
        // The helper centre takes over the object in the next step. The plain pointer remains for
        // reading the requests and is good until cleanup() replaces the backend.
        stand = owned.get();
        CVHelper::helperCenter()->setBackend(std::move(owned));
    }
    open();
    QCOMPARE(list()->tableView()->numberOfRows(), 2);
    // Both certificates have the same expiry, so their order in the list is not given. The row is
    // found by its fingerprint.
    const int index = row(0)->dataContext().value("kSHA1Attrs").toString() == sha1 ? 0 : 1;
    if (where == u"gone") // taken away after the list was shown
        QCOMPARE(Keystore::login().deleteIdentity(sha1), 0);
    // Becomes null when the row widget is destroyed, which tells that the list has been rebuilt.
    QPointer<QWidget> shownRow = row(index);
    int reloads = 0;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, kNotificationKeyChainDelete, [&reloads](const Notification &) { ++reloads; });
    // Created right before the deletion, after the set-up, so that the count of log lines below
    // belongs to the deletion.
    ConsoleLines console;

    deleteRow(index, kAlertFirstButtonReturn);
    // The list reloads whatever the outcome: the row it was shown in goes.
    QTRY_VERIFY_WITH_TIMEOUT(shownRow.isNull(), 10000);
    QTRY_VERIFY(reloads >= 1);
    QTRY_VERIFY(!list()->isBusy());

    if (stand)
        QCOMPARE(stand->removed.size(), 1);
    QCOMPARE(!CorvaneKeychain::getStatusDictionary(sha1).has_value(), removed);
    QCOMPARE(remindersOf(sha1) == 0, removed);
    QCOMPARE(console.containing("Certificate: Deleted").size(), removed ? 1 : 0);
    KeystoreIdentity left;
    // Looks in the keystore the certificate was installed in. In the "gone" case the test itself
    // has removed it, which also agrees with removed being true.
    const bool identityLeft = (system ? Keystore::system() : Keystore::login()).findIdentity(sha1, &left) == 0;
    QCOMPARE(identityLeft, !removed);
    QCOMPARE(list()->tableView()->numberOfRows(), removed ? 1 : 2);
    // The other certificate is untouched.
    QVERIFY(CorvaneKeychain::getStatusDictionary(keep));
    QCOMPARE(remindersOf(keep), 2);
    QStringList errors;
    // The first alert is the question, so mid(1) leaves just the errors.
    for (const AlertRequest &alert : AlertSeam::shownAlerts().mid(1))
        errors << alert.informativeText;
    QCOMPARE(errors, error.isEmpty() ? QStringList() : QStringList{error});
}

void TestCertificateList::aHelperThatNeverAnswersStillEndsTheWait()
{
    const QString sha1 = install("alice", true);
    QVERIFY(!sha1.isEmpty());
    auto owned = std::make_unique<SilentHelper>();
    SilentHelper *silent = owned.get();
    CVHelper::helperCenter()->setBackend(std::move(owned));
    // 1500 ms is short enough for a test, yet leaves room to look at the busy state at 800 ms, in
    // the middle of the wait.
    SettingCertificateDeletion::setHelperWaitLimit(1500);
    open();
    QPointer<QWidget> shownRow = row(0);
    // The screen is busy while it waits, and the event loop runs meanwhile.
    bool busyWhileWaiting = false;
    // Set up before the deletion starts, because the check has to run from the event loop while
    // the deletion is waiting. If that loop stood still, the flag would not be set in time.
    QTimer::singleShot(800, list(), [this, &busyWhileWaiting] { busyWhileWaiting = list()->isBusy(); });
    deleteRow(0, kAlertFirstButtonReturn);
    // The wait ends by itself, with an error; nothing is removed and the list reloads.
    QTRY_VERIFY_WITH_TIMEOUT(AlertSeam::shownAlerts().size() == 2, 10000);
    QVERIFY(busyWhileWaiting);
    QVERIFY(!list()->isBusy());
    QTRY_VERIFY(shownRow.isNull());
    // The helper was asked once and still holds the reply, which is used further down.
    QCOMPARE(silent->held.size(), 1);
    QVERIFY(CorvaneKeychain::getStatusDictionary(sha1));
    QCOMPARE(remindersOf(sha1), 2);
    QCOMPARE(AlertSeam::shownAlerts().size(), 2);
    QVERIFY(AlertSeam::shownAlerts().last().informativeText.contains("did not answer"));
    QCOMPARE(list()->tableView()->numberOfRows(), 1);

    // An answer that comes after all is still carried out.
    ConsoleLines console;
    // Does by hand what a real helper would have done before reporting success. Then the held
    // reply is called, long after the wait has ended, and the record, the reminders and the row
    // have to go.
    Keystore::system().deleteCertificate(sha1);
    silent->held.first()(CVHelperBackend::Reply::success());
    QTRY_COMPARE(list()->tableView()->numberOfRows(), 0);
    QVERIFY(!CorvaneKeychain::getStatusDictionary(sha1));
    QCOMPARE(remindersOf(sha1), 0);
    QCOMPARE(console.containing("Certificate: Deleted").size(), 1);
}

void TestCertificateList::unreadableKeystoreDeletesNothing_data()
{
    QTest::addColumn<bool>("inSystem"); // the keystore that holds the row's certificate
    QTest::addColumn<bool>("damageSystem");

    // Its own keystore damaged looks like a certificate that is gone, which would take the
    // record and the reminders with it.
    QTest::newRow("its own keystore unreadable") << false << false;
    QTest::newRow("login certificate, System keystore unreadable") << false << true;
    QTest::newRow("System certificate, login keystore unreadable") << true << false;
}

// Calls the deletion directly, without window or question, to check its outcome. An unreadable
// keystore, whether the certificate's own or the other one, must stop it before anything is
// removed or a reload is announced.
void TestCertificateList::unreadableKeystoreDeletesNothing()
{
    QFETCH(bool, inSystem);
    QFETCH(bool, damageSystem);
    const QString sha1 = install("alice", inSystem);
    QVERIFY(!sha1.isEmpty());
    const std::optional<StatusRecord> record = CorvaneKeychain::getStatusDictionary(sha1);
    QVERIFY(record);
    int reloads = 0;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, kNotificationKeyChainDelete,
                                                    [&reloads](const Notification &) { ++reloads; });
    // Damaged only now, because install() and the reading of the record need both keystores
    // intact.
    TemporarilyDamagedKeystore damaged(damageSystem ? Keystore::system() : Keystore::login());
    QVERIFY(damaged.isDamaged());

    QCOMPARE(SettingCertificateDeletion::deleteAtAlertView(*record),
             SettingCertificateDeletion::Outcome::KeystoreUnreadable);
    // Checked before restore(), which would hide a write to the damaged keystore.
    QVERIFY(damaged.leftAsItWas());
    // The checks that follow read the keystores again, so they have to be readable first.
    damaged.restore();
    QVERIFY(CorvaneKeychain::getStatusDictionary(sha1));
    QCOMPARE(remindersOf(sha1), 2);
    KeystoreIdentity left;
    QCOMPARE((inSystem ? Keystore::system() : Keystore::login()).findIdentity(sha1, &left), 0);
    QCOMPARE(reloads, 0);
}

void TestCertificateList::unreadableStoreIsSaid_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("rows"); // listed while damaged

    QTest::newRow("sound stores") << "" << 1;
    // The rows come from the registry item in the login keystore, so damage to either one leaves
    // none to list.
    QTest::newRow("registry item does not decode") << "registry" << 0;
    QTest::newRow("login keystore does not decode") << "login" << 0;
    // The row's identity cannot be checked, so the row stays.
    QTest::newRow("System keystore does not decode") << "system" << 1;
}

void TestCertificateList::unreadableStoreIsSaid()
{
    QFETCH(QString, damage);
    QFETCH(int, rows);
    QVERIFY(!install("alice", false).isEmpty());
    KeystoreGenericPasswordQuery registry;
    registry.description = "RequestStatus";
    // Kept to put the registry item back at the end of the test.
    KeystoreGenericPassword intact;
    QCOMPARE(Keystore::login().findGenericPassword(registry, &intact), Keystore::errSecSuccess);
    // Stays empty for the sound and the registry case. Later on, whether it holds a value decides
    // which way the damage is undone.
    std::optional<TemporarilyDamagedKeystore> damaged;
    // The length is given because the bytes begin with a zero, at which a constructor without it
    // would stop. It counts two escaped bytes and seven letters, 9 in all.
    if (damage == u"registry")
        QCOMPARE(Keystore::login().updateGenericPassword(registry, QByteArray("\x00\x01garbage", 9)),
                 Keystore::errSecSuccess);
    else if (!damage.isEmpty())
        QVERIFY(damaged.emplace(damage == u"login" ? Keystore::login() : Keystore::system()).isDamaged());

    open();
    QLabel *message = list()->unreadableStoreMessage();
    QCOMPARE(message->isVisible(), !damage.isEmpty());
    QCOMPARE(list()->tableView()->numberOfRows(), rows);
    // An unreadable store is never said to be empty.
    QVERIFY(!list()->tableView()->noDataLabel()->isVisible());
    // With sound stores there is no message text to compare and nothing to repair.
    if (damage.isEmpty())
        return;
    QCOMPARE(message->text(),
             "Corvane could not read a certificate store. The list may be incomplete; the activity log "
             "has the details.");
    QCOMPARE(message->accessibleName(), message->text());
    QVERIFY(message->geometry().bottom() < list()->tableView()->geometry().top());

    // The next reading that succeeds takes the message away.
    if (damaged)
        damaged->restore();
    else
        QCOMPARE(Keystore::login().updateGenericPassword(registry, intact.data), Keystore::errSecSuccess);
    // Reloads the list that is already open. The same label has to disappear, and the result is
    // there when the call returns.
    list()->loadData();
    QVERIFY(!message->isVisible());
    QCOMPARE(list()->tableView()->numberOfRows(), 1);
}

void TestCertificateList::detailButtonShowsTheCertificate()
{
    const QString sha1 = install("alice", false);
    open();
    QTest::mouseClick(row(0)->detailButton(), Qt::LeftButton);
    CVCertificateDialog *dialog = nullptr;
    // The macro repeats its expression until it is true, so the search is made anew each time and
    // the dialog found last is kept for the checks below.
    QTRY_VERIFY((dialog = m_setting->window()->findChild<CVCertificateDialog *>()));
    QVERIFY(dialog->isModal() || dialog->windowModality() == Qt::WindowModal);
    // Without colons and line breaks the field has to equal the fingerprint from install(), so the
    // dialog shows this row's certificate.
    QCOMPARE(dialog->fieldValue("sha1")->text().remove(':').remove('\n'), sha1);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!m_setting->window()->findChild<CVCertificateDialog *>());
    QVERIFY(m_setting->isVisible()); // Escape closed the dialog only

    // A certificate gone meanwhile is said to be gone.
    QCOMPARE(Keystore::login().deleteIdentity(sha1), 0);
    // The list has not been reloaded, so the row is still there although its identity is not.
    // Clicking it has to lead to an alert instead of a dialog.
    QTest::mouseClick(row(0)->detailButton(), Qt::LeftButton);
    QTRY_COMPARE(AlertSeam::shownAlerts().size(), 1);
    QCOMPARE(AlertSeam::shownAlerts().first().informativeText, "The certificate is no longer in the keychain.");
}

void TestCertificateList::reminderSettingsOpenForTheRow()
{
    const QString sha1 = install("alice", false);
    open();
    // The controller is created on first use, so there is none before the menu item is chosen.
    QVERIFY(!list()->localNotificationSettingView());
    SettingCertificateTableCellView *cell = row(0);
    QTest::mouseClick(cell->contextMenuButton(), Qt::LeftButton);
    QTRY_VERIFY(cell->contextMenu() && cell->contextMenu()->isVisible());
    cell->contextMenu()->findChild<QAction *>("localNotificationSettingsAction")->trigger();
    cell->contextMenu()->close();
    // Once the item is triggered the controller may take a moment to appear. Its data context has
    // to be the record of the row whose menu was used.
    QTRY_VERIFY(list()->localNotificationSettingView());
    IndividualLocalNotificationSettingWindowController *reminders = list()->localNotificationSettingView();
    QCOMPARE(reminders->dataContext().value("kSHA1Attrs").toString(), sha1);
    // Kept for the next time.
    NotificationCenter::defaultCenter().post(kNotificationOpenLocalNotificationSetting, cell->dataContext());
    QCOMPARE(list()->localNotificationSettingView(), reminders);
    reminders->close();
}

// The test class is declared in this source file, so the moc output has to be included here for
// its slots to be found.
QTEST_MAIN(TestCertificateList)
#include "tst_certificatelist.moc"
