/*
 * Lays out a wizard page as heading, optional explanation and a form column, and connects its
 * fields to the wizard through notifications. addField() builds a labelled field whose edits post
 * one notification, while setReturnMovesTo() decides whether Return moves the caret or posts
 * another. The notifications carry no data, so a listener has to read the fields itself. Delayed
 * focus requests share one counter across all pages.
 */
#include "workflows/ui/BaseApplyView.h"

#include "controls/CVStyle.h"
#include "controls/CVTextFieldCell.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "shell/ui/CVNavigationController.h"
#include "workflows/OrbisvApplyNotifications.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

BaseApplyView::BaseApplyView(const char *titleKey, const char *explanationKey, QWidget *parent)
    : CVViewController(parent)
{
    // Kept by the wizard: the stack hides a page it pops instead of destroying it.
    setProperty(CVNavigationController::kKeepWhenReleasedProperty, true);
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 8);
    column->setSpacing(0);
    m_heading = new QLabel(CVLocalizedString(titleKey), this);
    m_heading->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
    m_heading->setAccessibleName(m_heading->text());
    column->addWidget(m_heading);
    // With a null or empty key no label is made, and explanationLabel() stays null.
    if (explanationKey && *explanationKey) {
        m_explanation = new QLabel(CVLocalizedString(explanationKey), this);
        m_explanation->setObjectName(QString::fromLatin1(CVStyle::kExplanationName));
        m_explanation->setWordWrap(true);
        column->addSpacing(6);
        column->addWidget(m_explanation);
    }
    column->addSpacing(24);
    m_form = new QVBoxLayout;
    m_form->setSpacing(8);
    column->addLayout(m_form);
    column->addStretch(1);
}

// The widget passed as next must exist already. A page that builds its fields from top to bottom
// can leave it null and call setReturnMovesTo() afterwards.
QLineEdit *BaseApplyView::addField(const char *labelKey, const QString &objectName, bool secure, int maxLength,
                                   QWidget *next)
{
    auto *label = new QLabel(CVLocalizedString(labelKey), this);
    label->setProperty("role", QStringLiteral("fieldLabel"));
    auto *field = new QLineEdit(this);
    field->setObjectName(objectName);
    field->setAccessibleName(label->text());
    label->setBuddy(field);
    if (secure)
        field->setEchoMode(QLineEdit::Password);
    CVTextFieldCell::install(field, maxLength, false);
    m_form->addWidget(label);
    m_form->addWidget(field);
    m_form->addSpacing(8);
    // textChanged is also emitted for text set by code, so filling a field in advance is announced
    // like typing.
    connect(field, &QLineEdit::textChanged, this, [] { postInputChanged(); });
    setReturnMovesTo(field, next);
    return field;
}

void BaseApplyView::setReturnMovesTo(QLineEdit *field, QWidget *next)
{
    // Removes the earlier connection, so a later call replaces the target and Return does not do
    // both.
    disconnect(field, &QLineEdit::returnPressed, this, nullptr);
    QPointer<QWidget> target(next);
    // hasTarget tells "no next field" from "next field destroyed": the first announces Return, the
    // second does nothing.
    connect(field, &QLineEdit::returnPressed, this, [target, hasTarget = next != nullptr] {
        if (!hasTarget) {
            postEnterKey();
            return;
        }
        if (target)
            target->setFocus(Qt::TabFocusReason);
    });
}

void BaseApplyView::postInputChanged()
{
    NotificationCenter::defaultCenter().post(ApplyTextFieldInputChanged);
}

void BaseApplyView::postEnterKey()
{
    NotificationCenter::defaultCenter().post(ApplyTextFieldClickEnterKey);
}

void BaseApplyView::focusLater(QWidget *field, int milliseconds)
{
    // Only the latest request counts: a caret moved by a later step is not taken back by an
    // earlier request that was still waiting.
    static quint64 latest = 0;
    // Counted before the null check, so focusLater(nullptr) cancels a waiting request. If request
    // 1 waits 300 ms and request 2 comes after 100 ms, request 1 finds latest at 2 and does
    // nothing.
    const quint64 request = ++latest;
    if (!field)
        return;
    QPointer<QWidget> target(field);
    auto focus = [target, request] {
        if (request == latest && target && target->isEnabled())
            target->setFocus(Qt::OtherFocusReason);
    };
    if (milliseconds <= 0)
        focus();
    else
        QTimer::singleShot(milliseconds, field, focus);
}

// Unlocking sets Qt::StrongFocus and a frame whatever the field had before, so a field with
// another focus policy does not get it back.
void BaseApplyView::setFieldLocked(QLineEdit *field, bool locked)
{
    field->setReadOnly(locked);
    field->setFocusPolicy(locked ? Qt::NoFocus : Qt::StrongFocus);
    field->setFrame(!locked);
}
