/*
 * Shows one certificate as a list row with picture, name, store, status and a Renew button. The
 * constructor builds the row without data, fillData puts a record into it, and a press on Renew
 * hands that record to the delegate. fillData can be called again with another record, since it
 * sets every value that depends on the record.
 */
#include "workflows/ui/UpdateCertificateTableCellView.h"

#include "controls/CVArtwork.h"
#include "controls/CVValueLabel.h"
#include "platform/Localized.h"
#include "workflows/ListUpdateCertificateModel.h"
#include "workflows/ui/ListUpdateCertificateViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
constexpr int kImageSize = 40;
}

UpdateCertificateTableCellView::UpdateCertificateTableCellView(QWidget *parent)
    : QFrame(parent)
{
    QHBoxLayout *row = setUpRow(this, QStringLiteral("UpdateCertificateTableCellView"), ListUpdateCertificateModel::kRecordRowHeight);
    m_image = new QLabel(this);
    m_image->setFixedSize(kImageSize, kImageSize);
    row->addWidget(m_image, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    m_commonName = new QLabel(this);
    m_commonName->setProperty("role", QStringLiteral("rowTitle"));
    m_keychain = new QLabel(this);
    m_keychain->setProperty("role", QStringLiteral("rowDetail"));
    m_status = new QLabel(this);
    CVValueLabel::setCaption(m_commonName, CVLocalizedString("Name"));
    CVValueLabel::setCaption(m_keychain, CVLocalizedString("Certificate store"));
    CVValueLabel::setCaption(m_status, CVLocalizedString("Status"));
    texts->addWidget(m_commonName);
    texts->addWidget(m_keychain);
    texts->addWidget(m_status);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    m_applyButton = new QPushButton(CVLocalizedString("Renew"), this);
    m_applyButton->setObjectName(QStringLiteral("applyButton"));
    m_applyButton->setProperty("primary", true);
    m_applyButton->setAutoDefault(false);
    row->addWidget(m_applyButton, 0, Qt::AlignVCenter);
    connect(m_applyButton, &QPushButton::clicked, this, &UpdateCertificateTableCellView::pressApplyButton);
}

// Gives a frame the common look of a list row and returns its layout, which the frame owns, for
// the caller to fill. There are no margins above or below, so the whole fixed height is left to
// the content.
QHBoxLayout *UpdateCertificateTableCellView::setUpRow(QFrame *row, const QString &name, int height)
{
    row->setObjectName(name);
    row->setProperty("role", QStringLiteral("listRow"));
    row->setFixedHeight(height);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(14);
    return layout;
}

// Keeps a copy of the record, because pressApplyButton needs it long after this call.
void UpdateCertificateTableCellView::fillData(const StatusRecord &record, int index)
{
    m_dataContext = record;
    m_index = index;
    const QString commonName = record.value(StatusRecordKey::kCNAttrs).toString();
    CVValueLabel::setText(m_commonName, commonName);
    // The store name in the record serves as the key for the translated text. The temporary UTF-8
    // bytes live until the end of this statement, so the pointer must not be kept.
    CVValueLabel::setText(m_keychain, CVLocalizedString(record.value(StatusRecordKey::kKeyChain).toString().toUtf8().constData()));
    const UpdateCertificateRowStatus status = ListUpdateCertificateModel::rowStatus(record);
    CVValueLabel::setText(m_status, status.text());
    using State = UpdateCertificateRowStatus::State;
    m_status->setProperty("rowState", status.state == State::Expired  ? QStringLiteral("expired")
                                      : status.state == State::Update ? QStringLiteral("update")
                                                                      : QStringLiteral("valid"));
    // Qt style sheets do not follow a changed property by themselves. Without this pair the label
    // would keep the look of its former state.
    m_status->style()->unpolish(m_status);
    m_status->style()->polish(m_status);
    m_imageName = status.imageName;
    const qreal dpr = devicePixelRatioF();
    // The pixel ratio goes along with the size because at a ratio of 2 the 40-pixel square covers
    // 80 device pixels.
    m_image->setPixmap(status.state == State::Expired ? CVArtwork::expiredCertificateImage(kImageSize, dpr)
                                                      : CVArtwork::certificateImage(kImageSize, dpr));
    // The empty name clears an "Expired" left by an earlier record when the row is filled again.
    m_image->setAccessibleName(status.state == State::Expired ? CVLocalizedString("Expired") : QString());
    // The button says which certificate it renews.
    m_applyButton->setAccessibleName(CVLocalizedString("Renew") + QLatin1Char(' ') + commonName);
    m_applyButton->setAccessibleDescription(status.text());
}

// Without a delegate the press has no effect.
void UpdateCertificateTableCellView::pressApplyButton()
{
    if (m_delegate)
        m_delegate->openRenewal(m_dataContext);
}
