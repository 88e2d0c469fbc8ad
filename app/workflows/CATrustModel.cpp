/*
 * Keeps the readable certificates of an offer, describes them as rows and writes them to the trust
 * store. Because null certificates are dropped once, in the constructor, rows and trustAll work
 * through the same list in the same order. trustAll changes the store but not the model, so the
 * rows still describe the same certificates afterwards.
 */
#include "workflows/CATrustModel.h"

#include "platform/DateFormatter.h"
#include "server/TrustStore.h"

#include <QStringList>

namespace {

// Common names come before organizations: names "A" and "B" with organization "C" give "A, B, C".
// The fallback is used only when both lists are empty.
QString nameText(const QStringList &commonNames, const QStringList &organizations, const QString &fallback)
{
    QStringList parts;
    if (!commonNames.isEmpty())
        parts << commonNames.join(QStringLiteral(", "));
    if (!organizations.isEmpty())
        parts << organizations.join(QStringLiteral(", "));
    return parts.isEmpty() ? fallback : parts.join(QStringLiteral(", "));
}

} // namespace

CATrustModel::CATrustModel(const QList<QSslCertificate> &certificates)
{
    for (const QSslCertificate &certificate : certificates) {
        if (!certificate.isNull())
            m_certificates.append(certificate);
    }
}

QList<CATrustModel::Row> CATrustModel::rows() const
{
    QList<Row> rows;
    rows.reserve(m_certificates.size());
    for (const QSslCertificate &certificate : m_certificates)
        rows.append(rowFor(certificate));
    return rows;
}

CATrustModel::Row CATrustModel::rowFor(const QSslCertificate &certificate)
{
    static const DateFormatter day(QStringLiteral("yyyy/MM/dd"));
    Row row;
    const QStringList commonNames = certificate.subjectInfo(QSslCertificate::CommonName);
    row.subject = nameText(commonNames, certificate.subjectInfo(QSslCertificate::Organization),
                           certificate.subjectDisplayName());
    // The title takes just the first common name, while the subject above joins all of them.
    row.title = commonNames.isEmpty() ? certificate.subjectDisplayName() : commonNames.first();
    row.issuer = nameText(certificate.issuerInfo(QSslCertificate::CommonName),
                          certificate.issuerInfo(QSslCertificate::Organization), certificate.issuerDisplayName());
    row.notBefore = day.stringFromDate(certificate.effectiveDate());
    row.notAfter = day.stringFromDate(certificate.expiryDate());
    row.fingerprint = groupedFingerprint(TrustStore::sha256Fingerprint(certificate));
    return row;
}

QString CATrustModel::groupedFingerprint(const QString &hex)
{
    QStringList pairs;
    pairs.reserve(hex.size() / 2 + 1);
    // mid stops at the end of the string, so an odd length leaves a single last digit: "0A1"
    // becomes "0A:1". Empty input gives an empty result.
    for (qsizetype i = 0; i < hex.size(); i += 2)
        pairs << hex.mid(i, 2);
    return pairs.join(QLatin1Char(':'));
}

bool CATrustModel::trustAll() const
{
    if (m_certificates.isEmpty())
        return false;
    // Holds only what this call newly anchored, which is what a rollback may remove. If A was
    // trusted before, B is added and C fails, B is taken back and A stays.
    QList<QSslCertificate> added;
    for (const QSslCertificate &certificate : m_certificates) {
        // Asked of the anchor's own file, not of the list of anchors that could be read: an
        // anchor whose file did not read was still the user's choice and is never taken back.
        const bool trustedBefore = TrustStore::isUserAnchor(certificate);
        if (!TrustStore::addUserAnchor(certificate)) {
            // A partial trust would leave the user with a decision they did not make.
            for (const QSslCertificate &undo : added)
                TrustStore::removeUserAnchor(undo);
            return false;
        }
        if (!trustedBefore)
            added.append(certificate);
    }
    return true;
}
