/*
 * Unwraps the profile from its signature when there is one, collects the Base64 texts in it and
 * keeps beside them the certificates they decode to.
 */
#include "server/CADownloadBody.h"

#include "enroll/CVMobileConfigParser.h"
#include "enroll/Parser.h"

CADownloadBody CADownloadBody::read(const QByteArray &data)
{
    CADownloadBody body;
    if (!data.isEmpty()) {
        const QByteArray profile = Parser::isPkcs7SignedData(data) ? Parser::parsePkcs7SignedData(data) : data;
        body.base64Certificates = CVMobileConfigParser::arrayBase64StringFromData(profile);
    }
    for (const QString &certificate : std::as_const(body.base64Certificates)) {
        // A text that is not a DER certificate parses to a null one and adds nothing to
        // certificates, while the text itself stays listed.
        const QSslCertificate parsed(QByteArray::fromBase64(certificate.toLatin1()), QSsl::Der);
        if (!parsed.isNull())
            body.certificates.append(parsed);
    }
    return body;
}
