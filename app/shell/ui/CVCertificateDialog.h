#pragma once

#include "shell/CertificateDetails.h"

#include <QByteArray>
#include <QDialog>
#include <QList>

#include <optional>

class QLabel;
class QListWidget;
struct x509_st;

// Shows one certificate as a sheet on a window: its chain of issuers as far as the keystores
// know it (the certificate itself selected), and for the chosen one its subject, issuer, serial
// number, validity, key size and SHA-1 and SHA-256 fingerprints. Read-only; Close or Escape ends
// it, and it deletes itself. Main thread only.
class CVCertificateDialog : public QDialog
{
    Q_OBJECT
public:
    // Opens the sheet on the window of parent; null when the bytes are no certificate.
    static CVCertificateDialog *beginSheet(QWidget *parent, const QByteArray &der);
    // The certificate's DER encoding, or nothing.
    static std::optional<QByteArray> derOf(x509_st *certificate);

    // Root first, the certificate itself last.
    QListWidget *chainList() const { return m_chainList; }
    const QList<CertificateDetails> &chain() const { return m_chain; }
    // Shows the details of the chain's entry (0 = the certificate itself).
    void showCertificate(int chainIndex);
    // The value shown for a field: "subject", "issuer", "serial", "notBefore", "notAfter",
    // "keySize", "sha1", "sha256".
    QLabel *fieldValue(const QString &field) const;

private:
    CVCertificateDialog(QWidget *parent, QList<CertificateDetails> chain);
    void build();

    QList<CertificateDetails> m_chain; // the certificate first, then its issuers
    QListWidget *m_chainList = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_validity = nullptr;
    QList<QLabel *> m_values;
};
