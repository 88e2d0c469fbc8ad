/*
 * Shows one installed certificate as a table row and carries out what the user asks of it.
 * fillData() keeps the record in m_dataContext, and the row's later actions work from that copy.
 * Details reads the certificate from the keychain again and opens it in a sheet. The row's button,
 * a right click and the keyboard lead to the same menu, whose two actions start a deletion or post
 * a request for the reminder settings. A deletion passes through deleteCertificate(), which asks,
 * and deleteAtAlertView(), which deletes and reports failures on the surrounding screen.
 */
#include "shell/ui/SettingCertificateTableCellView.h"

#include "controls/CVArtwork.h"
#include "controls/CVValueLabel.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "shell/SettingCertificateDeletion.h"
#include "shell/SettingCertificateListModel.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/BaseViewController.h"
#include "shell/ui/CVCertificateDialog.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kImageSize = 40;

QLabel *makeLabel(QWidget *parent, const char *name, const QString &role)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // An empty role leaves the property unset, as for the status label, which gets a rowState from
    // fillData() instead.
    if (!role.isEmpty())
        label->setProperty("role", role);
    return label;
}

} // namespace

SettingCertificateTableCellView::SettingCertificateTableCellView(QWidget *parent)
    : BaseTableCellView(parent)
{
    setObjectName(SettingCertificateListModel::kCellIdentifier);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 16, 0);
    row->setSpacing(14);

    m_certificateImageView = new QLabel(this);
    m_certificateImageView->setObjectName(QStringLiteral("certificateImageView"));
    m_certificateImageView->setFixedSize(kImageSize, kImageSize);
    row->addWidget(m_certificateImageView, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_hostNameTextField = makeLabel(this, "hostNameTextField", QStringLiteral("rowTitle"));
    m_userIDTextField = makeLabel(this, "userIDTextField", QStringLiteral("rowDetail"));
    m_storeTextField = makeLabel(this, "storeTextField", QStringLiteral("rowDetail"));
    // Equal stretches above and below keep the three lines centred vertically in the row.
    texts->addStretch(1);
    texts->addWidget(m_hostNameTextField);
    texts->addWidget(m_userIDTextField);
    texts->addWidget(m_storeTextField);
    texts->addStretch(1);
    // The stretch of 1 gives the texts the spare width, which pushes the status and the buttons to
    // the right edge.
    row->addLayout(texts, 1);

    m_statusTextField = makeLabel(this, "statusTextField", QString());
    m_statusTextField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CVValueLabel::setCaption(m_hostNameTextField, CVLocalizedString("Server address"));
    // It shows the certificate's common name.
    CVValueLabel::setCaption(m_userIDTextField, CVLocalizedString("Name"));
    CVValueLabel::setCaption(m_storeTextField, CVLocalizedString("Certificate store"));
    CVValueLabel::setCaption(m_statusTextField, CVLocalizedString("Status"));
    row->addWidget(m_statusTextField, 0, Qt::AlignVCenter);

    m_detailButton = new QPushButton(CVLocalizedString("Details"), this);
    m_detailButton->setObjectName(QStringLiteral("detailButton"));
    // In a dialog a push button would otherwise be a candidate for the Enter key.
    m_detailButton->setAutoDefault(false);
    row->addWidget(m_detailButton, 0, Qt::AlignVCenter);
    connect(m_detailButton, &QPushButton::clicked, this, &SettingCertificateTableCellView::pressDetailButton);

    m_contextMenuButton = new QPushButton(QStringLiteral("\u22EF"), this);
    m_contextMenuButton->setObjectName(QStringLiteral("contextMenuButton"));
    m_contextMenuButton->setAutoDefault(false);
    m_contextMenuButton->setFixedWidth(44);
    m_contextMenuButton->setAccessibleName(CVLocalizedString("Contextual Menu"));
    row->addWidget(m_contextMenuButton, 0, Qt::AlignVCenter);
    connect(m_contextMenuButton, &QPushButton::clicked, this, &SettingCertificateTableCellView::pressContextMenuButton);
}

void SettingCertificateTableCellView::fillData(const QVariant &item, int index)
{
    // Anything but a map leaves the row as it was, base class state included, since the check
    // comes before the base call.
    if (item.typeId() != QMetaType::QVariantMap)
        return;
    BaseTableCellView::fillData(item, index);
    m_dataContext = item.toMap();
    const SettingCertificateRow row = SettingCertificateListModel::rowFor(m_dataContext);
    CVValueLabel::setText(m_hostNameTextField, row.hostName);
    CVValueLabel::setText(m_userIDTextField, row.userID);
    CVValueLabel::setText(m_storeTextField, row.store);
    CVValueLabel::setText(m_statusTextField, row.status);
    using State = SettingCertificateRow::State;
    // Expired gives "expired", Remaining gives "update", and whatever is left gives "valid". The
    // picture below knows just two cases, so a Remaining certificate keeps the ordinary one.
    m_statusTextField->setProperty("rowState", row.state == State::Expired     ? QStringLiteral("expired")
                                               : row.state == State::Remaining ? QStringLiteral("update")
                                                                               : QStringLiteral("valid"));
    // Qt matches style sheet rules on a dynamic property when a widget is polished, so a changed
    // rowState shows up after this pair of calls.
    m_statusTextField->style()->unpolish(m_statusTextField);
    m_statusTextField->style()->polish(m_statusTextField);
    m_imageName = row.imageName;
    const qreal dpr = devicePixelRatioF();
    const bool expired = row.state == State::Expired;
    m_certificateImageView->setPixmap(expired ? CVArtwork::expiredCertificateImage(kImageSize, dpr)
                                              : CVArtwork::certificateImage(kImageSize, dpr));
    m_certificateImageView->setAccessibleName(expired ? CVLocalizedString("Expired") : QString());
    // Screen readers hear the row as one sentence, and the buttons say which certificate they are for.
    const QString summary = QStringList{row.hostName, row.userID, row.store, row.status}.join(QStringLiteral(", "));
    setAccessibleName(summary);
    m_detailButton->setAccessibleName(CVLocalizedString("Details") + QLatin1Char(' ') + row.userID);
    m_contextMenuButton->setAccessibleDescription(row.userID);
}

void SettingCertificateTableCellView::pressDetailButton()
{
    BaseViewController *screen = BaseViewController::getViewControllerInView(this);
    bool readable = true;
    // Looked up by fingerprint at the time of the click, because the record may be older than the
    // store. The readable flag tells a store that failed from a certificate that is gone.
    const std::optional<CertificateAndKey> identity =
        CorvaneKeychain::getCertificateAndKey(m_dataContext.value(StatusRecordKey::kSHA1Attrs).toString(), &readable);
    const std::optional<QByteArray> der =
        identity && identity->cert ? CVCertificateDialog::derOf(identity->cert.get()) : std::nullopt;
    // There is no data when the lookup finds nothing, when the identity has no certificate or when
    // derOf() gives none; no sheet opens then.
    if (!der) {
        if (screen)
            screen->onError(readable ? CVLocalizedString("The certificate is no longer in the keychain.")
                                     : CVLocalizedString("The certificate stores could not be read."));
        return;
    }
    CVCertificateDialog::beginSheet(window(), *der);
}

void SettingCertificateTableCellView::pressContextMenuButton()
{
    // The button's own point (0, height) is its lower left corner, mapped here to screen
    // coordinates.
    popUpContextMenu(m_contextMenuButton->mapToGlobal(QPoint(0, m_contextMenuButton->height())));
}

void SettingCertificateTableCellView::contextMenuEvent(QContextMenuEvent *event)
{
    // A right click opens the menu where the pointer is; the menu key, below the row's button.
    if (event->reason() == QContextMenuEvent::Mouse)
        popUpContextMenu(event->globalPos());
    else
        pressContextMenuButton();
    event->accept();
}

void SettingCertificateTableCellView::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is dropped before the exact comparison. Shift+F10 opens the menu, while
    // Ctrl+Shift+F10 differs from plain Shift and goes to the base class.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier)
        || (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        pressContextMenuButton();
        event->accept();
        return;
    }
    BaseTableCellView::keyPressEvent(event);
}

void SettingCertificateTableCellView::popUpContextMenu(const QPoint &globalPosition)
{
    // A menu from an earlier call is closed before the next one opens; WA_DeleteOnClose then
    // deletes it.
    if (m_contextMenu)
        m_contextMenu->close();
    auto *menu = new QMenu(CVLocalizedString("Contextual Menu"), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(menu->title());
    QAction *remove = menu->addAction(CVLocalizedString("delete"));
    remove->setObjectName(QStringLiteral("deleteAction"));
    QAction *reminders = menu->addAction(CVLocalizedString("localNotification_settings"));
    reminders->setObjectName(QStringLiteral("localNotificationSettingsAction"));
    // Queued: the menu has closed before the row acts.
    connect(remove, &QAction::triggered, this, &SettingCertificateTableCellView::deleteCertificate, Qt::QueuedConnection);
    connect(reminders, &QAction::triggered, this, &SettingCertificateTableCellView::openNotificationSetting,
            Qt::QueuedConnection);
    m_contextMenu = menu;
    // popup() returns at once, so the choice arrives through the connections above; the delete
    // entry is then highlighted for keyboard use.
    menu->popup(globalPosition);
    menu->setActiveAction(remove);
}

void SettingCertificateTableCellView::deleteCertificate()
{
    BaseViewController *screen = BaseViewController::getViewControllerInView(this);
    // Without a screen there is nowhere to show the question, and nothing is deleted unasked.
    if (!screen)
        return;
    // The row may be gone by the time the alert is answered; self is null then and the deletion
    // does not start.
    QPointer<SettingCertificateTableCellView> self(this);
    // The button names the action; cancelling does nothing.
    screen->showAlertWithTitle(CVLocalizedString("confirm"), CVLocalizedString("delete_confirm"), CVLocalizedString("Delete"),
                               CVLocalizedString("cancel"), [self](int) {
                                   // Once the sheet has gone: the deletion may wait for the helper.
                                   QTimer::singleShot(0, self, [self] {
                                       if (self)
                                           self->deleteAtAlertView();
                                   });
                               },
                               {});
}

void SettingCertificateTableCellView::deleteAtAlertView()
{
    // The list reloads during the deletion and the window may close while the helper is waited
    // for, so nothing of this row is touched once the deletion has started.
    const StatusRecord record = m_dataContext;
    // Guarded as well: if the screen was destroyed during the deletion, the outcome is dropped
    // below instead of being shown.
    QPointer<BaseViewController> screen = BaseViewController::getViewControllerInView(this);
    if (screen)
        screen->showIndicator();
    const SettingCertificateDeletion::Outcome outcome = SettingCertificateDeletion::deleteAtAlertView(record);
    if (!screen)
        return;
    // The indicator goes before an error is shown, whatever the outcome.
    screen->hideIndicator();
    using Outcome = SettingCertificateDeletion::Outcome;
    // There is no default branch, so compilers that check enum switches can point at an outcome
    // added later.
    switch (outcome) {
    case Outcome::Failed:
        screen->onError(CVLocalizedString("The certificate could not be deleted."));
        break;
    case Outcome::KeystoreUnreadable:
        screen->onError(CVLocalizedString("The certificate stores could not be read. Nothing was deleted."));
        break;
    case Outcome::HelperDidNotAnswer:
        screen->onError(CVLocalizedString("The helper for the System keychain did not answer. The certificate may still be there."));
        break;
    // These end quietly; a certificate that was already missing from the store is not reported as
    // an error.
    case Outcome::NoFingerprint:
    case Outcome::NotInKeystore:
    case Outcome::Deleted:
        break;
    }
}

void SettingCertificateTableCellView::handleAfterDeleteCertWithSHA1(const QString &sha1)
{
    // Reads this row's record, so the row must still exist; deleteAtAlertView() works on its own
    // copy instead.
    SettingCertificateDeletion::handleAfterDeleteCertWithSHA1(sha1, m_dataContext);
}

void SettingCertificateTableCellView::updateListSettingCertificate()
{
    SettingCertificateDeletion::updateListSettingCertificate();
}

void SettingCertificateTableCellView::openNotificationSetting()
{
    // The record travels as the notification's userInfo, from which
    // ListSettingCertificateViewController takes name, fingerprint, expiry date and interval.
    NotificationCenter::defaultCenter().post(kNotificationOpenLocalNotificationSetting, m_dataContext);
}
