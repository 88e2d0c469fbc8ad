#pragma once

#include "records/CorvaneKeychain.h"
#include "workflows/InteractiveLink.h"
#include "workflows/OrbisvApplyModel.h"

#include <QString>

#include <optional>

// The pages of the renewal wizard, by index. Each plays the role of the enrollment wizard's page
// two places further on (OrbisvApplyPage): there is no host page and no store page.
namespace UpdateCertificatePage {
constexpr int kPassword = 0;
constexpr int kEmail = 1;
constexpr int kReason = 2;
constexpr int kDeviceNote = 3;
constexpr int kConfirm = 4;
constexpr int kCodeInvitation = 5;
constexpr int kCount = 6;
} // namespace UpdateCertificatePage

// The server of a certificate's record, as the renewal wizard talks to it.
struct RenewalAddress
{
    QString address;   // the host, without the port
    QString httpsPort; // the record's port, or the default one
    QString httpsURL;  // the record's "HostName" as it stands
};

// The renewal wizard's rules, as translations of the enrollment wizard's: the same model runs
// both, with the log-on page as the first one. Everything here works on renewal page indexes.
// The step list's steps are the renewal list (step 0) followed by the pages, so a page's step is
// its index + 1, and the invitation page is shown on the mail step.
class UpdateCertificateModel
{
public:
    static constexpr int kPageOffset = OrbisvApplyPage::kUserId;
    static constexpr int kStepLabelCount = 6;
    static constexpr int kInvitationStep = UpdateCertificatePage::kCodeInvitation + 1;

    static int applyPageForIndex(int index) { return index + kPageOffset; }
    static int indexForApplyPage(int page) { return page - kPageOffset; }
    static int stepForIndex(int index) { return index + 1; }

    // A model for a renewal: on the log-on page, which Back leaves.
    static OrbisvApplyModel makeModel();
    static ApplyBackMove back(OrbisvApplyModel &model, bool hasNoteFormName);
    static ApplyButtonState validateNavigationButton(int index, const ApplyPageTexts &texts);
    static int pageAfterReason(bool hasNoteFormName);
    static int pageAfterLogonAnswer(int index);

    // "HostName" with a port gives host and port; without one the port is the default given.
    static RenewalAddress validateAddess(const QString &hostName, const QString &defaultPort);
    // The server a renewal talks to: the record's "HostName", except for a certificate known only
    // on this device, which has none; an interactive link that names it gives its own.
    static QString hostName(const StatusRecord &record, const std::optional<InteractiveLink> &link);
    // The "update" link's query as a certificate's record: the record's keys are recognised in any
    // case (the query arrives lower-cased), other keys stay as they came.
    static StatusRecord recordFromURLQuery(const QVariantMap &query);

    // The step labels: certificate, password, mail/invitation/note, reason/note, note/confirm,
    // confirm. Keys as the enrollment wizard's step list uses them.
    static ApplyStepListState stepListState(int step, bool isInvitation, bool isAutoApproval, bool hasNoteFormName);
    static int stepLabelForStep(int step);
};
