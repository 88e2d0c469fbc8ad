#include "records/CVKeychainUtility.h"

#include "platform/OpenSslHandles.h"
#include "server/CVUtil.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

CVKeychainUtility *CVKeychainUtility::shareInstance()
{
    static CVKeychainUtility instance;
    return &instance;
}

std::optional<QString> CVKeychainUtility::subjectCommonName(X509 *certificate) const
{
    if (!certificate)
        return std::nullopt;
    X509_NAME *subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return std::nullopt;
    const ASN1_STRING *value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value));
}

QString CVKeychainUtility::serialNumber(X509 *certificate) const
{
    const ASN1_INTEGER *serial = certificate ? X509_get0_serialNumber(certificate) : nullptr;
    if (!serial)
        return {};
    int64_t small = 0;
    if (ASN1_INTEGER_get_int64(&small, serial) == 1)
        return QString::number(small);
    // Serials of up to 20 bytes exceed 64 bits; the big number keeps every digit.
    BIGNUM *number = ASN1_INTEGER_to_BN(serial, nullptr);
    if (!number)
        return {};
    char *text = BN_bn2dec(number);
    BN_free(number);
    if (!text)
        return {};
    const QString decimal = QString::fromLatin1(text);
    OPENSSL_free(text);
    return decimal;
}

QString CVKeychainUtility::notAfter(X509 *certificate) const
{
    const ASN1_TIME *end = certificate ? X509_get0_notAfter(certificate) : nullptr;
    if (!end)
        return {};
    ASN1_GENERALIZEDTIME *generalized = ASN1_TIME_to_generalizedtime(end, nullptr);
    if (!generalized)
        return {};
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(generalized)),
                                             ASN1_STRING_length(generalized));
    ASN1_GENERALIZEDTIME_free(generalized);
    return CVUtil::convertDateString(text, QStringLiteral("yyyyMMddHHmmssZ"), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}
