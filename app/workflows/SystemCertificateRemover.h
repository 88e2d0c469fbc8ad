#pragma once

#include <QByteArray>

#include <memory>

// Removes a certificate from the System keystore, which only the privileged helper may change.
// The command runs asynchronously; isHelperToolConnectionEnd() turns true once it has ended.
class SystemCertificateRemover
{
public:
    virtual ~SystemCertificateRemover() = default;
    virtual void removeCertificateAction(const QByteArray &certificateDer) = 0;
    virtual bool isHelperToolConnectionEnd() const = 0;

    // The remover the application uses: by default the helper client (CVHelper), which reports a
    // connection error, and leaves the certificate where it is, while no helper is reachable.
    static SystemCertificateRemover &shared();
    static void setShared(std::unique_ptr<SystemCertificateRemover> remover);
};
