/*
 * Builds a read-only table inside a scroll area and fills it from a map of contact values. The
 * constructor creates the rows and records each value label in m_values under its ContactKey.
 * initViewWithContact then walks that same map, so a row registered there is filled without
 * further code. The note row differs: its caption comes from the contact, and the whole row can be
 * hidden.
 */
#include "workflows/ui/ConfirmApplyView.h"

#include "controls/CVValueLabel.h"
#include "platform/Localized.h"
#include "workflows/OrbisvApplyRecords.h"

#include <QFormLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

ConfirmApplyView::ConfirmApplyView(QWidget *parent)
    : BaseApplyView("Confirm Content", "Check what will be sent. Go back to change anything.", parent)
{
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("contentScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("summaryCard"));
    card->setProperty("role", QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    auto *rows = new QWidget(card);
    // The form layout has to be installed on rows before the first addRow call, because addRow
    // fetches it through parent->layout() and casts it without a check.
    auto *layout = new QFormLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(24);
    layout->setVerticalSpacing(10);
    layout->setRowWrapPolicy(QFormLayout::DontWrapRows);
    column->addWidget(rows);
    addRow("Server address", ContactKey::kAddress, rows);
    addRow("HTTPS port", ContactKey::kHttpsPort, rows);
    addRow("User ID", ContactKey::kUserID, rows);
    addRow("Certificate store", ContactKey::kCertificateStore, rows);
    addRow("Email address", ContactKey::kEmail, rows);
    addRow("Reason", ContactKey::kReason, rows);
    // The device note is a row of the same table, shown only when the server named the field.
    m_noteFormNameLabel = new QLabel(rows);
    m_noteFormNameLabel->setProperty("role", QStringLiteral("fieldLabel"));
    auto *note = new QLabel(rows);
    note->setWordWrap(true);
    // Plain text keeps Qt from reading a value as markup, so a note such as <b>x</b> shows its
    // tags as typed.
    note->setTextFormat(Qt::PlainText);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The note bypasses addRow because its caption is not a fixed key, but it must still be in
    // m_values for initViewWithContact to fill it.
    m_values.insert(ContactKey::kNote, note);
    layout->addRow(m_noteFormNameLabel, note);
    m_noteSection = note;
    m_rows = layout;
    column->addStretch(1);
    m_scroll->setWidget(card);
    form()->addWidget(m_scroll, 1);
}

QLabel *ConfirmApplyView::addRow(const char *captionKey, const QString &key, QWidget *parent)
{
    auto *caption = new QLabel(CVLocalizedString(captionKey), parent);
    caption->setProperty("role", QStringLiteral("fieldLabel"));
    auto *value = new QLabel(parent);
    value->setWordWrap(true);
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    CVValueLabel::setCaption(value, caption->text());
    static_cast<QFormLayout *>(parent->layout())->addRow(caption, value);
    m_values.insert(key, value);
    return value;
}

// Returns null for a key that has no row.
QLabel *ConfirmApplyView::valueLabel(const QString &key) const
{
    return m_values.value(key);
}

void ConfirmApplyView::initViewWithContact(const QVariantMap &contact)
{
    // Each row is written on each call. A key absent from the contact gives an empty text, so no
    // value from an earlier call stays behind.
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        QString text = contact.value(it.key()).toString();
        // The store arrives as a text key and is translated for display; an empty one is not
        // looked up.
        if (it.key() == ContactKey::kCertificateStore && !text.isEmpty())
            text = CVLocalizedString(text.toUtf8().constData());
        CVValueLabel::setText(it.value(), text);
    }
    // The presence of the key decides, not its text: a form name that is present but empty still
    // shows the row.
    const bool hasNote = contact.contains(ContactKey::kNoteFormName);
    m_noteFormNameLabel->setText(contact.value(ContactKey::kNoteFormName).toString());
    CVValueLabel::setCaption(m_values.value(ContactKey::kNote), m_noteFormNameLabel->text());
    // Hidden, the row takes no space.
    m_rows->setRowVisible(m_noteSection, hasNote);
}

void ConfirmApplyView::viewWillAppear(bool animated)
{
    // The page object is reused between visits, so it goes back to the first row each time it
    // appears.
    BaseApplyView::viewWillAppear(animated);
    m_scroll->verticalScrollBar()->setValue(0);
}
