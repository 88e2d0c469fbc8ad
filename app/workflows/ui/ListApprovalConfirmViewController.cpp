/*
 * Lists the stored applications as clickable rows in a card and opens a detail screen for the one
 * chosen. viewDidLoad fills the list and subscribes to status updates, each of which leads to a
 * full rebuild in reloadData. A row knows only its index into m_items, so rows and records must be
 * replaced together. didSelectRow turns that index into a record and passes it to a screen made by
 * the registry.
 */
#include "workflows/ui/ListApprovalConfirmViewController.h"

#include "controls/CVColor.h"
#include "controls/CVStyle.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVViewControllerRegistry.h"
#include "workflows/ui/ApprovalConfirmationTableCellView.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

ListApprovalConfirmViewController::ListApprovalConfirmViewController(QWidget *parent)
    : BaseViewController(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("contentScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area itself takes no keyboard focus, so Tab does not stop on it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setObjectName(QStringLiteral("contentScrollViewport"));
    // Neither the viewport nor the content fills its own background, so what lies behind the list
    // shows through.
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(0);
    auto *heading = new QLabel(CVLocalizedString("Approval Confirmation"), content);
    heading->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
    heading->setAccessibleName(heading->text());
    auto *explanation = new QLabel(CVLocalizedString("Choose an application to confirm its approval status, withdraw it or apply again."), content);
    explanation->setObjectName(QString::fromLatin1(CVStyle::kExplanationName));
    explanation->setWordWrap(true);
    column->addWidget(heading);
    column->addSpacing(6);
    column->addWidget(explanation);
    column->addSpacing(24);
    m_card = new QWidget(content);
    m_card->setObjectName(QStringLiteral("tableView"));
    m_card->setProperty("role", QStringLiteral("card"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(1, 1, 1, 1);
    m_cardLayout->setSpacing(0);
    column->addWidget(m_card);
    column->addStretch(1);
    scroll->setWidget(content);
}

ListApprovalConfirmViewController::~ListApprovalConfirmViewController() = default;

int ListApprovalConfirmViewController::rowHeight() const
{
    return ApprovalConfirmationTableCellView::kRowHeight;
}

void ListApprovalConfirmViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    // The guard is a QPointer because the queued block may run after this screen is deleted; the
    // pointer then reads null and the reload is skipped.
    QPointer<ListApprovalConfirmViewController> self(this);
    NotificationCenter::defaultCenter().addObserver(this, kNotificationUpdateRequestStatus, [self](const Notification &) {
        MainThread::async([self] {
            if (self)
                self->reloadData();
        });
    });
    // The notification only announces changes, so the first fill has to be done here.
    reloadData();
}

// Rebuilds the whole card instead of comparing old and new records, so a call with unchanged data
// still replaces the row widgets. Pointers to rows from before the call are no longer valid.
void ListApprovalConfirmViewController::reloadData()
{
    m_items = CorvaneKeychain::getApprovalConfirmation();
    // Deleting a layout item does not delete its widget, so both are deleted. Separators are in
    // the same layout and go the same way.
    while (QLayoutItem *item = m_cardLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The widgets this list points to have just been deleted.
    m_rows.clear();
    for (int i = 0; i < m_items.size(); ++i) {
        // A separator goes before each row but the first, so three records give three rows and two
        // lines. Layout positions therefore differ from record indexes.
        if (i > 0) {
            auto *separator = new QFrame(m_card);
            separator->setFrameShape(QFrame::HLine);
            separator->setFrameShadow(QFrame::Plain);
            separator->setObjectName(QStringLiteral("separator"));
            QPalette line = separator->palette();
            line.setColor(QPalette::WindowText, CVColor::colorWithHexString(CVColor::kCardBorder));
            separator->setPalette(line);
            m_cardLayout->addWidget(separator);
        }
        auto *row = new ApprovalConfirmationTableCellView(m_card);
        row->setRecord(m_items.at(i));
        // The index is captured by value and fits m_items because rows are created only here, from
        // the list just read.
        connect(row, &ApprovalConfirmationTableCellView::clicked, this, [this, i] { didSelectRow(i); });
        m_cardLayout->addWidget(row);
        m_rows.append(row);
    }
    // With no records the card is hidden, so no empty frame is left under the heading.
    m_card->setVisible(!m_items.isEmpty());
}

void ListApprovalConfirmViewController::didSelectRow(int row)
{
    CVNavigationController *stack = navigationController();
    // A click during a running transition is dropped, so a quick double click does not push two
    // screens. The range check covers an index that has no record.
    if (!stack || row < 0 || row >= m_items.size() || stack->isTransitioning())
        return;
    // The screen is created by name, which spares this file the header of the detail class.
    CVViewController *made = CVViewControllerRegistry::create(QStringLiteral("ApprovalConfirmDetailViewController"));
    auto *screen = qobject_cast<BaseViewController *>(made);
    // The cast gives null both when nothing was created and when the object is of another type.
    // Deleting covers both, since deleting null does nothing.
    if (!screen) {
        delete made;
        return;
    }
    // A copy, so the record used for the screen and the notification stays the same even if a
    // reload replaces m_items in between.
    const StatusRecord record = m_items.at(row);
    // Set before the push, so the screen already has its record when the stack takes it over.
    screen->setDataContext(record);
    stack->pushViewController(screen, true);
    // Posted after the push, so observers hear of it once the stack has been given the screen;
    // they receive the same record.
    NotificationCenter::defaultCenter().post(kNotificationPushViewController,
                                             QVariantMap{{QStringLiteral("viewController"), QStringLiteral("ApprovalConfirmDetailMenuViewController")},
                                                         {QStringLiteral("dataContext"), record}});
}
