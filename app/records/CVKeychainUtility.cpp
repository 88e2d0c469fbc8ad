#include "records/CVKeychainUtility.h"

#include "platform/CVUtil.h"
#include "platform/OpenSslHandles.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include <ctime>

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
    // Names come in several string types (UTF8String, BMPString, T61String, ...): each is
    // converted to UTF-8 rather than taken as bytes.
    unsigned char *utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0)
        return std::nullopt;
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(utf8), length);
    OPENSSL_free(utf8);
    return name;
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
    // Read as a calendar time, so fractional seconds and years after 2049 (GeneralizedTime) are
    // understood; the text is then made in the one date form.
    struct tm parts = {};
    if (ASN1_TIME_to_tm(end, &parts) != 1)
        return {};
    const QString text = QString::asprintf("%04d%02d%02d%02d%02d%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                                           parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return CVUtil::convertDateString(text, QStringLiteral("yyyyMMddHHmmssZ"), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}
