/*
 * Drives CVAppDelegate through its launch steps, URL events and notification responses, and checks
 * what they leave behind: stored defaults, files in a test home, log lines, posted notifications
 * and calls to replaced collaborators. Each test gets a new TestHome and a revocation tool path
 * that leads nowhere, so a test that wants a tool to run must name one itself. Tests that watch
 * calls or supply records hand over lambdas with setCollaborators() before the step they examine.
 * Some results arrive only through the event loop, which is why many checks wait with the QTRY
 * macros.
 */
#include "FakeWindowController.h"
#include "TestHome.h"
#include "notify/ConsoleLines.h"

#include "log/CVLogger.h"
#include "notify/UserNotificationCenter.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/CVAppDelegate.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Holds copies, so a test can examine a post after the Notification given to the observer is gone.
struct Posted
{
    QString name;
    QVariantMap userInfo;
};

// Records every notification posted while it lives.
class PostRecorder
{
public:
    // The empty name subscribes to every notification. The lambda keeps a pointer to this
    // recorder, so the recorder must stay where it was created.
    PostRecorder()
    {
        NotificationCenter::defaultCenter().addObserver(&m_owner, QString(), [this](const Notification &n) {
            posts.push_back(Posted{n.name, n.userInfo});
        });
    }
    std::vector<Posted> posts;

private:
    // Ties the subscription to the recorder's lifetime. Declared after posts, it is destroyed
    // first, so the observer's owner is gone before the list it writes to.
    QObject m_owner;
};

// A file that cannot be opened reads as empty text, so a test that must tell a missing file from
// an empty one has to check for existence separately.
QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A tool that appends the arguments of each run to the record, then fails as a real one might.
bool writeRecordingTool(const QString &tool, const QString &record)
{
    QFile script(tool);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    // Appending keeps earlier runs, so the order of the lines is the order of the calls. "$*"
    // joins the arguments with spaces, which means the record does not show where one argument
    // ends. The record path stands in single quotes and so must not contain one.
    script.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nexit 3\n").arg(record).toUtf8());
    // Closed before anyone runs it, so that the whole script is on disk and no longer open for
    // writing, which can keep a system from executing it.
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestCVAppDelegate : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so no row sees the defaults or files of
    // the one before. Tests about the revocation tool replace or remove the path set here.
    void init()
    {
        m_home = std::make_unique<TestHome>();
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("/nonexistent/tool"),
                                                       CVAppDelegate::revocationToolPathKey);
    }
    // The delegates are locals of the test functions, so they are gone by the time the home is
    // taken away.
    void cleanup() { m_home.reset(); }

    void seedsDefaults_data();
    void seedsDefaults();
    void launchRunsCollaboratorsInOrder();
    void createsRecordFilesOnlyWhenMissing();
    void revocationToolRunsFiveWritesInOrder();
    void withoutRevocationToolNothingRuns_data();
    void withoutRevocationToolNothingRuns();
    void registersNotificationCategory();
    void deniedPermissionIsLogged();
    void handlesURL_data();
    void handlesURL();
    void interactiveURLGoesToSchemeManager();
    void notificationResponse_data();
    void notificationResponse();
    void presentsNotificationsWithAllOptions();

private:
    std::unique_ptr<TestHome> m_home;
};

// The "before" values are stored ahead of the launch. "after" names only the keys to check; a key
// that a row does not mention may have any value.
void TestCVAppDelegate::seedsDefaults_data()
{
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QVariantMap>("after"); // an invalid QVariant means "absent"

    const QVariant absent;
    QTest::newRow("first launch") << QVariantMap{}
                                  << QVariantMap{{"IsUpdateV2", true}, {"ExpireNotificationFlg", true},
                                                 {"BeforeNotificationFlg", true}, {"DateInterval", 14},
                                                 {"httpPort", "80"}, {"httpsPort", "443"}};
    // Without IsUpdateV2 the user's own choices are overwritten: both flags go from false to true
    // and the interval from 30 to 14.
    QTest::newRow("one-time reset of notification settings")
        << QVariantMap{{"ExpireNotificationFlg", false}, {"BeforeNotificationFlg", false}, {"DateInterval", 30}}
        << QVariantMap{{"IsUpdateV2", true}, {"ExpireNotificationFlg", true}, {"BeforeNotificationFlg", true},
                       {"DateInterval", 14}};
    // Once IsUpdateV2 is set, a stored false survives, and missing settings stay missing instead
    // of being filled in.
    QTest::newRow("reset already done")
        << QVariantMap{{"IsUpdateV2", true}, {"ExpireNotificationFlg", false}}
        << QVariantMap{{"IsUpdateV2", true}, {"ExpireNotificationFlg", false}, {"BeforeNotificationFlg", absent},
                       {"DateInterval", absent}};
    // The presence of httpPort decides for both ports, so a lone http port does not bring in the
    // default https port.
    QTest::newRow("http port present keeps https port absent")
        << QVariantMap{{"httpPort", "8080"}} << QVariantMap{{"httpPort", "8080"}, {"httpsPort", absent}};
}

void TestCVAppDelegate::seedsDefaults()
{
    QFETCH(QVariantMap, before);
    QFETCH(QVariantMap, after);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        defaults.setObject(it.value(), it.key());

    CVAppDelegate delegate;
    delegate.applicationDidFinishLaunching();

    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const QString &key = it.key();
        // The type of the expected value picks the check: invalid for absence, then bool, int, and
        // text for the rest, such as the ports.
        if (!it.value().isValid()) {
            QVERIFY2(!defaults.contains(key), qPrintable(key));
        } else if (it.value().typeId() == QMetaType::Bool) {
            // Presence comes first, so that an expected false has to be a stored value and not
            // merely the reading of a missing key.
            QVERIFY2(defaults.contains(key), qPrintable(key));
            QCOMPARE(defaults.boolForKey(key), it.value().toBool());
        } else if (it.value().typeId() == QMetaType::Int) {
            QCOMPARE(defaults.integerForKey(key), it.value().toLongLong());
        } else {
            QCOMPARE(defaults.stringForKey(key), it.value().toString());
        }
    }
}

void TestCVAppDelegate::launchRunsCollaboratorsInOrder()
{
    QStringList calls;
    int shown = 0;
    // Declared after calls and shown, which the collaborators write to by reference, so the
    // delegate is destroyed before them.
    CVAppDelegate delegate;
    CVAppDelegate::Collaborators c;
    c.makeMainWindowController = [&](const QString &resource) {
        calls << QStringLiteral("window:") + resource;
        return std::make_unique<FakeWindowController>(&shown);
    };
    c.mergeCertificateFromPreviousVCVVersion = [&] { calls << QStringLiteral("merge"); };
    // Supplies an empty status list and is left out of the record, so the order below says nothing
    // about when it is called.
    c.getStatusDictionary = [&] { return QVariantMap(); };
    c.updateLocalNotificationsLost = [&] { calls << QStringLiteral("reminders"); };
    c.refreshRequestStatus = [&] { calls << QStringLiteral("refresh"); };
    delegate.setCollaborators(c);

    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    QVERIFY(delegate.contact().isEmpty());
    delegate.applicationWillBecomeActive();
    // Not every call need have happened when the three application methods return, so the test
    // waits for the fourth before it compares the order.
    QTRY_COMPARE(calls.size(), 4);

    QCOMPARE(calls, (QStringList{"window:MainWindow200", "merge", "reminders", "refresh"}));
    QCOMPARE(shown, 1);
    QVERIFY(delegate.applicationShouldTerminateAfterLastWindowClosed());
}

void TestCVAppDelegate::createsRecordFilesOnlyWhenMissing()
{
    const QString documents = m_home->path() + QStringLiteral("/Documents");
    QDir().mkpath(documents);
    // One record file exists with content before the launch and the other is missing, so a single
    // launch shows both cases.
    QFile existing(documents + QStringLiteral("/cvrequeststatus.plist"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("kept");
    existing.close();

    CVAppDelegate delegate;
    delegate.applicationDidFinishLaunching();

    const QFileInfo certs(documents + QStringLiteral("/cvinstalledcerts.plist"));
    // QFileInfo reports size 0 for a missing file too, so existence has to be checked before the
    // size.
    QVERIFY(certs.exists());
    QCOMPARE(certs.size(), 0);
    QCOMPARE(readFile(existing.fileName()), QStringLiteral("kept"));
}

void TestCVAppDelegate::revocationToolRunsFiveWritesInOrder()
{
    const QString record = m_home->path() + QStringLiteral("/calls.txt");
    const QString tool = m_home->path() + QStringLiteral("/fake-defaults");
    QVERIFY(writeRecordingTool(tool, record));
    UserDefaults::standardUserDefaults().setObject(tool, CVAppDelegate::revocationToolPathKey);

    CVAppDelegate delegate;
    // Called directly, without a launch. The record is read straight afterwards, so all the writes
    // must be finished when the method returns. The recording tool exits with 3 every time, so
    // five lines also show that a failed write does not stop the ones after it.
    delegate.setSecurityRevocation();

    QCOMPARE(readFile(record),
             QStringLiteral("write com.apple.security.revocation CRLStyle -string None\n"
                            "write com.apple.security.revocation CRLSufficientPerCert -boolean false\n"
                            "write com.apple.security.revocation OCSPStyle -string None\n"
                            "write com.apple.security.revocation OCSPSufficientPerCert -boolean false\n"
                            "write com.apple.security.revocation RevocationFirst -string CRL\n"));
}

void TestCVAppDelegate::withoutRevocationToolNothingRuns_data()
{
    QTest::addColumn<bool>("setEmpty"); // set to "" rather than left out

    QTest::newRow("set empty") << true;
    QTest::newRow("not set") << false;
}

void TestCVAppDelegate::withoutRevocationToolNothingRuns()
{
    // A recording "defaults" first on the search path and in the working folder: a fallback to
    // the tool a preference rewrite would usually use would run it.
    QFETCH(bool, setEmpty);
    const QString record = m_home->path() + QStringLiteral("/calls.txt");
    QVERIFY(writeRecordingTool(m_home->path() + QStringLiteral("/defaults"), record));
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // init() has already stored a path, so the case "not set" has to remove it explicitly.
    if (setEmpty)
        defaults.setObject(QString(), CVAppDelegate::revocationToolPathKey);
    else
        defaults.removeObjectForKey(CVAppDelegate::revocationToolPathKey);
    const QByteArray path = qgetenv("PATH");
    const QString directory = QDir::currentPath();
    // The home goes in front of the old search path, so a bare "defaults" would resolve to the
    // recording script before any system tool.
    qputenv("PATH", m_home->path().toUtf8() + ':' + path);
    QDir::setCurrent(m_home->path());
    ConsoleLines console;

    CVAppDelegate delegate;
    delegate.setSecurityRevocation();

    // Search path and working folder are restored before the checks, because a failing check
    // returns from the function at once and would leave both changed for the tests that follow.
    qputenv("PATH", path);
    QDir::setCurrent(directory);
    QVERIFY(!QFile::exists(record));
    // Skipping the writes must not be silent: exactly one console line has to name the missing
    // setting.
    QCOMPARE(console.containing(QStringLiteral("RevocationToolPath")).size(), 1);
}

void TestCVAppDelegate::registersNotificationCategory()
{
    CVAppDelegate delegate;
    delegate.applicationDidFinishLaunching();

    UserNotificationCenter &center = UserNotificationCenter::current();
    // The center must point to this very delegate, since that is where responses to notifications
    // are delivered.
    QCOMPARE(center.delegate(), &delegate);
    const QList<NotificationCategory> categories = center.notificationCategories();
    QCOMPARE(categories.size(), 1);
    QCOMPARE(categories.at(0).identifier, QStringLiteral("cert"));
    QVERIFY(categories.at(0).intentIdentifiers.isEmpty());
    QCOMPARE(categories.at(0).options, 0);
    QCOMPARE(categories.at(0).actions.size(), 1);
    QCOMPARE(categories.at(0).actions.at(0).identifier, QStringLiteral("OpenCert"));
    QCOMPARE(categories.at(0).actions.at(0).title, QStringLiteral("open")); // no table loaded: the key
    QCOMPARE(categories.at(0).actions.at(0).options, 0);
}

void TestCVAppDelegate::deniedPermissionIsLogged()
{
    // The stored value stands in for the user's refusal and has to be in place before the launch
    // asks for permission.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("denied"), UserNotificationCenter::authorizationDefaultsKey);
    CVAppDelegate delegate;
    delegate.applicationDidFinishLaunching();

    CVLogger *log = CVLogger::logCenter();
    // The lambda runs again on every poll. It flushes the log first, so that a line still held in
    // memory reaches the file before it is read.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            log->flush();
            return readFile(log->activityLogFilePath()).contains(QStringLiteral("[WARN] Notification permission denied\n"));
        }(),
        5000);
    QVERIFY(readFile(log->activityLogFilePath()).contains(QStringLiteral("[INFO] Velmora Corvane Version ")));
}

void TestCVAppDelegate::handlesURL_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("posted");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QVariantMap>("dict");

    // The host becomes the command in lower case, and the key Foo turns into foo. %20 is decoded
    // to a space, and the item x, which has no equals sign, is dropped.
    QTest::newRow("command with query") << "velmora-cv://Requests?Foo=a%20b&x" << true << "requests"
                                        << QVariantMap{{"foo", "a b"}};
    // The item splits into a, b and c; the first two become key and value.
    QTest::newRow("extra = parts ignored") << "velmora-cv://open?a=b=c" << true << "open" << QVariantMap{{"a", "b"}};
    // K is lowered to k before it is stored, so its 2 replaces the 1.
    QTest::newRow("later duplicate wins") << "velmora-cv://open?k=1&K=2" << true << "open" << QVariantMap{{"k", "2"}};
    // Each item stands or falls alone. %zz and %G1 are not hexadecimal, and a lone FF byte is not
    // UTF-8, so a, the second item and c are left out. E3 81 82 is the UTF-8 form of U+3042, so b
    // is kept, as is d after the bad ones.
    QTest::newRow("bad escapes skipped") << "velmora-cv://open?a=%zz&%G1=v&b=%E3%81%82&c=%FF&d=ok" << true << "open"
                                         << QVariantMap{{"b", QStringLiteral("\u3042")}, {"d", "ok"}};
    // Only percent escapes are decoded; the form convention of reading a plus as a space does not
    // apply.
    QTest::newRow("plus stays a plus") << "velmora-cv://open?q=a+b" << true << "open" << QVariantMap{{"q", "a+b"}};
    QTest::newRow("no query") << "velmora-cv://certificates" << true << "certificates" << QVariantMap{};
    QTest::newRow("fragment is not query") << "velmora-cv://open?a=1#b=2" << true << "open" << QVariantMap{{"a", "1"}};
    // QUrl lowers the scheme when it parses, so the comparison has to use the text as it was
    // received.
    QTest::newRow("scheme in capitals ignored") << "VELMORA-CV://Requests?a=1" << false << "" << QVariantMap{};
    QTest::newRow("other scheme ignored") << "https://Requests?a=1" << false << "" << QVariantMap{};
    QTest::newRow("not a URL") << "velmora" << false << "" << QVariantMap{};
}

void TestCVAppDelegate::handlesURL()
{
    QFETCH(QString, url);
    QFETCH(bool, posted);
    QFETCH(QString, command);
    QFETCH(QVariantMap, dict);

    PostRecorder recorder;
    CVAppDelegate delegate;
    delegate.handleURLEvent(url);
    if (!posted) {
        // Absence cannot be waited for, so the event loop gets 50 ms in which a queued post would
        // show up.
        QTest::qWait(50);
        QVERIFY(recorder.posts.empty());
        return;
    }
    QTRY_COMPARE(recorder.posts.size(), std::size_t(1));
    QCOMPARE(recorder.posts[0].name, kNotificationLaunchFromURL);
    QCOMPARE(recorder.posts[0].userInfo.value("command").toString(), command);
    QCOMPARE(recorder.posts[0].userInfo.value("dict").toMap(), dict);
}

void TestCVAppDelegate::interactiveURLGoesToSchemeManager()
{
    PostRecorder recorder;
    QList<QUrl> handed;
    CVAppDelegate delegate;
    CVAppDelegate::Collaborators c;
    c.updateDataInteractiveWithURL = [&](const QUrl &url) { handed << url; };
    delegate.setCollaborators(c);

    const QString url = QStringLiteral("velmora-cv://Interactive?QUJD%2B%2F%3D&code=0123456789abcdef");
    delegate.handleURLEvent(url);
    QTRY_COMPARE(recorder.posts.size(), std::size_t(1));
    // The link must already have been handed over when the post arrives, and only once.
    QCOMPARE(handed.size(), 1);
    QCOMPARE(handed.at(0).scheme(), QStringLiteral("velmora-cv"));
    // Asking for the fully encoded form shows that %2B, %2F and %3D came through still escaped;
    // decoded early, they would be a plus, a slash and an equals sign inside the query.
    QCOMPARE(handed.at(0).query(QUrl::FullyEncoded), QStringLiteral("QUJD%2B%2F%3D&code=0123456789abcdef"));
    QCOMPARE(recorder.posts[0].userInfo.value("command").toString(), QStringLiteral("interactive"));
    // The post announces the command but carries none of the link's parameters, which go only to
    // the collaborator.
    QVERIFY(recorder.posts[0].userInfo.value("dict").toMap().isEmpty());
}

void TestCVAppDelegate::notificationResponse_data()
{
    QTest::addColumn<QString>("sha1");
    QTest::addColumn<bool>("registered");
    QTest::newRow("registered certificate") << "0123456789ABCDEF0123456789ABCDEF01234567" << true;
    // Differs from the stored fingerprint in its first four characters, so the lookup below finds
    // nothing.
    QTest::newRow("certificate gone") << "FFFF456789ABCDEF0123456789ABCDEF01234567" << false;
}

void TestCVAppDelegate::notificationResponse()
{
    QFETCH(QString, sha1);
    QFETCH(bool, registered);
    const QVariantMap record{{"kSHA1Attrs", "0123456789ABCDEF0123456789ABCDEF01234567"}, {"status", "INSTALLED"}};

    int shown = 0;
    CVAppDelegate delegate;
    CVAppDelegate::Collaborators c;
    c.makeMainWindowController = [&](const QString &) { return std::make_unique<FakeWindowController>(&shown); };
    // The return type is spelled out because the two returns, a map and nullopt, would otherwise
    // give the lambda conflicting types.
    c.getStatusDictionaryForSha1 = [&](const QString &key) -> std::optional<QVariantMap> {
        if (key == record.value("kSHA1Attrs").toString())
            return record;
        return std::nullopt;
    };
    delegate.setCollaborators(c);
    delegate.applicationWillFinishLaunching();
    // Waits for the window of the launch itself, so that a count of 2 later can only come from the
    // response.
    QTRY_COMPARE(shown, 1);

    // Created after the launch, so posts made while starting up are not counted.
    PostRecorder recorder;
    bool completed = false;
    NotificationResponse response;
    response.actionIdentifier = QStringLiteral("OpenCert");
    response.notification.userInfo = QVariantMap{{"Cert", sha1}};
    delegate.didReceiveNotificationResponse(response, [&] { completed = true; });
    // The completion handler has to be called in both cases, also when the certificate is gone.
    // Post and window are checked without further waiting, so they must be done by then.
    QTRY_VERIFY(completed);

    if (registered) {
        QCOMPARE(recorder.posts.size(), std::size_t(1));
        QCOMPARE(recorder.posts[0].name, kNotificationLaunchFromLocalNotification);
        // The post carries the whole stored record, not just the fingerprint that came with the
        // notification.
        QCOMPARE(recorder.posts[0].userInfo, record);
        QCOMPARE(shown, 2);
    } else {
        QVERIFY(recorder.posts.empty());
        QCOMPARE(shown, 1);
    }
}

void TestCVAppDelegate::presentsNotificationsWithAllOptions()
{
    CVAppDelegate delegate;
    // An empty notification is enough, since the same three options are expected whatever it
    // contains.
    QCOMPARE(delegate.willPresentNotification(UserNotification()),
             NotificationPresentationAlert | NotificationPresentationSound | NotificationPresentationBadge);
}

QTEST_GUILESS_MAIN(TestCVAppDelegate)
#include "tst_cvappdelegate.moc"
