/*
 * Pins the decisions of an apply wizard's model without any user interface: address clean-up,
 * button states, Back and Return, the step list, version comparison and the page after log-on.
 * Nearly all tests are tables whose columns are fetched by name. The static functions get their
 * whole input as arguments, while back and returnPressed work on a model object's own index, flags
 * and enterCount, so those tests build a fresh model per row and set its state before the call.
 */
#include "workflows/OrbisvApplyModel.h"

#include <QTest>

// Makes the struct known to Qt's meta-type system so that it can be a table column. The macro has
// to stand outside any namespace, hence its place above the unnamed one.
Q_DECLARE_METATYPE(ApplyPageTexts)

namespace {

// Every field of every page holds something.
ApplyPageTexts everything()
{
    // Initialized by position, so the values must keep the order in which the struct declares its
    // fields. A swap would still compile, because each value is a string.
    return {"host", "443", "alice", "secret", "a@b.example", "reason", "note", "code"};
}

// Every field holds something except the one named, so only that page's own fields decide.
ApplyPageTexts allBut(QString ApplyPageTexts::*empty)
{
    // The field arrives as a pointer to member: allBut(&ApplyPageTexts::port) blanks the port
    // alone, and a misspelt field name fails to compile.
    ApplyPageTexts texts = everything();
    texts.*empty = QString();
    return texts;
}

// The seven step titles: labels 0 to 2 are never retitled, and an empty key leaves a label's
// title as it was.
QStringList titles(const QString &third, const QString &fourth, const QString &fifth, const QString &sixth)
{
    // Three fixed blanks in front make the list index equal the label number, so the four
    // parameters are the titles of labels 3 to 6.
    return {QString(), QString(), QString(), third, fourth, fifth, sixth};
}

QList<bool> hiddenLabels(std::initializer_list<int> labels)
{
    // Starts with every label shown, then marks the listed ones: {5, 6} gives false for 0 to 4 and
    // true for 5 and 6. A number of kLabelCount or more would index past the end.
    QList<bool> hidden(ApplyStepListState::kLabelCount, false);
    for (int label : labels)
        hidden[label] = true;
    return hidden;
}

} // namespace

class TestOrbisvApplyModel : public QObject
{
    Q_OBJECT

private slots:
    void addressIsNormalized_data();
    void addressIsNormalized();
    void portAcceptance_data();
    void portAcceptance();
    void buttonsFollowThePageFields_data();
    void buttonsFollowThePageFields();
    void backMovesIndexAndFlags_data();
    void backMovesIndexAndFlags();
    void returnPressesNextOnce_data();
    void returnPressesNextOnce();
    void stepListFollowsThePath_data();
    void stepListFollowsThePath();
    void serverVersionIsKeptFrom220_data();
    void serverVersionIsKeptFrom220();
    void applicationStartsAtTheMailPage();
};

void TestOrbisvApplyModel::addressIsNormalized_data()
{
    QTest::addColumn<QString>("hostField");
    QTest::addColumn<QString>("portField");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("httpsURL");

    // The httpsURL column holds host, colon and port, without any scheme.
    QTest::newRow("https scheme dropped") << "https://orbis.example" << "8443" << "orbis.example" << "orbis.example:8443";
    QTest::newRow("http scheme dropped") << "http://orbis.example" << "8443" << "orbis.example" << "orbis.example:8443";
    QTest::newRow("port in the host field gives way to the port field")
        << "orbis.example:9000" << "8443" << "orbis.example" << "orbis.example:8443";
    // The order of steps matters here. Dropping the scheme first leaves orbis.example:9000/enroll,
    // and the cut at the first colon then removes port and path together. Cutting first would
    // leave just "https".
    QTest::newRow("scheme, port and path") << "https://orbis.example:9000/enroll" << "8443" << "orbis.example"
                                           << "orbis.example:8443";
    QTest::newRow("blanks and tabs around the host") << " \torbis.example\t " << "8443" << "orbis.example"
                                                     << "orbis.example:8443";
    QTest::newRow("empty port is 443") << "orbis.example" << "" << "orbis.example" << "orbis.example:443";
    // The port is trimmed before it is tested for being empty, so a blank and a tab also lead to
    // 443.
    QTest::newRow("blank port is 443") << "orbis.example" << " \t" << "orbis.example" << "orbis.example:443";
    QTest::newRow("port with spaces is trimmed") << "orbis.example" << "  8443 " << "orbis.example"
                                                 << "orbis.example:8443";
    QTest::newRow("port with a line end is trimmed") << "orbis.example" << "8443\n" << "orbis.example"
                                                     << "orbis.example:8443";
    // The scheme is compared case-sensitively, so the cut at the first ":" leaves the scheme.
    QTest::newRow("upper-case scheme stays and is cut") << "HTTPS://orbis.example" << "443" << "HTTPS" << "HTTPS:443";
    QTest::newRow("only one scheme is dropped") << "http://https://orbis.example" << "" << "https" << "https:443";
}

void TestOrbisvApplyModel::addressIsNormalized()
{
    QFETCH(QString, hostField);
    QFETCH(QString, portField);
    const ApplyAddress normalized = OrbisvApplyModel::validateAddess(hostField, portField);
    QTEST(normalized.address, "address");
    QTEST(normalized.httpsURL, "httpsURL");
}

void TestOrbisvApplyModel::portAcceptance_data()
{
    QTest::addColumn<QString>("portField");
    QTest::addColumn<bool>("acceptable");

    QTest::newRow("digits") << "8443" << true;
    QTest::newRow("spaces around digits") << "  8443 " << true;
    QTest::newRow("tabs around digits") << "\t8443\t" << true;
    QTest::newRow("empty: the address falls back to 443") << "" << true;
    // These are the Arabic-Indic digits for 8443. The check accepts digits beyond the range 0 to
    // 9.
    QTest::newRow("digits of another script") << QString::fromUtf8("\u0668\u0664\u0664\u0663") << true;
    QTest::newRow("a letter") << "84a3" << false;
    QTest::newRow("a space inside") << "84 43" << false;
    QTest::newRow("a tab inside") << "84\t43" << false;
    QTest::newRow("a sign") << "+443" << false;
    // The two port functions differ on this input: validateAddess trims the line end and yields
    // 8443, while isPortAcceptable trims spaces and tabs but refuses a line end.
    QTest::newRow("a line end is not trimmed here") << "8443\n" << false;
}

void TestOrbisvApplyModel::portAcceptance()
{
    QFETCH(QString, portField);
    QTEST(OrbisvApplyModel::isPortAcceptable(portField), "acceptable");
}

void TestOrbisvApplyModel::buttonsFollowThePageFields_data()
{
    using namespace OrbisvApplyPage;
    QTest::addColumn<int>("page");
    QTest::addColumn<ApplyPageTexts>("texts");
    QTest::addColumn<bool>("nextVisible");
    QTest::addColumn<bool>("nextEnabled");
    QTest::addColumn<bool>("skipVisible");
    QTest::addColumn<QString>("nextTitleKey");

    QTest::newRow("host and port") << kHost << everything() << true << true << false << "Next";
    // One empty field of the page is enough to disable Next, but the button stays visible.
    QTest::newRow("host without port") << kHost << allBut(&ApplyPageTexts::port) << true << false << false << "Next";
    QTest::newRow("port without host") << kHost << allBut(&ApplyPageTexts::host) << true << false << false << "Next";
    // The host is not trimmed for this decision, so a single blank enables Next, although
    // validateAddess strips blanks around a host.
    QTest::newRow("host of one blank counts as typed")
        << kHost << ApplyPageTexts{" ", "443", {}, {}, {}, {}, {}, {}} << true << true << false << "Next";
    // Next is both hidden and disabled although every field is filled, so on this page the texts
    // do not decide.
    QTest::newRow("store: Next hidden") << kStore << everything() << false << false << false << "Next";
    QTest::newRow("log-on complete") << kUserId << everything() << true << true << false << "Next";
    QTest::newRow("log-on without password") << kUserId << allBut(&ApplyPageTexts::password) << true << false << false
                                             << "Next";
    QTest::newRow("log-on without user ID") << kUserId << allBut(&ApplyPageTexts::userID) << true << false << false
                                            << "Next";
    QTest::newRow("mail typed") << kEmail << everything() << true << true << false << "Next";
    // On the mail, reason and note pages an empty field disables Next and shows Skip instead. With
    // text typed, Skip is gone again.
    QTest::newRow("mail empty: Skip") << kEmail << allBut(&ApplyPageTexts::email) << true << false << true << "Next";
    QTest::newRow("reason typed") << kReason << everything() << true << true << false << "Next";
    QTest::newRow("reason empty: Skip") << kReason << allBut(&ApplyPageTexts::reason) << true << false << true
                                        << "Next";
    QTest::newRow("note typed") << kDeviceNote << everything() << true << true << false << "Next";
    QTest::newRow("note empty: Skip") << kDeviceNote << allBut(&ApplyPageTexts::note) << true << false << true
                                      << "Next";
    // All texts are empty here and Next is still enabled. This is the one row whose title key is
    // not "Next".
    QTest::newRow("confirm: Apply, always") << kConfirm << ApplyPageTexts{} << true << true << false << "Apply";
    QTest::newRow("invitation code typed") << kCodeInvitation << everything() << true << true << false << "Next";
    QTest::newRow("invitation code empty: no Skip")
        << kCodeInvitation << allBut(&ApplyPageTexts::inviteCode) << true << false << false << "Next";
    // kCount names no page. The model answers with Next visible but disabled, even with all fields
    // filled, so an unknown index cannot lead onward.
    QTest::newRow("no such page") << kCount << everything() << true << false << false << "Next";
}

void TestOrbisvApplyModel::buttonsFollowThePageFields()
{
    QFETCH(int, page);
    QFETCH(ApplyPageTexts, texts);
    const ApplyButtonState state = OrbisvApplyModel::validateNavigationButton(page, texts);
    QTEST(state.nextVisible, "nextVisible");
    QTEST(state.nextEnabled, "nextEnabled");
    QTEST(state.skipVisible, "skipVisible");
    QTEST(state.nextTitleKey, "nextTitleKey");
}

void TestOrbisvApplyModel::backMovesIndexAndFlags_data()
{
    using namespace OrbisvApplyPage;
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("invitation");
    QTest::addColumn<bool>("autoApproval");
    QTest::addColumn<bool>("reApply");
    QTest::addColumn<bool>("hasNoteFormName");
    QTest::addColumn<bool>("leaves");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("keepsNote");
    QTest::addColumn<bool>("invitationAfter");
    QTest::addColumn<bool>("autoApprovalAfter");
    QTest::addColumn<bool>("reApplyAfter");

    // from, invitation, auto, reApply, noteForm -> leaves, to, keepsNote, invitation, auto, reApply
    QTest::newRow("host leaves, nothing else") << kHost << false << false << true << false << true << kHost << false
                                               << false << false << true;
    // The flag ends only on arrival at the host page. The next row shows it surviving the step
    // from log-on to store, and the row above shows it surviving when the wizard is left.
    QTest::newRow("store to host ends the re-application")
        << kStore << false << false << true << false << false << kHost << false << false << false << false;
    QTest::newRow("log-on to store keeps the re-application")
        << kUserId << false << false << true << false << false << kStore << false << false << false << true;
    QTest::newRow("mail to log-on") << kEmail << false << false << false << false << false << kUserId << false << false
                                    << false << false;
    QTest::newRow("reason to mail") << kReason << false << false << false << true << false << kEmail << false << false
                                    << false << false;
    // keepNoteAsTyped is expected in the four rows that leave the note page and in no other row of
    // this table.
    QTest::newRow("note to reason") << kDeviceNote << false << false << false << true << false << kReason << true
                                    << false << false << false;
    // Back passes over the reason and mail pages and clears isAutoApproval on the way to log-on.
    QTest::newRow("note after auto-approval to log-on")
        << kDeviceNote << false << true << false << true << false << kUserId << true << false << false << false;
    QTest::newRow("note after invitation to invitation")
        << kDeviceNote << true << false << false << true << false << kCodeInvitation << true << true << false << false;
    // With both flags set the invitation decides. If auto-approval were looked at first, Back
    // would land on the log-on page and clear that flag, and this row would fail.
    QTest::newRow("note after invitation and auto-approval keeps auto-approval")
        << kDeviceNote << true << true << false << true << false << kCodeInvitation << true << true << true << false;
    // From the confirm page, hasNoteFormName picks the target: the note page if there is a form
    // name, otherwise the reason page, as in the next row.
    QTest::newRow("confirm with note form to note")
        << kConfirm << false << false << false << true << false << kDeviceNote << false << false << false << false;
    QTest::newRow("confirm without note form to reason")
        << kConfirm << false << false << false << false << false << kReason << false << false << false << false;
    // Leaving the invitation page backwards clears isInvitation, whereas going back to it from the
    // note page keeps the flag set.
    QTest::newRow("invitation to log-on ends the invitation")
        << kCodeInvitation << true << false << false << false << false << kUserId << false << false << false << false;
}

void TestOrbisvApplyModel::backMovesIndexAndFlags()
{
    QFETCH(int, from);
    QFETCH(bool, invitation);
    QFETCH(bool, autoApproval);
    QFETCH(bool, reApply);
    QFETCH(bool, hasNoteFormName);
    OrbisvApplyModel model;
    model.index = from;
    model.isInvitation = invitation;
    model.isAutoApproval = autoApproval;
    model.isReApply = reApply;
    // Starts above zero so that the last check can show Back resetting the count, which is
    // expected in every row, even the one that leaves the wizard.
    model.enterCount = 1;

    const ApplyBackMove move = model.back(hasNoteFormName);

    QTEST(move.leaveWizard, "leaves");
    // Both the returned move and the model's own index are held against the same column, so they
    // must agree. When the wizard is left, both stay at kHost.
    QTEST(move.index, "to");
    QTEST(model.index, "to");
    QTEST(move.keepNoteAsTyped, "keepsNote");
    QTEST(model.isInvitation, "invitationAfter");
    QTEST(model.isAutoApproval, "autoApprovalAfter");
    QTEST(model.isReApply, "reApplyAfter");
    QCOMPARE(model.enterCount, 0);
}

void TestOrbisvApplyModel::returnPressesNextOnce_data()
{
    // Events: R = Return with Next enabled, D = Return with Next disabled, B = Back.
    // Outcome per Return: P = Next pressed, - = ignored.
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("one Return") << "R" << "P";
    // Each Return adds one character to the outcome, so two events give "P-": the first presses
    // Next and the second is swallowed.
    QTest::newRow("double Return gives one press") << "RR" << "P-";
    QTest::newRow("further Returns stay ignored") << "RRRR" << "P---";
    // The Return with Next disabled is itself ignored but clears the count, so the third event
    // presses again.
    QTest::newRow("disabled Next resets the count") << "RDR" << "P-P";
    // Back adds no character: R gives P, the second R gives -, B resets the count, and the last R
    // gives P.
    QTest::newRow("Back resets the count") << "RRBR" << "P-P";
}

void TestOrbisvApplyModel::returnPressesNextOnce()
{
    QFETCH(QString, events);
    // One model serves the whole event string, because the count has to carry over from one Return
    // to the next.
    OrbisvApplyModel model;
    model.index = OrbisvApplyPage::kUserId;
    QString outcome;
    for (QChar event : events) {
        if (event == u'B') {
            model.back(false);
            // Back has moved the index from log-on to the store page. Setting it again keeps every
            // Return on the same page, so that the count alone decides the outcome.
            model.index = OrbisvApplyPage::kUserId;
            continue;
        }
        // The argument says whether Next is enabled: true for R, false for D.
        outcome += model.returnPressed(event == u'R') ? u'P' : u'-';
    }
    QTEST(outcome, "outcome");
}

void TestOrbisvApplyModel::stepListFollowsThePath_data()
{
    using namespace OrbisvApplyPage;
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("invitation");
    QTest::addColumn<bool>("autoApproval");
    QTest::addColumn<bool>("hasNoteFormName");
    QTest::addColumn<QStringList>("titleKeys");
    QTest::addColumn<QList<bool>>("hidden");
    QTest::addColumn<int>("emphasized");

    const QString mail = "Destination Email Address";
    const QString reason = "Reason for Apply";
    const QString note = "Device note";
    const QString confirm = "Confirm Content";
    const QString invitation = "Invitation Code";

    // Labels 4 to 6 are hidden and get empty keys, so label 3 is the only one retitled. It is also
    // the emphasized one.
    QTest::newRow("invitation page") << kCodeInvitation << true << false << false
                                     << titles(invitation, {}, {}, {}) << hiddenLabels({4, 5, 6}) << 3;
    // Auto-approval is set too, yet the titles and hidden labels are those of the invitation path,
    // so the invitation takes precedence here as it does in back.
    QTest::newRow("note after invitation") << kDeviceNote << true << true << true
                                           << titles(invitation, note, {}, {}) << hiddenLabels({5, 6}) << 4;
    QTest::newRow("mail page, no note form") << kEmail << false << false << false
                                             << titles(mail, reason, confirm, {}) << hiddenLabels({6}) << 3;
    // Without a note step the confirm page is label 5. With one it moves to label 6, as the last
    // row shows.
    QTest::newRow("confirm page, no note form") << kConfirm << false << false << false
                                                << titles(mail, reason, confirm, {}) << hiddenLabels({6}) << 5;
    // A form name alone does not bring in the note step. On the log-on page label 5 is still the
    // confirm step and label 6 stays hidden.
    QTest::newRow("log-on page with a note form") << kUserId << false << false << true
                                                  << titles(mail, reason, confirm, {}) << hiddenLabels({6}) << 2;
    // After auto-approval the note takes label 3, right behind log-on at label 2, and the labels
    // after it are hidden.
    QTest::newRow("note after auto-approval") << kDeviceNote << false << true << true
                                              << titles(note, {}, {}, {}) << hiddenLabels({4, 5, 6}) << 3;
    // Labels 3 and 4 get empty keys, so they keep the titles an earlier page gave them. Only 5 and
    // 6 are retitled, which makes room for the note before the confirm step.
    QTest::newRow("note in an application") << kDeviceNote << false << false << true
                                            << titles({}, {}, note, confirm) << hiddenLabels({}) << 5;
    QTest::newRow("confirm in an application with a note")
        << kConfirm << false << false << true << titles({}, {}, note, confirm) << hiddenLabels({}) << 6;
}

void TestOrbisvApplyModel::stepListFollowsThePath()
{
    QFETCH(int, index);
    QFETCH(bool, invitation);
    QFETCH(bool, autoApproval);
    QFETCH(bool, hasNoteFormName);
    const ApplyStepListState state = OrbisvApplyModel::stepListState(index, invitation, autoApproval, hasNoteFormName);
    QTEST(state.titleKeys, "titleKeys");
    QTEST(state.hidden, "hidden");
    QTEST(state.emphasized, "emphasized");
}

void TestOrbisvApplyModel::serverVersionIsKeptFrom220_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("against220");
    QTest::addColumn<bool>("kept");

    QTest::newRow("2.1.9") << "2.1.9" << -1 << false;
    // Parts are compared from the left, so the 1 against 2 in the second place decides and the 99
    // behind it does not matter.
    QTest::newRow("2.1.99") << "2.1.99" << -1 << false;
    QTest::newRow("2.2.0") << "2.2.0" << 0 << true;
    // A missing part counts as zero, so a server that reports just "2.2" is kept.
    QTest::newRow("2.2 equals 2.2.0") << "2.2" << 0 << true;
    // A comparison as text would put "2.10.0" below "2.2.0", because the character 1 sorts before
    // 2.
    QTest::newRow("2.10.0 is numerically above") << "2.10.0" << 1 << true;
    QTest::newRow("10.0") << "10.0" << 1 << true;
}

void TestOrbisvApplyModel::serverVersionIsKeptFrom220()
{
    QFETCH(QString, version);
    QTEST(OrbisvApplyModel::compareVersions(version, "2.2.0"), "against220");
    // Swapping the arguments must flip the sign. Since exact values are compared, the results have
    // to be -1, 0 or 1 and not just any negative or positive number.
    QTEST(-OrbisvApplyModel::compareVersions("2.2.0", version), "against220");
    // In this table a version is kept exactly where the comparison gives 0 or 1, so 2.2.0 itself
    // is included.
    QTEST(OrbisvApplyModel::keepsOrbisvVersion(version), "kept");
}

void TestOrbisvApplyModel::applicationStartsAtTheMailPage()
{
    using namespace OrbisvApplyPage;
    QCOMPARE(OrbisvApplyModel::pageAfterLogonAnswer(kUserId), kEmail);
    // The invitation page's number is the last one; the application still starts with the mail.
    QCOMPARE(OrbisvApplyModel::pageAfterLogonAnswer(kCodeInvitation), kEmail);
}

// Sets up a QCoreApplication without the GUI part, so the tests run without a display.
QTEST_GUILESS_MAIN(TestOrbisvApplyModel)
#include "tst_orbisvapplymodel.moc"
