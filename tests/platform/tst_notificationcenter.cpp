#include "platform/NotificationCenter.h"

#include <QTest>

#include <memory>

class TestNotificationCenter : public QObject
{
    Q_OBJECT

private slots:
    void deliversByNameAndSenderInOrder();
    void observerGoesWithItsOwner();
    void handlerMayRemoveLaterObserver();
    void collectedPostsAreHeldBack();
};

void TestNotificationCenter::deliversByNameAndSenderInOrder()
{
    NotificationCenter center;
    QObject owner, sender, otherSender;
    QStringList heard;
    center.addObserver(&owner, "A", [&](const Notification &n) { heard << "1:" + n.userInfo.value("k").toString(); });
    center.addObserver(&owner, "A", [&](const Notification &) { heard << "2"; }, &sender);
    center.addObserver(&owner, QString(), [&](const Notification &n) { heard << "any:" + n.name; });
    center.addObserver(&owner, "B", [&](const Notification &) { heard << "B"; });

    center.post("A", {{"k", "v"}}, &otherSender);
    center.post("A", {}, &sender);
    QCOMPARE(heard, (QStringList{"1:v", "any:A", "1:", "2", "any:A"}));
}

void TestNotificationCenter::observerGoesWithItsOwner()
{
    NotificationCenter center;
    int calls = 0;
    auto owner = std::make_unique<QObject>();
    QObject keeper;
    center.addObserver(owner.get(), "N", [&](const Notification &) { ++calls; });
    center.addObserver(&keeper, "N", [&](const Notification &) { ++calls; });
    owner.reset();
    center.post("N");
    QCOMPARE(calls, 1);
    center.removeObserver(&keeper, "N");
    center.post("N");
    QCOMPARE(calls, 1);
}

void TestNotificationCenter::handlerMayRemoveLaterObserver()
{
    NotificationCenter center;
    QObject owner;
    int second = 0;
    int token = 0;
    center.addObserver(&owner, "N", [&](const Notification &) { center.removeObserver(token); });
    token = center.addObserver(&owner, "N", [&](const Notification &) { ++second; });
    center.post("N");
    QCOMPARE(second, 0);
}

void TestNotificationCenter::collectedPostsAreHeldBack()
{
    NotificationCenter center, other;
    QObject owner;
    QStringList heard;
    center.addObserver(&owner, QString(), [&](const Notification &n) { heard << n.name; });
    other.addObserver(&owner, QString(), [&](const Notification &n) { heard << "other:" + n.name; });

    std::vector<Notification> inner;
    const std::vector<Notification> held = center.collectPosts({"A", "B"}, [&] {
        center.post("A", {{"k", 1}});
        center.post("C"); // not collected: delivered at once
        other.post("A");  // another centre's post is its own
        inner = center.collectPosts({"B"}, [&] { center.post("B"); center.post("A"); });
        center.post("B");
    });
    center.post("A"); // after the collection: delivered again

    QCOMPARE(heard, (QStringList{"C", "other:A", "A"}));
    const auto names = [](const std::vector<Notification> &posts) {
        QStringList list;
        for (const Notification &n : posts)
            list << n.name;
        return list;
    };
    // A nested collection takes its own names; what it does not take, the outer one does.
    QCOMPARE(names(inner), QStringList{"B"});
    QCOMPARE(names(held), (QStringList{"A", "A", "B"}));
    QCOMPARE(held.front().userInfo.value("k").toInt(), 1);
}

QTEST_APPLESS_MAIN(TestNotificationCenter)
#include "tst_notificationcenter.moc"
