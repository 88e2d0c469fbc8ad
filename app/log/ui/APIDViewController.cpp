/*
 * Shows the login and System APIDs in read-only fields and lets the user copy both or put them in
 * a new mail. The constructor builds the widgets and connects the buttons, while viewDidLoad fills
 * the fields from the keychain. Both buttons take their text from currentAPIDText, which reads the
 * keychain again instead of the fields, and so hand over the same wording. Copying places UTF-8
 * bytes on the clipboard and reveals a confirmation label; mailing encodes the text into a mailto
 * URL and leaves the rest to the desktop.
 */
#include "log/ui/APIDViewController.h"

#include "controls/CVStyle.h"
#include "log/CVLogger.h"
#include "log/ui/ScreenHeading.h"
#include "platform/Localized.h"
#include "platform/StringFormat.h"
#include "records/CorvaneKeychain.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text, UTF-8: what the clipboard of the desktop calls text/plain;charset=utf-8.
const QString kPlainUTF8Text = QStringLiteral("text/plain;charset=utf-8");

// Makes an empty field; the text comes later from viewDidLoad. Read-only rather than disabled, so
// the user can still focus it, select the value and copy it by hand.
QLineEdit *apidField(const QString &name, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    // Starts from the desktop's own fixed-width font and changes only its size, so the family
    // follows the system settings.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(14);
    field->setFont(mono);
    return field;
}

// Ties a label to a field that already exists, which is why the constructor makes each field
// before its caption. The caption text doubles as the field's accessible name, so a screen reader
// announces what the otherwise unnamed value is.
QLabel *caption(const QString &text, QLineEdit *field, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("fieldLabel"));
    label->setBuddy(field);
    field->setAccessibleName(text);
    return label;
}

} // namespace

// Builds the screen from top to bottom: heading, card with the two fields, confirmation label,
// then the button bar. The fields stay empty until viewDidLoad runs.
APIDViewController::APIDViewController(QWidget *parent)
    : BaseViewController(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 24);
    // The column adds no spacing of its own; the gaps come from the explicit addSpacing calls and
    // from the margins.
    column->setSpacing(0);
    ScreenHeading::add(
        this, column, CVLocalizedString("APID"),
        CVLocalizedString("The server knows you on this device by the login APID and this device by the System APID. "
                          "Your help desk may ask for them."));

    // The card is the parent of the fields and captions, so they are laid out and destroyed with
    // it.
    auto *card = new QFrame(this);
    card->setProperty("role", QStringLiteral("card"));
    auto *fields = new QVBoxLayout(card);
    fields->setContentsMargins(20, 16, 20, 16);
    fields->setSpacing(4);
    m_loginAPIDTextField = apidField(QStringLiteral("loginAPIDTextField"), card);
    fields->addWidget(caption(CVLocalizedString("Login keychain"), m_loginAPIDTextField, card));
    fields->addWidget(m_loginAPIDTextField);
    fields->addSpacing(10);
    m_systemAPIDTextField = apidField(QStringLiteral("systemAPIDTextField"), card);
    fields->addWidget(caption(CVLocalizedString("System keychain"), m_systemAPIDTextField, card));
    fields->addWidget(m_systemAPIDTextField);
    column->addWidget(card);
    column->addSpacing(12);
    m_copiedLabel = new QLabel(CVLocalizedString("The APIDs are on the clipboard."), this);
    m_copiedLabel->setProperty("role", QStringLiteral("cardText"));
    // Hidden from the start; onClickCopyAPID is what shows it. A hidden widget takes no room in
    // the layout, so the label leaves no gap before the first copy.
    m_copiedLabel->hide();
    column->addWidget(m_copiedLabel);
    // Takes the spare height, which keeps the fields at the top and the button bar at the bottom.
    column->addStretch(1);

    // Made without a parent: addLayout below hands it to the column, which then owns it.
    auto *bar = new QHBoxLayout;
    // The leading stretch pushes both buttons to the trailing edge of the bar.
    bar->addStretch(1);
    m_mailButton = new QPushButton(CVLocalizedString("Send by Email"), this);
    m_mailButton->setObjectName(QStringLiteral("mailButton"));
    m_mailButton->setAccessibleName(m_mailButton->text());
    m_mailButton->setAccessibleDescription(CVLocalizedString("Writes a new mail that holds both APIDs."));
    m_copyButton = new QPushButton(CVLocalizedString("Copy"), this);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    m_copyButton->setProperty(CVStyle::kPrimaryProperty, true);
    m_copyButton->setAccessibleName(m_copyButton->text());
    m_copyButton->setAccessibleDescription(CVLocalizedString("Copies both APIDs to the clipboard."));
    bar->addWidget(m_mailButton);
    bar->addSpacing(8);
    bar->addWidget(m_copyButton);
    column->addLayout(bar);

    // Connected to member functions with this as the context, so the connections end when the
    // controller is destroyed. The two handlers are public and can also be called directly.
    connect(m_copyButton, &QPushButton::clicked, this, &APIDViewController::onClickCopyAPID);
    connect(m_mailButton, &QPushButton::clicked, this, &APIDViewController::onClickSendMailAPID);
}

// Fills the fields once the base class has done its own part. The values shown are a snapshot: a
// later change in the keychain does not reach the fields unless this runs again, while the buttons
// read the current values.
void APIDViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    m_systemAPIDTextField->setText(CorvaneKeychain::getSystemAPID());
    m_loginAPIDTextField->setText(CorvaneKeychain::getLoginAPID());
}

// The template comes from the translation, so its wording and line breaks can differ by language,
// but the arguments are fixed: login first, System second. Both are plain QStrings, so swapping
// them would still compile and would put each APID under the wrong label.
QString APIDViewController::APIDText(const QString &loginAPID, const QString &systemAPID)
{
    return CVFormat(CVLocalizedString("APIDTextCopy"), loginAPID, systemAPID);
}

// Shared by copy and mail so that both send the same text. It reads the keychain at the moment of
// the click.
QString APIDViewController::currentAPIDText()
{
    return APIDText(CorvaneKeychain::getLoginAPID(), CorvaneKeychain::getSystemAPID());
}

// Builds the URL from encoded pieces. The part after "mailto:" is empty, so the mail opens without
// a recipient and the user fills one in.
QUrl APIDViewController::mailURL(const QString &body)
{
    // Every character that is not unreserved is percent-encoded, so line breaks, "&" and "="
    // in the texts stay part of the field they belong to.
    const QByteArray subject = QUrl::toPercentEncoding(CVLocalizedString("APID Email Subject"));
    // The pieces are already encoded, so they are joined as bytes and parsed with fromEncoded. For
    // example, a body of "a&b=c" followed by a line feed becomes "a%26b%3Dc%0A"; left raw, the "&"
    // would end the body field after "a". Strict mode makes a malformed URL invalid instead of
    // letting Qt repair it by guessing.
    return QUrl::fromEncoded("mailto:?subject=" + subject + "&body=" + QUrl::toPercentEncoding(body), QUrl::StrictMode);
}

// Offers one text under two MIME types, then logs the act without the APIDs themselves and shows
// the confirmation.
void APIDViewController::onClickCopyAPID()
{
    // Encoded once, so both formats carry identical bytes.
    const QByteArray text = currentAPIDText().toUtf8();
    auto *data = new QMimeData;
    data->setData(kPlainUTF8Text, text);
    // Plain text readers that name no charset on this desktop read UTF-8 as well.
    data->setData(QStringLiteral("text/plain"), text);
    // The clipboard takes ownership of the data object, so it must not be deleted or changed here
    // afterwards.
    QGuiApplication::clipboard()->setMimeData(data);
    CVLogger::logCenter()->info("APID: Copied");
    // The label stays visible from the first copy on; a second click simply shows it again.
    m_copiedLabel->show();
}

// Logs the attempt before making it, so the log has a line whether or not a mail program opens.
void APIDViewController::onClickSendMailAPID()
{
    CVLogger::logCenter()->info("APID: Show Send APID");
    // A true result means that the desktop accepted the request to open the URL, not that a mail
    // was written or sent. A refusal goes to the log at debug level.
    if (!QDesktopServices::openUrl(mailURL(currentAPIDText())))
        CVLogger::logCenter()->debug("APID: Send mail failed");
}
