/*
 * Fills the preferences' certificate table from the keychain and keeps it current through
 * notifications. loadData() reads the stores, hands the records to the table as variants and lets
 * the base class load them, then decides between the table's own empty message and the one for an
 * unreadable store. Two notifications drive the screen after that: a deletion reloads the whole
 * list, and a row's request for reminder settings opens one shared window on the record it
 * carries.
 */
#include "shell/ui/ListSettingCertificateViewController.h"

#include "controls/CVStyle.h"
#include "notify/ui/IndividualLocalNotificationSettingSheet.h"
#include "notify/ui/IndividualLocalNotificationSettingWindowController.h"
#include "platform/CVUtil.h"
#include "platform/Localized.h"
#include "records/CorvaneKeychain.h"
#include "shell/SettingCertificateListModel.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/SettingCertificateTableCellView.h"

#include <QLabel>
#include <QVBoxLayout>

ListSettingCertificateViewController::ListSettingCertificateViewController(QWidget *parent)
    : BaseTableViewController(parent)
{
    setObjectName(QStringLiteral("ListSettingCertificateViewController"));
    setTableViewCellHeight(SettingCertificateListModel::kRowHeight);
    // makeCellView() compares against this same identifier; with another one here it would return
    // no cell.
    setTableViewCellIdentifier(SettingCertificateListModel::kCellIdentifier);

    auto *heading = new QLabel(CVLocalizedString("Installed certificates"), this);
    heading->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
    heading->setAccessibleName(heading->text());
    auto *explanation = new QLabel(CVLocalizedString("The certificates Corvane installed on this computer. Use a row's menu to delete one or to set its reminders."), this);
    explanation->setObjectName(QString::fromLatin1(CVStyle::kExplanationName));
    explanation->setWordWrap(true);
    m_unreadableStoreMessage = new QLabel(CVLocalizedString("Corvane could not read a certificate store. The list may "
                                                            "be incomplete; the activity log has the details."),
                                          this);
    m_unreadableStoreMessage->setObjectName(QStringLiteral("unreadableStoreMessage"));
    m_unreadableStoreMessage->setProperty("role", QStringLiteral("errorMessage"));
    m_unreadableStoreMessage->setWordWrap(true);
    m_unreadableStoreMessage->setContentsMargins(0, 0, 0, 16); // the gap above the rows
    m_unreadableStoreMessage->setAccessibleName(m_unreadableStoreMessage->text());
    m_unreadableStoreMessage->hide();
    QVBoxLayout *column = columnLayout();
    // Indexes in a box layout count the spacings too: heading 0, gap 1, explanation 2, gap 3,
    // message 4. Whatever the base class put in the column before now starts at 5.
    column->insertWidget(0, heading);
    column->insertSpacing(1, 6);
    column->insertWidget(2, explanation);
    column->insertSpacing(3, 16);
    column->insertWidget(4, m_unreadableStoreMessage);

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, kNotificationKeyChainDelete, [this](const Notification &n) { deleteKeyChain(n); });
    center.addObserver(this, kNotificationOpenLocalNotificationSetting,
                       [this](const Notification &n) { openLocalNotificationSetting(n); });
}

ListSettingCertificateViewController::~ListSettingCertificateViewController() = default;

IndividualLocalNotificationSettingWindowController *ListSettingCertificateViewController::localNotificationSettingView() const
{
    return m_localNotificationSettingView;
}

void ListSettingCertificateViewController::loadData()
{
    // Handed to the keychain call before the loop body runs, so after the loop it tells a failed
    // read from an empty result.
    bool read = true;
    QVariantList items;
    for (const StatusRecord &record : CorvaneKeychain::getAllCertificateInKeyChain(&read))
        items.append(record);
    tableView()->setItemsSource(items);
    // The base class loads after the new items are in place, and the visibility changes below come
    // last because they correct what it may have shown.
    BaseTableViewController::loadData();
    // A store that could not be read is not an empty one: its message replaces the empty list's.
    m_unreadableStoreMessage->setVisible(!read);
    if (QLabel *empty = tableView()->noDataLabel(); empty && !read)
        empty->hide();
}

BaseTableCellView *ListSettingCertificateViewController::makeCellView(const QString &identifier)
{
    if (identifier == SettingCertificateListModel::kCellIdentifier)
        return new SettingCertificateTableCellView;
    return nullptr;
}

void ListSettingCertificateViewController::deleteKeyChain(const Notification &)
{
    // The notification's content is not used; the rows are made again from the stores.
    loadData();
}

void ListSettingCertificateViewController::openLocalNotificationSetting(const Notification &notification)
{
    const QVariantMap record = notification.userInfo;
    // The pointer is guarded, so a window that has been destroyed is made anew here; otherwise the
    // same one serves the next certificate.
    if (!m_localNotificationSettingView)
        m_localNotificationSettingView = new IndividualLocalNotificationSettingWindowController(this);
    m_localNotificationSettingView->setDataContext(record);
    using namespace StatusRecordKey;
    // A missing or unreadable expiry date becomes a null QDateTime, and an interval that is
    // missing or not a number becomes 0.
    m_localNotificationSettingView->openWithCertData(
        window(), record.value(kCNAttrs).toString(), record.value(kSHA1Attrs).toString(),
        CVUtil::dateWithDefaultFormatFromDateString(record.value(kExpireDateAttrs).toString()).value_or(QDateTime()),
        record.value(kDateIntervalAttrs).toInt());
}
