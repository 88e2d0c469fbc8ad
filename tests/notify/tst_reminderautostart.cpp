/*
 * Checks the desktop entry that starts the reminders at login, by changing the pending list, the
 * home or the environment and then looking at the file on disk. Some tests go through the
 * notification centre, which updates the entry itself while its switch is on; others call
 * ReminderAutostart::sync(), whose argument says whether reminders are pending. Home,
 * configuration folder, program and switch are shared by the whole process, so init() sets the
 * first three and cleanup() turns the switch off. entryPath() depends on the home in force at the
 * call, so it is fetched again after the home changes.
 */
#include "TestHome.h"

#include "notify/ReminderAutostart.h"
#include "notify/UserNotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The login autostart entry of the windowless reminder delivery: there exactly while reminders
// are pending, as the centre's list changes, and written so that the desktop starts the right
// program for the right home.

namespace {

UserNotificationCenter &center()
{
    return UserNotificationCenter::current();
}

NotificationRequest reminder(const QString &identifier)
{
    NotificationRequest request;
    request.identifier = identifier;
    request.content.body = "Renew";
    request.content.userInfo = QVariantMap{{"Cert", "ABCDEF0123"}};
    request.trigger = CalendarNotificationTrigger::fromDate(QDateTime(QDate(2031, 3, 1), QTime(9, 0)));
    return request;
}

// Waits for the completions, so that nothing of this request is still running when the caller
// looks at the entry. The outcome is not reported: a failed add shows up only as a missing entry.
void add(const QString &identifier)
{
    center().addNotificationRequest(reminder(identifier));
    center().waitForCompletions();
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The value of one key of the entry.
QString value(const QString &entry, const QString &key)
{
    const QStringList lines = entry.split('\n');
    for (const QString &line : lines) {
        // Only the first equals sign is taken as the separator: "Exec=env CORVANE_HOME=x" gives
        // "env CORVANE_HOME=x" for the key "Exec", since mid(5) keeps the rest as it is.
        if (line.startsWith(key + "="))
            return line.mid(key.size() + 1);
    }
    return {};
}

} // namespace

// A slot ending in _data fills the table for the slot it is named after. QtTest calls init() and
// cleanup() around each row, so a row starts with a fresh home and configuration folder.
class TestReminderAutostart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void entryFollowsThePendingList_data();
    void entryFollowsThePendingList();
    void turningItOnBringsTheEntryInStep_data();
    void turningItOnBringsTheEntryInStep();
    void entryStartsTheProgramForTheHome_data();
    void entryStartsTheProgramForTheHome();
    void homesHaveEntriesOfTheirOwn();
    void folderFollowsTheConfigurationBase_data();
    void folderFollowsTheConfigurationBase();

private:
    std::unique_ptr<TestHome> m_home;
    // Separate from the home, so that the entries of two homes can lie in one folder and must
    // differ in name.
    std::unique_ptr<QTemporaryDir> m_config;
};

void TestReminderAutostart::init()
{
    m_home = std::make_unique<TestHome>();
    m_config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
    ReminderAutostart::setProgram("/usr/bin/corvane");
}

void TestReminderAutostart::cleanup()
{
    // The centre outlives the test row. Left on, the switch would let add() write an entry in the
    // next row, and "pending, no entry" needs a pending request without one.
    center().setKeepsAutostartEntry(false);
    ReminderAutostart::setProgram({});
    m_config.reset();
    m_home.reset();
}

void TestReminderAutostart::entryFollowsThePendingList_data()
{
    QTest::addColumn<bool>("keeps");
    QTest::addColumn<QStringList>("steps");   // +id adds, -id removes, "clear" removes all
    QTest::addColumn<QList<bool>>("present"); // whether the entry is there after each step

    // The entry has to survive "-a", because b is still pending, and may go only with "-b".
    QTest::newRow("first added, last removed")
        << true << QStringList{"+a", "+b", "-a", "-b"} << QList<bool>{true, true, true, false};
    // The second "+a" replaces the first, so one "-a" empties the list. Counting additions would
    // leave one over and keep the entry.
    QTest::newRow("a replaced request") << true << QStringList{"+a", "+a", "-a"} << QList<bool>{true, true, false};
    QTest::newRow("all removed at once") << true << QStringList{"+a", "+b", "clear"} << QList<bool>{true, true, false};
    // An unknown identifier is no error, and a stays pending, so the entry stays too.
    QTest::newRow("removing what is not pending") << true << QStringList{"+a", "-x"} << QList<bool>{true, true};
    QTest::newRow("not kept") << false << QStringList{"+a", "-a"} << QList<bool>{false, false};
}

void TestReminderAutostart::entryFollowsThePendingList()
{
    QFETCH(bool, keeps);
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, present);

    center().setKeepsAutostartEntry(keeps);
    const QString path = ReminderAutostart::entryPath();
    QVERIFY(!QFileInfo::exists(path));
    // A row needs as many values in present as it has steps, because both lists are read with the
    // same index.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        if (step == "clear")
            QVERIFY(!center().removeAllPendingNotificationRequests());
        else if (step.startsWith('+'))
            add(step.mid(1));
        else
            QVERIFY(!center().removePendingNotificationRequests({step.mid(1)}));
        QVERIFY2(QFileInfo::exists(path) == present.at(i), qPrintable(step));
    }
}

void TestReminderAutostart::turningItOnBringsTheEntryInStep_data()
{
    QTest::addColumn<QString>("list"); // "empty", "pending" or "unreadable"
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("after");

    QTest::newRow("pending, no entry") << "pending" << false << true;
    QTest::newRow("nothing pending, an entry left over") << "empty" << true << false;
    QTest::newRow("nothing pending, no entry") << "empty" << false << false;
    // A list that cannot be read says nothing either way.
    QTest::newRow("unreadable, an entry") << "unreadable" << true << true;
    QTest::newRow("unreadable, no entry") << "unreadable" << false << false;
}

// The list and the entry are set up apart from each other while the switch is off, so that they
// can disagree. In the row with an entry left over, sync(true) writes one although nothing is
// pending, and turning the switch on has to remove it.
void TestReminderAutostart::turningItOnBringsTheEntryInStep()
{
    QFETCH(QString, list);
    QFETCH(bool, before);
    QFETCH(bool, after);

    if (list == "pending")
        add("a");
    else if (list == "unreadable")
        QVERIFY(QDir().mkpath(UserNotificationCenter::pendingRequestsPath())); // a folder where the file belongs
    if (before)
        QVERIFY(!ReminderAutostart::sync(true));
    const QString path = ReminderAutostart::entryPath();
    QCOMPARE(QFileInfo::exists(path), before);

    center().setKeepsAutostartEntry(true);
    QCOMPARE(QFileInfo::exists(path), after);
    // The answer has three states: an unreadable list gives no value at all, so that it cannot be
    // mistaken for "nothing pending".
    QCOMPARE(center().hasPendingRequests(),
             list == "unreadable" ? std::nullopt : std::optional<bool>(list == "pending"));
}

void TestReminderAutostart::entryStartsTheProgramForTheHome_data()
{
    QTest::addColumn<QString>("home"); // below the test's folder; empty: the default home
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec"); // with BASE for the test's folder

    QTest::newRow("default home") << ""
                                  << "/usr/bin/corvane"
                                  << "/usr/bin/corvane --background";
    QTest::newRow("a home of its own") << "/h"
                                       << "/usr/bin/corvane"
                                       << "env CORVANE_HOME=BASE/h /usr/bin/corvane --background";
    // Quoted as the entry format asks: reserved characters in double quotes, with ", `, $ and a
    // backslash escaped, and every backslash written twice in the file; a per cent sign doubled.
    QTest::newRow("blanks, quotes, dollar, per cent")
        << "/my \"home\" $x 5%"
        << "/opt/Cor vane/corvane"
        << R"(env "CORVANE_HOME=BASE/my \\"home\\" \\$x 5%%" "/opt/Cor vane/corvane" --background)";
    // One backslash becomes two by the quoting and four in the file: the folder a\b is written as
    // a\\\\b.
    QTest::newRow("backslash") << "/a\\b"
                               << "/usr/bin/corvane"
                               << R"(env "CORVANE_HOME=BASE/a\\\\b" /usr/bin/corvane --background)";
}

void TestReminderAutostart::entryStartsTheProgramForTheHome()
{
    QFETCH(QString, home);
    QFETCH(QString, program);
    QFETCH(QString, exec);

    QTemporaryDir base;
    if (home.isEmpty()) {
        qunsetenv("CORVANE_HOME");
        // With CORVANE_HOME unset the default home applies, and this variable keeps the data
        // folder it names inside the test's own folder.
        qputenv("XDG_DATA_HOME", base.path().toUtf8());
    } else {
        qputenv("CORVANE_HOME", (base.path() + home).toUtf8());
    }
    ReminderAutostart::setProgram(program);

    QVERIFY(!ReminderAutostart::sync(true));
    const QString path = ReminderAutostart::entryPath();
    QCOMPARE(QFileInfo(path).fileName().startsWith("corvane-reminders"), true);
    // Only the default home has the plain file name. Another home needs something added to it, or
    // two homes would share one entry.
    QCOMPARE(QFileInfo(path).fileName() == "corvane-reminders.desktop", home.isEmpty());
    // Only the group and other bits are compared, so the test says nothing about the owner's. The
    // Exec line can name the home's path, which other users are not to read or change here.
    QCOMPARE(QFileInfo(path).permissions()
                 & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    const QString entry = readAll(path);
    QVERIFY2(entry.startsWith("[Desktop Entry]\n"), qPrintable(entry));
    QCOMPARE(value(entry, "Type"), QString("Application"));
    // The temporary folder's path is put in unquoted, so the expected text holds only while that
    // path has no characters that need quoting.
    QCOMPARE(value(entry, "Exec"), QString(exec).replace("BASE", base.path()));
    // TryExec is a plain path, not a command line: a blank stays without quotes, and only the
    // backslash is doubled.
    QCOMPARE(value(entry, "TryExec"), QString(program).replace("\\", "\\\\"));
    QCOMPARE(value(entry, "NoDisplay"), QString("true"));
    QCOMPARE(value(entry, "Hidden"), QString()); // Hidden would mean the entry is deleted
    QVERIFY(!value(entry, "Name").isEmpty());

    // Once written, nothing changes while reminders stay pending; then it goes.
    const QDateTime written = QFileInfo(path).lastModified();
    QVERIFY(!ReminderAutostart::sync(true));
    QCOMPARE(QFileInfo(path).lastModified(), written);
    QVERIFY(!ReminderAutostart::sync(false));
    QVERIFY(!QFileInfo::exists(path));
    // Removing an entry that is already gone counts as success, so sync(false) can be repeated.
    QVERIFY(!ReminderAutostart::sync(false));
}

void TestReminderAutostart::homesHaveEntriesOfTheirOwn()
{
    const QString first = ReminderAutostart::entryPath();
    center().setKeepsAutostartEntry(true);
    add("a");
    QVERIFY(QFileInfo::exists(first));
    QVERIFY(value(readAll(first), "Exec").contains(m_home->path()));

    // From here on this is the current home: entryPath() gives another name, and "b" goes into
    // this home's list while "a" stays in the first one.
    TestHome other;
    const QString second = ReminderAutostart::entryPath();
    QVERIFY(second != first);
    add("b");
    QVERIFY(QFileInfo::exists(second));
    QVERIFY(!center().removePendingNotificationRequests({"b"}));
    QVERIFY(!QFileInfo::exists(second));
    QVERIFY(QFileInfo::exists(first)); // the other home's reminders are still pending

    // A command the format cannot hold is not written at all.
    qputenv("CORVANE_HOME", (other.path() + "/line\nbreak").toUtf8());
    // A line break would end the Exec line early, so sync() has to report an error. The next check
    // asks for the path of this same home, not for one of the earlier entries.
    QVERIFY(ReminderAutostart::sync(true).has_value());
    QVERIFY(!QFileInfo::exists(ReminderAutostart::entryPath()));
}

void TestReminderAutostart::folderFollowsTheConfigurationBase_data()
{
    QTest::addColumn<QString>("config"); // XDG_CONFIG_HOME: "temp", "unset" or a relative one
    QTest::addColumn<QString>("folder");

    QTest::newRow("set") << "temp"
                         << "CONFIG/autostart";
    QTest::newRow("unset") << "unset"
                           << "USER/.config/autostart";
    QTest::newRow("relative, so not set") << "relative/config"
                                          << "USER/.config/autostart";
}

void TestReminderAutostart::folderFollowsTheConfigurationBase()
{
    QFETCH(QString, config);
    QFETCH(QString, folder);

    QTemporaryDir user;
    // init() does not set HOME, so the old value is kept here and put back at the end.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", user.path().toUtf8());
    if (config == "unset")
        qunsetenv("XDG_CONFIG_HOME");
    else if (config != "temp")
        qputenv("XDG_CONFIG_HOME", config.toUtf8());

    // For "unset" the result is the user folder followed by /.config/autostart; for "temp", which
    // leaves the variable as init() set it, the folder is m_config's path with /autostart.
    const QString expected = QString(folder).replace("CONFIG", m_config->path()).replace("USER", user.path());
    QCOMPARE(ReminderAutostart::directory(), expected);
    // The new user folder is empty, so in the rows that fall back to it sync() must create .config
    // and autostart before it can write.
    QVERIFY(!ReminderAutostart::sync(true));
    QVERIFY(QFileInfo::exists(expected + "/" + QFileInfo(ReminderAutostart::entryPath()).fileName()));
    qputenv("HOME", home);
}

// Starts with a QCoreApplication only, so no display is needed. The include after it brings in the
// moc code, which a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestReminderAutostart)
#include "tst_reminderautostart.moc"
