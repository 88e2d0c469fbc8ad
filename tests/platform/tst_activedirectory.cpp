/*
 * Checks how the Active Directory domain is found: first the parsing of tool output by itself,
 * then the whole lookup against a fake passwd file and a shell script in place of the directory
 * tool. A user listed in the passwd file is local and the tool must not run; for other users its
 * output decides. The script logs each run, so tests can tell an empty answer from the tool apart
 * from a tool that was never started. The tool's path and arguments come from the user defaults,
 * which init() clears before each row along with the log.
 */
#include "FakeDeviceTree.h"
#include "TestHome.h"

#include "platform/ActiveDirectory.h"
#include "platform/CVUtil.h"
#include "platform/DeviceSources.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QtTest>

namespace {

// One configured realm block as the tool lists it. The parser tests change its server-software,
// configured and name values to see which of them decide the result.
const QByteArray kAdRealm = "corp.example.com\n"
                            "  type: kerberos\n"
                            "  realm-name: CORP.EXAMPLE.COM\n"
                            "  domain-name: corp.example.com\n"
                            "  configured: kerberos-member\n"
                            "  server-software: active-directory\n"
                            "  client-software: sssd\n"
                            "  required-package: sssd-tools\n"
                            "  required-package: sssd\n"
                            "  login-formats: %U@corp.example.com\n"
                            "  login-policy: allow-realm-logins\n";

// Has the same type and configured values as the block above but another server-software, so being
// joined to a Kerberos realm is not enough to give a domain.
const QByteArray kIpaRealm = "ipa.example.org\n"
                             "  type: kerberos\n"
                             "  realm-name: IPA.EXAMPLE.ORG\n"
                             "  domain-name: ipa.example.org\n"
                             "  configured: kerberos-member\n"
                             "  server-software: ipa\n"
                             "  client-software: sssd\n";

// Changes a copy, as block is passed by value. Every match is replaced and case counts: swapping
// corp.example.com alters the heading, domain-name and login-formats but leaves the upper-case
// realm-name as it was.
QByteArray realm(QByteArray block, const QByteArray &from, const QByteArray &to)
{
    return block.replace(from, to);
}

} // namespace

class TestActiveDirectory : public QObject
{
    Q_OBJECT

private:
    TestHome m_home;
    // Shared by all tests of the run. It holds the script, the text it prints and the log of its
    // runs.
    QTemporaryDir m_toolDir;

    QString toolPath() const { return m_toolDir.filePath(QStringLiteral("realm")); }
    QString runLog() const { return m_toolDir.filePath(QStringLiteral("runs.log")); }

    // A stand-in for the directory tool: records each run's arguments, then prints output.
    void installTool(const QByteArray &output, bool executable = true)
    {
        // The output goes to a file that the script prints with cat, so its text needs no quoting
        // for the shell.
        QFile data(m_toolDir.filePath(QStringLiteral("output.txt")));
        QVERIFY(data.open(QIODevice::WriteOnly | QIODevice::Truncate));
        data.write(output);
        data.close();
        QFile script(toolPath());
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The arguments are joined by spaces into one line, and the line is appended, so the log
        // holds one line per run. The single quotes keep paths with spaces whole.
        script.write("#!/bin/sh\necho \"$*\" >> '" + runLog().toUtf8() + "'\ncat '" + data.fileName().toUtf8() + "'\n");
        script.close();
        // Without the execute bit the script exists and can be read but cannot be started, which
        // is the case the directoryUser row needs.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        QVERIFY(script.setPermissions(permissions));
        UserDefaults::standardUserDefaults().setObject(toolPath(), QString::fromLatin1(ActiveDirectory::kToolPathKey));
    }

    // A missing log means that the tool has not run, so it gives an empty list and not an error.
    QStringList toolRuns() const
    {
        QFile file(runLog());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The current user as the local passwd file lists it, or (listed = false) as an account that
    // only the directory service knows.
    static void writePasswd(const FakeDeviceTree &tree, bool listed)
    {
        // This entry is there in both cases, so an unlisted user is missing from a filled file and
        // not from an empty one.
        QByteArray passwd = "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
        if (listed)
            passwd += DeviceSources::currentUserName().toUtf8() + ":x:1000:1000::/home/u:/bin/sh\n";
        tree.write(QStringLiteral("/etc/passwd"), passwd);
    }

    // What the completion reported: how often it was called, on which thread and with which
    // domain.
    struct Lookup
    {
        int calls = 0;
        bool onMainThread = false;
        QString domain;
    };

    static Lookup lookUpDomain()
    {
        // Held by a shared pointer because the completion may still arrive after the wait below
        // has timed out and this function has returned.
        auto lookup = std::make_shared<Lookup>();
        CVUtil::getActiveDirectoryDomainWithCompletion([lookup](const QString &domain) {
            ++lookup->calls;
            lookup->onMainThread = MainThread::isMainThread();
            lookup->domain = domain;
        });
        // On failure the QtTest macros leave with a plain return, which does not compile in a
        // function that returns a value, hence the lambda.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(lookup->calls, 1, 30000); }();
        // Anything queued behind the first call would show up now.
        QCoreApplication::processEvents();
        return *lookup;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_toolDir.isValid());
        // The tests write the current user's name into the fake passwd file, so without a name
        // they cannot be set up. A skip here skips the whole test class.
        if (DeviceSources::currentUserName().isEmpty())
            QSKIP("the current uid has no name in the name service");
    }

    void init()
    {
        // Tests compare the complete log, so runs from an earlier row would spoil the count.
        QFile::remove(runLog());
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(QString::fromLatin1(ActiveDirectory::kToolPathKey));
        defaults.removeObjectForKey(QString::fromLatin1(ActiveDirectory::kToolArgumentsKey));
    }

    void domainFromToolOutput_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("domain");
        QTest::newRow("domain line first") << QByteArray("Active Directory Domain = corp.example\n"
                                                         "Active Directory Forest = example\n"
                                                         "Computer Account = host$\n")
                                           << "corp.example";
        // Carriage returns and uneven spaces around the equals sign have to be trimmed from the
        // value.
        QTest::newRow("domain line among others") << QByteArray("Active Directory Forest = example\r\n"
                                                                "Active Directory Domain    =  corp.example \r\n")
                                                  << "corp.example";
        // A domain line counts only with exactly one equals sign; here the rest is not taken as
        // the name corp=example.
        QTest::newRow("domain line with two =") << QByteArray("Active Directory Domain = corp=example\n") << "";
        // The first domain line settles the matter even when it is malformed; the good one after
        // it is not tried.
        QTest::newRow("only the first domain line counts")
            << QByteArray("Active Directory Domain = a=b\nActive Directory Domain = corp.example\n") << "";
        // The line has no equals sign at all, yet it still counts as a domain line, so the AD
        // realm before it is not used.
        QTest::newRow("domain line rule wins over realm blocks") << (kAdRealm + "Active Directory Domain\n") << "";
        QTest::newRow("realm list with an AD realm") << kAdRealm << "corp.example.com";
        QTest::newRow("AD realm after another realm") << (kIpaRealm + kAdRealm) << "corp.example.com";
        QTest::newRow("first AD realm") << (kAdRealm + realm(kAdRealm, "corp.example.com", "second.example"))
                                        << "corp.example.com";
        QTest::newRow("ipa realm only") << kIpaRealm << "";
        QTest::newRow("AD realm not configured")
            << realm(kAdRealm, "configured: kerberos-member", "configured: no") << "";
        // The unconfigured realm is passed over and the search goes on, so the second block gives
        // second.example.
        QTest::newRow("unconfigured AD realm, then a configured one")
            << (realm(kAdRealm, "configured: kerberos-member", "configured: no")
                + realm(kAdRealm, "corp.example.com", "second.example"))
            << "second.example";
        QTest::newRow("empty output") << QByteArray() << "";
        QTest::newRow("tool error text") << QByteArray("realm: No such realm found\n") << "";
    }
    void domainFromToolOutput()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, domain);
        QCOMPARE(ActiveDirectory::domainFromToolOutput(QString::fromUtf8(output)), domain);
    }

    void toolSettingsDefaults()
    {
        QCOMPARE(ActiveDirectory::toolPath(), QStringLiteral("/usr/sbin/realm"));
        QCOMPARE(ActiveDirectory::toolArguments(), QStringList{QStringLiteral("list")});
        // The setting is one string, split at spaces into separate arguments. The two checks
        // before it rely on init() having removed both settings.
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("-show --all"),
                                                       QString::fromLatin1(ActiveDirectory::kToolArgumentsKey));
        QCOMPARE(ActiveDirectory::toolArguments(), (QStringList{QStringLiteral("-show"), QStringLiteral("--all")}));
    }

    void localUserGetsNoDomainAndToolIsNotRun()
    {
        FakeDeviceTree tree;
        writePasswd(tree, true);
        // The tool would report an AD domain if asked, so an empty result together with an empty
        // log shows that the passwd entry alone decided.
        installTool(kAdRealm);
        const Lookup lookup = lookUpDomain();
        QCOMPARE(lookup.calls, 1);
        QVERIFY(lookup.onMainThread);
        QCOMPARE(lookup.domain, QString());
        QCOMPARE(toolRuns(), QStringList());
        QVERIFY(!CVUtil::isDomainUser(DeviceSources::currentUserName()));
        QCOMPARE(toolRuns(), QStringList());
    }

    void directoryUser_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("runs");
        // The last column is the number of tool runs. It separates a tool that ran and named no AD
        // domain, with 1, from one that could not be started, with 0.
        QTest::newRow("joined to AD") << kAdRealm << true << "corp.example.com" << 1;
        QTest::newRow("joined to IPA") << kIpaRealm << true << "" << 1;
        QTest::newRow("tool prints nothing") << QByteArray() << true << "" << 1;
        QTest::newRow("tool not executable") << kAdRealm << false << "" << 0;
    }
    void directoryUser()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, executable);
        QFETCH(QString, domain);
        QFETCH(int, runs);
        FakeDeviceTree tree;
        writePasswd(tree, false);
        installTool(output, executable);

        const Lookup lookup = lookUpDomain();
        QCOMPARE(lookup.calls, 1);
        QVERIFY(lookup.onMainThread);
        QCOMPARE(lookup.domain, domain);
        // Builds a list of runs copies of the default argument, empty for 0. It is checked before
        // isDomainUser below, which may start the tool again and add to the log.
        QCOMPARE(toolRuns(), QStringList(runs, QStringLiteral("list")));

        QCOMPARE(CVUtil::isDomainUser(DeviceSources::currentUserName()), !domain.isEmpty());
    }

    void missingToolGivesNoDomain()
    {
        FakeDeviceTree tree;
        // The user has to be unlisted, or the lookup would end before it came to the missing tool.
        writePasswd(tree, false);
        UserDefaults::standardUserDefaults().setObject(m_toolDir.filePath(QStringLiteral("no-such-tool")),
                                                       QString::fromLatin1(ActiveDirectory::kToolPathKey));
        QCOMPARE(lookUpDomain().domain, QString());
    }

    void toolArgumentsComeFromSettings()
    {
        FakeDeviceTree tree;
        writePasswd(tree, false);
        installTool(kAdRealm);
        // The log writes the arguments back with single spaces, so one run shows the setting
        // unchanged as one line.
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("list --verbose"),
                                                       QString::fromLatin1(ActiveDirectory::kToolArgumentsKey));
        QCOMPARE(lookUpDomain().domain, QStringLiteral("corp.example.com"));
        QCOMPARE(toolRuns(), QStringList{QStringLiteral("list --verbose")});
    }

    void unknownNameIsNoDomainUser()
    {
        FakeDeviceTree tree;
        writePasswd(tree, false);
        // The tool would name a domain, but a name the system does not know, or an empty one, has
        // to be turned down without running it.
        installTool(kAdRealm);
        QVERIFY(!CVUtil::isDomainUser(QStringLiteral("no-such-user-3f9c1e")));
        QVERIFY(!CVUtil::isDomainUser(QString()));
        QCOMPARE(toolRuns(), QStringList());
    }
};

// No widgets are used, so a core application is enough; its event loop delivers the completion.
QTEST_GUILESS_MAIN(TestActiveDirectory)
#include "tst_activedirectory.moc"
