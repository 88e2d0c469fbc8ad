#include "platform/HomeLock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Whichever process holds a home's lock is the only one that runs for it.
class TestHomeLock : public QObject
{
    Q_OBJECT

private slots:
    void onlyOneHolderAtATime();
    void takingTheLockTouchesNothingElse();
    void programsStartedByTheHolderDoNotKeepIt();
    void aLinkInPlaceOfTheLockFileIsNotFollowed();
};

void TestHomeLock::onlyOneHolderAtATime()
{
    QTemporaryDir home;
    HomeLock first(home.path());
    HomeLock second(home.path());
    QCOMPARE(first.tryLock(), HomeLock::State::Held);
    QCOMPARE(second.tryLock(), HomeLock::State::HeldElsewhere);
    QVERIFY(!second.isHeld());
    QCOMPARE(first.tryLock(), HomeLock::State::Held);

    first.unlock();
    QCOMPARE(second.tryLock(), HomeLock::State::Held);

    // Another home is another lock.
    QTemporaryDir otherHome;
    HomeLock other(otherHome.path());
    QCOMPARE(other.tryLock(), HomeLock::State::Held);
}

void TestHomeLock::takingTheLockTouchesNothingElse()
{
    QTemporaryDir parent;
    const QString home = parent.path() + "/new-home";
    HomeLock lock(home);
    QCOMPARE(lock.tryLock(), HomeLock::State::Held);
    QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"Library"});
    QCOMPARE(QDir(home + "/Library").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"corvane.lock"});
    QCOMPARE(lock.path(), home + "/Library/corvane.lock");
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(home) & others, QFile::Permissions());
    QCOMPARE(QFile::permissions(home + "/Library") & others, QFile::Permissions());
    QCOMPARE(QFile::permissions(lock.path()) & others, QFile::Permissions());
}

void TestHomeLock::programsStartedByTheHolderDoNotKeepIt()
{
    QTemporaryDir home;
    auto holder = std::make_unique<HomeLock>(home.path());
    QCOMPARE(holder->tryLock(), HomeLock::State::Held);
    QProcess child;
    child.start("sleep", {"30"});
    QVERIFY(child.waitForStarted());

    holder.reset();
    HomeLock next(home.path());
    const HomeLock::State state = next.tryLock();
    child.kill();
    child.waitForFinished();
    QCOMPARE(state, HomeLock::State::Held);
}

void TestHomeLock::aLinkInPlaceOfTheLockFileIsNotFollowed()
{
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.path() + "/Library"));
    const QString target = home.path() + "/elsewhere";
    QVERIFY(QFile::link(target, home.path() + "/Library/corvane.lock"));
    HomeLock lock(home.path());
    QCOMPARE(lock.tryLock(), HomeLock::State::Failed);
    QVERIFY(!lock.errorString().isEmpty());
    QVERIFY(!QFile::exists(target));
}

QTEST_GUILESS_MAIN(TestHomeLock)
#include "tst_homelock.moc"
