/*
 * Shows a certificate and its chain in a window-modal dialog, with a list of the hierarchy above a
 * card of field values. beginSheet decodes the DER bytes into CertificateDetails and opens the
 * dialog; the constructor calls build, which makes empty labels, and then showCertificate, which
 * fills them for one position in the chain. Choosing a row in the list calls showCertificate
 * again. The labels in m_values are matched to their texts by position alone, so kFields and the
 * list of texts in showCertificate must keep the same order.
 */
#include "shell/ui/CVCertificateDialog.h"

#include "controls/CVArtwork.h"
#include "controls/CVStyle.h"
#include "controls/CVValueLabel.h"
#include "platform/CVUtil.h"
#include "platform/Clock.h"
#include "platform/Localized.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <openssl/x509.h>

namespace {

constexpr int kIconSize = 48;
constexpr int kPairsPerFingerprintLine = 16;

struct Field
{
    // Stored as the label's "field" property, by which fieldValue finds it, and also the start of
    // most object names, as in "subjectValue".
    const char *name;
    // The key for CVLocalizedString, looked up when the dialog is built and not when this table
    // is.
    const char *caption;
};

// In the order they are shown.
const Field kFields[] = {
    {"subject", "Subject"},       {"issuer", "Issuer"},          {"serial", "Serial number"},
    {"notBefore", "Not valid before"}, {"notAfter", "Not valid after"}, {"keySize", "Public key"},
    {"sha1", "SHA-1 fingerprint"}, {"sha256", "SHA-256 fingerprint"},
};

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Long fingerprints in lines of 16 pairs, so they are compared by eye.
QString fingerprintForReading(const QString &grouped)
{
    QStringList lines;
    // Each pair takes three characters with its separator, so a line spans 16 * 3 = 48 characters
    // of the input.
    const qsizetype lineLength = kPairsPerFingerprintLine * 3;
    // Takes 47 of every 48 characters, leaving out the separator at the line's end. A SHA-256
    // value of 32 pairs has 95 characters and gives two lines of 47; a SHA-1 value of 20 pairs has
    // 59 and gives lines of 47 and 11. Empty input gives an empty text.
    for (qsizetype i = 0; i < grouped.size(); i += lineLength)
        lines.append(grouped.mid(i, lineLength - 1));
    return lines.join(QLatin1Char('\n'));
}

// An invalid date becomes an empty text, not a formatted placeholder.
QString dateText(const QDateTime &date)
{
    return date.isValid() ? CVUtil::dateStringWithDefaultFormatFromDate(date) : QString();
}

} // namespace

// Encodes in two passes: i2d_X509 with a null target returns the length, then the second call
// writes into a buffer of that size. The result is empty for a null certificate, a failed encoding
// or two lengths that differ. The certificate is only read and stays with the caller.
std::optional<QByteArray> CVCertificateDialog::derOf(x509_st *certificate)
{
    if (!certificate)
        return std::nullopt;
    const int length = i2d_X509(certificate, nullptr);
    if (length <= 0)
        return std::nullopt;
    QByteArray der(length, Qt::Uninitialized);
    // A separate pointer is needed because i2d_X509 moves it past the bytes it writes; der keeps
    // the start of the buffer.
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    if (i2d_X509(certificate, &out) != length)
        return std::nullopt;
    return der;
}

// Entries that cannot be decoded are left out, so positions in the chain count the decoded ones
// only. Returns null when none is left, and no dialog opens. open() returns at once, without
// waiting for the dialog to close.
CVCertificateDialog *CVCertificateDialog::beginSheet(QWidget *parent, const QByteArray &der)
{
    QList<CertificateDetails> chain;
    for (const QByteArray &entry : CertificateDetails::chainOf(der)) {
        if (std::optional<CertificateDetails> details = CertificateDetails::fromDer(entry))
            chain.append(*details);
    }
    if (chain.isEmpty())
        return nullptr;
    auto *dialog = new CVCertificateDialog(parent ? parent->window() : nullptr, chain);
    dialog->open();
    return dialog;
}

// Needs a chain with at least one entry, which beginSheet ensures, because first() is called on
// it. The parameter has been moved from by the time the body runs, so the body reads m_chain.
CVCertificateDialog::CVCertificateDialog(QWidget *parent, QList<CertificateDetails> chain)
    : QDialog(parent)
    , m_chain(std::move(chain))
{
    setObjectName(QStringLiteral("certificateDialog"));
    // The dialog deletes itself when closed, so the pointer returned by beginSheet is no longer
    // valid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(m_chain.first().title);
    setWindowIcon(CVArtwork::appIconSet());
    // Has to run before showCertificate, which writes into the labels and the list made here.
    build();
    showCertificate(0);
}

void CVCertificateDialog::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    auto *icon = new QLabel(this);
    icon->setPixmap(CVArtwork::certificateImage(kIconSize, devicePixelRatioF()));
    icon->setFixedSize(kIconSize, kIconSize);
    icon->setAccessibleName(CVLocalizedString("Certificate"));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = plainLabel(QString(), this);
    m_title->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
    m_title->setWordWrap(true);
    m_validity = plainLabel(QString(), this);
    m_validity->setObjectName(QStringLiteral("validityLabel"));
    texts->addWidget(m_title);
    texts->addWidget(m_validity);
    top->addLayout(texts, 1);
    outer->addLayout(top);

    outer->addSpacing(16);
    auto *chainCaption = plainLabel(CVLocalizedString("Certificate hierarchy"), this);
    chainCaption->setProperty("role", QStringLiteral("fieldLabel"));
    outer->addWidget(chainCaption);
    outer->addSpacing(4);
    m_chainList = new QListWidget(this);
    m_chainList->setObjectName(QStringLiteral("chainList"));
    m_chainList->setAccessibleName(chainCaption->text());
    // Root first, each issuer's certificate one step further in, as a hierarchy reads.
    for (qsizetype i = m_chain.size() - 1, depth = 0; i >= 0; --i, ++depth) {
        // Four spaces for each step: in a chain of three, position 2 stands first without indent,
        // position 1 has four spaces and position 0 has eight.
        auto *item = new QListWidgetItem(QString(int(depth) * 4, QLatin1Char(' ')) + m_chain.at(i).title, m_chainList);
        // Rows run opposite to the chain, so row 0 of three holds position 2; the position is
        // stored with the item and the row number is never used for it.
        item->setData(Qt::UserRole, int(i));
        // The title without the leading spaces, which serve the eye only.
        item->setData(Qt::AccessibleTextRole, m_chain.at(i).title);
    }
    // Room for at most four rows; longer chains scroll. With a font height of 16, three
    // certificates give 3 * 24 + 8 = 80 pixels, and five give 4 * 24 + 8 = 104.
    m_chainList->setFixedHeight(qMin(int(m_chain.size()), 4) * (fontMetrics().height() + 8) + 8);
    connect(m_chainList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        // Qt passes null when the list no longer has a current item; the details shown then stay.
        if (item)
            showCertificate(item->data(Qt::UserRole).toInt());
    });
    outer->addWidget(m_chainList);

    outer->addSpacing(16);
    auto *card = new QFrame(this);
    card->setProperty("role", QStringLiteral("card"));
    auto *grid = new QGridLayout(card);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    int line = 0;
    for (const Field &field : kFields) {
        const QString caption = CVLocalizedString(field.caption);
        QLabel *captionLabel = plainLabel(caption, card);
        captionLabel->setProperty("role", QStringLiteral("fieldCaption"));
        QLabel *value = plainLabel(QString(), card);
        const QString name = QString::fromLatin1(field.name);
        value->setProperty("field", name);
        const bool fingerprint = name == u"sha1" || name == u"sha256";
        // The stylesheet sets fingerprints in a fixed-width font.
        value->setObjectName(fingerprint ? QStringLiteral("fingerprintValue") : name + QStringLiteral("Value"));
        value->setProperty("role", QStringLiteral("fieldValue"));
        // Fingerprints already carry their own line breaks, and wrapping could split a line of
        // pairs at another place.
        value->setWordWrap(!fingerprint);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        CVValueLabel::setCaption(value, caption);
        captionLabel->setBuddy(value);
        grid->addWidget(captionLabel, line, 0, Qt::AlignTop);
        grid->addWidget(value, line, 1);
        // Appended in the order of kFields, which is the order showCertificate counts on.
        m_values.append(value);
        ++line;
    }
    outer->addWidget(card);

    outer->addSpacing(16);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(CVLocalizedString("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setProperty(CVStyle::kPrimaryProperty, true);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    outer->addLayout(buttons);
    setMinimumWidth(620);
    // Focus starts on Close and not on the chain list, which was created earlier.
    close->setFocus();
}

// Fills the title, the validity line and the card for one position, then brings the list's
// selection into line. A position outside the chain changes nothing.
void CVCertificateDialog::showCertificate(int chainIndex)
{
    if (chainIndex < 0 || chainIndex >= m_chain.size())
        return;
    const CertificateDetails &details = m_chain.at(chainIndex);
    m_title->setText(details.title);
    m_title->setAccessibleName(details.title);
    // The comparison is strict, so at the exact moment of notAfter the certificate still counts as
    // valid.
    const bool expired = details.notAfter.isValid() && details.notAfter < Clock::now();
    m_validity->setText(expired ? CVLocalizedString("This certificate has expired")
                                : CVLocalizedString("Valid from %1 to %2").arg(dateText(details.notBefore), dateText(details.notAfter)));
    m_validity->setProperty("rowState", expired ? QStringLiteral("expired") : QStringLiteral("valid"));
    // Qt does not apply stylesheet rules again when a dynamic property changes; unpolish and
    // polish make the new rowState take effect.
    style()->unpolish(m_validity);
    style()->polish(m_validity);

    // A key size of zero or less leaves the algorithm alone; otherwise RSA with 2048 bits reads
    // "RSA, 2048 bits" before translation.
    const QString keySize = details.keyBits > 0
        ? CVLocalizedString("%1, %2 bits").arg(details.keyAlgorithm).arg(details.keyBits)
        : details.keyAlgorithm;
    // One text for each row of kFields, in the same order. A field added there needs its text at
    // the same place here, or values appear under the wrong captions and at() can run past the
    // end.
    const QStringList shown{CertificateDetails::nameText(details.subject),
                            CertificateDetails::nameText(details.issuer),
                            details.serialNumber,
                            dateText(details.notBefore),
                            dateText(details.notAfter),
                            keySize,
                            fingerprintForReading(details.sha1),
                            fingerprintForReading(details.sha256)};
    // Read out whole, without the line breaks.
    for (qsizetype i = 0; i < m_values.size(); ++i)
        CVValueLabel::setText(m_values.at(i), shown.at(i), QString(shown.at(i)).replace(QLatin1Char('\n'), QLatin1Char(':')));
    // Selecting the item emits currentItemChanged, which calls this method once more with the same
    // position. The test against currentItem ends it there, as the item is current by then.
    // Opening the dialog takes this path too: position 0 selects the last row.
    for (int row = 0; row < m_chainList->count(); ++row) {
        QListWidgetItem *item = m_chainList->item(row);
        if (item->data(Qt::UserRole).toInt() == chainIndex && m_chainList->currentItem() != item)
            m_chainList->setCurrentItem(item);
    }
}

// Searches by the "field" property because both fingerprint labels share one object name. An
// unknown field gives null.
QLabel *CVCertificateDialog::fieldValue(const QString &field) const
{
    for (QLabel *value : m_values) {
        if (value->property("field").toString() == field)
            return value;
    }
    return nullptr;
}
