#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The pages of the enrollment wizard, by index. The invitation page comes after the log-on page
// in time although its number is the highest.
namespace OrbisvApplyPage {
constexpr int kHost = 0;
constexpr int kStore = 1;
constexpr int kUserId = 2;
constexpr int kEmail = 3;
constexpr int kReason = 4;
constexpr int kDeviceNote = 5;
constexpr int kConfirm = 6;
constexpr int kCodeInvitation = 7;
constexpr int kCount = 8;
} // namespace OrbisvApplyPage

// The fields of every page as the user typed them; what the buttons and the moves depend on.
struct ApplyPageTexts
{
    QString host;
    QString port;
    QString userID;
    QString password;
    QString email;
    QString reason;
    QString note;
    QString inviteCode;
};

// What the three buttons show for a page.
struct ApplyButtonState
{
    bool nextVisible = true;
    bool nextEnabled = false;
    bool skipVisible = false;
    // Localization key of Next's title.
    QString nextTitleKey = QStringLiteral("Next");
};

// The server address as every exchange of the wizard uses it.
struct ApplyAddress
{
    QString address;  // host name without scheme and port
    QString httpsURL; // host and port joined by ":"
};

// The side panel's seven step labels for one notified page.
struct ApplyStepListState
{
    static constexpr int kLabelCount = 7;
    QStringList titleKeys; // localization keys, one per label
    QList<bool> hidden;
    int emphasized = -1;
};

// Where Back leads from a page, and what it changes on the way.
struct ApplyBackMove
{
    bool leaveWizard = false;    // Back on the first page: the screen itself is left
    int index = 0;               // the page shown afterwards
    bool keepNoteAsTyped = false; // the device note is stored as typed before leaving its page
};

// The enrollment wizard's page index, flags and the rules that move them: which page follows
// which, what the buttons show, how the address is read and when Return presses Next. It holds
// no widget and reaches no server, so the rules can be checked without a window.
class OrbisvApplyModel
{
public:
    int index = OrbisvApplyPage::kHost;
    // The page the wizard opens on; Back there leaves the screen. The renewal wizard starts at the
    // log-on, knowing server and store already.
    int rootPage = OrbisvApplyPage::kHost;
    bool isAutoApproval = false;
    bool isSystem = false;
    bool isInvitation = false;
    bool isInteractiveMode = false;
    bool isReApply = false;
    bool isApply = false;
    // The interactive link's invitation code has been sent on its own once; when the server asks
    // for a code again, the user types it.
    bool isInteractiveCodeSent = false;
    int enterCount = 0;

    static QString trimmedSpacesAndTabs(const QString &text);
    // The port field passes when, without spaces and tabs at its ends, it is all decimal digits.
    static bool isPortAcceptable(const QString &portField);
    // Scheme prefix and any port in the host field dropped; the port field's digits, or 443.
    static ApplyAddress validateAddess(const QString &hostField, const QString &portField);
    static ApplyButtonState validateNavigationButton(int page, const ApplyPageTexts &texts);

    // After the reason page: the device note when the server named one, else the summary.
    static int pageAfterReason(bool hasNoteFormName);
    // What an answer that lets the user apply leads to from the page it arrived on. From the
    // invitation page (whose number is the last) the application starts at the mail page.
    static int pageAfterLogonAnswer(int page);
    // Back from the current page; updates index and the flags Back clears.
    ApplyBackMove back(bool hasNoteFormName);

    // A Return that ends editing, handled on the next turn of the event loop: true when it is to
    // press Next. A second Return before the count is reset is ignored.
    bool returnPressed(bool nextEnabled);

    static ApplyStepListState stepListState(int index, bool isInvitation, bool isAutoApproval, bool hasNoteFormName);
    // The step label that stands for a page.
    static int stepLabelForPage(int page);

    // Numeric comparison of dotted versions ("2.10.0" is above "2.2.0"); missing parts count 0.
    static int compareVersions(const QString &left, const QString &right);
    static bool keepsOrbisvVersion(const QString &version) { return compareVersions(version, QStringLiteral("2.2.0")) >= 0; }
};
