/*
 * Checks the decisions behind the certificate renewal screens as plain function calls, with no
 * window open. UpdateCertificateModel answers for the wizard's pages, buttons, step labels and
 * server address; ListUpdateCertificateModel answers for the list, its row status and the link
 * that picks a row. A slot ending in _data fills a table, and its twin builds the input from one
 * row, makes the call and compares the result. Nothing carries over between rows, as each body
 * makes its own model, texts or records.
 */
#include "workflows/ListUpdateCertificateModel.h"
#include "workflows/UpdateCertificateModel.h"

#include "platform/CVUtil.h"

#include <QTest>

using namespace UpdateCertificatePage;

// Qt Test calls the private slots in the order declared here and runs a test once per row of the
// slot that has its name plus _data. A new table needs both slots under matching names.
// nextTargets and interactiveSelection have no table and run once.
class TestUpdateCertificateModel : public QObject
{
    Q_OBJECT

private slots:
    void backMoves_data();
    void backMoves();
    void nextTargets();
    void buttons_data();
    void buttons();
    void stepList_data();
    void stepList();
    void address_data();
    void address();
    void serialMatching_data();
    void serialMatching();
    void interactiveSelection();
    void rowStatus_data();
    void rowStatus();
};

void TestUpdateCertificateModel::backMoves_data()
{
    // The first four columns are the state before Back, the last five what Back must give. QFETCH
    // finds a column by name and needs the same type, while the values of a row are taken in
    // column order, so a change here must be made in the rows and in the body too.
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("isInvitation");
    QTest::addColumn<bool>("isAutoApproval");
    QTest::addColumn<bool>("hasNoteFormName");
    QTest::addColumn<bool>("leaves");
    QTest::addColumn<int>("newPage");
    QTest::addColumn<bool>("invitationAfter");
    QTest::addColumn<bool>("autoApprovalAfter");
    QTest::addColumn<bool>("keepsNote");
    // Leaving the wizard does not move the page: newPage is still kPassword.
    QTest::newRow("password leaves") << kPassword << false << false << false << true << kPassword << false << false << false;
    QTest::newRow("mail") << kEmail << false << false << false << false << kPassword << false << false << false;
    QTest::newRow("reason") << kReason << false << false << true << false << kEmail << false << false << false;
    // Both flags are set, and the invitation decides: Back goes to the code page and both flags
    // stay. With isAutoApproval alone, as in the next row, Back goes to the password page and
    // clears the flag.
    QTest::newRow("note after invitation") << kDeviceNote << true << true << true << false << kCodeInvitation << true << true << true;
    QTest::newRow("note auto-approved") << kDeviceNote << false << true << true << false << kPassword << false << false << true;
    QTest::newRow("note") << kDeviceNote << false << false << true << false << kReason << false << false << true;
    QTest::newRow("confirm with note") << kConfirm << false << false << true << false << kDeviceNote << false << false << false;
    // Without a note form name there is no note page to return to, so Back from kConfirm lands on
    // kReason.
    QTest::newRow("confirm without note") << kConfirm << false << false << false << false << kReason << false << false << false;
    QTest::newRow("invitation") << kCodeInvitation << true << false << false << false << kPassword << false << false << false;
}

void TestUpdateCertificateModel::backMoves()
{
    QFETCH(int, page);
    QFETCH(bool, isInvitation);
    QFETCH(bool, isAutoApproval);
    QFETCH(bool, hasNoteFormName);
    QFETCH(bool, leaves);
    QFETCH(int, newPage);
    QFETCH(bool, invitationAfter);
    QFETCH(bool, autoApprovalAfter);
    QFETCH(bool, keepsNote);
    OrbisvApplyModel model = UpdateCertificateModel::makeModel();
    QCOMPARE(UpdateCertificateModel::indexForApplyPage(model.index), kPassword);
    // The table speaks in renewal page numbers but the model holds an OrbisvApplyPage, so the page
    // is converted on the way in and converted back for the comparison.
    model.index = UpdateCertificateModel::applyPageForIndex(page);
    model.isInvitation = isInvitation;
    model.isAutoApproval = isAutoApproval;
    // Starts at a value other than zero so that the last check proves the reset, which holds for
    // the row that leaves the wizard as well.
    model.enterCount = 1;
    const ApplyBackMove move = UpdateCertificateModel::back(model, hasNoteFormName);
    QCOMPARE(move.leaveWizard, leaves);
    // The new page is reported twice, in the returned move and in the model, and the two must
    // agree.
    QCOMPARE(move.index, newPage);
    QCOMPARE(UpdateCertificateModel::indexForApplyPage(model.index), newPage);
    QCOMPARE(model.isInvitation, invitationAfter);
    QCOMPARE(model.isAutoApproval, autoApprovalAfter);
    QCOMPARE(move.keepNoteAsTyped, keepsNote);
    QCOMPARE(model.enterCount, 0);
}

void TestUpdateCertificateModel::nextTargets()
{
    // The forward side of the two confirm rows in backMoves: reason, note, confirm with a note
    // form, and reason, confirm without one.
    QCOMPARE(UpdateCertificateModel::pageAfterReason(true), kDeviceNote);
    QCOMPARE(UpdateCertificateModel::pageAfterReason(false), kConfirm);
    QCOMPARE(UpdateCertificateModel::pageAfterLogonAnswer(kPassword), kEmail);
    // An answer to the invitation code that lets the user apply starts at the mail page.
    QCOMPARE(UpdateCertificateModel::pageAfterLogonAnswer(kCodeInvitation), kEmail);
    // The enrollment wizard still leaves on its host page only.
    OrbisvApplyModel enrollment;
    enrollment.index = OrbisvApplyPage::kUserId;
    // This model does not come from makeModel. Both wizards use OrbisvApplyModel, so a change to
    // back for the renewal must keep this move from kUserId to kStore.
    QVERIFY(!enrollment.back(false).leaveWizard);
    QCOMPARE(enrollment.index, OrbisvApplyPage::kStore);
}

void TestUpdateCertificateModel::buttons_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("nextEnabled");
    QTest::addColumn<bool>("skipVisible");
    QTest::addColumn<QString>("title");
    // The password page offers no Skip, so an empty password holds the user there. An empty mail
    // or note disables Next too, but shows Skip.
    QTest::newRow("password empty") << kPassword << QString() << false << false << "Next";
    QTest::newRow("password") << kPassword << "pw" << true << false << "Next";
    QTest::newRow("mail empty") << kEmail << QString() << false << true << "Next";
    QTest::newRow("reason") << kReason << "why" << true << false << "Next";
    QTest::newRow("note empty") << kDeviceNote << QString() << false << true << "Next";
    // The summary has no text to wait for: Next is enabled although the text is empty, and its
    // title becomes Apply.
    QTest::newRow("confirm") << kConfirm << QString() << true << false << "Apply";
    QTest::newRow("invitation") << kCodeInvitation << "C" << true << false << "Next";
}

void TestUpdateCertificateModel::buttons()
{
    QFETCH(int, page);
    QFETCH(QString, text);
    QFETCH(bool, nextEnabled);
    QFETCH(bool, skipVisible);
    QFETCH(QString, title);
    ApplyPageTexts texts;
    texts.userID = "alice"; // the record's, always there
    // The same text goes into each of these fields, so a row needs no column to say which field
    // its page reads.
    texts.password = texts.email = texts.reason = texts.note = texts.inviteCode = text;
    const ApplyButtonState state = UpdateCertificateModel::validateNavigationButton(page, texts);
    QVERIFY(state.nextVisible);
    QCOMPARE(state.nextEnabled, nextEnabled);
    QCOMPARE(state.skipVisible, skipVisible);
    QCOMPARE(state.nextTitleKey, title);
}

void TestUpdateCertificateModel::stepList_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("isInvitation");
    QTest::addColumn<bool>("isAutoApproval");
    QTest::addColumn<bool>("hasNoteFormName");
    // An index into the full label list, counted from 0, whereas titles begins at label 2.
    QTest::addColumn<int>("emphasized");
    QTest::addColumn<QStringList>("titles"); // labels 2 to 5; "-" hidden, "" unchanged
    const QString mail = "Destination Email Address", reason = "Reason for Apply", note = "Device note",
                  confirm = "Confirm Content", invitation = "Invitation Code";
    QTest::newRow("list") << 0 << false << false << false << 0 << QStringList{mail, reason, confirm, "-"};
    // A note form name alone changes nothing at this step: the labels are those of the rows
    // without one. The note label appears from step 4 on.
    QTest::newRow("password") << 1 << false << false << true << 1 << QStringList{mail, reason, confirm, "-"};
    QTest::newRow("mail, no note form") << 2 << false << false << false << 2 << QStringList{mail, reason, confirm, "-"};
    // Step number and label index part here: step 5 is the confirm page, but with no note label
    // before it, it is label 4. In the last row, with a note label, it is label 5.
    QTest::newRow("confirm, no note form") << 5 << false << false << false << 4 << QStringList{mail, reason, confirm, "-"};
    QTest::newRow("invitation page") << 6 << true << false << false << 2 << QStringList{invitation, "-", "-", "-"};
    // The note page, step 4, falls on label 3 after an invitation code, on label 2 when
    // auto-approved and on label 4 when approval is required.
    QTest::newRow("note after invitation") << 4 << true << true << true << 3 << QStringList{invitation, note, "-", "-"};
    QTest::newRow("note auto-approved") << 4 << false << true << true << 2 << QStringList{note, "-", "-", "-"};
    QTest::newRow("note, approval required") << 4 << false << false << true << 4 << QStringList{"", "", note, confirm};
    QTest::newRow("confirm, approval required") << 5 << false << false << true << 5 << QStringList{"", "", note, confirm};
}

void TestUpdateCertificateModel::stepList()
{
    QFETCH(int, step);
    QFETCH(bool, isInvitation);
    QFETCH(bool, isAutoApproval);
    QFETCH(bool, hasNoteFormName);
    QFETCH(int, emphasized);
    QFETCH(QStringList, titles);
    const ApplyStepListState state = UpdateCertificateModel::stepListState(step, isInvitation, isAutoApproval, hasNoteFormName);
    // Checked before the at() calls, which need the index to exist. titles has four entries, so i
    // + 2 runs from 2 to 5.
    QCOMPARE(state.titleKeys.size(), UpdateCertificateModel::kStepLabelCount);
    QCOMPARE(state.hidden.size(), UpdateCertificateModel::kStepLabelCount);
    QCOMPARE(state.emphasized, emphasized);
    // The certificate and password steps never change.
    QCOMPARE(state.titleKeys.at(0), QString());
    QCOMPARE(state.titleKeys.at(1), QString());
    QVERIFY(!state.hidden.at(0) && !state.hidden.at(1));
    for (int i = 0; i < titles.size(); ++i) {
        // The title of a hidden label is left unchecked. An expected "" also matches a null
        // QString, since == treats the two as equal.
        const bool hidden = titles.at(i) == "-";
        QCOMPARE(state.hidden.at(i + 2), hidden);
        if (!hidden)
            QCOMPARE(state.titleKeys.at(i + 2), titles.at(i));
    }
}

void TestUpdateCertificateModel::address_data()
{
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::newRow("with port") << "orbis.velmora.example:8443" << "orbis.velmora.example" << "8443";
    QTest::newRow("without port") << "orbis.velmora.example" << "orbis.velmora.example" << "443";
    QTest::newRow("IPv4 with port") << "127.0.0.1:9000" << "127.0.0.1" << "9000";
}

void TestUpdateCertificateModel::address()
{
    QFETCH(QString, hostName);
    QFETCH(QString, address);
    QFETCH(QString, port);
    // The second argument is the port for a host name that carries none; a port in the name, such
    // as 8443, wins over it.
    const RenewalAddress result = UpdateCertificateModel::validateAddess(hostName, "443");
    QCOMPARE(result.address, address);
    QCOMPARE(result.httpsPort, port);
    // Every exchange goes to the record's server exactly as recorded.
    QCOMPARE(result.httpsURL, hostName);
}

void TestUpdateCertificateModel::serialMatching_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("matches");
    // 1F4 in hexadecimal is 256 + 240 + 4 = 500.
    QTest::newRow("hex link, decimal stored") << "1F4" << "500" << true;
    QTest::newRow("decimal link, decimal stored") << "500" << "500" << true;
    // Only the link is trimmed by the test, to 1F4. The stored 0500 is passed as it is, so
    // matchesSerial has to cope with its zero.
    QTest::newRow("leading zeros on both sides") << "0001F4" << "0500" << true;
    QTest::newRow("lower-case hex is another text") << "1f4" << "500" << false;
    QTest::newRow("hex stored, same text") << "0A1B" << "A1B" << true;
    QTest::newRow("hex stored, other case") << "a1b" << "A1B" << false;
    // Twenty hexadecimal digits take up to 80 bits, so this conversion does not fit a 64-bit
    // integer.
    QTest::newRow("long decimal") << "5B2BB9C70E415FA31B6D" << "430541946620398547442541" << true;
    QTest::newRow("other serial") << "1F5" << "500" << false;
    QTest::newRow("no stored serial") << "1F4" << "" << false;
}

void TestUpdateCertificateModel::serialMatching()
{
    QFETCH(QString, link);
    QFETCH(QString, stored);
    QFETCH(bool, matches);
    QCOMPARE(ListUpdateCertificateModel::matchesSerial(stored, ListUpdateCertificateModel::trimmedSerial(link)), matches);
    // The first record has a serial that no link here names, so a match must be found at row 1,
    // and falling back to the first row would fail.
    const QList<StatusRecord> records{{{"kSNAttrs", "77"}}, {{"kSNAttrs", stored}}};
    const RenewalSelection selection = ListUpdateCertificateModel::interactiveSelection(records, link);
    QCOMPARE(selection.kind, matches ? RenewalSelection::Kind::Renewal : RenewalSelection::Kind::None);
    QCOMPARE(selection.row, matches ? 1 : -1);
}

void TestUpdateCertificateModel::interactiveSelection()
{
    const QList<StatusRecord> records{{{"kSNAttrs", "500"}}, {{"kSNAttrs", "500"}}};
    // No serial number: a new application, even with renewable certificates listed.
    QCOMPARE(ListUpdateCertificateModel::interactiveSelection(records, QString()).kind,
             RenewalSelection::Kind::EnrollmentWizard);
    // The first match wins.
    QCOMPARE(ListUpdateCertificateModel::interactiveSelection(records, "1F4").row, 0);
    // The host name must equal "local" as a whole; "localhost:443" merely begins with it.
    QVERIFY(ListUpdateCertificateModel::opensEnrollmentWizard({{"HostName", "local"}}));
    QVERIFY(!ListUpdateCertificateModel::opensEnrollmentWizard({{"HostName", "localhost:443"}}));
}

void TestUpdateCertificateModel::rowStatus_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<qint64>("secondsToExpiry");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("image");
    using State = UpdateCertificateRowStatus::State;
    QTest::newRow("expired") << "EXPIRED" << qint64(-86400) << int(State::Expired) << "Expired" << "CertificateExpired";
    // 10 * 86400 + 43200 = 907200 seconds, ten and a half days. The half day keeps the count of
    // whole days at 10 while the test runs.
    QTest::newRow("due for renewal") << "UPDATE" << qint64(10 * 86400 + 43200) << int(State::Update) << "ExpireRemaining"
                                     << "CertificateImage";
    QTest::newRow("installed") << "INSTALLED" << qint64(200 * 86400) << int(State::Valid) << "Expiration" << "CertificateImage";
}

void TestUpdateCertificateModel::rowStatus()
{
    QFETCH(QString, status);
    QFETCH(qint64, secondsToExpiry);
    QFETCH(int, state);
    QFETCH(QString, key);
    QFETCH(QString, image);
    const QDateTime expiry = QDateTime::currentDateTime().addSecs(secondsToExpiry);
    // The record holds the expiry as text, so the model works from this string and not from the
    // QDateTime.
    const QString expiryText = CVUtil::dateStringWithDefaultFormatFromDate(expiry);
    const UpdateCertificateRowStatus row = ListUpdateCertificateModel::rowStatus({{"Status", status}, {"kExpireDateAttrs", expiryText}});
    QCOMPARE(int(row.state), state);
    QCOMPARE(row.formatKey, key);
    QCOMPARE(row.imageName, image);
    // What argument holds depends on the state: a day count, the first ten characters of the
    // expiry text, or nothing for an expired row.
    if (row.state == UpdateCertificateRowStatus::State::Update)
        QCOMPARE(row.argument.toLongLong(), 11); // 10.5 days ahead: 10 whole days, plus one
    else if (row.state == UpdateCertificateRowStatus::State::Valid)
        QCOMPARE(row.argument.toString(), expiryText.left(10));
    else
        QVERIFY(!row.argument.isValid());
    // Without a table entry the key is shown as it stands.
    QCOMPARE(row.text(), key);
}

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included after it for
// the test to link.
QTEST_MAIN(TestUpdateCertificateModel)
#include "tst_updatecertificatemodel.moc"
