#include "shell/ui/StartApplyViewController.h"

#include "controls/CVArtwork.h"
#include "controls/CVClickView.h"
#include "controls/CVColor.h"
#include "controls/CVStyle.h"
#include "log/CVLogger.h"
#include "platform/Localized.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVViewControllerRegistry.h"
#include "shell/ui/StartApplyMenuViewController.h"
#include "workflows/ApprovalConfirmModel.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>

namespace {

constexpr int kMaxApprovalRows = 3;

QLabel *textLabel(const QString &text, int pixelSize, const QString &color, bool semibold, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
                             .arg(color)
                             .arg(pixelSize)
                             .arg(semibold ? 600 : 400));
    return label;
}

QLabel *imageLabel(const QPixmap &pixmap, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setFixedSize(48, 48);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    return label;
}

// Icon, title and one line of explanation across the top of a card.
QHBoxLayout *cardHeader(const QPixmap &icon, const QString &title, const QString &explanation, QWidget *card,
                        QLabel **titleOut = nullptr)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(imageLabel(icon, card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *titleLabel = textLabel(title, 17, CVColor::kText, true, card);
    texts->addWidget(titleLabel);
    texts->addWidget(textLabel(explanation, 13, CVColor::kSecondaryText, false, card));
    row->addLayout(texts, 1);
    if (titleOut)
        *titleOut = titleLabel;
    // The card is the button; its texts name and describe it.
    card->setAccessibleName(title);
    card->setAccessibleDescription(explanation);
    return row;
}

QString statusColor(const QString &status)
{
    if (status == CorvaneKeychain::kStatusWaitingApproval)
        return CVColor::kWarning;
    if (status == CorvaneKeychain::kStatusRejected || status == CorvaneKeychain::kStatusFailure)
        return CVColor::kDestructive;
    return CVColor::kSecondaryText;
}

} // namespace

StartApplyViewController::StartApplyViewController(QWidget *parent)
    : StartApplyViewController(StartApplyModel::Queries(), parent)
{
}

StartApplyViewController::StartApplyViewController(StartApplyModel::Queries queries, QWidget *parent)
    : BaseViewController(parent)
    , m_model(std::move(queries))
{
    build();
    m_systemAPIDTextField->setText(m_model.systemAPIDText());
    m_loginAPIDTextField->setText(m_model.loginAPIDText());
    connect(m_startApplyView, &CVClickView::clicked, this, &StartApplyViewController::touchStartApply);
    connect(m_confirmApplyView, &CVClickView::clicked, this, &StartApplyViewController::touchConfirmApply);
    connect(m_APIDView, &CVClickView::clicked, this, &StartApplyViewController::touchAPID);
    NotificationCenter::defaultCenter().addObserver(this, kNotificationUpdateCert,
                                                    [this](const Notification &n) { deleteAtUpdateCert(n); });
    hideConfirmApplyViewIfneed();
}

void StartApplyViewController::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("contentScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from card to card; the area scrolls to the focused one by itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setObjectName(QStringLiteral("contentScrollViewport"));
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(0);

    auto *heading = new QLabel(CVLocalizedString("What would you like to do?"), content);
    heading->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
    auto *explanation = new QLabel(CVLocalizedString("Apply for a client certificate, follow your applications, or look up the APIDs of this device."), content);
    explanation->setObjectName(QString::fromLatin1(CVStyle::kExplanationName));
    explanation->setWordWrap(true);
    column->addWidget(heading);
    column->addSpacing(6);
    column->addWidget(explanation);
    column->addSpacing(16);

    const qreal dpr = devicePixelRatioF();

    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    m_startApplyView = new CVClickView(content);
    m_startApplyView->setObjectName(QStringLiteral("startApplyView"));
    {
        auto *card = new QVBoxLayout(m_startApplyView);
        card->setContentsMargins(18, 18, 18, 18);
        card->addLayout(cardHeader(CVArtwork::certificateImage(48, dpr), CVLocalizedString("Apply for a certificate"),
                                   CVLocalizedString("Request a client certificate from your organization's server, or renew one you already have."), m_startApplyView));
        card->addStretch(1);
        auto *go = textLabel(CVLocalizedString("Start") + QStringLiteral("  \u203A"), 13, CVColor::kAccent,
                             true, m_startApplyView);
        go->setAlignment(Qt::AlignRight);
        card->addWidget(go);
    }
    m_APIDView = new CVClickView(content);
    m_APIDView->setObjectName(QStringLiteral("APIDView"));
    {
        auto *card = new QVBoxLayout(m_APIDView);
        card->setContentsMargins(18, 18, 18, 18);
        card->setSpacing(2);
        card->addLayout(cardHeader(CVArtwork::apidImage(48, dpr), CVLocalizedString("APID"),
                                   CVLocalizedString("What the server knows this device and user by."), m_APIDView));
        card->addSpacing(10);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        auto addField = [&](const char *captionKey, QLineEdit *&field, const QString &name) {
            QLabel *caption = textLabel(CVLocalizedString(captionKey), 11, CVColor::kSecondaryText, true, m_APIDView);
            caption->setIndent(2); // in line with the field's text
            card->addWidget(caption);
            field = new QLineEdit(m_APIDView);
            field->setObjectName(name);
            field->setReadOnly(true);
            // A text field: screen readers announce its caption and then the text it holds.
            field->setAccessibleName(caption->text());
            field->setFont(mono);
            field->setFocusPolicy(Qt::NoFocus);
            field->setFrame(false);
            field->setTextMargins(0, 0, 0, 0);
            field->setStyleSheet(QStringLiteral("QLineEdit { padding: 0; min-height: 20px; max-height: 20px; color: %1; }")
                                     .arg(CVColor::kText));
            // The whole card is the click target, the field included.
            field->setAttribute(Qt::WA_TransparentForMouseEvents);
            card->addWidget(field);
        };
        addField("System keychain", m_systemAPIDTextField, QStringLiteral("systemAPIDTextField"));
        card->addSpacing(4);
        addField("Login keychain", m_loginAPIDTextField, QStringLiteral("loginAPIDTextField"));
    }
    row->addWidget(m_startApplyView, 1);
    row->addWidget(m_APIDView, 1);
    column->addLayout(row);
    column->addSpacing(16);

    m_confirmApplyView = new CVClickView(content);
    m_confirmApplyView->setObjectName(QStringLiteral("confirmApplyView"));
    {
        auto *card = new QVBoxLayout(m_confirmApplyView);
        card->setContentsMargins(18, 18, 18, 14);
        card->setSpacing(0);
        QLabel *title = nullptr;
        QHBoxLayout *header = cardHeader(CVArtwork::approvalImage(48, dpr), CVLocalizedString("Applications awaiting approval"),
                                         CVLocalizedString("See what became of your applications, or withdraw one."), m_confirmApplyView, &title);
        m_approvalCount = textLabel(QString(), 12, CVColor::kCardBackground, true, m_confirmApplyView);
        m_approvalCount->setWordWrap(false);
        m_approvalCount->setAlignment(Qt::AlignCenter);
        m_approvalCount->setMinimumWidth(24);
        m_approvalCount->setFixedHeight(22);
        m_approvalCount->setStyleSheet(QStringLiteral("color: #FFFFFF; background: %1; border-radius: 11px; font-size: 12px; "
                                                      "font-weight: 600; padding: 0 8px;")
                                           .arg(CVColor::kWarning));
        header->addWidget(m_approvalCount, 0, Qt::AlignTop);
        card->addLayout(header);
        card->addSpacing(12);
        m_approvalList = new QVBoxLayout;
        m_approvalList->setSpacing(0);
        card->addLayout(m_approvalList);
        card->addStretch(1);
    }
    column->addWidget(m_confirmApplyView);
    column->addStretch(1);
    scroll->setWidget(content);
    content->setObjectName(QStringLiteral("contentScrollViewport"));
}

void StartApplyViewController::fillApprovalList(const QList<StatusRecord> &records)
{
    while (QLayoutItem *item = m_approvalList->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_approvalCount->setText(QString::number(records.size()));
    for (int i = 0; i < records.size() && i < kMaxApprovalRows; ++i) {
        const StatusRecord &record = records.at(i);
        auto *rowWidget = new QWidget(m_confirmApplyView);
        rowWidget->setStyleSheet(QStringLiteral("QWidget#approvalRow { border-top: 1px solid %1; background: transparent; }")
                                     .arg(CVColor::kCardBorder));
        rowWidget->setObjectName(QStringLiteral("approvalRow"));
        rowWidget->setAttribute(Qt::WA_StyledBackground);
        rowWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(62, 6, 4, 6);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        // Shown as on the approval screens: the host without its port.
        const ApprovalConfirmModel::RecordText text = ApprovalConfirmModel::recordText(record);
        QLabel *host = textLabel(text.host, 14, CVColor::kText, false, rowWidget);
        host->setWordWrap(false);
        QString detail = text.userID;
        if (!text.applyDate.isEmpty())
            detail += QStringLiteral("  \u00B7  ") + text.applyDate;
        QLabel *user = textLabel(detail, 12, CVColor::kSecondaryText, false, rowWidget);
        user->setWordWrap(false);
        texts->addWidget(host);
        texts->addWidget(user);
        row->addLayout(texts, 1);
        const QString status = record.value(QStringLiteral("Status")).toString();
        QLabel *statusLabel = textLabel(CVLocalizedString(status.toUtf8().constData()), 13, statusColor(status), true, rowWidget);
        statusLabel->setWordWrap(false);
        row->addWidget(statusLabel, 0, Qt::AlignVCenter);
        m_approvalList->addWidget(rowWidget);
    }
    if (records.size() > kMaxApprovalRows) {
        auto *more = textLabel(CVLocalizedString("Show all applications") + QStringLiteral("  \u203A"), 13, CVColor::kAccent, true,
                               m_confirmApplyView);
        more->setAlignment(Qt::AlignRight);
        m_approvalList->addSpacing(4);
        m_approvalList->addWidget(more);
    }
}

void StartApplyViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    m_model.screenWillAppear();
    hideConfirmApplyViewIfneed();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kNotificationKeyChainDelete);
    center.addObserver(this, kNotificationKeyChainDelete, [this](const Notification &) { hideConfirmApplyViewIfneed(); });
}

void StartApplyViewController::hideConfirmApplyViewIfneed()
{
    const QList<StatusRecord> records = m_model.approvalRecords();
    m_applyConfirmButtonHeight = StartApplyModel::approvalAreaHeight(records.size());
    m_confirmApplyView->setFixedHeight(m_applyConfirmButtonHeight);
    m_confirmApplyView->setVisible(m_applyConfirmButtonHeight > 0);
    fillApprovalList(records);
}

void StartApplyViewController::touchStartApply()
{
    if (m_model.beginEntry())
        open(m_model.routeForStartApply());
}

void StartApplyViewController::touchConfirmApply()
{
    if (m_model.beginEntry())
        open(m_model.routeForConfirmApply());
}

void StartApplyViewController::touchAPID()
{
    if (m_model.beginEntry())
        open(StartApplyModel::routeForAPID());
}

void StartApplyViewController::open(const StartApplyRoute &route)
{
    CVNavigationController *stack = navigationController();
    CVViewController *made = stack ? CVViewControllerRegistry::create(route.screen) : nullptr;
    auto *screen = qobject_cast<BaseViewController *>(made);
    if (!screen) {
        delete made;
        // Nothing opened, so the next click may try again.
        m_model.entryFailed();
        return;
    }
    if (route.dataContext.isValid())
        screen->setDataContext(route.dataContext);
    stack->pushViewController(screen, true);
    QVariantMap info{{QStringLiteral("viewController"), route.menu}};
    if (route.dataContext.isValid())
        info.insert(QStringLiteral("dataContext"), route.dataContext);
    NotificationCenter::defaultCenter().post(kNotificationPushViewController, info);
}

void StartApplyViewController::setClickViewEnabled(bool flag)
{
    m_model.setClickViewEnabled(flag);
    if (auto *menu = qobject_cast<StartApplyMenuViewController *>(currentMenuViewController()))
        menu->setButtonClickEnabled(flag);
}

void StartApplyViewController::deleteAtUpdateCert(const Notification &notification)
{
    // The registry and the keystores are used from the main thread only; an announcement from
    // the enrollment's thread is carried over.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, notification] { deleteAtUpdateCert(notification); }, Qt::QueuedConnection);
        return;
    }
    RenewedCertificateCleanup(m_cleanupServices).deleteAtUpdateCert(notification.userInfo);
}
