// The rules behind the approval screens, without a window: deleting an application record, what
// a parsed answer asks of the password screen, the completed screen's outcome, the Return key
// and the texts of a record.

#include "DamagedKeystore.h"
#include "TestHome.h"

#include "records/CorvaneKeychain.h"
#include "workflows/ApprovalCompletedModel.h"
#include "workflows/ApprovalConfirmModel.h"
#include "workflows/ApprovalRecordDeletion.h"
#include "workflows/PasswordConfirmModel.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

using Reaction = PasswordConfirmModel::Reaction;
using Outcome = ApprovalRecordDeletion::Outcome;

// Qt Test stores each table cell as a typed value, so the list type has to be known to the
// metatype system before answerReading_data can name it as a column type.
Q_DECLARE_METATYPE(QList<Reaction>)

namespace {

// Records every call the deletion makes, in order.
struct DeletionRecorder
{
    // Reported only while keystoresReadable is true; with unreadable keystores the lookup answers
    // false whatever this holds.
    bool identityInstalled = false;
    bool keystoresReadable = true;
    // Shared by all three registry calls: 0 stands for success and the failure rows use -1. One
    // row therefore cannot make the first removal succeed and the second fail.
    int storeResult = 0;
    QStringList calls;

    // The lambdas capture this recorder by pointer, so it has to outlive the returned Services. In
    // deletion() both live until the recorded calls have been compared.
    ApprovalRecordDeletion::Services services()
    {
        ApprovalRecordDeletion::Services s;
        s.hasIdentity = [this](const QString &sha1, bool *ok) {
            calls << QStringLiteral("hasIdentity %1").arg(sha1);
            *ok = keystoresReadable;
            // "Not installed" and "could not look" both return false; only the value written
            // through ok tells them apart, and the deletion has to check it before it removes
            // anything.
            return keystoresReadable && identityInstalled;
        };
        s.setStatusDictionary = [this](const QString &server, const QString &user, const QString &status, const QString &sha1,
                                       const StatusRecord &dict) {
            // The status is recorded twice, once from the argument and once from the dictionary,
            // so a restore that updates only one of the two fails the comparison.
            calls << QStringLiteral("set %1 %2 %3 %4 %5").arg(server, user, status, sha1, dict.value("Status").toString());
            return storeResult;
        };
        s.deleteStatusDictionaryWithDict = [this](const StatusRecord &dict) {
            calls << QStringLiteral("deleteWithDict %1").arg(dict.value("UserID").toString());
            return storeResult;
        };
        s.deleteStatusDictionary = [this](const QString &server, const QString &user, const QString &sha1) {
            // Without a fingerprint the pattern ends in a blank; trimming it gives "delete
            // orbi.example.com:8443 bob", the text the first application rows expect.
            calls << QStringLiteral("delete %1 %2 %3").arg(server, user, sha1).trimmed();
            return storeResult;
        };
        // Returns nothing, so cancelling reminders cannot change the outcome; the recorded line
        // only proves that it happened, and when.
        s.cancelNotificationWithCertSHA1 = [this](const QString &sha1, const StatusRecord &) {
            calls << QStringLiteral("cancel %1").arg(sha1);
        };
        return s;
    }
};

// Builds the smallest record the deletion needs. The fingerprint is what separates a renewal from
// a first application, and rejected is the default status because such a record can be deleted.
StatusRecord application(const QString &sha1, const QString &status = CorvaneKeychain::kStatusRejected)
{
    StatusRecord record{{"HostName", "orbi.example.com:8443"}, {"UserID", "bob"}, {"Status", status}, {"KeyChain", "user"}};
    // Tests for null, not for empty: a null fingerprint leaves the key out of the record, while an
    // empty one is stored as an empty value. The two first application rows use this to cover both
    // shapes.
    if (!sha1.isNull())
        record.insert("kSHA1Attrs", sha1);
    return record;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name. Most tests work on values alone; deletionAgainstTheRealRegistry and
// unreadableSystemKeystoreKeepsTheRenewal go through the registry and so create a TestHome.
class TestApprovalModels : public QObject
{
    Q_OBJECT

private slots:
    void deletion_data();
    void deletion();
    void deletionAgainstTheRealRegistry();
    void unreadableSystemKeystoreKeepsTheRenewal();

    void answerReading_data();
    void answerReading();
    void notInvitedAsksWithdrawalOnlyInWithdrawMode_data();
    void notInvitedAsksWithdrawalOnlyInWithdrawMode();

    void returnKeySendsOnce();
    void nextFollowsTheFieldOfTheStep();

    void completedOutcome_data();
    void completedOutcome();
    void errorText();

    void recordTexts_data();
    void recordTexts();
    void buttonsAndDescriptionFollowTheStatus();
};

void TestApprovalModels::deletion_data()
{
    // Column names and types must match the QFETCH lines in deletion(), and each row has to stream
    // its values in this order. Outcome travels as an int because the enum is not declared as a
    // metatype here.
    QTest::addColumn<QString>("sha1");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("storeResult");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("calls");

    const QString fp = QStringLiteral("AB12");
    // Deleting the application for a renewal must not lose the certificate still in use: the
    // record goes back to INSTALLED under the same fingerprint, and no removal call is made.
    QTest::newRow("renewal, certificate installed")
        << fp << true << true << 0 << int(Outcome::RestoredInstalled)
        << QStringList{"hasIdentity AB12", "set orbi.example.com:8443 bob INSTALLED AB12 INSTALLED"};
    // The order matters: look up the identity, remove the record by its dictionary, remove it by
    // server, user and fingerprint, and cancel the reminders last, once both removals have
    // succeeded.
    QTest::newRow("renewal, certificate gone")
        << fp << false << true << 0 << int(Outcome::RemovedAndRemindersCancelled)
        << QStringList{"hasIdentity AB12", "deleteWithDict bob", "delete orbi.example.com:8443 bob AB12", "cancel AB12"};
    // Without a fingerprint there is no certificate to look for and none to be reminded of, so
    // both hasIdentity and cancel are missing from the expected calls.
    QTest::newRow("first application") << QString() << false << true << 0 << int(Outcome::Removed)
                                       << QStringList{"deleteWithDict bob", "delete orbi.example.com:8443 bob"};
    // An empty fingerprint must count as none. Treated as a renewal, it would start with a lookup
    // for an empty name and end in a different outcome.
    QTest::newRow("first application, empty fingerprint") << QStringLiteral("") << false << true << 0 << int(Outcome::Removed)
                                                          << QStringList{"deleteWithDict bob", "delete orbi.example.com:8443 bob"};
    // Unreadable is not missing: nothing is removed and no reminder cancelled.
    QTest::newRow("renewal, keystores unreadable")
        << fp << false << false << 0 << int(Outcome::IdentitiesUnreadable) << QStringList{"hasIdentity AB12"};
    // When restoring fails the deletion stops there: it reports StoreFailed and does not go on to
    // remove the record instead.
    QTest::newRow("renewal restored, registry refuses")
        << fp << true << true << -1 << int(Outcome::StoreFailed)
        << QStringList{"hasIdentity AB12", "set orbi.example.com:8443 bob INSTALLED AB12 INSTALLED"};
    // A removal the registry refused keeps the reminders of the renewed certificate.
    QTest::newRow("renewal removed, registry refuses")
        << fp << false << true << -1 << int(Outcome::StoreFailed)
        << QStringList{"hasIdentity AB12", "deleteWithDict bob", "delete orbi.example.com:8443 bob AB12"};
}

void TestApprovalModels::deletion()
{
    QFETCH(QString, sha1);
    QFETCH(bool, installed);
    QFETCH(bool, readable);
    QFETCH(int, storeResult);
    QFETCH(int, outcome);
    QFETCH(QStringList, calls);
    DeletionRecorder recorder;
    recorder.identityInstalled = installed;
    recorder.keystoresReadable = readable;
    recorder.storeResult = storeResult;
    // Compared as int, the type of the table column; a failure therefore prints the number of the
    // outcome and not its name.
    QCOMPARE(int(ApprovalRecordDeletion::deleteApplication(application(sha1), recorder.services())), outcome);
    // Comparing the whole list checks the order and also that no further call was made, which
    // matters most in the rows where nothing may be removed.
    QCOMPARE(recorder.calls, calls);
}

void TestApprovalModels::deletionAgainstTheRealRegistry()
{
    // A rejected first application and a rejected renewal whose certificate is not installed:
    // both leave the registry; the store is the real one.
    TestHome home;
    const StatusRecord first = application(QString());
    StatusRecord renewal = application(QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567"));
    // A second user keeps the two records apart on the same host, so deleting one must leave the
    // other for its own deletion.
    renewal.insert("UserID", "carol");
    // Each record is passed both as separate arguments and as the dictionary. For the first
    // application the missing fingerprint key reads as an empty string.
    for (const StatusRecord &r : {first, renewal})
        QCOMPARE(CorvaneKeychain::setStatusDictionary(r.value("HostName").toString(), r.value("UserID").toString(),
                                                      r.value("Status").toString(), r.value("kSHA1Attrs").toString(), r),
                 0);
    // Makes sure both records are listed before the deletions; otherwise the empty list at the end
    // would prove nothing.
    QCOMPARE(CorvaneKeychain::getApprovalConfirmation().size(), 2);
    // Called without Services, so the deletion uses its default ones instead of a recorder.
    QCOMPARE(ApprovalRecordDeletion::deleteApplication(first), Outcome::Removed);
    // The lookup has to succeed and find no identity with this fingerprint; a failed lookup would
    // give IdentitiesUnreadable, as the next test shows.
    QCOMPARE(ApprovalRecordDeletion::deleteApplication(renewal), Outcome::RemovedAndRemindersCancelled);
    QVERIFY(CorvaneKeychain::getApprovalConfirmation().isEmpty());
}

// Runs the rule "unreadable is not missing" through the default services: a renewal record is
// stored, the system keystore is damaged, and the deletion must then leave the record as it was.
void TestApprovalModels::unreadableSystemKeystoreKeepsTheRenewal()
{
    TestHome home;
    QTemporaryDir systemRoot;
    const QString previousRoot = Keystore::systemRoot();
    // The system root is a process-wide setting. Pointing it at a temporary folder keeps the
    // damage done below away from the machine's own keystore.
    Keystore::setSystemRoot(systemRoot.path());
    const StatusRecord renewal = application(QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567"));
    QCOMPARE(CorvaneKeychain::setStatusDictionary(renewal.value("HostName").toString(), renewal.value("UserID").toString(),
                                                  renewal.value("Status").toString(), renewal.value("kSHA1Attrs").toString(), renewal),
             0);
    QVERIFY(damageKeystore(Keystore::system()));
    const Outcome outcome = ApprovalRecordDeletion::deleteApplication(renewal);
    // Put back before the outcome is compared, because a failing QCOMPARE returns from the slot at
    // once and would leave later tests with the temporary root.
    Keystore::setSystemRoot(previousRoot);
    QCOMPARE(outcome, Outcome::IdentitiesUnreadable);
    const QList<StatusRecord> left = CorvaneKeychain::getApprovalConfirmation();
    QCOMPARE(left.size(), 1);
    // The status is checked as well as the count: a record turned back to INSTALLED would still be
    // one record, but the rejection would be lost.
    QCOMPARE(left.first().value("Status").toString(), CorvaneKeychain::kStatusRejected);
}

void TestApprovalModels::answerReading_data()
{
    // Each row gives a parsed answer, the mode of the screen and the full list of reactions in the
    // order they are to be carried out. Flags arrive as the texts "true" and "false", not as
    // booleans.
    QTest::addColumn<QVariantMap>("answer");
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<Reaction>>("reactions");

    const int confirm = PasswordConfirmModel::kTypeConfirm;
    const int withdraw = PasswordConfirmModel::kTypeWithdraw;
    // HasSubmitted says that an application exists and IsSubmitted gives its state: "true" is
    // still pending, "false" is rejected.
    const QVariantMap pending{{"HasSubmitted", "true"}, {"IsSubmitted", "true"}};
    const QVariantMap rejected{{"HasSubmitted", "true"}, {"IsSubmitted", "false"}};
    const QVariantMap approved{{"IsEnroll", "true"}, {"Challenge", "C"}, {"URL", "https://x/profile.php"}};

    // The number beside PushCompleted reads like the confirm column of completedOutcome_data: 1 is
    // StillPending, 3 is Rejected and 0 is ReadyToStartUsing.
    QTest::newRow("pending, confirm") << pending << confirm
                                      << QList<Reaction>{{Reaction::StoreLastServer}, {Reaction::PushCompleted, 1}};
    // In withdraw mode a pending application leads to the withdrawal question instead of the
    // completed screen; the server is stored first in both modes.
    QTest::newRow("pending, withdraw") << pending << withdraw
                                       << QList<Reaction>{{Reaction::StoreLastServer}, {Reaction::AskWithdrawal}};
    QTest::newRow("rejected, confirm") << rejected << confirm
                                       << QList<Reaction>{{Reaction::StoreLastServer}, {Reaction::PushCompleted, 3}};
    // A rejected application gives the same reactions in both modes, so withdraw mode does not ask
    // for a withdrawal here.
    QTest::newRow("rejected, withdraw") << rejected << withdraw
                                        << QList<Reaction>{{Reaction::StoreLastServer}, {Reaction::PushCompleted, 3}};
    // The enrollment data is taken before the move to the completed screen, so it is already there
    // when that screen opens.
    QTest::newRow("approved, confirm") << approved << confirm
                                       << QList<Reaction>{{Reaction::TakeEnrollment}, {Reaction::PushCompleted, 0}};
    QTest::newRow("approved, withdraw") << approved << withdraw
                                        << QList<Reaction>{{Reaction::TakeEnrollment}, {Reaction::AskWithdrawal}};
    QTest::newRow("invitation, confirm") << QVariantMap{{"Invitation", "true"}} << confirm
                                         << QList<Reaction>{{Reaction::InvitationStep}};
    // Withdrawing needs no invitation code, so the invitation step is skipped and the question
    // comes at once.
    QTest::newRow("invitation, withdraw") << QVariantMap{{"Invitation", "true"}} << withdraw
                                          << QList<Reaction>{{Reaction::AskWithdrawal}};
    QTest::newRow("refused") << QVariantMap{{"IsConnected", "false"}} << confirm << QList<Reaction>{{Reaction::LoginFailed}};
    QTest::newRow("no SCEP settings") << QVariantMap{{"HasSCEPProfile", "false"}} << confirm
                                      << QList<Reaction>{{Reaction::RegistrationSettingInvalid}};
    // Several apply, in order; the contact is copied and the outcome still follows.
    QVariantMap contactAndPending = pending;
    // The contact flag is neither a move nor an outcome: it puts CopyHasContact in front and
    // leaves the two reactions of the pending answer unchanged.
    contactAndPending.insert("HasContact", "true");
    QTest::newRow("contact and pending") << contactAndPending << confirm
                                         << QList<Reaction>{{Reaction::CopyHasContact}, {Reaction::StoreLastServer}, {Reaction::PushCompleted, 1}};
    // Two failures in one answer are both reported, the refused log-on first; the first does not
    // hide the second.
    QVariantMap refusedAndNoProfile{{"IsConnected", "false"}, {"HasSCEPProfile", "false"}};
    QTest::newRow("refused and no SCEP settings") << refusedAndNoProfile << confirm
                                                  << QList<Reaction>{{Reaction::LoginFailed}, {Reaction::RegistrationSettingInvalid}};
    // A submitted answer wins over an enrollment profile in the same answer.
    QVariantMap pendingAndApproved = pending;
    // Merges the maps. They share no key, so the answer holds both flags of the pending one and
    // all three entries of the approved one.
    pendingAndApproved.insert(approved);
    QTest::newRow("pending and enrollment") << pendingAndApproved << confirm
                                            << QList<Reaction>{{Reaction::StoreLastServer}, {Reaction::PushCompleted, 1}};
    // A screen goes one way: the first move wins.
    QVariantMap invitationAndPending = pending;
    invitationAndPending.insert("Invitation", "true");
    // InvitationStep is the move, so the PushCompleted 1 of the pending answer is dropped.
    // StoreLastServer is not a move and stays.
    QTest::newRow("invitation and pending") << invitationAndPending << confirm
                                            << QList<Reaction>{{Reaction::InvitationStep}, {Reaction::StoreLastServer}};
    // Both flags would ask for the withdrawal in this mode, yet AskWithdrawal may appear only
    // once.
    QTest::newRow("invitation and pending, withdraw") << invitationAndPending << withdraw
                                                      << QList<Reaction>{{Reaction::AskWithdrawal}, {Reaction::StoreLastServer}};
    // Answers that lead nowhere still end the wait.
    QTest::newRow("empty") << QVariantMap() << confirm << QList<Reaction>{{Reaction::NoOutcome}};
    // Copying the contact does not count as an outcome, so NoOutcome still has to follow it.
    QTest::newRow("contact only") << QVariantMap{{"HasContact", "true"}} << confirm
                                  << QList<Reaction>{{Reaction::CopyHasContact}, {Reaction::NoOutcome}};
    // With IsSubmitted absent the application is neither pending nor rejected. A missing flag must
    // not be read as "false", which would show a rejection.
    QTest::newRow("submitted, no verdict") << QVariantMap{{"HasSubmitted", "true"}} << confirm
                                           << QList<Reaction>{{Reaction::StoreLastServer}, {Reaction::NoOutcome}};
    // Only the exact lower-case text "true" sets a flag; "TRUE" and "yes" count as not set.
    QTest::newRow("flags other than true") << QVariantMap{{"IsEnroll", "TRUE"}, {"Invitation", "yes"}} << confirm
                                           << QList<Reaction>{{Reaction::NoOutcome}};
}

void TestApprovalModels::answerReading()
{
    QFETCH(QVariantMap, answer);
    QFETCH(int, type);
    QFETCH(QList<Reaction>, reactions);
    PasswordConfirmModel model;
    // The mode has to be set before the answer is read, since the same answer gives different
    // reactions for confirm and withdraw.
    model.type = type;
    QCOMPARE(model.readAnswer(answer), reactions);
}

void TestApprovalModels::notInvitedAsksWithdrawalOnlyInWithdrawMode_data()
{
    // The mode is written as a plain number here: 2 in the withdraw rows and 0 in the confirm row.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("asks");
    // The server's refusal is recognised by its text, in English or Japanese, so these literals
    // must match the ones in the model character for character.
    const QString en = QStringLiteral("You are not invited. Please contact an administrator.");
    const QString ja = QStringLiteral("招待されていないユーザーです。管理者へ連絡して下さい。");
    QTest::newRow("withdraw, English") << 2 << en << true;
    QTest::newRow("withdraw, Japanese") << 2 << ja << true;
    QTest::newRow("withdraw, other text") << 2 << QStringLiteral("Your account is locked.") << false;
    // One trailing blank is enough to miss: the message is compared whole, without trimming or
    // searching inside it.
    QTest::newRow("withdraw, English with a blank") << 2 << en + QLatin1Char(' ') << false;
    QTest::newRow("confirm, English") << 0 << en << false;
}

void TestApprovalModels::notInvitedAsksWithdrawalOnlyInWithdrawMode()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(bool, asks);
    PasswordConfirmModel model;
    model.type = type;
    QCOMPARE(model.asksWithdrawalForError(message), asks);
}

void TestApprovalModels::returnKeySendsOnce()
{
    // returnPressed takes whether Next is enabled and returns whether to send now. enterCount
    // remembers an earlier press, so of several presses in a row only the first sends.
    PasswordConfirmModel model;
    QVERIFY(model.returnPressed(true));
    QVERIFY(!model.returnPressed(true)); // a second Return while the log-on is outstanding
    QVERIFY(!model.returnPressed(true));
    // The count does not run out by itself; the test resets it the way the owner of the model must
    // once the log-on has ended, or Return would stay without effect.
    model.enterCount = 0; // the busy state ended
    QVERIFY(model.returnPressed(true));
    QVERIFY(!model.returnPressed(false)); // Next disabled: nothing, and the count starts again
    QCOMPARE(model.enterCount, 0);
    QVERIFY(model.returnPressed(true));
    // Changing the step also clears the count, so the Return that sent the password does not block
    // the one that sends the invitation code.
    model.moveToStep(PasswordConfirmModel::kInvitationStep);
    QCOMPARE(model.enterCount, 0);
    QVERIFY(model.returnPressed(true));
}

void TestApprovalModels::nextFollowsTheFieldOfTheStep()
{
    PasswordConfirmModel model;
    // The arguments are the password and the invitation code. On a new model only the password
    // counts, so a filled code alone does not enable Next; after moveToStep the roles are swapped.
    QVERIFY(!model.nextEnabled(QString(), QStringLiteral("code")));
    QVERIFY(model.nextEnabled(QStringLiteral("p"), QString()));
    model.moveToStep(PasswordConfirmModel::kInvitationStep);
    QVERIFY(!model.nextEnabled(QStringLiteral("p"), QString()));
    QVERIFY(model.nextEnabled(QString(), QStringLiteral("code")));
}

void TestApprovalModels::completedOutcome_data()
{
    using O = ApprovalCompletedModel::Outcome;
    QTest::addColumn<int>("confirm");
    QTest::addColumn<bool>("onlyDeleteLocal");
    QTest::addColumn<int>("outcome");
    QTest::newRow("0") << 0 << false << int(O::ReadyToStartUsing);
    QTest::newRow("1") << 1 << false << int(O::StillPending);
    // 1 and 2 lead to the same outcome, so the completed screen does not tell them apart.
    QTest::newRow("2") << 2 << false << int(O::StillPending);
    QTest::newRow("3") << 3 << false << int(O::Rejected);
    QTest::newRow("4") << 4 << false << int(O::WithdrawOnServer);
    // The local flag matters for value 4 only, where it chooses between withdrawing on the server
    // and withdrawing locally; the next row shows that 3 ignores it.
    QTest::newRow("4, local") << 4 << true << int(O::WithdrawLocally);
    QTest::newRow("3, local flag ignored") << 3 << true << int(O::Rejected);
    // Values outside 0 to 4 give Unknown at both ends, so a number that was not set is not
    // mistaken for an approval.
    QTest::newRow("-1 (not set)") << -1 << false << int(O::Unknown);
    QTest::newRow("5") << 5 << false << int(O::Unknown);
}

void TestApprovalModels::completedOutcome()
{
    QFETCH(int, confirm);
    QFETCH(bool, onlyDeleteLocal);
    QFETCH(int, outcome);
    QCOMPARE(int(ApprovalCompletedModel::outcomeFor(confirm, onlyDeleteLocal)), outcome);
}

void TestApprovalModels::errorText()
{
    QCOMPARE(ApprovalCompletedModel::errorText({{"message", "No session"}}), QStringLiteral("No session"));
    // The detail goes on a line of its own below the message. An empty detail counts as none, so
    // the text does not end in a line break.
    QCOMPARE(ApprovalCompletedModel::errorText({{"message", "Failed"}, {"error", "timed out"}}), QStringLiteral("Failed\ntimed out"));
    QCOMPARE(ApprovalCompletedModel::errorText({{"message", "Failed"}, {"error", ""}}), QStringLiteral("Failed"));
}

void TestApprovalModels::recordTexts_data()
{
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("host");
    QTest::newRow("with port") << "orbi.example.com:8443" << "orbi.example.com";
    QTest::newRow("without port") << "orbi.example.com" << "orbi.example.com";
    QTest::newRow("address and port") << "127.0.0.1:443" << "127.0.0.1";
    // The host ends at the first colon, so "a:b:c" gives "a" and not "a:b"; a name without a colon
    // is kept whole.
    QTest::newRow("two colons: before the first") << "a:b:c" << "a";
    QTest::newRow("empty") << "" << "";
}

void TestApprovalModels::recordTexts()
{
    QFETCH(QString, hostName);
    QFETCH(QString, host);
    // The application time is two seconds before midnight, so rounding or a shift to a later time
    // zone would show up as 2024/03/10.
    const StatusRecord record{{"HostName", hostName}, {"UserID", "bob"}, {"Status", "REJECTED"}, {"KeyChain", "system"},
                              {"ApplyDate", QDateTime(QDate(2024, 3, 9), QTime(23, 59, 58))}};
    const ApprovalConfirmModel::RecordText text = ApprovalConfirmModel::recordText(record);
    QCOMPARE(text.host, host);
    QCOMPARE(text.userID, QStringLiteral("bob"));
    QCOMPARE(text.applyDate, QStringLiteral("2024/03/09"));
    // Status and keychain are returned as keys, unchanged from the record, not as finished display
    // texts.
    QCOMPARE(text.statusKey, QStringLiteral("REJECTED"));
    QCOMPARE(text.keyChainKey, QStringLiteral("system"));
    QVERIFY(ApprovalConfirmModel::isSystem(record));
    // The date may also be stored as text; then only the day is kept. A missing value gives an
    // empty text instead of a made-up date.
    QCOMPARE(ApprovalConfirmModel::applyDateText(QStringLiteral("2023/12/31 08:00:00")), QStringLiteral("2023/12/31"));
    QCOMPARE(ApprovalConfirmModel::applyDateText(QVariant()), QString());
}

void TestApprovalModels::buttonsAndDescriptionFollowTheStatus()
{
    // The buttons depend on whether the application is still open: a waiting one can be checked or
    // withdrawn, while one that has ended, in any of the three ways below, can be sent again or
    // deleted.
    const ApprovalConfirmModel::ButtonKeys waiting = ApprovalConfirmModel::buttonKeys(CorvaneKeychain::kStatusWaitingApproval);
    QCOMPARE(QString::fromLatin1(waiting.first), QStringLiteral("Confirm approval status"));
    QCOMPARE(QString::fromLatin1(waiting.second), QStringLiteral("Withdrawn application"));
    for (const QString &status : {CorvaneKeychain::kStatusWithdrawn, CorvaneKeychain::kStatusRejected, CorvaneKeychain::kStatusFailure}) {
        const ApprovalConfirmModel::ButtonKeys decided = ApprovalConfirmModel::buttonKeys(status);
        QCOMPARE(QString::fromLatin1(decided.first), QStringLiteral("Reapply"));
        QCOMPARE(QString::fromLatin1(decided.second), QStringLiteral("Delete application"));
    }
    // The English sentence is itself the key, so it is compared character for character; a changed
    // wording in the model has to be changed here too.
    QCOMPARE(ApprovalConfirmModel::descriptionKey("WAITING APPROVAL"), QStringLiteral("Let's confirms the approval status and complete the procedure"));
    QCOMPARE(ApprovalConfirmModel::descriptionKey("WITHDRAWN"), QStringLiteral("Your application has been withdrawn"));
    QCOMPARE(ApprovalConfirmModel::descriptionKey("REJECTED"), QStringLiteral("Your application has been rejected by the administrator"));
    QCOMPARE(ApprovalConfirmModel::descriptionKey("FAILURE"), QStringLiteral("Failed get CA certificate."));
}

// Runs the tests with a core application only, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestApprovalModels)
#include "tst_approvalmodels.moc"
