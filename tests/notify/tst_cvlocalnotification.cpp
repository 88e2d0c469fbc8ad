/*
 * Drives CVLocalNotification through planning, cancelling, refreshing, querying and replanning
 * reminders, and checks the pending list, the journal or the answer handed back. Setup fixes the
 * clock, the settings, the authorization and a new home before each data row, so the expected
 * dates and texts are exact. Requests and completions finish asynchronously, so the helpers that
 * read the pending list or the journal wait for them first. Tests that need earlier reminders note
 * how long the journal is, or copy it, before the call they check, and compare only what came
 * after. The time zone has to be set before any local time is made, which main() does first.
 */
#include "ConsoleLines.h"
#include "DamagedKeystore.h"
#include "TestCertificates.h"
#include "TestHome.h"

#include "log/CVLogger.h"
#include "notify/CVLocalNotification.h"
#include "notify/UserNotificationCenter.h"
#include "platform/Clock.h"
#include "platform/Keystore.h"
#include "platform/Localized.h"
#include "platform/UserDefaults.h"
#include "records/CorvaneKeychain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QtTest>

#include <openssl/asn1.h>

#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace TestCertificates;

namespace {

// Seconds, as qint64, so that products such as 30 * kDay (2592000) match the type of the qint64
// data column they are streamed into.
constexpr qint64 kDay = 86400;

// The journal and the pending list are in local time; one fixed zone without daylight saving
// keeps the expected texts stable.
const char *const kTimeZone = "Asia/Tokyo";
// A function, not a constant: a local time made before main() sets the zone would keep the
// machine's offset.
QDateTime now()
{
    // Without a time spec this is local time, noon in the zone that main() sets. The tests count
    // from here: 30 days on is 2031-06-09 12:00, 60 days on is 2031-07-09 12:00.
    return QDateTime(QDate(2031, 5, 10), QTime(12, 0, 0));
}
// The same moment as now(), written as the journal stamps its lines, milliseconds included. The
// two have to be changed together.
const QString kNowStamp = QStringLiteral("2031-05-10 12:00:00.000");

UserNotificationCenter &center()
{
    return UserNotificationCenter::current();
}

QString format(const QDateTime &date, const char *pattern)
{
    return DateFormatter(QString::fromLatin1(pattern)).stringFromDate(date);
}

// Waits until every chain of completions started so far has run to its end.
void settle()
{
    // A completion can start new pool work, which the next round then waits for. Three rounds
    // limit how deep a chain may go; a deeper one would need more.
    for (int i = 0; i < 3; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        center().waitForCompletions();
    }
}

// The pending requests in the centre's own order, read after all work started so far has ended.
QList<NotificationRequest> pending()
{
    settle();
    QList<NotificationRequest> result;
    center().getPendingNotificationRequests(
        [&result](const QList<NotificationRequest> &requests) { result = requests; });
    // The callback writes to a local variable by reference, so it has to have run before this
    // function returns.
    center().waitForCompletions();
    return result;
}

// The journal's lines without empty ones. A journal that can't be opened gives an empty list, so a
// row that expects no lines passes whether or not the file was created.
QStringList journal()
{
    settle();
    QFile file(CVLogger::notificationLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The identifier joins the fingerprint and the delivery time to the millisecond. Two reminders of
// one certificate therefore differ only by their delivery, and share an identifier when they are
// due at the same moment.
QString identifierOf(const QString &sha1, const QDateTime &delivery)
{
    return sha1 + QLatin1Char(' ') + format(delivery, "yyyy-MM-dd HH:mm:ss.SSS");
}

// An added line carries the delivery time twice, before the fingerprint and at the end. For an
// expiry of 2031-06-09 12:00 and 14 days before, both read 2031-05-26 12:00:00, not the expiry.
QString addLine(const QString &commonName, const QDateTime &delivery, const QString &sha1, const QString &flag)
{
    const QString when = format(delivery, "yyyy-MM-dd HH:mm:ss");
    return QStringList{kNowStamp, "[ADD]", commonName, when, sha1, flag, when}.join(QLatin1Char(' '));
}

// Unlike an added line, a removed one holds two different times: the certificate's expiry before
// the fingerprint, and the moment the reminder was due at the end.
QString removeLine(const QString &commonName, const QString &expiry, const QString &sha1, const QString &flag,
                   const QDateTime &trigger)
{
    return QStringList{kNowStamp, "[REMOVE]", commonName, expiry, sha1, flag, format(trigger, "yyyy-MM-dd HH:mm:ss")}
        .join(QLatin1Char(' '));
}

// "E" for the expiry reminder, "B<N>" for the before-expiry one, in the centre's order.
QStringList kinds(const QList<NotificationRequest> &requests, const QString &sha1)
{
    QStringList result;
    for (const NotificationRequest &request : requests) {
        if (request.content.userInfo.value("Cert").toString() != sha1)
            continue;
        const QVariant interval = request.content.userInfo.value("DateInterval");
        // The presence of the interval alone tells the two kinds apart, not its value, so an
        // interval of 0 gives "B0" and not "E".
        result << (interval.isValid() ? QString("B" + interval.toString()) : QStringLiteral("E"));
    }
    return result;
}

// The certificate's end of validity in local time, to the second, as the journal is expected to
// show it for an installed certificate.
QDateTime notAfter(X509 *certificate)
{
    tm parts{};
    ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &parts);
    // A tm counts years from 1900 and months from 0, and OpenSSL fills it in UTC. The date is
    // therefore built as UTC and converted afterwards; read as local time it would be nine hours
    // off in this zone.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC)
        .toLocalTime();
}

// A certificate together with the two values by which reminders and journal lines refer to it.
struct TestCertificate
{
    Cert cert;
    // Fingerprint of the DER bytes; the reminders carry it under "Cert", and the keystore deletes
    // an identity by it.
    QString sha1;
    QString commonName;
};

} // namespace

// QtTest runs init() and cleanup() around each data row, so rows share just the key and the two
// certificates, which are made once.
class TestCVLocalNotification : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void setupAddsReminders_data();
    void setupAddsReminders();
    void cancels_data();
    void cancels();
    void refreshDropsRemindersOfDeletedCertificates();
    void refreshKeepsRemindersWhenAKeystoreCannotBeRead_data();
    void refreshKeepsRemindersWhenAKeystoreCannotBeRead();
    void removalNotWrittenIsNotJournaled_data();
    void removalNotWrittenIsNotJournaled();
    void queryForOneCertificate_data();
    void queryForOneCertificate();
    void listsAllAsJson();
    void replansLostReminders_data();
    void replansLostReminders();

private:
    // An installed-status record with both reminders enabled and an interval of 14. Tests that
    // need other values change the copy they get.
    StatusRecord record(const TestCertificate &certificate, const QDateTime &expiry) const;
    // A failed comparison in here returns from this helper only; the calling test goes on, already
    // marked as failed.
    void install(const TestCertificate &certificate);
    void addBoth(const TestCertificate &certificate, const QDateTime &expiry, qint64 interval);

    // One key serves both certificates, and install() passes its PEM with either of them.
    Key m_key;
    TestCertificate m_alice;
    TestCertificate m_bob;
    // Held by pointer so that each row can get a new home and cleanup() can end it at a chosen
    // moment.
    std::unique_ptr<TestHome> m_home;
};

void TestCVLocalNotification::initTestCase()
{
    // Confirms that the zone set in main() took effect. A failure here stops the whole run, as
    // QtTest runs no test function after initTestCase() has failed.
    QCOMPARE(QString::fromUtf8(QTimeZone::systemTimeZoneId()), QString::fromLatin1(kTimeZone));
    // The reminder's body is compared with its English text, so the language must not depend on
    // the machine.
    QCOMPARE(Localized::installTranslator({"en"}), QStringLiteral("en"));
    m_key = makeKey();
    const auto make = [this](const char *name, long serial) {
        TestCertificate made{
            makeCertificate(name, m_key.get(), nullptr, nullptr, false, serial), {}, QString::fromUtf8(name)};
        // The fingerprint needs the finished certificate, so it is filled in after the rest.
        made.sha1 = KeystoreCertificate::sha1Fingerprint(der(made.cert.get()));
        return made;
    };
    m_alice = make("Alice Example", 1);
    m_bob = make("Bob Example", 2);
}

void TestCVLocalNotification::init()
{
    // The home comes first because the system keystore's folder is placed under its path.
    m_home = std::make_unique<TestHome>();
    Keystore::setSystemRoot(m_home->path() + "/system-keychain");
    Clock::setNow(now());
    // Some rows of setupAddsReminders() change these settings and the authorization, so they are
    // set again before each row.
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(true, "ExpireNotificationFlg");
    defaults.setBool(true, "BeforeNotificationFlg");
    defaults.setInteger(14, "DateInterval");
    center().setAuthorizationStatus(NotificationAuthorizationStatusAuthorized);
}

void TestCVLocalNotification::cleanup()
{
    // Work still running would otherwise go on with the clock reset and the home gone, so the wait
    // has to come first.
    settle();
    Clock::reset();
    m_home.reset();
}

// The expiry is written with slashes and without milliseconds, unlike the journal's dates, so it
// should fall on a whole second to survive the round trip.
StatusRecord TestCVLocalNotification::record(const TestCertificate &certificate, const QDateTime &expiry) const
{
    return StatusRecord{
        {"HostName", "ca.example.com"},
        {"UserID", "alice"},
        {"Status", CorvaneKeychain::kStatusInstalled},
        {"kSHA1Attrs", certificate.sha1},
        {"kCNAttrs", certificate.commonName},
        {"kExpireDateAttrs", format(expiry, "yyyy/MM/dd HH:mm:ss")},
        {"kIsEnableAttrs", true},
        {"kIsEnableBeforeAttrs", true},
        {"kDateIntervalAttrs", 14},
    };
}

void TestCVLocalNotification::install(const TestCertificate &certificate)
{
    QCOMPARE(Keystore::login().addIdentity(der(certificate.cert.get()), keyPem(m_key.get()), certificate.commonName),
             Keystore::errSecSuccess);
}

// Adds the expiry reminder before the other one, which is the order "E", "B<N>" that the tests
// expect in the pending list.
void TestCVLocalNotification::addBoth(const TestCertificate &certificate, const QDateTime &expiry, qint64 interval)
{
    CVLocalNotification::setIndividualExpiresNotification(expiry, certificate.commonName, certificate.sha1);
    CVLocalNotification::setIndividualExpiresNotificationAtBeforeDate(expiry, certificate.commonName, certificate.sha1,
                                                                      interval);
    settle();
}

void TestCVLocalNotification::setupAddsReminders_data()
{
    QTest::addColumn<int>("authorization");
    QTest::addColumn<bool>("expireFlag");
    QTest::addColumn<bool>("beforeFlag");
    QTest::addColumn<int>("interval");
    QTest::addColumn<qint64>("secondsToExpiry");
    QTest::addColumn<bool>("storeWritable");
    QTest::addColumn<QStringList>("expectedPending");
    QTest::addColumn<QStringList>("expectedJournal");

    // Copied into an int because the column is declared as int and QtTest checks the type of each
    // streamed value.
    const int granted = NotificationAuthorizationStatusAuthorized;
    const QStringList none;
    QTest::newRow("both reminders") << granted << true << true << 14 << 30 * kDay << true << QStringList{"E", "B14"}
                                    << QStringList{"E", "B14"};
    // Expiry is 2031-05-20, so 14 days before it is 2031-05-06, already behind the fixed now of
    // 2031-05-10. Only the expiry reminder is planned.
    QTest::newRow("expires in 10 days, N 14: before-expiry time already past")
        << granted << true << true << 14 << 10 * kDay << true << QStringList{"E"} << QStringList{"E"};
    // Both reminders are due at 2031-06-09 12:00:00.000 and so share one identifier. The second
    // request replaces the first in the pending list, while the journal keeps a line for each
    // addition.
    QTest::newRow("N 0: same second, same identifier, the later one stays")
        << granted << true << true << 0 << 30 * kDay << true << QStringList{"B0"} << QStringList{"E", "B0"};
    QTest::newRow("expiry reminders off")
        << granted << false << true << 14 << 30 * kDay << true << QStringList{"B14"} << QStringList{"B14"};
    QTest::newRow("before-expiry reminders off")
        << granted << true << false << 14 << 30 * kDay << true << QStringList{"E"} << QStringList{"E"};
    // With the next row this marks the boundary: a delivery one second ahead is planned, one equal
    // to now is not.
    QTest::newRow("expires one second from now")
        << granted << true << true << 14 << qint64(1) << true << QStringList{"E"} << QStringList{"E"};
    QTest::newRow("expires now") << granted << true << true << 14 << qint64(0) << true << none << none;
    QTest::newRow("denied by the user") << int(NotificationAuthorizationStatusDenied) << true << true << 14 << 30 * kDay
                                        << true << none << none;
    QTest::newRow("never asked") << int(NotificationAuthorizationStatusNotDetermined) << true << true << 14 << 30 * kDay
                                 << true << none << none;
    // Provisional authorization counts as not granted here; of the four statuses in this table,
    // only the authorized one leads to reminders.
    QTest::newRow("provisional") << int(NotificationAuthorizationStatusProvisional) << true << true << 14 << 30 * kDay
                                 << true << none << none;
    // A request that can't be stored must not be journaled either, so both lists are empty.
    QTest::newRow("pending list cannot be written")
        << granted << true << true << 14 << 30 * kDay << false << none << none;
}

void TestCVLocalNotification::setupAddsReminders()
{
    QFETCH(int, authorization);
    QFETCH(bool, expireFlag);
    QFETCH(bool, beforeFlag);
    QFETCH(int, interval);
    QFETCH(qint64, secondsToExpiry);
    QFETCH(bool, storeWritable);
    QFETCH(QStringList, expectedPending);
    QFETCH(QStringList, expectedJournal);

    // Flags and interval come from the settings here. The record keeps both flags on and an
    // interval of 14 in each row, yet the expected result follows the settings, as "B0" for an
    // interval of 0 shows.
    center().setAuthorizationStatus(authorization);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(expireFlag, "ExpireNotificationFlg");
    defaults.setBool(beforeFlag, "BeforeNotificationFlg");
    defaults.setInteger(interval, "DateInterval");
    if (!storeWritable) {
        // A plain file takes the place of the folder that should hold the pending list, so nothing
        // can be created beneath it. Only the folder's parent is made first; if the folder itself
        // already existed, opening the blocker would fail.
        const QString folder = QFileInfo(UserNotificationCenter::pendingRequestsPath()).absolutePath();
        QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    const QDateTime expiry = now().addSecs(secondsToExpiry);
    CVLocalNotification::setupLocalNotification(record(m_alice, expiry));

    const QList<NotificationRequest> requests = pending();
    QCOMPARE(kinds(requests, m_alice.sha1), expectedPending);
    for (const NotificationRequest &request : requests) {
        const bool before = request.content.userInfo.contains("DateInterval");
        // Works back from the kind of request to the time it should have: the expiry itself, or
        // interval times 86400 seconds earlier.
        const QDateTime delivery = before ? expiry.addSecs(-interval * kDay) : expiry;
        QCOMPARE(request.identifier, identifierOf(m_alice.sha1, delivery));
        QCOMPARE(request.nextTriggerDate(), delivery);
        QCOMPARE(request.content.body, QStringLiteral("The certificate “Alice Example” needs to be renewed."));
        QCOMPARE(request.content.title, QString());
        QCOMPARE(request.content.sound, NotificationContent::defaultSound);
        QCOMPARE(request.content.badge, 1);
        QCOMPARE(request.content.categoryIdentifier, QStringLiteral("cert"));
        QVariantMap userInfo{{"Cert", m_alice.sha1}};
        // The interval is kept as text, "14" rather than the number 14, while the expiry reminder
        // has no such key at all.
        if (before)
            userInfo.insert("DateInterval", QString::number(interval));
        QCOMPARE(request.content.userInfo, userInfo);
    }

    // The home is new for this row, so the whole journal is compared, not just its tail.
    QStringList expectedLines;
    for (const QString &kind : expectedJournal) {
        const bool before = kind.startsWith(QLatin1Char('B'));
        expectedLines << addLine(m_alice.commonName, before ? expiry.addSecs(-interval * kDay) : expiry, m_alice.sha1,
                                 before ? "[DaysBefore]" : "[Expired]");
    }
    QCOMPARE(journal(), expectedLines);
}

void TestCVLocalNotification::cancels_data()
{
    // Picks the cancelling call: "all", "expire", and any other value for the before-expiry one.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("beforePending");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QStringList>("removed");

    QTest::newRow("all of the certificate") << "all" << true << false << QStringList{} << QStringList{"E", "B14"};
    QTest::newRow("expiry reminder keeps the before-expiry one")
        << "expire" << true << false << QStringList{"B14"} << QStringList{"E"};
    QTest::newRow("before-expiry reminder keeps the expiry one")
        << "before" << true << false << QStringList{"E"} << QStringList{"B14"};
    // The cancel has nothing to remove: the journal gains no line, but the completion is still
    // expected to run.
    QTest::newRow("before-expiry reminder when none is pending")
        << "before" << false << false << QStringList{"E"} << QStringList{};
    QTest::newRow("journal names the installed certificate")
        << "expire" << true << true << QStringList{"B14"} << QStringList{"E"};
}

void TestCVLocalNotification::cancels()
{
    QFETCH(QString, operation);
    QFETCH(bool, beforePending);
    QFETCH(bool, installed);
    QFETCH(QStringList, remaining);
    QFETCH(QStringList, removed);

    const QDateTime expiry = now().addSecs(60 * kDay);
    if (installed)
        install(m_alice);
    CVLocalNotification::setIndividualExpiresNotification(expiry, m_alice.commonName, m_alice.sha1);
    if (beforePending)
        CVLocalNotification::setIndividualExpiresNotificationAtBeforeDate(expiry, m_alice.commonName, m_alice.sha1, 14);
    // Bob's reminder is due at the same moment as Alice's, so it survives only if the cancel
    // selects by fingerprint and not by date.
    CVLocalNotification::setIndividualExpiresNotification(expiry, m_bob.commonName, m_bob.sha1);
    // journal() also waits, so the additions are complete and counted before the cancel starts.
    const qsizetype journalBefore = journal().size();

    // The record is what the journal falls back on: it is deliberately out of date.
    StatusRecord dict = record(m_alice, expiry.addSecs(kDay));
    // With the wrong name and an expiry one day late, a journal line shows whether its values came
    // from this record or from the installed certificate.
    dict.insert("kCNAttrs", "Stale Name");
    bool completed = false;
    if (operation == u"all")
        CVLocalNotification::cancelNotificationWithCertSHA1(m_alice.sha1, dict);
    else if (operation == u"expire")
        CVLocalNotification::cancelExpireNotificationWithCertSHA1(m_alice.sha1, dict);
    else
        CVLocalNotification::cancelBeforeNotificationWithCertSHA1(m_alice.sha1, dict,
                                                                  [&completed] { completed = true; });

    const QList<NotificationRequest> requests = pending();
    QCOMPARE(kinds(requests, m_alice.sha1), remaining);
    QCOMPARE(kinds(requests, m_bob.sha1), QStringList{"E"});
    // Only the before-expiry call is given a completion, so the flag has to stay false for the
    // other two.
    QCOMPARE(completed, operation == u"before");

    const QString commonName = installed ? m_alice.commonName : QStringLiteral("Stale Name");
    // An installed certificate supplies its own name and end date; otherwise the stale record
    // does, with 2031-07-10 12:00:00.
    const QString expiryText =
        format(installed ? notAfter(m_alice.cert.get()) : expiry.addSecs(kDay), "yyyy-MM-dd HH:mm:ss");
    QStringList expectedLines;
    for (const QString &kind : removed) {
        const bool before = kind.startsWith(QLatin1Char('B'));
        // The last field comes from the removed request, not from the record: 2031-07-09 12:00 for
        // the expiry reminder and 2031-06-25 12:00 for the one 14 days before.
        expectedLines << removeLine(commonName, expiryText, m_alice.sha1, before ? "[DaysBefore]" : "[Expired]",
                                    before ? expiry.addSecs(-14 * kDay) : expiry);
    }
    QCOMPARE(journal().mid(journalBefore), expectedLines);
}

void TestCVLocalNotification::refreshDropsRemindersOfDeletedCertificates()
{
    install(m_alice);
    install(m_bob);
    const QDateTime expiry = now().addSecs(60 * kDay);
    addBoth(m_alice, expiry, 14);
    addBoth(m_bob, expiry, 30);
    const QStringList journalBefore = journal();

    CVLocalNotification::refreshLocalNotification();
    QCOMPARE(pending().size(), 4); // both still installed

    QCOMPARE(Keystore::login().deleteIdentity(m_bob.sha1), Keystore::errSecSuccess);
    // Only the keystore changed since the first refresh, so the missing identity alone is the
    // reason Bob's two reminders go.
    CVLocalNotification::refreshLocalNotification();
    const QList<NotificationRequest> requests = pending();
    QCOMPARE(kinds(requests, m_alice.sha1), (QStringList{"E", "B14"}));
    QCOMPARE(kinds(requests, m_bob.sha1), QStringList{});
    // Reminders dropped by a refresh leave no line in the journal, unlike cancelled ones.
    QCOMPARE(journal(), journalBefore);
}

void TestCVLocalNotification::refreshKeepsRemindersWhenAKeystoreCannotBeRead_data()
{
    QTest::addColumn<bool>("systemKeystore");
    QTest::newRow("login keystore") << false;
    QTest::newRow("System keystore") << true;
}

void TestCVLocalNotification::refreshKeepsRemindersWhenAKeystoreCannotBeRead()
{
    QFETCH(bool, systemKeystore);
    install(m_alice); // Bob's certificate is gone, and would take his reminders with it
    const QDateTime expiry = now().addSecs(60 * kDay);
    addBoth(m_alice, expiry, 14);
    addBoth(m_bob, expiry, 30);
    const QList<NotificationRequest> before = pending();
    QCOMPARE(before.size(), 4);

    // The damage comes after all four reminders are stored. With one keystore unreadable, a
    // missing certificate can't be told from an unread one, so the refresh has to keep even Bob's
    // reminders.
    QVERIFY(damageKeystore(systemKeystore ? Keystore::system() : Keystore::login()));

    CVLocalNotification::refreshLocalNotification();
    const QList<NotificationRequest> after = pending();
    QCOMPARE(kinds(after, m_alice.sha1), (QStringList{"E", "B14"}));
    QCOMPARE(kinds(after, m_bob.sha1), (QStringList{"E", "B30"}));
}

void TestCVLocalNotification::removalNotWrittenIsNotJournaled_data()
{
    QTest::addColumn<bool>("cancelAll"); // else the removal of one request, asked directly
    QTest::newRow("one request") << false;
    QTest::newRow("every reminder of a certificate") << true;
}

// A removal whose new list could not be written has not happened: the reminders stay pending,
// the journal says nothing, and the failure is logged (and told to a direct caller).
void TestCVLocalNotification::removalNotWrittenIsNotJournaled()
{
    QFETCH(bool, cancelAll);
    install(m_alice);
    const QDateTime expiry = now().addSecs(60 * kDay);
    addBoth(m_alice, expiry, 14);
    const QList<NotificationRequest> before = pending();
    QCOMPARE(before.size(), 2);
    const QStringList journalBefore = journal();

    // Created after the additions, so it collects only what the removal logs.
    ConsoleLines console;
    // Starts as true so that the direct call has to turn it to false; the other row has no result
    // to look at.
    bool removed = true;
    {
        // A file-size limit makes the list's write fail even for root, for whom permissions stop
        // nothing; the signal it raises is ignored so the write reports the failure.
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Copies the old limits so that only the soft one drops. The hard limit stays, which lets
        // the process raise the soft one again without privileges.
        rlimit limited = previous;
        limited.rlim_cur = 1;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        if (cancelAll) {
            CVLocalNotification::cancelNotificationWithCertSHA1(m_alice.sha1, record(m_alice, expiry));
            // The cancel finishes asynchronously, so it has to end while the limit still holds, or
            // its write could succeed after all. The direct call below reports its result on
            // return.
            settle();
        } else {
            removed = CVLocalNotification::removePendingNotificationRequest(before.first(), m_alice.sha1,
                                                                            record(m_alice, expiry));
        }
        // The limit goes back before the signal handler: in the other order, an oversized write in
        // between could end the process.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);
    }

    QVERIFY(cancelAll || !removed);
    QCOMPARE(pending().size(), 2);
    // The size limit holds for the journal file too, so an unchanged journal alone proves little.
    // The echoed messages would show an attempt to record the removal.
    QCOMPARE(console.containing("[REMOVE]"), QStringList{});
    // One failure is logged for each request: two when both of the certificate's reminders are
    // cancelled, one for the direct call.
    QCOMPARE(console.containing("Remove local notification failed: ").size(), cancelAll ? 2 : 1);
    QCOMPARE(journal(), journalBefore);
}

void TestCVLocalNotification::queryForOneCertificate_data()
{
    QTest::addColumn<bool>("expiryPending");
    QTest::addColumn<bool>("beforePending");
    QTest::addColumn<QVariantMap>("expected");

    // The answer holds "YES" for a kind that is pending and leaves the key out for one that isn't;
    // the interval comes back as text.
    QTest::newRow("both") << true << true
                          << QVariantMap{{"Expire", "YES"}, {"BeforeExpire", "YES"}, {"DateInterval", "21"}};
    QTest::newRow("expiry only") << true << false << QVariantMap{{"Expire", "YES"}};
    QTest::newRow("before-expiry only") << false << true
                                        << QVariantMap{{"BeforeExpire", "YES"}, {"DateInterval", "21"}};
    QTest::newRow("only another certificate's") << false << false << QVariantMap{};
}

void TestCVLocalNotification::queryForOneCertificate()
{
    QFETCH(bool, expiryPending);
    QFETCH(bool, beforePending);
    QFETCH(QVariantMap, expected);

    const QDateTime expiry = now().addSecs(60 * kDay);
    if (expiryPending)
        CVLocalNotification::setIndividualExpiresNotification(expiry, m_alice.commonName, m_alice.sha1);
    if (beforePending)
        CVLocalNotification::setIndividualExpiresNotificationAtBeforeDate(expiry, m_alice.commonName, m_alice.sha1, 21);
    // Bob's reminders are pending in each row with an interval of 7, so an answer that mixed up
    // certificates would show "7" or keys that should be absent.
    addBoth(m_bob, expiry, 7);

    // The optional tells a handler that was not called from one called with an empty map, which is
    // the right answer in the last row.
    std::optional<QVariantMap> answer;
    CVLocalNotification::getLocalNotificationWithCertSHA1(m_alice.sha1,
                                                          [&answer](const QVariantMap &dict) { answer = dict; });
    settle();
    QVERIFY(answer);
    QCOMPARE(*answer, expected);
}

void TestCVLocalNotification::listsAllAsJson()
{
    const QDateTime expiry = now().addSecs(60 * kDay);
    addBoth(m_alice, expiry, 14);
    // Due one day after Alice's expiry, so each of the three entries has a date of its own.
    CVLocalNotification::setIndividualExpiresNotification(expiry.addSecs(kDay), m_bob.commonName, m_bob.sha1);
    settle();

    std::optional<QByteArray> data;
    CVLocalNotification::getAllNotificationDataWithCompleteHandler([&data](const QByteArray &bytes) { data = bytes; });
    settle();
    QVERIFY(data);
    QVERIFY(data->contains("\n    ")); // pretty-printed

    // Array order counts in the comparison and follows the order of addition. The dates are
    // 2031-07-09, 2031-06-25 and 2031-07-10, each at 12:00:00.
    const QJsonArray expected{
        QJsonObject{{"DeliveryDate", format(expiry, "yyyy-MM-dd HH:mm:ss")},
                    {"DeliveryTimeZone", kTimeZone},
                    {"Type", "Expired"},
                    {"CertSha1", m_alice.sha1}},
        QJsonObject{{"DeliveryDate", format(expiry.addSecs(-14 * kDay), "yyyy-MM-dd HH:mm:ss")},
                    {"DeliveryTimeZone", kTimeZone},
                    {"DateInterval", "14"},
                    {"Type", "DaysBefore"},
                    {"CertSha1", m_alice.sha1}},
        QJsonObject{{"DeliveryDate", format(expiry.addSecs(kDay), "yyyy-MM-dd HH:mm:ss")},
                    {"DeliveryTimeZone", kTimeZone},
                    {"Type", "Expired"},
                    {"CertSha1", m_bob.sha1}},
    };
    QCOMPARE(QJsonDocument::fromJson(*data).array(), expected);

    center().removeAllPendingNotificationRequests();
    // Emptied so that the check below proves the handler ran again, this time with nothing
    // pending.
    data.reset();
    CVLocalNotification::getAllNotificationDataWithCompleteHandler([&data](const QByteArray &bytes) { data = bytes; });
    settle();
    QVERIFY(data);
    QCOMPARE(QJsonDocument::fromJson(*data).array(), QJsonArray());
}

void TestCVLocalNotification::replansLostReminders_data()
{
    // Record fields that the row replaces before the record is stored.
    QTest::addColumn<QVariantMap>("changes");
    // "<certificate>:<kind>" for each reminder pending before the refresh, written in this order.
    QTest::addColumn<QStringList>("alreadyPending");
    QTest::addColumn<QStringList>("expectedPending");
    QTest::addColumn<QStringList>("expectedAdded");

    const QStringList none;
    // The interval of 30 comes from the certificate's record, although the settings from init()
    // say 14.
    QTest::newRow("nothing pending") << QVariantMap{} << none << QStringList{"E", "B30"} << QStringList{"E", "B30"};
    // A run ended between the two writes of a plan leaves the expiry reminder alone.
    QTest::newRow("only the expiry reminder pending")
        << QVariantMap{} << QStringList{"alice:E"} << QStringList{"E", "B30"} << QStringList{"B30"};
    // The reminder already pending keeps its place and the added one follows, hence "B30" before
    // "E".
    QTest::newRow("only the before-expiry reminder pending")
        << QVariantMap{} << QStringList{"alice:B30"} << QStringList{"B30", "E"} << QStringList{"E"};
    QTest::newRow("both pending") << QVariantMap{} << QStringList{"alice:E", "alice:B30"} << QStringList{"E", "B30"}
                                  << none;
    // A pending before-expiry reminder counts whatever its interval is: "B14" stays and no "B30"
    // is added, though the record asks for 30 days.
    QTest::newRow("before-expiry pending with another interval")
        << QVariantMap{} << QStringList{"alice:B14"} << QStringList{"B14", "E"} << QStringList{"E"};
    QTest::newRow("only another certificate's pending")
        << QVariantMap{} << QStringList{"bob:E"} << QStringList{"E", "B30"} << QStringList{"E", "B30"};
    QTest::newRow("expiry pending, before-expiry off")
        << QVariantMap{{"kIsEnableBeforeAttrs", false}} << QStringList{"alice:E"} << QStringList{"E"} << none;
    // The call only fills gaps. A pending reminder stays even when the record has its kind
    // switched off.
    QTest::newRow("before-expiry pending, both off")
        << QVariantMap{{"kIsEnableAttrs", false}, {"kIsEnableBeforeAttrs", false}} << QStringList{"alice:B30"}
        << QStringList{"B30"} << none;
    QTest::newRow("expired status") << QVariantMap{{"Status", CorvaneKeychain::kStatusExpired}} << none << none << none;
    // An interval of 0 means no before-expiry reminder here, whereas setupLocalNotification()
    // plans "B0" for the same value in the settings.
    QTest::newRow("interval 0") << QVariantMap{{"kDateIntervalAttrs", 0}} << none << QStringList{"E"}
                                << QStringList{"E"};
    QTest::newRow("expiry reminder off") << QVariantMap{{"kIsEnableAttrs", false}} << none << QStringList{"B30"}
                                         << QStringList{"B30"};
    QTest::newRow("both off") << QVariantMap{{"kIsEnableAttrs", false}, {"kIsEnableBeforeAttrs", false}} << none << none
                              << none;
    // One day before the fixed now, so both delivery times have passed.
    QTest::newRow("expiry has passed") << QVariantMap{{"kExpireDateAttrs", "2031/05/09 12:00:00"}} << none << none
                                       << none;
    QTest::newRow("no common name") << QVariantMap{{"kCNAttrs", ""}} << none << none << none;
}

void TestCVLocalNotification::replansLostReminders()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QStringList, alreadyPending);
    QFETCH(QStringList, expectedPending);
    QFETCH(QStringList, expectedAdded);

    const QDateTime expiry = now().addSecs(60 * kDay);
    install(m_alice);
    StatusRecord dict = record(m_alice, expiry);
    dict.insert("kDateIntervalAttrs", 30);
    // Inserted last so that the row's values win, also over the interval of 30 just set.
    dict.insert(changes);
    // The status is read from the changed record, so the row with the expired status is stored
    // under that status too. A result of 0 means success.
    QCOMPARE(CorvaneKeychain::setStatusDictionary("ca.example.com", "alice", dict.value("Status").toString(),
                                                  m_alice.sha1, dict),
             0);
    // Written as a plan writes them, one request at a time.
    for (const QString &entry : alreadyPending) {
        // "alice:B30" gives the kind "B30", and dropping its first letter leaves the interval 30.
        const QString kind = entry.section(QLatin1Char(':'), 1);
        const TestCertificate &owner = entry.startsWith(u"bob:") ? m_bob : m_alice;
        if (kind == u"E")
            CVLocalNotification::setIndividualExpiresNotification(expiry, owner.commonName, owner.sha1);
        else
            CVLocalNotification::setIndividualExpiresNotificationAtBeforeDate(expiry, owner.commonName, owner.sha1,
                                                                              kind.mid(1).toLongLong());
        // Waiting after each request keeps the pending order equal to the row's order, which the
        // expected lists rely on.
        settle();
    }
    const qsizetype journalBefore = journal().size();

    CVLocalNotification::updateLocalNotificationsLost();

    QCOMPARE(kinds(pending(), m_alice.sha1), expectedPending);
    QStringList expectedLines;
    for (const QString &kind : expectedAdded) {
        const bool before = kind.startsWith(QLatin1Char('B'));
        // The fixed 30 days suit each row, since the only before-expiry reminder any of them
        // expects to be added is "B30". For this expiry it is due on 2031-06-09 12:00.
        expectedLines << addLine(m_alice.commonName, before ? expiry.addSecs(-30 * kDay) : expiry, m_alice.sha1,
                                 before ? "[DaysBefore]" : "[Expired]");
    }
    QCOMPARE(journal().mid(journalBefore), expectedLines);
}

int main(int argc, char *argv[])
{
    // Has to come before the first use of local time, as the zone may be read once and then kept.
    qputenv("TZ", kTimeZone);
    QCoreApplication app(argc, argv);
    TestCVLocalNotification test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cvlocalnotification.moc"
