#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Starts the real program the way a user does and looks at what it leaves in its home.
class TestLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstLaunchWritesLogRecordsAndDefaults();
    void secondLaunchHandsItsURLOver();

private:
    QProcess *start(const QStringList &arguments);
    QTemporaryDir m_home;
    QProcess *m_first = nullptr;
    qint64 m_firstLineMs = -1;
};

QProcess *TestLaunch::start(const QStringList &arguments)
{
    auto *process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_HOME", m_home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(CORVANE_BIN_DIR "/corvane"), arguments);
    return process;
}

void TestLaunch::initTestCase()
{
    QVERIFY(m_home.isValid());
    QElapsedTimer timer;
    timer.start();
    m_first = start({});
    QVERIFY(m_first->waitForStarted());

    const QString support = m_home.path() + "/Documents/Support";
    auto versionLineWritten = [&] {
        for (const QString &name : QDir(support).entryList({"vcv_mac*.log"}, QDir::Files)) {
            QFile file(support + "/" + name);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains("[INFO] Velmora Corvane Version "))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(versionLineWritten(), 10000);
    m_firstLineMs = timer.elapsed();
    qInfo("first log line on disk %lld ms after start", m_firstLineMs);
}

void TestLaunch::cleanupTestCase()
{
    if (m_first) {
        m_first->terminate();
        if (!m_first->waitForFinished(5000))
            m_first->kill();
    }
}

void TestLaunch::firstLaunchWritesLogRecordsAndDefaults()
{
    QVERIFY(m_first->state() == QProcess::Running);

    const QString today = QDate::currentDate().toString("yyyyMMdd");
    const QString log = m_home.path() + "/Documents/Support/vcv_mac1001_" + today + ".log";
    QFile file(log);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(log));
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression line(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[INFO\] Velmora Corvane Version 1001$)",
        QRegularExpression::MultilineOption);
    QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
    QCOMPARE(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    for (const char *name : {"cvinstalledcerts.plist", "cvrequeststatus.plist"}) {
        const QFileInfo info(m_home.path() + "/Documents/" + name);
        QVERIFY2(info.exists(), name);
        QCOMPARE(info.size(), 0);
    }

    // The defaults are registered one key at a time, each its own write, so the file can
    // exist before the last of them is in it: read it afresh until every key is there.
    const QString conf = m_home.path() + "/Library/Preferences/corvane.conf";
    auto value = [&](const char *key) {
        return QSettings(conf, QSettings::IniFormat).value(key).toString();
    };
    QTRY_COMPARE(value("IsUpdateV2"), QString("true"));
    QTRY_COMPARE(value("ExpireNotificationFlg"), QString("true"));
    QTRY_COMPARE(value("BeforeNotificationFlg"), QString("true"));
    QTRY_COMPARE(value("DateInterval"), QString("14"));
    QTRY_COMPARE(value("httpPort"), QString("80"));
    QTRY_COMPARE(value("httpsPort"), QString("443"));
}

void TestLaunch::secondLaunchHandsItsURLOver()
{
    QProcess *second = start({"velmora-cv://requests?a=1"});
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(m_first->state() == QProcess::Running);
}

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
