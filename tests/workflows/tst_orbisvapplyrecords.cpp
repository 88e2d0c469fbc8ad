/*
 * Checks how an enrollment in progress becomes entries of the stored status dictionary, through
 * three recording functions and the fill step. The storing tests put in their starting records,
 * call one function and compare the entire dictionary, so an entry left behind fails just like a
 * wrong one. They also store a second user's record, which has to come through unchanged. Expected
 * records come mostly from filled, which restates fill's rules by hand. The clock is fixed before
 * each test because ApplyDate is compared exactly.
 */
#include "workflows/OrbisvApplyRecords.h"

#include "platform/Clock.h"
#include "platform/Keystore.h"

#include "TestHome.h"
#include "server/NotificationRecorder.h"

#include <QTest>

#include <memory>

namespace {

// Host names on both sides of "local" in the store's key order, so no result depends on where
// an entry happens to sort.
const QString kBeforeLocal = "ca.velmora.example:8443";
const QString kAfterLocal = "orbis.velmora.example:8443";
const QString kFingerprint = "0123456789ABCDEF0123456789ABCDEF01234567";
// Lies before m_now, so a kept ApplyDate can be told from a newly written one.
const QDateTime kEarlier(QDate(2026, 1, 15), QTime(9, 30));

// An enrollment uses other key names than a record: httpsURL becomes HostName, CertificateStore
// becomes KeyChain and Reason becomes ReasonApply. Address and Password are included although the
// expected records have neither, so copying them would be noticed.
QVariantMap contact(const QString &httpsURL = kAfterLocal)
{
    return {{"httpsURL", httpsURL}, {"UserID", "alice"}, {"CertificateStore", "user"}, {"Email", "alice@velmora.example"},
            {"Reason", "New laptop"}, {"Address", "orbis.velmora.example"}, {"Password", "secret"}};
}

StatusRecord application(const QString &status, const QString &httpsURL = kAfterLocal, const QString &sha1 = {})
{
    // Email and ApplyDate differ on purpose from what contact() and the fixed clock supply, so a
    // rewrite shows up in the comparison.
    StatusRecord r{{"HostName", httpsURL}, {"UserID", "alice"},       {"KeyChain", "user"},
                   {"Status", status},     {"Email", "old@velmora.example"}, {"ApplyDate", kEarlier}};
    // An empty fingerprint is left out entirely. Storing it as an empty string would make the map
    // unequal to one that lacks the key.
    if (!sha1.isEmpty())
        r.insert("kSHA1Attrs", sha1);
    return r;
}

// A certificate the application knows only locally, as the wizard holds it for its renewal.
StatusRecord localCertificate()
{
    // "local" stands in place of a server and the user ID is the certificate's common name. Its
    // dictionary key therefore differs from that of an application to a server, and writing the
    // application does not overwrite this entry: it has to be removed separately.
    return {{"HostName", "local"}, {"UserID", "Alice Example"}, {"KeyChain", "user"},
            {"Status", CorvaneKeychain::kStatusInstalled}, {"kSHA1Attrs", kFingerprint}, {"kCNAttrs", "Alice Example"},
            {"FromKeyChain", "user"}, {"IsUpdate", "YES"}};
}

StatusRecord other()
{
    return {{"HostName", kAfterLocal}, {"UserID", "bob"}, {"KeyChain", "user"},
            {"Status", CorvaneKeychain::kStatusWaitingApproval}};
}

void store(const StatusRecord &r)
{
    // QCOMPARE returns from this helper only. A failed store marks the test as failed, but the
    // calling test function goes on.
    QCOMPARE(CorvaneKeychain::setStatusDictionary(r.value("HostName").toString(), r.value("UserID").toString(),
                                                  r.value("Status").toString(), r.value("kSHA1Attrs").toString(), r),
             0);
}

QString key(const StatusRecord &r)
{
    // Asking CorvaneKeychain for the key keeps the tests independent of how the key text is put
    // together.
    return CorvaneKeychain::makeStatusKey(r);
}

QVariantMap entries()
{
    const std::optional<QVariantMap> dictionary = CorvaneKeychain::getStatusDictionary();
    // An unreadable dictionary turns into a marker entry. An empty map would look like a store
    // without entries.
    return dictionary.value_or(QVariantMap{{"<unreadable>", true}});
}

bool anyUpdatePosted(const NotificationRecorder &recorder)
{
    return recorder.names().contains(kNotificationUpdateRequestStatus);
}

} // namespace

class TestOrbisvApplyRecords : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // The one point in time for the clock, the direct call of fill and the expected records.
    const QDateTime m_now = QDateTime(QDate(2026, 6, 1), QTime(12, 0));

    // The waiting record the common fill makes of contact() on top of base.
    StatusRecord filled(StatusRecord base, const QVariantMap &from) const
    {
        // base is a copy, so the caller's record stays as it was. The inserts are unconditional,
        // so from must hold all of these keys, as contact() does. A missing one would be inserted
        // as an invalid value, where fill keeps the old entry.
        base.insert("HostName", from.value("httpsURL"));
        base.insert("UserID", from.value("UserID"));
        base.insert("KeyChain", from.value("CertificateStore"));
        base.insert("Email", from.value("Email"));
        base.insert("ReasonApply", from.value("Reason"));
        // contact() has no note, and in that case fill drops an earlier one.
        base.remove("kNote");
        base.insert("Status", CorvaneKeychain::kStatusWaitingApproval);
        base.insert("ApplyDate", m_now);
        return base;
    }

private slots:
    void init()
    {
        // Runs before every data row, so no row sees another's entries. The home comes first
        // because the keychain root is a path inside it.
        m_home = std::make_unique<TestHome>();
        Keystore::setSystemRoot(m_home->path() + "/system-keychain");
        Clock::setNow(m_now);
    }
    void cleanup()
    {
        // Also runs after a failed row, so the fixed time does not carry over.
        Clock::reset();
        m_home.reset();
    }

    void fillTakesTheEnrollmentInProgress_data();
    void fillTakesTheEnrollmentInProgress();
    void submittedApplicationIsRecordedUnlessWaiting_data();
    void submittedApplicationIsRecordedUnlessWaiting();
    void submittedApplicationReplacesALocalCertificate_data();
    void submittedApplicationReplacesALocalCertificate();
    void autoApprovalWritesANewWaitingRecord_data();
    void autoApprovalWritesANewWaitingRecord();
    void autoApprovalKeepsAWaitingRecord_data();
    void autoApprovalKeepsAWaitingRecord();
    void acceptedFirstApplicationReplacesTheWaitingOne();
    void acceptedReApplicationRenewsTheFingerprint_data();
    void acceptedReApplicationRenewsTheFingerprint();
};

void TestOrbisvApplyRecords::fillTakesTheEnrollmentInProgress_data()
{
    QTest::addColumn<StatusRecord>("before");
    QTest::addColumn<QVariantMap>("from");
    QTest::addColumn<StatusRecord>("after");

    const QDateTime now = m_now;
    // Of these twelve keys seven reach the record, three of them renamed. kNoteFormName, Password,
    // Challenge, Address and httpsPort must not appear. Status and ApplyDate are added by fill,
    // which makes nine entries.
    const QVariantMap everything{{"httpsURL", kAfterLocal}, {"UserID", "alice"}, {"Email", "alice@velmora.example"},
                                 {"Reason", "New laptop"},  {"CertificateStore", "system"}, {"OrbisvVersion", "2.2.0"},
                                 {"kNote", "Desk 4"},       {"kNoteFormName", "Asset tag"}, {"Password", "secret"},
                                 {"Challenge", "challenge"}, {"Address", "orbis.velmora.example"}, {"httpsPort", "8443"}};
    QTest::newRow("every key, and nothing else of the enrollment")
        << StatusRecord{} << everything
        << StatusRecord{{"HostName", kAfterLocal},   {"UserID", "alice"},     {"Email", "alice@velmora.example"},
                        {"ReasonApply", "New laptop"}, {"KeyChain", "system"}, {"OrbisvVersion", "2.2.0"},
                        {"kNote", "Desk 4"},         {"Status", "WAITING APPROVAL"}, {"ApplyDate", now}};

    // A key missing from the enrollment has two effects: the old Email stays, but the old kNote is
    // removed, so a note from an earlier application is not sent along with the new one. The
    // fingerprint and IsUpdate stay as well.
    const StatusRecord earlier{{"HostName", "local"},       {"UserID", "Alice Example"}, {"kSHA1Attrs", kFingerprint},
                               {"IsUpdate", "YES"},         {"kNote", "Old note"},       {"Email", "old@velmora.example"},
                               {"Status", "INSTALLED"},     {"ApplyDate", kEarlier}};
    QTest::newRow("note removed, keys the enrollment lacks left as they were")
        << earlier << QVariantMap{{"httpsURL", kAfterLocal}, {"UserID", "alice"}, {"CertificateStore", "user"}}
        << StatusRecord{{"HostName", kAfterLocal},  {"UserID", "alice"}, {"kSHA1Attrs", kFingerprint},
                        {"IsUpdate", "YES"},        {"Email", "old@velmora.example"}, {"KeyChain", "user"},
                        {"Status", "WAITING APPROVAL"}, {"ApplyDate", now}};
    // Presence of the key counts, not its content. The empty kNote replaces "Old note" and remains
    // in the record as an empty text instead of being removed.
    QTest::newRow("empty texts are present")
        << StatusRecord{{"kNote", "Old note"}}
        << QVariantMap{{"httpsURL", kAfterLocal}, {"UserID", "alice"}, {"CertificateStore", "user"}, {"Email", ""},
                       {"Reason", ""}, {"kNote", ""}}
        << StatusRecord{{"HostName", kAfterLocal}, {"UserID", "alice"}, {"Email", ""}, {"ReasonApply", ""},
                        {"KeyChain", "user"}, {"kNote", ""}, {"Status", "WAITING APPROVAL"}, {"ApplyDate", now}};
}

void TestOrbisvApplyRecords::fillTakesTheEnrollmentInProgress()
{
    QFETCH(StatusRecord, before);
    QFETCH(QVariantMap, from);
    // fill changes its first argument in place, so from here on the variable before holds the
    // result.
    OrbisvApplyRecords::fill(before, from, m_now);
    QTEST(before, "after");
}

void TestOrbisvApplyRecords::submittedApplicationIsRecordedUnlessWaiting_data()
{
    QTest::addColumn<QString>("storedStatus");
    QTest::addColumn<bool>("rewritten");

    // Only a waiting application is protected. The three finished states below are overwritten by
    // the new application.
    QTest::newRow("waiting: kept as it is") << CorvaneKeychain::kStatusWaitingApproval << false;
    QTest::newRow("rejected") << CorvaneKeychain::kStatusRejected << true;
    QTest::newRow("failed") << CorvaneKeychain::kStatusFailure << true;
    QTest::newRow("withdrawn") << CorvaneKeychain::kStatusWithdrawn << true;
}

void TestOrbisvApplyRecords::submittedApplicationIsRecordedUnlessWaiting()
{
    QFETCH(QString, storedStatus);
    QFETCH(bool, rewritten);
    const StatusRecord stored = application(storedStatus);
    store(stored);
    store(other());
    const QVariantMap before = entries();
    // Created after the store calls, so that any notification they may post is not counted.
    NotificationRecorder recorder;

    // The record on screen is the very one that was stored, so its status alone decides whether
    // anything is written.
    OrbisvApplyRecords::recordSubmittedApplication(stored, contact());

    // The update notification is expected exactly when the dictionary changes. A kept record must
    // not announce anything.
    QCOMPARE(anyUpdatePosted(recorder), rewritten);
    QVariantMap expected = before;
    // Server and user are the same and there is no fingerprint, so the new record has the old key
    // and replaces the entry instead of adding one.
    if (rewritten)
        expected.insert(key(stored), filled(stored, contact()));
    QCOMPARE(entries(), expected);
}

void TestOrbisvApplyRecords::submittedApplicationReplacesALocalCertificate_data()
{
    QTest::addColumn<QString>("httpsURL");
    QTest::newRow("server sorts before local") << kBeforeLocal;
    QTest::newRow("server sorts after local") << kAfterLocal;
}

void TestOrbisvApplyRecords::submittedApplicationReplacesALocalCertificate()
{
    QFETCH(QString, httpsURL);
    const StatusRecord local = localCertificate();
    store(local);
    store(other());

    OrbisvApplyRecords::recordSubmittedApplication(local, contact(httpsURL));

    // The record still carries the fingerprint and the other fields of the local certificate,
    // because filled starts from it. The local entry itself is missing from the expected
    // dictionary, so it must be gone.
    const StatusRecord waiting = filled(local, contact(httpsURL));
    // An application is stored without fingerprint in its key.
    const QVariantMap expected{{CorvaneKeychain::makeStatusKey(httpsURL, "alice", QString()), waiting},
                               {key(other()), other()}};
    QCOMPARE(entries(), expected);
}

void TestOrbisvApplyRecords::autoApprovalWritesANewWaitingRecord_data()
{
    QTest::addColumn<QString>("httpsURL");
    QTest::addColumn<StatusRecord>("dataContext");
    QTest::addColumn<bool>("storeDataContext");
    QTest::addColumn<QString>("fingerprint");

    // There is no earlier record here, so nothing but the second user's entry is stored
    // beforehand.
    QTest::newRow("first enrollment") << kAfterLocal << StatusRecord{} << false << QString();
    QTest::newRow("rejected application") << kAfterLocal << application(CorvaneKeychain::kStatusRejected) << true
                                          << QString();
    // Here the fingerprint is part of the key, unlike in recordSubmittedApplication, whose key
    // leaves it out even when the record has one.
    QTest::newRow("withdrawn renewal keeps its fingerprint")
        << kAfterLocal << application(CorvaneKeychain::kStatusWithdrawn, kAfterLocal, kFingerprint) << true
        << kFingerprint;
    QTest::newRow("local certificate, server sorts before local")
        << kBeforeLocal << localCertificate() << true << kFingerprint;
    QTest::newRow("local certificate, server sorts after local")
        << kAfterLocal << localCertificate() << true << kFingerprint;
}

void TestOrbisvApplyRecords::autoApprovalWritesANewWaitingRecord()
{
    QFETCH(QString, httpsURL);
    QFETCH(StatusRecord, dataContext);
    QFETCH(bool, storeDataContext);
    QFETCH(QString, fingerprint);
    if (storeDataContext)
        store(dataContext);
    store(other());
    // Of the profile only Challenge is expected in the record. IsEnroll and URL are there to show
    // that they are not copied.
    const ProfileRecord profile{{"IsEnroll", "true"}, {"Challenge", "one-time"}, {"URL", "http://127.0.0.1/scep"}};

    const StatusRecord result = OrbisvApplyRecords::recordAutoApproval(dataContext, contact(httpsURL), profile);

    StatusRecord expected = filled(dataContext, contact(httpsURL));
    expected.insert("Challenge", "one-time");
    QCOMPARE(result, expected);
    // A missing kSHA1Attrs reads as an empty string, so rows without a fingerprint pass through
    // the same check.
    QCOMPARE(result.value("kSHA1Attrs").toString(), fingerprint);
    // The earlier entry shares the new one's key, except a local certificate's, which goes.
    QCOMPARE(entries(), (QVariantMap{{CorvaneKeychain::makeStatusKey(httpsURL, "alice", fingerprint), expected},
                                     {key(other()), other()}}));
}

void TestOrbisvApplyRecords::autoApprovalKeepsAWaitingRecord_data()
{
    QTest::addColumn<QVariantMap>("from");
    QTest::addColumn<bool>("written");
    QTest::addColumn<StatusRecord>("result");

    StatusRecord waiting = application(CorvaneKeychain::kStatusWaitingApproval);
    waiting.insert("kNote", "Old note");

    // The enrollment names the store "user", which the record already has. It comes back
    // unchanged: the old email and ApplyDate stay, and the profile's challenge is not added.
    QTest::newRow("same store: the stored record, untouched") << contact() << false << waiting;

    QVariantMap toSystem = contact();
    toSystem.insert("CertificateStore", "system");
    toSystem.insert("kNote", "Desk 4");
    // Built from the stored record, not from filled: a move changes KeyChain and the note, while
    // Status, Email and ApplyDate keep their old values.
    StatusRecord moved = waiting;
    moved.insert("KeyChain", "system");
    moved.insert("kNote", "Desk 4");
    QTest::newRow("other store: moved with the new note") << toSystem << true << moved;

    QVariantMap withoutNote = contact();
    withoutNote.insert("CertificateStore", "system");
    StatusRecord movedWithoutNote = waiting;
    movedWithoutNote.insert("KeyChain", "system");
    // The missing note removes the stored one, the same rule fill follows.
    movedWithoutNote.remove("kNote");
    QTest::newRow("other store, no note: note removed") << withoutNote << true << movedWithoutNote;
}

void TestOrbisvApplyRecords::autoApprovalKeepsAWaitingRecord()
{
    QFETCH(QVariantMap, from);
    QFETCH(bool, written);
    QFETCH(StatusRecord, result);
    // Must match the record built in the data function, since the expected results there are
    // derived from it.
    StatusRecord waiting = application(CorvaneKeychain::kStatusWaitingApproval);
    waiting.insert("kNote", "Old note");
    store(waiting);
    store(other());
    const QVariantMap before = entries();
    // The screen's record may be older than the stored one; the stored one wins.
    StatusRecord dataContext = waiting;
    // Without this difference the test could not tell which record was used: a result based on the
    // screen's copy would lack Email.
    dataContext.remove("Email");
    NotificationRecorder recorder;

    QCOMPARE(OrbisvApplyRecords::recordAutoApproval(dataContext, from, ProfileRecord{{"Challenge", "one-time"}}), result);

    QCOMPARE(anyUpdatePosted(recorder), written);
    QVariantMap expected = before;
    // Moving to another store does not change the key, so the insert replaces the waiting entry.
    // In the untouched row it puts back an equal record and changes nothing.
    expected.insert(key(result), result);
    QCOMPARE(entries(), expected);
}

void TestOrbisvApplyRecords::acceptedFirstApplicationReplacesTheWaitingOne()
{
    store(application(CorvaneKeychain::kStatusWaitingApproval));
    store(other());

    // An empty QVariant stands for a first application without an earlier record. The stored
    // waiting entry has the same server and user, so it is replaced and not kept beside the new
    // one.
    OrbisvApplyRecords::recordAcceptedApplication(QVariant(), contact());

    const StatusRecord waiting = filled(StatusRecord{}, contact());
    QCOMPARE(entries(), (QVariantMap{{CorvaneKeychain::makeStatusKey(kAfterLocal, "alice", QString()), waiting},
                                     {key(other()), other()}}));
}

void TestOrbisvApplyRecords::acceptedReApplicationRenewsTheFingerprint_data()
{
    QTest::addColumn<QString>("httpsURL");
    QTest::addColumn<StatusRecord>("dataContext");

    QTest::newRow("rejected renewal") << kAfterLocal
                                      << application(CorvaneKeychain::kStatusRejected, kAfterLocal, kFingerprint);
    // The record belongs to the same server as the enrollment, so this row also gets the older
    // entry without fingerprint, as the first row does.
    QTest::newRow("failed renewal, server sorts before local")
        << kBeforeLocal << application(CorvaneKeychain::kStatusFailure, kBeforeLocal, kFingerprint);
    QTest::newRow("local certificate") << kAfterLocal << localCertificate();
    QTest::newRow("local certificate, server sorts before local") << kBeforeLocal << localCertificate();
}

void TestOrbisvApplyRecords::acceptedReApplicationRenewsTheFingerprint()
{
    QFETCH(QString, httpsURL);
    QFETCH(StatusRecord, dataContext);
    store(dataContext);
    // An application of the same server and user without fingerprint is an older entry of it.
    const bool sameApplication = dataContext.value("HostName") == httpsURL;
    // Skipped for a local certificate, whose HostName is "local" and not the server. Where it is
    // stored, its key lacks the fingerprint and so differs from the renewal's. It is absent from
    // the expected dictionary, so it must be removed and not merely overwritten.
    if (sameApplication)
        store(application(CorvaneKeychain::kStatusWaitingApproval, httpsURL));
    store(other());

    OrbisvApplyRecords::recordAcceptedApplication(dataContext, contact(httpsURL));

    StatusRecord renewal = filled(dataContext, contact(httpsURL));
    // The rejected and failed records have no IsUpdate yet, so the function has to add it. The
    // local certificate brings it along already.
    renewal.insert("IsUpdate", "YES");
    renewal.insert("kSHA1Attrs", kFingerprint);
    // Two entries remain in every row: the renewal under the key with its fingerprint, and the
    // second user's record.
    QCOMPARE(entries(), (QVariantMap{{CorvaneKeychain::makeStatusKey(httpsURL, "alice", kFingerprint), renewal},
                                     {key(other()), other()}}));
}

QTEST_GUILESS_MAIN(TestOrbisvApplyRecords)
#include "tst_orbisvapplyrecords.moc"
