/*
 * Shows the certificate authorities a server offers and reports through one completion how the
 * user answered. beginSheet() either opens a window-modal sheet or, when an answer was queued with
 * answerNext(), carries that answer out without a window. In the sheet, the buttons set m_outcome
 * and end the dialog; done() then hides it, runs the completion through deliver() and schedules
 * the deletion. The model supplies the rows to show and does the trusting, and an empty model
 * turns the sheet into a pointer to the download page.
 */
#include "workflows/ui/CVTrustCertificatesDialog.h"

#include "controls/CVArtwork.h"
#include "controls/CVColor.h"
#include "controls/CVStyle.h"
#include "controls/CVValueLabel.h"
#include "platform/Localized.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QQueue>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

// Answers waiting for coming sheets, and the certificates of the sheets asked for so far. Both are
// shared by the whole process and last until reset().
struct Seam
{
    QQueue<CVTrustCertificatesDialog::Outcome> answers;
    QList<QList<QSslCertificate>> shown;
};

Seam &seam()
{
    static Seam s;
    return s;
}

constexpr int kIconSize = 64;
constexpr int kCardIconSize = 32;
constexpr int kCardsWithoutScrolling = 2;
constexpr int kPairsPerFingerprintLine = 16;

// The looks of the roles this sheet gives its widgets, in the application's colours.
// Server-supplied names are shown as plain text, never interpreted as markup.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(text);
    return label;
}

// Expects pairs with one separator between them, three characters a pair. The first 16 pairs take
// 16 * 3 - 1 = 47 characters, so a SHA-256 text of 95 is cut after 48: the first line keeps its
// trailing separator and the second holds the other 47. A text of up to 47 characters comes back
// unchanged.
QString fingerprintForReading(const QString &grouped)
{
    // Two lines of 16 pairs: short enough to compare by eye, and the sheet stays narrow.
    const qsizetype split = kPairsPerFingerprintLine * 3 - 1;
    if (grouped.size() <= split)
        return grouped;
    return grouped.left(split + 1) + QLatin1Char('\n') + grouped.mid(split + 1);
}

} // namespace

// Returns null when a queued answer is used. Otherwise the dialog is open but not yet answered
// when this returns, and it deletes itself once it ends, so a caller should not hold on to the
// plain pointer.
CVTrustCertificatesDialog *CVTrustCertificatesDialog::beginSheet(QWidget *parent,
                                                                 const QList<QSslCertificate> &certificates,
                                                                 const QUrl &downloadPage, Completion completion)
{
    // Recorded on both paths, before it is known whether a window opens.
    seam().shown.append(certificates);
    if (!seam().answers.isEmpty()) {
        // Taken now and not inside the timer, so two sheets begun in a row get their answers in
        // the order they were queued.
        const Outcome answer = seam().answers.dequeue();
        // Carried out later, as a click on an open sheet would be.
        QTimer::singleShot(0, [answer, model = CATrustModel(certificates), downloadPage,
                               completion = std::move(completion)] {
            // The timer has no context object, so this runs even if the parent has been destroyed
            // meanwhile. A completion has to guard what it captures, as ApprovalExchange does with
            // a QPointer.
            Outcome outcome = answer;
            // A queued Trusted really trusts the certificates, and a failure to do so is reported
            // as TrustFailed, as in the sheet.
            if (answer == Outcome::Trusted && !model.trustAll())
                outcome = Outcome::TrustFailed;
            if (answer == Outcome::OpenedDownloadPage) {
                // For such an address the sheet would have no download button, so the answer turns
                // into Cancelled.
                if (isOfferable(downloadPage))
                    QDesktopServices::openUrl(downloadPage);
                else
                    outcome = Outcome::Cancelled;
            }
            if (completion)
                completion(outcome);
        });
        return nullptr;
    }

    // Attached to the top-level window, because window modality blocks that window and not the
    // single page inside it.
    auto *dialog = new CVTrustCertificatesDialog(parent ? parent->window() : nullptr, certificates, downloadPage,
                                                 std::move(completion));
    dialog->open();
    return dialog;
}

// Answers are used first in, first out, one for each beginSheet() call.
void CVTrustCertificatesDialog::answerNext(Outcome outcome)
{
    seam().answers.enqueue(outcome);
}

// One entry for each beginSheet() call since the last reset(), in order; an entry can be an empty
// list.
QList<QList<QSslCertificate>> CVTrustCertificatesDialog::shown()
{
    return seam().shown;
}

// Above zero when more answers were queued than sheets have been begun.
int CVTrustCertificatesDialog::pendingAnswers()
{
    return static_cast<int>(seam().answers.size());
}

// Clears the answers too, since one left over would answer the next sheet without showing it.
void CVTrustCertificatesDialog::reset()
{
    seam().answers.clear();
    seam().shown.clear();
}

// The completion is only stored here; it runs from done() or, failing that, from the destructor.
CVTrustCertificatesDialog::CVTrustCertificatesDialog(QWidget *parent, const QList<QSslCertificate> &certificates,
                                                     const QUrl &downloadPage, Completion completion)
    : QDialog(parent)
    , m_model(certificates)
    , m_downloadPage(downloadPage)
    , m_completion(std::move(completion))
{
    setObjectName(QStringLiteral("trustCertificatesDialog"));
    setWindowModality(Qt::WindowModal);
    const QString title = parent && !parent->windowTitle().isEmpty() ? parent->windowTitle()
                                                                     : CVLocalizedString("Corvane");
    setWindowTitle(title);
    setWindowIcon(CVArtwork::appIconSet());
    build();
}

// After done() the completion has already been taken and this does nothing. It counts when the
// parent deletes the sheet without ending it.
CVTrustCertificatesDialog::~CVTrustCertificatesDialog()
{
    // A window closed under the sheet still ends the question.
    deliver();
}

// Called once, from the constructor, after m_model and m_downloadPage are set: both decide which
// texts, list and buttons are made.
void CVTrustCertificatesDialog::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setPixmap(CVArtwork::appIcon(kIconSize, devicePixelRatioF()));
    icon->setFixedSize(kIconSize, kIconSize);
    icon->setAccessibleName(CVLocalizedString("Corvane"));
    top->addWidget(icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    const QString headingText = m_model.isEmpty() ? CVLocalizedString("The server's certificate authority is not trusted")
                                                  : CVLocalizedString("Trust the server's certificate authority?");
    auto *heading = plainLabel(headingText, this);
    heading->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
    heading->setWordWrap(true);
    const QString explanationText = m_model.isEmpty()
        ? CVLocalizedString("No certificate could be read from the server's download. Open the download page to "
                            "install the server's certificate authority yourself.")
        : CVLocalizedString("This computer does not trust the certificate authority of the server. Trust it for "
                            "Corvane only if its SHA-256 fingerprint matches the one your administrator gave you.");
    auto *explanation = plainLabel(explanationText, this);
    explanation->setObjectName(QString::fromLatin1(CVStyle::kExplanationName));
    explanation->setWordWrap(true);
    texts->addWidget(heading);
    texts->addWidget(explanation);
    top->addLayout(texts, 1);
    outer->addLayout(top);
    setAccessibleName(headingText);
    setAccessibleDescription(explanationText);

    // The list takes the focus when there is one, so the arrow keys scroll it at once; without
    // certificates the focus goes to Cancel.
    QWidget *focusFirst = m_model.isEmpty() ? nullptr : addCertificateList(outer);

    m_message = plainLabel(QString(), this);
    m_message->setObjectName(QStringLiteral("trustMessage"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->hide();
    // A hidden message takes no room: the buttons sit 16 px below the list.
    auto *footer = new QVBoxLayout;
    footer->setSpacing(12);
    footer->addWidget(m_message);
    // Creates m_cancelButton, so it has to run before the default button and the focus are set
    // below.
    footer->addLayout(makeButtons());
    outer->addSpacing(16);
    outer->addLayout(footer);

    // Return alone never trusts: the safe answer is the default.
    m_cancelButton->setDefault(true);
    (focusFirst ? focusFirst : m_cancelButton)->setFocus();
    setMinimumWidth(600);
}

// Returns the scroll area so that build() can give it the focus; it is called only for a model
// that is not empty.
QWidget *CVTrustCertificatesDialog::addCertificateList(QVBoxLayout *column)
{
    column->addSpacing(16);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("certificateList"));
    scroll->setAccessibleName(CVLocalizedString("Certificate authorities offered by the server"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Without a horizontal bar, long names have to fit by wrapping, which makeCertificateCard()
    // switches on for them.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::StrongFocus);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("certificateListContent"));
    auto *cards = new QVBoxLayout(content);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(8);
    const QList<CATrustModel::Row> rows = m_model.rows();
    for (const CATrustModel::Row &row : rows)
        cards->addWidget(makeCertificateCard(row, content));
    cards->addStretch(1);
    // The content needs its layout before it is handed over; a layout added afterwards would not
    // make it visible.
    scroll->setWidget(content);
    // Up to two cards show whole; more scroll.
    int visible = 0;
    // The last layout item is the stretch, which has no widget, so count() - 1 keeps it out of the
    // loop. Two cards with a size hint of 150 give 2 * (150 + 8) = 316 px as minimum height; a
    // single card gives 158.
    for (int i = 0; i < cards->count() - 1 && i < kCardsWithoutScrolling; ++i)
        visible += cards->itemAt(i)->widget()->sizeHint().height() + cards->spacing();
    scroll->setMinimumHeight(visible);
    column->addWidget(scroll, 1);
    return scroll;
}

// The returned layout has no parent until build() adds it to the footer. m_downloadButton stays
// null when the address cannot be offered and m_trustButton when there are no certificates, so
// other methods have to check or know which case they are in.
QHBoxLayout *CVTrustCertificatesDialog::makeButtons()
{
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    if (isOfferable(m_downloadPage)) {
        m_downloadButton = new QPushButton(CVLocalizedString("Open download page"), this);
        m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
        m_downloadButton->setAccessibleName(m_downloadButton->text());
        m_downloadButton->setAccessibleDescription(
            CVLocalizedString("Opens the server's certificate download page in your web browser."));
        connect(m_downloadButton, &QPushButton::clicked, this, &CVTrustCertificatesDialog::openDownloadPage);
    }
    m_cancelButton = new QPushButton(CVLocalizedString("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAccessibleName(m_cancelButton->text());
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    if (!m_model.isEmpty()) {
        m_trustButton = new QPushButton(CVLocalizedString("Trust"), this);
        m_trustButton->setObjectName(QStringLiteral("trustButton"));
        m_trustButton->setProperty(CVStyle::kPrimaryProperty, true);
        m_trustButton->setAccessibleName(m_trustButton->text());
        m_trustButton->setAccessibleDescription(
            CVLocalizedString("Corvane trusts these certificate authorities from now on."));
        connect(m_trustButton, &QPushButton::clicked, this, &CVTrustCertificatesDialog::trust);
        if (m_downloadButton)
            buttons->addWidget(m_downloadButton);
        buttons->addStretch(1);
        buttons->addWidget(m_cancelButton);
        buttons->addWidget(m_trustButton);
    } else {
        // Without certificates the download page is the one action left, the primary one.
        buttons->addStretch(1);
        buttons->addWidget(m_cancelButton);
        if (m_downloadButton) {
            m_downloadButton->setProperty(CVStyle::kPrimaryProperty, true);
            buttons->addWidget(m_downloadButton);
            // The download button was created first but stands last here; without this, Tab would
            // go against the visible order.
            setTabOrder(m_cancelButton, m_downloadButton);
        }
    }
    return buttons;
}

// Column 0 holds the picture, columns 1 and 2 captions and values. The picture spans six rows: the
// title in row 0, three ordinary fields in rows 1 to 3, and the fingerprint's caption and value in
// rows 4 and 5. Another field means another row in that span.
QWidget *CVTrustCertificatesDialog::makeCertificateCard(const CATrustModel::Row &row, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("certificateCard"));
    card->setAccessibleName(row.title);
    auto *grid = new QGridLayout(card);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(2, 1);

    auto *image = new QLabel(card);
    image->setPixmap(CVArtwork::certificateImage(kCardIconSize, devicePixelRatioF()));
    image->setFixedSize(kCardIconSize, kCardIconSize);
    image->setAccessibleName(CVLocalizedString("Certificate"));
    grid->addWidget(image, 0, 0, 6, 1, Qt::AlignTop);

    QLabel *title = plainLabel(row.title, card);
    title->setObjectName(QStringLiteral("certificateTitle"));
    title->setWordWrap(true);
    grid->addWidget(title, 0, 1, 1, 2);

    // An empty spoken text means the shown one is read out as well; it also selects the layout in
    // the loop below.
    const struct
    {
        QString caption;
        const char *name;
        QString shown;
        QString spoken; // when it differs from what is shown
    } fields[] = {
        {CVLocalizedString("Issued to"), "subjectValue", row.subject, {}},
        {CVLocalizedString("Issued by"), "issuerValue", row.issuer, {}},
        {CVLocalizedString("Validity"), "validityValue",
         CVLocalizedString("Valid from %1 to %2").arg(row.notBefore, row.notAfter), {}},
        // Read out whole: it is what the user compares.
        {CVLocalizedString("SHA-256 fingerprint"), "fingerprintValue", fingerprintForReading(row.fingerprint),
         row.fingerprint},
    };
    int line = 1;
    for (const auto &field : fields) {
        QLabel *captionLabel = plainLabel(field.caption, card);
        captionLabel->setProperty("role", QStringLiteral("fieldCaption"));
        QLabel *value = plainLabel(field.shown, card);
        value->setObjectName(QString::fromLatin1(field.name));
        value->setProperty("role", QStringLiteral("fieldValue"));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        CVValueLabel::setText(value, field.shown, field.spoken);
        CVValueLabel::setCaption(value, field.caption);
        // Among these fields only the fingerprint has a spoken text. If the model gives an empty
        // fingerprint, it is laid out like the others.
        if (field.spoken.isEmpty()) {
            value->setWordWrap(true);
            grid->addWidget(captionLabel, line, 1, Qt::AlignTop);
            grid->addWidget(value, line, 2);
        } else {
            // The fingerprint's lines are kept as laid out, under their caption across the card.
            grid->addWidget(captionLabel, line, 1, 1, 2);
            // The value goes one row below its caption, so this field uses two rows: line is 4 for
            // the caption and 5 here.
            grid->addWidget(value, ++line, 1, 1, 2);
        }
        ++line;
    }
    return card;
}

// Runs only from the Trust button, so m_trustButton exists here, while the download button may
// not.
void CVTrustCertificatesDialog::trust()
{
    if (m_model.trustAll()) {
        // Set before accept(), which runs done() and with it the completion that receives the
        // outcome.
        m_outcome = Outcome::Trusted;
        accept();
        return;
    }
    // Nothing was trusted; what is left is to say so and end with that.
    m_outcome = Outcome::TrustFailed;
    showMessage(CVLocalizedString("The certificate authority could not be saved, so Corvane does not trust it. "
                                  "Nothing was changed."));
    // With both actions gone, the one button left closes the sheet. It is still connected to
    // reject(), which does not touch m_outcome, so the completion gets TrustFailed.
    m_trustButton->hide();
    if (m_downloadButton)
        m_downloadButton->hide();
    m_cancelButton->setText(CVLocalizedString("ok"));
    m_cancelButton->setAccessibleName(m_cancelButton->text());
    m_cancelButton->setFocus();
}

void CVTrustCertificatesDialog::openDownloadPage()
{
    // True means that the address was handed to the desktop, not that the page has loaded.
    if (QDesktopServices::openUrl(m_downloadPage)) {
        m_outcome = Outcome::OpenedDownloadPage;
        accept();
        return;
    }
    // The sheet stays open and m_outcome is unchanged, so the user can still trust or cancel. The
    // address is shown to be copied, as the message can be selected with the mouse.
    showMessage(CVLocalizedString("The download page could not be opened. Open %1 in your web browser.")
                    .arg(m_downloadPage.toString()));
}

void CVTrustCertificatesDialog::showMessage(const QString &text)
{
    m_message->setText(text);
    m_message->setAccessibleName(text);
    // Has to come before the size is worked out, because a hidden label does not count in
    // sizeHint(). expandedTo() then only enlarges, so a sheet the user made bigger keeps its size.
    m_message->show();
    // The sheet grows to hold the message instead of squeezing the list under it.
    layout()->activate();
    resize(size().expandedTo(sizeHint()));
}

// accept(), reject() and Escape all end here, which makes this the one place that reports the
// answer. The base call hides the sheet first, so a completion that opens another window does not
// find this one in front.
void CVTrustCertificatesDialog::done(int result)
{
    QDialog::done(result);
    deliver();
    // Not deleted directly, because this usually runs inside the click of one of the dialog's own
    // buttons.
    deleteLater();
}

void CVTrustCertificatesDialog::deliver()
{
    // Empty when the caller gave no completion and also once it has been delivered.
    if (!m_completion)
        return;
    // Taken out first, so the completion runs once even if it ends this dialog again.
    const Completion completion = std::exchange(m_completion, nullptr);
    completion(m_outcome);
}

bool CVTrustCertificatesDialog::isOfferable(const QUrl &downloadPage)
{
    const QString scheme = downloadPage.scheme();
    return downloadPage.isValid() && !downloadPage.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}
