/*
 * Keeps one process-wide remover in a function-local static, filled on first use with one that
 * forwards to the privileged helper client.
 */
#include "workflows/SystemCertificateRemover.h"

#include "helperclient/CVHelper.h"

namespace {

// The privileged helper through the application's one helper client.
class HelperRemover : public SystemCertificateRemover
{
public:
    void removeCertificateAction(const QByteArray &certificateDer) override
    {
        CVHelper::helperCenter()->removeCertificateAction(certificateDer, {});
    }
    bool isHelperToolConnectionEnd() const override { return CVHelper::helperCenter()->isHelperToolConnectionEnd(); }
};

std::unique_ptr<SystemCertificateRemover> &slot()
{
    static std::unique_ptr<SystemCertificateRemover> remover = std::make_unique<HelperRemover>();
    return remover;
}

} // namespace

SystemCertificateRemover &SystemCertificateRemover::shared()
{
    return *slot();
}

void SystemCertificateRemover::setShared(std::unique_ptr<SystemCertificateRemover> remover)
{
    // Null puts the helper-backed remover back, so shared() can dereference without a check. The
    // former remover is destroyed here, and references to it end.
    slot() = remover ? std::move(remover) : std::make_unique<HelperRemover>();
}
