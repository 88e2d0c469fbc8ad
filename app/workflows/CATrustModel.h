#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

// The certificate authorities a server offered for download, as the user is asked to trust them:
// what each one is called and how to recognise it, and the trust itself.
class CATrustModel
{
public:
    struct Row
    {
        QString title;       // the subject's common name, else what best names the subject
        QString subject;     // common name and organisation
        QString issuer;      // the same for the issuer
        QString notBefore;   // "yyyy/MM/dd", local time
        QString notAfter;
        QString fingerprint; // SHA-256 in pairs of hexadecimal digits joined by ":"
    };

    // Certificates that could not be read (null) are left out.
    explicit CATrustModel(const QList<QSslCertificate> &certificates);

    const QList<QSslCertificate> &certificates() const { return m_certificates; }
    bool isEmpty() const { return m_certificates.isEmpty(); }
    QList<Row> rows() const;

    // Makes every certificate an anchor the user trusts in this application. All or nothing: when
    // one cannot be written, the ones this call added are taken back and the answer is false. An
    // empty list trusts nothing and answers false.
    bool trustAll() const;

    static Row rowFor(const QSslCertificate &certificate);
    // "0A1B2C" -> "0A:1B:2C".
    static QString groupedFingerprint(const QString &hex);

private:
    QList<QSslCertificate> m_certificates;
};
