/*
 * Tests the notification centre against its list file in a temporary home: adding, replacing,
 * listing and removing requests, the stored authorization answer, and the calendar trigger. Much
 * of it is about failures: the list on disk may be cut short, newer, unreadable or impossible to
 * write, and the tests check both the reported error and what is left on disk. Additions and
 * queries answer through completions, so the helpers add() and pending() wait for them and return
 * plain values, while removals return their error directly. An empty optional error means success
 * throughout.
 */
#include "ConsoleLines.h"
#include "TestHome.h"

#include "notify/PendingNotificationStore.h"
#include "notify/UserNotificationCenter.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimeZone>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

UserNotificationCenter &center()
{
    return UserNotificationCenter::current();
}

// Fills all the content fields the tests compare, so that one lost in the file shows up as a
// difference and not as two equal defaults.
NotificationRequest makeRequest(const QString &identifier, const QString &body, const QDateTime &when)
{
    NotificationRequest request;
    request.identifier = identifier;
    request.content.title = QStringLiteral("Title ") + identifier;
    request.content.body = body;
    request.content.sound = NotificationContent::defaultSound;
    request.content.badge = 1;
    request.content.categoryIdentifier = QStringLiteral("cert");
    request.content.userInfo = QVariantMap{{"Cert", "ABCDEF0123"}, {"DateInterval", "14"}};
    request.trigger = CalendarNotificationTrigger::fromDate(when);
    return request;
}

struct Pending
{
    QList<NotificationRequest> requests;
    // Starts as true, so a completion that never ran fails the check that it ran on another
    // thread.
    bool onMainThread = true;
};

Pending pending()
{
    Pending result;
    center().getPendingNotificationRequests([&result](const QList<NotificationRequest> &requests) {
        result.requests = requests;
        result.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // The completion writes into the local result from another thread, so it must have finished
    // before this function returns.
    center().waitForCompletions();
    return result;
}

std::optional<NotificationError> add(const NotificationRequest &request)
{
    // Starts out as an error, because an empty value means success: a completion that never runs
    // must not pass for a successful add.
    std::optional<NotificationError> outcome{NotificationError{-1, QStringLiteral("completion never ran")}};
    center().addNotificationRequest(request,
                                    [&outcome](const std::optional<NotificationError> &error) { outcome = error; });
    center().waitForCompletions();
    return outcome;
}

QStringList identifiers(const QList<NotificationRequest> &requests)
{
    QStringList ids;
    for (const NotificationRequest &request : requests)
        ids << request.identifier;
    return ids;
}

// A file that is missing or cannot be opened gives empty bytes, the same as an empty file. The row
// "folder is a file" relies on this, as it has no list before or after.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int mode(const QString &path)
{
    struct stat info
    {
    };
    // Keeps only the nine permission bits, so that the result compares with values such as 0600. A
    // missing file gives -1, which no mode can equal.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Local time in whole seconds, because a trigger drops milliseconds and gives its date back in
// local time.
const QDateTime kWhen(QDate(2031, 6, 9), QTime(12, 0, 0));

} // namespace

class TestUserNotificationCenter : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_home = std::make_unique<TestHome>(); }
    // Waits first, so that no completion left from this row is still running when its home goes
    // away and the next one is set up.
    void cleanup()
    {
        center().waitForCompletions();
        m_home.reset();
    }

    void authorizationStatus_data();
    void authorizationStatus();
    void addReplaceListAndRemove();
    void refusesRequestWithoutIdentifier();
    void failedWriteKeepsPreviousList_data();
    void failedWriteKeepsPreviousList();
    void damagedOrNewerListIsKeptAside_data();
    void damagedOrNewerListIsKeptAside();
    void unreadableListIsNotWritten_data();
    void unreadableListIsNotWritten();
    void calendarTrigger_data();
    void calendarTrigger();

private:
    std::unique_ptr<TestHome> m_home;
};

void TestUserNotificationCenter::authorizationStatus_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("status");
    QTest::addColumn<QVariant>("storedAfterSet");

    QTest::newRow("never asked") << QVariant() << int(NotificationAuthorizationStatusNotDetermined) << QVariant();
    QTest::newRow("granted") << QVariant("granted") << int(NotificationAuthorizationStatusAuthorized)
                             << QVariant("granted");
    QTest::newRow("denied") << QVariant("denied") << int(NotificationAuthorizationStatusDenied) << QVariant("denied");
    QTest::newRow("provisional") << QVariant("provisional") << int(NotificationAuthorizationStatusProvisional)
                                 << QVariant("provisional");
    // An answer that is not known counts as never asked. Writing that status back then removes the
    // stored "maybe" instead of keeping it.
    QTest::newRow("unknown answer") << QVariant("maybe") << int(NotificationAuthorizationStatusNotDetermined)
                                    << QVariant();
}

void TestUserNotificationCenter::authorizationStatus()
{
    QFETCH(QVariant, stored);
    QFETCH(int, status);
    QFETCH(QVariant, storedAfterSet);

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // An invalid variant stands for a key that was never written, so nothing is stored for "never
    // asked".
    if (stored.isValid())
        defaults.setObject(stored, UserNotificationCenter::authorizationDefaultsKey);
    QCOMPARE(center().authorizationStatus(), status);
    // Provisional permission has a status of its own and does not count as authorized.
    QCOMPARE(center().isAuthorized(), status == NotificationAuthorizationStatusAuthorized);

    int reported = -1;
    bool onMainThread = true;
    center().getNotificationSettings([&](const NotificationSettings &settings) {
        reported = settings.authorizationStatus;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    center().waitForCompletions();
    QCOMPARE(reported, status);
    QVERIFY(!onMainThread);

    // Sets the status that was just read. The three known answers must come back as the same text,
    // and "not determined" must leave no value behind.
    center().setAuthorizationStatus(status);
    QCOMPARE(defaults.objectForKey(UserNotificationCenter::authorizationDefaultsKey), storedAfterSet);
}

void TestUserNotificationCenter::addReplaceListAndRemove()
{
    QVERIFY(pending().requests.isEmpty());

    const NotificationRequest first = makeRequest("a", "first", kWhen);
    QVERIFY(!add(first));
    QVERIFY(!add(makeRequest("b", "second", kWhen.addDays(1))));

    // Same identifier: replaced, and listed as the newest.
    const NotificationRequest replacement = makeRequest("a", "replacement", kWhen.addSecs(30));
    QVERIFY(!add(replacement));
    Pending now = pending();
    QVERIFY(!now.onMainThread);
    // The replaced "a" moves behind "b" and appears once, so the stored request checked below is
    // at index 1.
    QCOMPARE(identifiers(now.requests), (QStringList{"b", "a"}));

    // Everything the centre was given comes back from the file.
    const NotificationRequest &stored = now.requests.at(1);
    QCOMPARE(stored.content.title, replacement.content.title);
    QCOMPARE(stored.content.body, QStringLiteral("replacement"));
    QCOMPARE(stored.content.sound, NotificationContent::defaultSound);
    QCOMPARE(stored.content.badge, 1);
    QCOMPARE(stored.content.categoryIdentifier, QStringLiteral("cert"));
    QCOMPARE(stored.content.userInfo, replacement.content.userInfo);
    QVERIFY(stored.trigger == replacement.trigger);
    QCOMPARE(stored.nextTriggerDate(), kWhen.addSecs(30));

    const QString path = UserNotificationCenter::pendingRequestsPath();
    QVERIFY(path.startsWith(m_home->path() + "/Library/"));
    // The list is for its owner alone, and so is the folder it lies in.
    QCOMPARE(mode(path), 0600);
    QCOMPARE(mode(QFileInfo(path).absolutePath()), 0700);

    // An identifier that is not in the list does not keep "b" from being removed.
    center().removePendingNotificationRequests({"b", "not there"});
    QCOMPARE(identifiers(pending().requests), QStringList{"a"});
    center().removeAllPendingNotificationRequests();
    QVERIFY(pending().requests.isEmpty());
}

void TestUserNotificationCenter::refusesRequestWithoutIdentifier()
{
    // Everything but the identifier is filled in, so the refusal can only come from the missing
    // identifier, without which the request could not be replaced or removed later.
    const std::optional<NotificationError> error = add(makeRequest(QString(), "body", kWhen));
    QVERIFY(error);
    QCOMPARE(error->code, UserNotificationCenter::errorCodeInvalidRequest);
    QVERIFY(pending().requests.isEmpty());
}

void TestUserNotificationCenter::failedWriteKeepsPreviousList_data()
{
    QTest::addColumn<bool>("fileSizeLimit");
    QTest::addColumn<QStringList>("before");

    // A file-size limit cuts the write short even for root, for whom permissions stop nothing.
    QTest::newRow("write cut short") << true << QStringList{"kept"};
    QTest::newRow("folder is a file") << false << QStringList{};
}

void TestUserNotificationCenter::failedWriteKeepsPreviousList()
{
    QFETCH(bool, fileSizeLimit);
    QFETCH(QStringList, before);

    const QString path = UserNotificationCenter::pendingRequestsPath();
    for (const QString &identifier : before)
        QVERIFY(!add(makeRequest(identifier, "old", kWhen)));
    if (!fileSizeLimit) {
        // Makes the folders down to the one above the list's own, then puts a plain file where
        // that folder belongs. The store can then neither create the folder nor open a file in it.
        QVERIFY(QDir().mkpath(QFileInfo(QFileInfo(path).absolutePath()).absolutePath()));
        QFile blocker(QFileInfo(path).absolutePath());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    const QByteArray bytesBefore = fileBytes(path);

    // The body alone is 65536 characters, so the new list is far larger than the old one, whose
    // size becomes the limit.
    const NotificationRequest big = makeRequest("new", QString(64 * 1024, QLatin1Char('x')), kWhen);
    std::optional<NotificationError> error;
    if (fileSizeLimit) {
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write fail with an ordinary error that the store can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        // Only the soft limit is lowered. The hard one stays as it was, so the process may raise
        // the soft limit again without special rights.
        limited.rlim_cur = rlim_t(bytesBefore.size());
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        // Called directly instead of through add(), so that the limit can be lifted as soon as the
        // call returns. It applies to the whole process, and so also to a test log written to a
        // file.
        center().addNotificationRequest(big, [&error](const std::optional<NotificationError> &e) { error = e; });
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);
    } else {
        center().addNotificationRequest(big, [&error](const std::optional<NotificationError> &e) { error = e; });
    }
    center().waitForCompletions();

    QVERIFY(error);
    QCOMPARE(error->code, UserNotificationCenter::errorCodeStoreNotWritable);
    QVERIFY(!error->localizedDescription.isEmpty());
    // The old list must be there byte for byte, which shows that the new one was not written over
    // it in place.
    QCOMPARE(fileBytes(path), bytesBefore);
    QCOMPARE(identifiers(pending().requests), before);
    if (fileSizeLimit) // no temporary file is left beside the list
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
}

void TestUserNotificationCenter::damagedOrNewerListIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("keptAs"); // beside the list, without the time
    QTest::addColumn<QStringList>("stillPending");

    // Made by the store's own encoder, so the row with one damaged entry starts from the format
    // that is really written.
    const QByteArray good = PendingNotificationStore::encode({makeRequest("good", "body", kWhen)});
    QTest::newRow("cut short") << QByteArray("{\"version\": 1, \"requests\": [") << "pending.json.damaged-"
                               << QStringList{};
    QTest::newRow("not JSON") << QByteArray("\x00\x01garbage") << "pending.json.damaged-" << QStringList{};
    QTest::newRow("no version") << QByteArray("{\"requests\": []}") << "pending.json.damaged-" << QStringList{};
    QTest::newRow("requests not a list") << QByteArray("{\"version\": 1, \"requests\": {}}")
                                         << "pending.json.damaged-" << QStringList{};
    // A list with a higher version is kept under another name than a damaged one, and none of its
    // entries is taken over.
    QTest::newRow("newer version") << QByteArray("{\"version\": 2, \"requests\": [{\"future\": true}]}")
                                   << "pending.json.newer-" << QStringList{};
    // The entries that decode stay pending; the file as it was is kept too.
    QJsonObject partial = QJsonDocument::fromJson(good).object();
    QJsonArray requests = partial.value("requests").toArray();
    // The bad entry goes in front of the good one, so decoding has to carry on after it to find
    // "good".
    requests.prepend(QJsonObject{{"identifier", "no content"}});
    // toArray() returned a copy, so the changed array has to be put back into the object.
    partial.insert("requests", requests);
    QTest::newRow("one entry damaged") << QJsonDocument(partial).toJson() << "pending.json.damaged-"
                                       << QStringList{"good"};
}

// A list that does not decode is never read as empty and then overwritten by the next change:
// it is kept beside the list under a name with the time.
void TestUserNotificationCenter::damagedOrNewerListIsKeptAside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, keptAs);
    QFETCH(QStringList, stillPending);

    // A fixed clock makes the time in the file name known: 12:34:56 on 10 May 2031 becomes
    // 20310510-123456.
    Clock::setNow(QDateTime(QDate(2031, 5, 10), QTime(12, 34, 56)));
    const QString path = UserNotificationCenter::pendingRequestsPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    ConsoleLines console;
    // Reading is enough to set the damaged file aside. The add that follows then writes a new list
    // from the entries that were saved and "a".
    QCOMPARE(identifiers(pending().requests), stillPending);
    QVERIFY(!add(makeRequest("a", "body", kWhen)));
    QCOMPARE(identifiers(pending().requests), stillPending + QStringList{"a"});

    const QString aside = QFileInfo(path).absolutePath() + "/" + keptAs + "20310510-123456";
    QCOMPARE(fileBytes(aside), bytes);
    QCOMPARE(mode(aside), 0600);
    QCOMPARE(console.containing(aside).size(), 1);
    // Kept once, not again by each later read.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList({"pending.json.*"}, QDir::Files),
             QStringList{QFileInfo(aside).fileName()});

    // A second damaged list in the same second does not take the first one's place.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("damaged again"), qint64(13));
    file.close();
    // Opening the file for writing emptied the list with "a" in it, so after this damage nothing
    // is left to decode.
    QVERIFY(pending().requests.isEmpty());
    QCOMPARE(fileBytes(aside), bytes);
    // Where the first file was kept as damaged, its name is taken and the second gets "-2". After
    // a newer list the damaged name is still free, so nothing is added.
    const QString second = QFileInfo(path).absolutePath() + "/pending.json.damaged-20310510-123456"
        + (keptAs == "pending.json.damaged-" ? "-2" : "");
    QCOMPARE(fileBytes(second), QByteArray("damaged again"));
    Clock::reset();
}

// A list that is there but cannot be read refuses every change and is left as it is.
void TestUserNotificationCenter::unreadableListIsNotWritten_data()
{
    QTest::addColumn<bool>("folder"); // else a link to itself, which no one can follow
    QTest::newRow("a folder in its place") << true;
    QTest::newRow("cannot be reached") << false;
}

void TestUserNotificationCenter::unreadableListIsNotWritten()
{
    QFETCH(bool, folder);
    const QString path = UserNotificationCenter::pendingRequestsPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // Following a link to itself never ends in a file, so opening it fails for root as well, which
    // a permission bit would not achieve.
    QVERIFY(folder ? QDir().mkpath(path) : QFile::link(path, path));

    const std::optional<NotificationError> error = add(makeRequest("a", "body", kWhen));
    QVERIFY(error);
    QCOMPARE(error->code, UserNotificationCenter::errorCodeStoreNotReadable);
    // The list is not known, so even removing an identifier that was never added is an error,
    // unlike with a readable list.
    const std::optional<NotificationError> removal = center().removePendingNotificationRequests({"a"});
    QVERIFY(removal);
    QCOMPARE(removal->code, UserNotificationCenter::errorCodeStoreNotReadable);
    QVERIFY(center().removeAllPendingNotificationRequests());
    // A query has no error to give, so an unreadable list looks empty here; only the changes above
    // tell the two apart.
    QVERIFY(pending().requests.isEmpty());
    QCOMPARE(QFileInfo(path).isDir(), folder);
    QCOMPARE(QFileInfo(path).isSymLink(), !folder);
    // QDir::System is needed for the link row, because Qt lists a link that leads nowhere only
    // with that flag. One name in the folder also means that no copy was set aside.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"pending.json"});
}

void TestUserNotificationCenter::calendarTrigger_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QDateTime>("fires");

    const QDateTime local(QDate(2031, 6, 9), QTime(12, 34, 56, 789));
    QTest::newRow("milliseconds dropped") << local << QDateTime(QDate(2031, 6, 9), QTime(12, 34, 56));
    // The same moment told in another zone must give the same local time. On a machine in Berlin
    // the input reads 06:34:56, and the trigger still fires at 12:34:56.
    QTest::newRow("other time zone read as local")
        << local.toTimeZone(QTimeZone("America/New_York")) << QDateTime(QDate(2031, 6, 9), QTime(12, 34, 56));
    QTest::newRow("leap day") << QDateTime(QDate(2032, 2, 29), QTime(0, 0))
                              << QDateTime(QDate(2032, 2, 29), QTime(0, 0));
}

void TestUserNotificationCenter::calendarTrigger()
{
    QFETCH(QDateTime, date);
    QFETCH(QDateTime, fires);

    const CalendarNotificationTrigger trigger = CalendarNotificationTrigger::fromDate(date);
    QCOMPARE(trigger.nextTriggerDate(), fires);
    QCOMPARE(trigger.nextTriggerDate().timeSpec(), Qt::LocalTime);

    CalendarNotificationTrigger impossible = trigger;
    // A month that does not exist must give an invalid date and not roll over into January of the
    // next year.
    impossible.month = 13;
    QVERIFY(!impossible.nextTriggerDate().isValid());
}

// Provides the QCoreApplication whose thread the completions are compared with, and needs no
// display.
QTEST_GUILESS_MAIN(TestUserNotificationCenter)
#include "tst_usernotificationcenter.moc"
