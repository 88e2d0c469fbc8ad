/*
 * Shows the renewable certificates as rows and starts the wizard that fits the one chosen. Each
 * appearance rebuilds the rows through loadData(); a row's button then leads to openRenewal() and
 * the last row to pressNewApply(). In interactive mode both are ignored, and a timer started in
 * viewDidAppear() runs handleInteractiveFlow(), which chooses by the link and then ends the mode.
 * Either way one of the two push methods sets up a wizard, pushes it on the navigation stack and
 * tells the side panel by notification.
 */
#include "workflows/ui/ListUpdateCertificateViewController.h"

#include "controls/CVCardColumn.h"
#include "controls/CVStyle.h"
#include "platform/Localized.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "workflows/InteractiveLink.h"
#include "workflows/ListUpdateCertificateModel.h"
#include "workflows/OrbisvApplyNotifications.h"
#include "workflows/ui/AddNewApplyTableCellView.h"
#include "shell/ui/BaseMenuViewController.h"
#include "workflows/ui/ListUpdateCertificateMenuViewController.h"
#include "workflows/ui/OrbisvApplyViewController.h"
#include "workflows/ui/UpdateCertificateTableCellView.h"
#include "workflows/ui/UpdateCertificateViewController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

ListUpdateCertificateViewController::ListUpdateCertificateViewController(QWidget *parent)
    : BaseViewController(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(0);
    auto *heading = new QLabel(CVLocalizedString("Renew a certificate"), this);
    heading->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
    heading->setAccessibleName(heading->text());
    auto *explanation = new QLabel(CVLocalizedString("Choose the certificate to renew, or apply for a new one."), this);
    explanation->setObjectName(QString::fromLatin1(CVStyle::kExplanationName));
    explanation->setWordWrap(true);
    column->addWidget(heading);
    column->addSpacing(6);
    column->addWidget(explanation);
    column->addSpacing(16);

    auto *scroll = new QScrollArea(this);
    m_rowsLayout = CVCardColumn::install(scroll, QStringLiteral("updateCertificateTable"));
    column->addWidget(scroll, 1);
}

void ListUpdateCertificateViewController::loadData()
{
    // The states are refreshed before the records are read, so that the rows are filled from the
    // refreshed ones.
    CorvaneKeychain::updateCertificateStatus();
    const QList<StatusRecord> records = CorvaneKeychain::getOrbisvCertificate();
    m_items.clear();
    for (const StatusRecord &record : records)
        m_items.append(record);
    // The marker goes last, so a record has the same position in m_items, in m_rows and in the
    // list handed to the interactive selection.
    m_items.append(ListUpdateCertificateModel::kAddNewApply);

    // Rows are deleted at once, not later, which also takes them out of the layout; the pointers
    // are cleared before new rows are made, so that rows() never holds a dead one.
    qDeleteAll(m_rows);
    m_rows.clear();
    delete m_addNewApplyRow;
    m_addNewApplyRow = nullptr;
    QWidget *card = m_rowsLayout->parentWidget();
    for (qsizetype i = 0; i < records.size(); ++i) {
        auto *row = new UpdateCertificateTableCellView(card);
        row->fillData(records.at(i), int(i));
        row->setDelegate(this);
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
    }
    m_addNewApplyRow = new AddNewApplyTableCellView(card);
    m_addNewApplyRow->setDelegate(this);
    m_rowsLayout->addWidget(m_addNewApplyRow);
    // Tab goes down the rows in reading order.
    QWidget *previous = nullptr;
    for (UpdateCertificateTableCellView *row : std::as_const(m_rows)) {
        if (previous)
            setTabOrder(previous, row->applyButton());
        previous = row->applyButton();
    }
    // Without any certificate there is no previous button, and the new-application button keeps
    // its default place in the tab order.
    if (previous)
        setTabOrder(previous, m_addNewApplyRow->newApplyButton());
}

void ListUpdateCertificateViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    loadData();
}

void ListUpdateCertificateViewController::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    QPointer<ListUpdateCertificateViewController> self(this);
    // The opener posts the side panel after pushing this screen: the panel is reached on the
    // next turn of the event loop, when it is there.
    QTimer::singleShot(0, this, [self] {
        // By the next turn the screen may be gone, have no panel, or have left its navigation
        // stack; the tests run in that order because each needs the one before it.
        BaseMenuViewController *menu = self ? self->currentMenuViewController() : nullptr;
        if (!menu || !self->navigationController())
            return;
        // A renewal wizard shown by now has put its own action there.
        if (self->navigationController()->currentViewController() == self)
            menu->setBackButtonAction({});
        // In interactive mode Back stays off here and is switched on by handleInteractiveFlow(),
        // so the user cannot leave while the link's choice is pending.
        if (!self->m_isInteractiveMode)
            self->setButtonBackClickEnabled(true);
    });
    if (!m_isInteractiveMode)
        return;
    // The mode is tested again when the delay is over: if the screen appeared twice and two timers
    // run, the first one ends the mode and the second does nothing.
    QTimer::singleShot(ListUpdateCertificateModel::kInteractiveDelay, this, [self] {
        if (self)
            self->handleInteractiveFlow();
    });
}

void ListUpdateCertificateViewController::setButtonBackClickEnabled(bool enabled)
{
    // A panel of another type, or none at all, gives null from the cast, and the call then has no
    // effect.
    if (auto *menu = qobject_cast<ListUpdateCertificateMenuViewController *>(currentMenuViewController()))
        menu->setBackButtonEnabled(enabled);
}

void ListUpdateCertificateViewController::handleInteractiveFlow()
{
    if (!m_isInteractiveMode)
        return;
    setButtonBackClickEnabled(true);
    const std::optional<InteractiveLink> link = InteractiveLinkSource::interactiveSchemeURL();
    QList<StatusRecord> records;
    // The trailing marker is not a map and drops out here. As it is the last item, a row number in
    // the filtered list is also the row in m_items.
    for (const QVariant &item : std::as_const(m_items)) {
        if (item.typeId() == QMetaType::QVariantMap)
            records.append(item.toMap());
    }
    // A missing link is passed on as an empty serial number, so the model decides that case too.
    const RenewalSelection selection =
        ListUpdateCertificateModel::interactiveSelection(records, link ? link->serialNumber : QString());
    switch (selection.kind) {
    case RenewalSelection::Kind::EnrollmentWizard:
        pushToOrbisvApplyViewController();
        break;
    case RenewalSelection::Kind::Renewal:
        // Unlike a row, a link renews even a certificate known only on this device: it names the
        // server itself.
        pushRenewalWizard(records.at(selection.row), true, link && link->store == QLatin1String("store2"));
        break;
    case RenewalSelection::Kind::None:
        break;
    }
    // Cleared only after the push, because pushToOrbisvApplyViewController() passes the flag on to
    // the wizard. From here on the rows react to clicks, also when nothing was selected and the
    // list stays on screen.
    m_isInteractiveMode = false;
}

void ListUpdateCertificateViewController::pressNewApply()
{
    if (m_isInteractiveMode)
        return;
    pushToOrbisvApplyViewController();
}

void ListUpdateCertificateViewController::pushToOrbisvApplyViewController()
{
    // The invalid QVariant means that there is no record to start from; the wizard then keeps its
    // data context untouched.
    pushEnrollmentWizard(QVariant(), m_isInteractiveMode);
}

void ListUpdateCertificateViewController::openRenewal(const StatusRecord &record)
{
    if (m_isInteractiveMode)
        return;
    // The store is taken from the record here: a kKeyChain of "system" gives isSystem true, any
    // other value, also a missing one, gives false.
    if (ListUpdateCertificateModel::opensEnrollmentWizard(record))
        pushEnrollmentWizard(record, false);
    else
        pushRenewalWizard(record, false, record.value(StatusRecordKey::kKeyChain).toString() == QLatin1String("system"));
}

void ListUpdateCertificateViewController::pushEnrollmentWizard(const QVariant &dataContext, bool interactive)
{
    CVNavigationController *stack = navigationController();
    if (!stack)
        return;
    // Mode and data context are set before the push, because the wizard reads both in its
    // viewDidLoad() to decide how its first page is filled.
    auto *wizard = new OrbisvApplyViewController;
    wizard->setObjectName(QStringLiteral("OrbisvApplyViewController"));
    wizard->setInteractiveMode(interactive);
    if (dataContext.isValid())
        wizard->setDataContext(dataContext);
    stack->pushViewController(wizard, true);
    // Posted after the push and with a panel's name, so the side panel changes to the enrollment
    // steps, unlike in pushRenewalWizard().
    NotificationCenter::defaultCenter().post(kNotificationPushViewController,
                                             QVariantMap{{QStringLiteral("viewController"), QStringLiteral("OrbisvApplyMenuViewController")}});
}

void ListUpdateCertificateViewController::pushRenewalWizard(const StatusRecord &record, bool interactive, bool isSystem)
{
    CVNavigationController *stack = navigationController();
    if (!stack)
        return;
    // Record, mode and store are all in place before the push, so the wizard finds them when it
    // loads.
    auto *wizard = new UpdateCertificateViewController;
    wizard->setObjectName(QStringLiteral("UpdateCertificateViewController"));
    wizard->setDataContext(record);
    wizard->setInteractiveMode(interactive);
    wizard->setIsSystem(isSystem);
    stack->pushViewController(wizard, true);
    // The list's side panel stays: its steps go on with the wizard's pages.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.post(kNotificationPushViewController);
    // Index 1 is the "Password" step of the list's panel, as index 0 was the choice of the
    // certificate made here. The panel hears this through the observer it added when it appeared.
    center.post(ScrollToIndexUpdateOrbisv, QVariantMap{{QStringLiteral("index"), 1}});
}
