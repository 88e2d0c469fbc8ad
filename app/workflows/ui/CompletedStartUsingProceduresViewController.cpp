/*
 * Shows the name, serial number and expiry of the certificate just installed, with an optional
 * note and a button back to the root. The constructor builds the rows empty; viewDidLoad fills
 * them from the status record in the data context, which therefore has to be set before the screen
 * loads. The note comes from another source, the contact map of the application delegate. The
 * screen only reads these data and stores nothing.
 */
#include "workflows/ui/CompletedStartUsingProceduresViewController.h"

#include "controls/CVValueLabel.h"
#include "log/CVLogger.h"
#include "platform/CVUtil.h"
#include "platform/Localized.h"
#include "records/CorvaneKeychain.h"
#include "shell/CVAppDelegate.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "workflows/OrbisvApplyRecords.h"
#include "workflows/ui/CompletionHeading.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Adds one row to the form and returns only its value label, as the caption does not change
// afterwards. The value is plain text, so markup characters in a certificate name appear
// literally, and it can be selected with the mouse for copying. The caption is also handed to
// CVValueLabel, which ties it to the value.
QLabel *valueLabel(QWidget *parent, const char *captionKey, QFormLayout *rows)
{
    auto *caption = new QLabel(CVLocalizedString(captionKey), parent);
    caption->setProperty("role", QStringLiteral("fieldLabel"));
    auto *value = new QLabel(parent);
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    CVValueLabel::setCaption(value, caption->text());
    rows->addRow(caption, value);
    return value;
}

} // namespace

CompletedStartUsingProceduresViewController::CompletedStartUsingProceduresViewController(QWidget *parent)
    : BaseViewController(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 24);
    column->setSpacing(0);
    const CompletionHeading top = CompletionHeading::add(this, column);
    top.heading->setText(CVLocalizedString("The certificate is installed"));
    top.explanation->setText(CVLocalizedString("You can use it now. Corvane reminds you before it expires."));
    column->addSpacing(24);

    auto *card = new QWidget(this);
    card->setProperty("role", QStringLiteral("card"));
    // Lets this plain widget paint a background given by a style sheet; the role property above is
    // what a style rule can select it by.
    card->setAttribute(Qt::WA_StyledBackground);
    auto *rows = new QFormLayout(card);
    rows->setContentsMargins(16, 12, 16, 12);
    rows->setHorizontalSpacing(24);
    rows->setVerticalSpacing(10);
    m_commonName = valueLabel(card, "Name", rows);
    m_serialNumber = valueLabel(card, "Serial number", rows);
    m_expireDate = valueLabel(card, "Expires", rows);
    column->addWidget(card);
    // Caption and note sit in a widget of their own, so that one show or hide call covers both.
    // Its side margins of 16 equal those of the card, which lines the two blocks up.
    m_noteSection = new QWidget(this);
    auto *noteRows = new QFormLayout(m_noteSection);
    noteRows->setContentsMargins(16, 8, 16, 0);
    noteRows->setHorizontalSpacing(24);
    m_noteFormName = new QLabel(m_noteSection);
    m_noteFormName->setProperty("role", QStringLiteral("fieldLabel"));
    m_note = new QLabel(m_noteSection);
    m_note->setTextFormat(Qt::PlainText);
    noteRows->addRow(m_noteFormName, m_note);
    column->addWidget(m_noteSection);
    column->addStretch(1);

    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    m_button = new QPushButton(CVLocalizedString("Back to Top"), this);
    m_button->setObjectName(QStringLiteral("completedButton"));
    m_button->setProperty("primary", true);
    m_button->setDefault(true);
    m_button->setAccessibleName(m_button->text());
    bar->addWidget(m_button);
    column->addLayout(bar);
    connect(m_button, &QPushButton::clicked, this, &CompletedStartUsingProceduresViewController::back2Top);
}

void CompletedStartUsingProceduresViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    // Without a map in the data context the values stay empty, and neither the note nor the log
    // lines below are reached.
    if (dataContext().typeId() != QMetaType::QVariantMap)
        return;
    const StatusRecord record = dataContext().toMap();
    const QString commonName = record.value(StatusRecordKey::kCNAttrs).toString();
    const QString serial = record.value(StatusRecordKey::kSNAttrs).toString();
    // Drops the time of day for display: 2031/04/09 18:30:00 is to be shown as 2031/04/09.
    const QString expiry = CVUtil::convertDateString(record.value(StatusRecordKey::kExpireDateAttrs).toString(),
                                                     QStringLiteral("yyyy/MM/dd HH:mm:ss"), QStringLiteral("yyyy/MM/dd"));
    CVValueLabel::setText(m_commonName, commonName);
    CVValueLabel::setText(m_serialNumber, serial);
    CVValueLabel::setText(m_expireDate, expiry);
    CVAppDelegate *delegate = CVAppDelegate::shareDelegate();
    // A missing delegate counts as an empty contact map, which leads to the hidden note below.
    const QVariantMap contact = delegate ? delegate->contact() : QVariantMap();
    // The presence of the key decides, not its content, so a form name that is present but empty
    // still shows the section.
    if (contact.contains(ContactKey::kNoteFormName)) {
        m_noteFormName->setText(contact.value(ContactKey::kNoteFormName).toString());
        CVValueLabel::setText(m_note, contact.value(ContactKey::kNote).toString());
        // The caption can be set only now, because the form name comes from the contact map and
        // was not known to the constructor.
        CVValueLabel::setCaption(m_note, m_noteFormName->text());
        m_noteSection->show();
    } else {
        m_noteSection->hide();
    }
    CVLogger *log = CVLogger::logCenter();
    log->info("Proc: Complete Processing");
    // Logs the expiry in its shortened form, as shown on the screen, not as stored in the record.
    log->debug("CN = %@, S/n = %@, Expiration = %@", commonName, serial, expiry);
}

void CompletedStartUsingProceduresViewController::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    // Puts the keyboard on the only action of the screen, so it can be left without the mouse.
    m_button->setFocus(Qt::OtherFocusReason);
}

void CompletedStartUsingProceduresViewController::back2Top()
{
    if (navigationController())
        navigationController()->popViewControllerToRootAnimated(false);
    // Sent whether or not there was a stack to pop, so observers hear of the return either way. It
    // comes after the pop and uses no member, so it does not need the screen to be alive still.
    NotificationCenter::defaultCenter().post(kNotificationPopToRootViewController,
                                             QVariantMap{{QStringLiteral("viewController"), QString()}});
}
