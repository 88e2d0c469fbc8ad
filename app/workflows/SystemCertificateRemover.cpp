#include "workflows/SystemCertificateRemover.h"

#include "log/CVLogger.h"
#include "records/CorvaneKeychain.h"

namespace {

class UnavailableRemover : public SystemCertificateRemover
{
public:
    void removeCertificateAction(const QByteArray &certificateDer) override
    {
        CVLogger::logCenter()->warn("Helper: removal from the System keychain is not available; %@ stays",
                                    CorvaneKeychain::sha1ByData(certificateDer));
    }
    bool isHelperToolConnectionEnd() const override { return true; }
};

std::unique_ptr<SystemCertificateRemover> &slot()
{
    static std::unique_ptr<SystemCertificateRemover> remover = std::make_unique<UnavailableRemover>();
    return remover;
}

} // namespace

SystemCertificateRemover &SystemCertificateRemover::shared()
{
    return *slot();
}

void SystemCertificateRemover::setShared(std::unique_ptr<SystemCertificateRemover> remover)
{
    slot() = remover ? std::move(remover) : std::make_unique<UnavailableRemover>();
}
