/*
 * Shows one application as a row, with icon, host, user ID and date on the left and status and
 * keychain on the right. The constructor builds the captioned labels, and setRecord() fills them
 * with the model's texts. A clickable row takes focus, paints hover and focus marks and emits
 * clicked() for a left click, Space or Return; setClickable(false) makes the same widget a passive
 * card. The press flag serves both the painting and the decision whether a release counts as a
 * click.
 */
#include "workflows/ui/ApprovalConfirmationTableCellView.h"

#include "controls/CVArtwork.h"
#include "controls/CVColor.h"
#include "controls/CVKeyboardActivation.h"
#include "controls/CVValueLabel.h"
#include "platform/Localized.h"
#include "workflows/ApprovalConfirmModel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <iterator>

namespace {

// Compares with the record's status constants although setRecord() passes the model's statusKey,
// so the colours depend on the two being the same text. Any other text, the empty one included,
// gets the destructive colour.
QString statusColor(const QString &status)
{
    if (status == CorvaneKeychain::kStatusWaitingApproval)
        return CVColor::kWarning;
    if (status == CorvaneKeychain::kStatusInstalled)
        return CVColor::kSuccess;
    if (status == CorvaneKeychain::kStatusWithdrawn)
        return CVColor::kSecondaryText;
    return CVColor::kDestructive;
}

} // namespace

ApprovalConfirmationTableCellView::ApprovalConfirmationTableCellView(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ApprovalConfirmationTableCellView"));
    setFixedHeight(kRowHeight);
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    m_icon = new QLabel(this);
    // Drawn for the screen's pixel ratio, so that the 40 by 40 icon stays sharp on dense displays.
    m_icon->setPixmap(CVArtwork::certificateImage(40, devicePixelRatioF()));
    m_icon->setFixedSize(40, 40);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_host = new QLabel(this);
    m_host->setObjectName(QStringLiteral("hostLabel"));
    m_host->setProperty("role", QStringLiteral("cardTitle"));
    m_userID = new QLabel(this);
    m_userID->setObjectName(QStringLiteral("userIDLabel"));
    m_userID->setProperty("role", QStringLiteral("cardText"));
    m_applyDate = new QLabel(this);
    m_applyDate->setObjectName(QStringLiteral("applyDateLabel"));
    m_applyDate->setProperty("role", QStringLiteral("fieldCaption"));
    texts->addStretch(1);
    texts->addWidget(m_host);
    texts->addWidget(m_userID);
    texts->addWidget(m_applyDate);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(2);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = m_status->font();
    bold.setWeight(QFont::DemiBold);
    m_status->setFont(bold);
    m_keyChain = new QLabel(this);
    m_keyChain->setObjectName(QStringLiteral("keyChainLabel"));
    m_keyChain->setProperty("role", QStringLiteral("fieldCaption"));
    m_keyChain->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addStretch(1);
    right->addWidget(m_status);
    right->addWidget(m_keyChain);
    right->addStretch(1);
    row->addLayout(right);
    // The order must match kRecordCaptionKeys, because captions are paired by position. The
    // assertion catches a differing count but not a swapped order.
    QLabel *const fields[] = {m_host, m_userID, m_applyDate, m_status, m_keyChain};
    static_assert(std::size(fields) == std::size(ApprovalConfirmModel::kRecordCaptionKeys));
    for (std::size_t i = 0; i < std::size(fields); ++i)
        CVValueLabel::setCaption(fields[i], CVLocalizedString(ApprovalConfirmModel::kRecordCaptionKeys[i]));
    setClickable(true);
}

void ApprovalConfirmationTableCellView::setRecord(const StatusRecord &record)
{
    m_record = record;
    const ApprovalConfirmModel::RecordText text = ApprovalConfirmModel::recordText(record);
    CVValueLabel::setText(m_host, text.host);
    CVValueLabel::setText(m_userID, text.userID);
    CVValueLabel::setText(m_applyDate, text.applyDate);
    CVValueLabel::setText(m_status, CVLocalizedString(text.statusKey.toUtf8().constData()));
    // Coloured by state; the stylesheet's label colour would win over a palette.
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(statusColor(text.statusKey)));
    CVValueLabel::setText(m_keyChain, CVLocalizedString(text.keyChainKey.toUtf8().constData()));
    // Status and keychain are read back from their labels, so this has to come after the texts are
    // set.
    setAccessibleName(QStringList{text.host, text.userID, text.applyDate, m_status->text(), m_keyChain->text()}.join(QStringLiteral(", ")));
}

void ApprovalConfirmationTableCellView::setClickable(bool clickable)
{
    m_clickable = clickable;
    // Without a focus policy, Tab skips a passive row.
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void ApprovalConfirmationTableCellView::paintEvent(QPaintEvent *event)
{
    // The frame is painted first and the marks over it; the labels are child widgets and appear on
    // top of both.
    QFrame::paintEvent(event);
    if (!m_clickable)
        return;
    QPainter p(this);
    if (m_hovered || m_pressed)
        p.fillRect(rect(), CVColor::colorWithHexString(CVColor::kCardHover));
    if (hasFocus()) {
        QPen ring(CVColor::colorWithHexString(CVColor::kAccent));
        ring.setWidth(2);
        p.setPen(ring);
        // A pen of width 2 is centred on the line, so the rectangle is drawn 1 inside the edge: in
        // a row 100 wide it runs from 1 to 99 and the stroke covers 0 to 100, with nothing
        // clipped.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void ApprovalConfirmationTableCellView::mousePressEvent(QMouseEvent *event)
{
    if (m_clickable && event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    QFrame::mousePressEvent(event);
}

void ApprovalConfirmationTableCellView::mouseReleaseEvent(QMouseEvent *event)
{
    // Reads and clears the press in one step, so that it ends even when no click follows.
    const bool wasPressed = std::exchange(m_pressed, false);
    update();
    // Press and release must both fall on the row; dragging off it before letting go cancels the
    // click. The base handler still runs after the signal, so a connected slot must not delete the
    // row outright.
    if (m_clickable && wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void ApprovalConfirmationTableCellView::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeat is ignored, so a key held down gives one click. A handled key is not passed to
    // the base class, which would let it travel on to the parent widget.
    if (m_clickable && !event->isAutoRepeat() && (event->key() == Qt::Key_Space || CVKeyboardActivation::isReturnKey(event))) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ApprovalConfirmationTableCellView::enterEvent(QEnterEvent *event)
{
    // Tracked for passive rows too, where paintEvent() ignores it; a row made clickable under the
    // pointer then shows the hover at once.
    m_hovered = true;
    update();
    QFrame::enterEvent(event);
}

void ApprovalConfirmationTableCellView::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QFrame::leaveEvent(event);
}
