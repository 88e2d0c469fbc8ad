/*
 * Takes the enrollment wizard through the renewal of one installed certificate, with server, user
 * and store read from the record in dataContext() instead of typed. Loading marks that record as
 * an update, copies its values into contact() and derives the server address from it. When the
 * screen was opened from the renewal list, it also takes over the side panel's back button once it
 * has appeared and hands it back in leaveWizard(). A forced update leaves that button alone and
 * pops the screen by notification instead.
 */
#include "workflows/ui/UpdateCertificateViewController.h"

#include "platform/UserDefaults.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/BaseMenuViewController.h"
#include "shell/ui/CVNavigationController.h"
#include "workflows/InteractiveLink.h"
#include "workflows/OrbisvApplyNotifications.h"
#include "workflows/OrbisvApplyRecords.h"
#include "workflows/ui/InputUserIdView.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

// The offset goes to the shared wizard, whose model().index counts its own pages; index() converts
// to the numbering of UpdateCertificatePage. Code here must not mix the two.
UpdateCertificateViewController::UpdateCertificateViewController(QWidget *parent)
    : OrbisvApplyViewController(UpdateCertificateModel::kPageOffset, ApplyKind::Renewal, parent)
{
}

// If dataContext() holds no map, only the log-on page and the navigation button are set up:
// contact() gets no values and no server address is set.
void UpdateCertificateViewController::viewDidLoad()
{
    beginLoading();
    inputUserIdView()->setIsUpdate(true);
    BaseApplyView::focusLater(inputUserIdView()->password());
    if (dataContext().typeId() == QMetaType::QVariantMap) {
        using namespace StatusRecordKey;
        // toMap() returns a copy, so the update mark reaches later readers only through
        // setDataContext().
        StatusRecord record = dataContext().toMap();
        record.insert(OrbisvApplyRecords::kIsUpdate, QStringLiteral("YES"));
        setDataContext(record);
        // A reference, so the inserts below go straight into the wizard's own map.
        QVariantMap &context = contact();
        context.insert(ContactKey::kHttpsURL, hostName());
        // Email and reason are copied only if the record has them; otherwise an invalid value
        // would stand under a key that ought to be absent.
        if (record.contains(QStringLiteral("Email")))
            context.insert(ContactKey::kEmail, record.value(QStringLiteral("Email")));
        if (record.contains(QStringLiteral("ReasonApply")))
            context.insert(ContactKey::kReason, record.value(QStringLiteral("ReasonApply")));
        context.insert(ContactKey::kCertificateStore, record.value(kKeyChain));
        // The context starts empty for every wizard; the record's server version is what an
        // answer without one leaves in place, and the record's key depends on it.
        if (record.contains(kOrbisvVersion))
            context.insert(ContactKey::kOrbisvVersion, record.value(kOrbisvVersion));
        if (model().isInteractiveMode)
            handleInteractiveFlow();
        else
            inputUserIdView()->userID()->setText(record.value(kUserID).toString());
        validateAddess();
    }
    validateNavigationButton(model().index);
}

void UpdateCertificateViewController::viewDidAppear(bool animated)
{
    OrbisvApplyViewController::viewDidAppear(animated);
    if (m_isForceUpdate)
        return;
    // The renewal list's side panel stays beside the wizard; its back button returns to the list
    // the way Back on the first page does, so panel and content never part.
    QPointer<UpdateCertificateViewController> self(this);
    // Runs on the next turn of the event loop. By then the screen may be gone or another may be
    // current, and the check below keeps this wizard from taking over that screen's panel.
    QTimer::singleShot(0, this, [self] {
        BaseMenuViewController *menu = self ? self->currentMenuViewController() : nullptr;
        if (!menu || !self->navigationController() || self->navigationController()->currentViewController() != self)
            return;
        // The panel can outlive the wizard while it holds this action, so the guarded pointer is
        // tested again at each press.
        menu->setBackButtonAction([self] {
            if (self)
                self->leaveWizard();
        });
    });
}

// The link's URL is passed on only in interactive mode; otherwise the model has just the record to
// go by.
QString UpdateCertificateViewController::hostName() const
{
    return UpdateCertificateModel::hostName(dataContext().toMap(), model().isInteractiveMode
                                                                       ? InteractiveLinkSource::interactiveSchemeURL()
                                                                       : std::nullopt);
}

void UpdateCertificateViewController::validateAddess()
{
    // Address, URL and port come from one result, so the wizard's server address and contact()
    // agree.
    const RenewalAddress address = UpdateCertificateModel::validateAddess(
        hostName(), UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("httpsPort")));
    setServerAddress(address.address, address.httpsURL);
    QVariantMap &context = contact();
    context.insert(ContactKey::kAddress, address.address);
    context.insert(ContactKey::kHttpsPort, address.httpsPort);
}

void UpdateCertificateViewController::postScrollToIndex()
{
    // stepForIndex() is given index(), the renewal numbering, not model().index.
    NotificationCenter::defaultCenter().post(ScrollToIndexUpdateOrbisv,
                                             QVariantMap{{QStringLiteral("index"), UpdateCertificateModel::stepForIndex(index())},
                                                         {QStringLiteral("isAutoApproval"), model().isAutoApproval},
                                                         {QStringLiteral("isInvitation"), model().isInvitation}});
}

void UpdateCertificateViewController::leaveWizard()
{
    if (model().isInteractiveMode)
        InteractiveLinkSource::clearData();
    // The side panel's back button is the list's again.
    if (BaseMenuViewController *menu = currentMenuViewController(); menu && !m_isForceUpdate)
        menu->setBackButtonAction({});
    // Naming the class makes this a non-virtual call, so no override of backButtonPress() is
    // entered again from here.
    BaseViewController::backButtonPress(Notification());
    if (m_isForceUpdate)
        NotificationCenter::defaultCenter().post(kNotificationPopViewController);
    else
        NotificationCenter::defaultCenter().post(ScrollToIndexUpdateOrbisv, QVariantMap{{QStringLiteral("index"), 0}});
}

// Sets the user ID back to the record's, replacing whatever the field holds.
void UpdateCertificateViewController::prepareLogonPage()
{
    inputUserIdView()->setIsUpdate(true);
    inputUserIdView()->userID()->setText(dataContext().toMap().value(StatusRecordKey::kUserID).toString());
    BaseApplyView::focusLater(inputUserIdView()->password());
}
