// The rules behind the reminder settings, without a window: the interval field's corrections,
// the global defaults, and one certificate's sheet from its opening to what closing writes.

#include "ReminderSettingsFixture.h"
#include "TestHome.h"

#include "notify/CVLocalNotification.h"
#include "notify/GlobalNotificationSettings.h"
#include "notify/IndividualNotificationSetting.h"
#include "notify/NotificationIntervalField.h"
#include "notify/UserNotificationCenter.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "records/CorvaneKeychain.h"

#include <QtTest>

#include <memory>

using namespace ReminderSettingsFixture;

namespace {

// The first settle() lets requests scheduled just before reach the centre, the second lets the
// callback fill the local map before it is returned. The map stays empty if no answer comes.
QVariantMap pendingAnswer(const QString &sha1)
{
    settle();
    QVariantMap answer;
    CVLocalNotification::getLocalNotificationWithCertSHA1(sha1, [&answer](const QVariantMap &dict) { answer = dict; });
    settle();
    return answer;
}

} // namespace

class TestNotificationSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void intervalCorrection_data();
    void intervalCorrection();
    void globalSettingsLoadAndSave();
    void globalSettingsMoveNoReminder();
    void sheetEnabling_data();
    void sheetEnabling();
    void sheetSave_data();
    void sheetSave();
    void sheetClosedBeforeTheAnswerSavesNothing();

private:
    // The fixture's now() is also what init() sets the clock to, so this lies exactly 100 days
    // ahead in each case.
    QDateTime expiry() const { return now().addSecs(100 * kDay); }
    StatusRecord record() const { return certificateRecord(expiry()); }

    std::unique_ptr<TestHome> m_home;
};

void TestNotificationSettings::init()
{
    m_home = std::make_unique<TestHome>();
    Clock::setNow(now());
    // The centre outlives the cases, so the permission is set again for each one rather than taken
    // from whatever ran before.
    UserNotificationCenter::current().setAuthorizationStatus(NotificationAuthorizationStatusAuthorized);
}

void TestNotificationSettings::cleanup()
{
    // Outstanding work has to end while the home it may write to still exists.
    settle();
    Clock::reset();
    m_home.reset();
}

void TestNotificationSettings::intervalCorrection_data()
{
    // "shown" is the text after correction, "value" the number read from it, and "stepper" the
    // position of the stepper beside the field.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stepper");

    QTest::newRow("above the maximum") << "150" << "120" << 120 << 120;
    QTest::newRow("the maximum") << "120" << "120" << 120 << 120;
    QTest::newRow("one above") << "121" << "120" << 120 << 120;
    // Too large for a 64-bit integer, yet it has to end at the maximum like 121 does, not wrap
    // round or read as zero.
    QTest::newRow("far beyond any integer") << "99999999999999999999" << "120" << 120 << 120;
    QTest::newRow("zero") << "0" << "1" << 1 << 1;
    // In this row and the next two the first character is not a digit, which replaces the whole
    // text with "1"; the 5 after it is not rescued.
    QTest::newRow("a letter first") << "a5" << "1" << 1 << 1;
    QTest::newRow("a blank first") << " 5" << "1" << 1 << 1;
    QTest::newRow("a sign first") << "-5" << "1" << 1 << 1;
    QTest::newRow("emptied") << "" << "1" << 1 << 1;
    QTest::newRow("a leading zero stays") << "05" << "05" << 5 << 5;
    // Only the text "0" itself is corrected. "00" stays and reads as 0, while the stepper does not
    // go below 1, so this is the row where the two numbers differ.
    QTest::newRow("two zeros pass") << "00" << "00" << 0 << 1;
    // A letter further on is left in the text; the number is read from the digits before it.
    QTest::newRow("a letter after the digits") << "7x" << "7x" << 7 << 7;
}

void TestNotificationSettings::intervalCorrection()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, value);
    QFETCH(int, stepper);
    // correctedText() returns no value when the text may stay as typed.
    const QString text = NotificationIntervalField::correctedText(typed).value_or(typed);
    QCOMPARE(text, shown);
    QCOMPARE(NotificationIntervalField::integerValue(text), value);
    QCOMPARE(NotificationIntervalField::stepperValue(text), stepper);
}

void TestNotificationSettings::globalSettingsLoadAndSave()
{
    // Keys that are not there keep the page's starting values.
    GlobalNotificationSettings loaded = GlobalNotificationSettings::load();
    QVERIFY(loaded.expireNotificationFlg);
    QVERIFY(loaded.beforeNotificationFlg);
    QCOMPARE(loaded.dateInterval, 14);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // With one key stored and two absent, each key has to fall back on its own, and a stored false
    // must not be taken for an absent key.
    defaults.setBool(false, "BeforeNotificationFlg");
    loaded = GlobalNotificationSettings::load();
    QVERIFY(loaded.expireNotificationFlg);
    QVERIFY(!loaded.beforeNotificationFlg);
    QCOMPARE(loaded.dateInterval, 14);

    // Each of the three values differs from the one loaded just before (true, false, 14), so a
    // field that was not written would show.
    const GlobalNotificationSettings saved{false, true, 45};
    saved.save();
    QVERIFY(!defaults.boolForKey("ExpireNotificationFlg"));
    QVERIFY(defaults.boolForKey("BeforeNotificationFlg"));
    QCOMPARE(defaults.integerForKey("DateInterval"), 45);
    loaded = GlobalNotificationSettings::load();
    QCOMPARE(loaded.expireNotificationFlg, false);
    QCOMPARE(loaded.dateInterval, 45);
}

void TestNotificationSettings::globalSettingsMoveNoReminder()
{
    CVLocalNotification::setIndividualExpiresNotification(expiry(), kCommonName, kSha1);
    CVLocalNotification::setIndividualExpiresNotificationAtBeforeDate(expiry(), kCommonName, kSha1, 14);
    const QStringList before = pending();
    // Guards the last comparison, which two empty lists would also pass.
    QCOMPARE(before.size(), 2);
    // Switching both kinds off, then on again with another interval, must neither remove, add nor
    // move a reminder that is already scheduled.
    GlobalNotificationSettings{false, false, 30}.save();
    GlobalNotificationSettings{true, true, 60}.save();
    QCOMPARE(pending(), before);
}

void TestNotificationSettings::sheetEnabling_data()
{
    QTest::addColumn<qint64>("secondsToExpiry");
    QTest::addColumn<bool>("expireEnabled");
    QTest::addColumn<bool>("beforeEnabled");
    QTest::addColumn<qint64>("dateCount");

    // The count is in whole days. The expiry reminder needs an expiry still ahead; the one before
    // expiry needs at least one full day.
    QTest::newRow("expires in 3 days") << 3 * kDay << true << true << qint64(3);
    QTest::newRow("expires in a day") << kDay << true << true << qint64(1);
    // One second short of a day counts as 0 days, but the expiry itself is still to come, so only
    // the earlier reminder is off.
    QTest::newRow("less than a day away") << kDay - 1 << true << false << qint64(0);
    // Two days and ten seconds ago gives -2: the count is cut towards zero, where rounding down
    // would give -3.
    QTest::newRow("expired") << -2 * kDay - 10 << false << false << qint64(-2);
    // The same count of 0 as two rows above but with the expiry reminder off, so the count alone
    // cannot decide that flag.
    QTest::newRow("expires now") << qint64(0) << false << false << qint64(0);
}

void TestNotificationSettings::sheetEnabling()
{
    QFETCH(qint64, secondsToExpiry);
    QFETCH(bool, expireEnabled);
    QFETCH(bool, beforeEnabled);
    QFETCH(qint64, dateCount);
    IndividualNotificationSetting setting;
    // The sheet's order of calls: reset() first, then open() with the certificate and the default
    // interval.
    setting.reset(14);
    setting.open(kCommonName, kSha1, now().addSecs(secondsToExpiry), 14);
    QCOMPARE(setting.dateCount(), dateCount);
    QCOMPARE(setting.isExpireEnabled(), expireEnabled);
    QCOMPARE(setting.isBeforeEnabled(), beforeEnabled);
}

void TestNotificationSettings::sheetSave_data()
{
    // The first two columns describe what is scheduled before the sheet opens, the next three what
    // the user leaves in it, and the last what must be pending after closing.
    QTest::addColumn<bool>("expirePending");
    QTest::addColumn<int>("beforePending"); // the pending reminder's interval; 0 for none
    QTest::addColumn<bool>("expire");
    QTest::addColumn<bool>("before");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QStringList>("expected");

    // The same moment as expiry(). The earlier reminders then fall on day 86 (100 - 14) and day 70
    // (100 - 30).
    const QDateTime end = now().addSecs(100 * kDay);
    const QString e = entry("E", end);
    const QString b14 = entry("B14", end.addSecs(-14 * kDay));
    const QString b30 = entry("B30", end.addSecs(-30 * kDay));
    // The reminder at 14 days has to be replaced: finding b14 beside b30 would mean that the old
    // one was left behind.
    QTest::newRow("only the interval, 14 to 30") << true << 14 << true << true << 30 << QStringList{b30, e};
    QTest::newRow("expiry unchecked") << true << 14 << false << true << 14 << QStringList{b14};
    QTest::newRow("before-expiry unchecked") << true << 14 << true << false << 14 << QStringList{e};
    QTest::newRow("expiry checked") << false << 14 << true << true << 14 << QStringList{b14, e};
    QTest::newRow("before-expiry checked, with a new interval") << true << 0 << true << true << 30 << QStringList{b30, e};
    // The new interval schedules nothing while its reminder is off, though the stored record still
    // has to take the 30.
    QTest::newRow("interval changed while before-expiry is off") << true << 0 << true << false << 30 << QStringList{e};
    QTest::newRow("nothing changed") << true << 14 << true << true << 14 << QStringList{b14, e};
}

void TestNotificationSettings::sheetSave()
{
    QFETCH(bool, expirePending);
    QFETCH(int, beforePending);
    QFETCH(bool, expire);
    QFETCH(bool, before);
    QFETCH(int, interval);
    QFETCH(QStringList, expected);

    // Scheduled before the sheet opens, because the pending reminders are what its checkboxes
    // start from.
    if (expirePending)
        CVLocalNotification::setIndividualExpiresNotification(expiry(), kCommonName, kSha1);
    if (beforePending > 0)
        CVLocalNotification::setIndividualExpiresNotificationAtBeforeDate(expiry(), kCommonName, kSha1, beforePending);

    IndividualNotificationSetting setting;
    setting.setDataContext(record());
    // A value other than the 14 passed to open(), so that the check after the answer shows the 7
    // has been replaced.
    setting.reset(7);
    QCOMPARE(setting.dateInterval(), 7);
    setting.open(kCommonName, kSha1, expiry(), 14);
    // Opening alone is not enough: until the pending reminders are known, the sheet has no
    // starting state to compare the user's changes with.
    QVERIFY(!setting.hasOrigins());
    setting.pendingAnswered(pendingAnswer(kSha1));
    QVERIFY(setting.hasOrigins());
    QCOMPARE(setting.expireNotificationFlg(), expirePending);
    QCOMPARE(setting.beforeNotificationFlg(), beforePending > 0);
    // Holds in all rows: a pending reminder brings its own 14, and without one the default given
    // to open() stays.
    QCOMPARE(setting.dateInterval(), 14);

    setting.setExpireNotificationFlg(expire);
    setting.setBeforeNotificationFlg(before);
    setting.setDateInterval(interval);
    // True in the row where nothing changed as well, so the result does not say whether a reminder
    // was moved.
    QVERIFY(setting.close());
    // Closing clears the sheet, or the count would still be that of an expiry 100 days away.
    QCOMPARE(setting.dateCount(), 0);
    QCOMPARE(pending(), expected);

    // The case stores no record itself, so this one was written by close(), from the data context
    // and the choices made in the sheet.
    const std::optional<StatusRecord> stored = CorvaneKeychain::getStatusDictionary(kSha1);
    QVERIFY(stored);
    QCOMPARE(stored->value("kIsEnableAttrs").toBool(), expire);
    QCOMPARE(stored->value("kIsEnableBeforeAttrs").toBool(), before);
    QCOMPARE(stored->value("kDateIntervalAttrs").toLongLong(), interval);
    QCOMPARE(stored->value("kCNAttrs").toString(), kCommonName);
    // A second close has nothing left to save.
    QVERIFY(!setting.close());
}

void TestNotificationSettings::sheetClosedBeforeTheAnswerSavesNothing()
{
    CVLocalNotification::setIndividualExpiresNotification(expiry(), kCommonName, kSha1);
    const QStringList before = pending();
    IndividualNotificationSetting setting;
    setting.setDataContext(record());
    setting.reset(14);
    setting.open(kCommonName, kSha1, expiry(), 14);
    // The user changes a checkbox before pendingAnswered() is called. The sheet then has no
    // origins, so closing must drop the change instead of cancelling the reminder.
    setting.setExpireNotificationFlg(false);
    QVERIFY(!setting.close());
    QCOMPARE(pending(), before);
    // Not even the record is written, although the data context was set.
    QVERIFY(!CorvaneKeychain::getStatusDictionary(kSha1));
}

QTEST_GUILESS_MAIN(TestNotificationSettings)

#include "tst_notificationsettings.moc"
