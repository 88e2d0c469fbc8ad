/*
 * Translates failures reported by Qt's network classes into the numeric codes and English texts of
 * URLError. fromReply picks the code, asking codeForSslErrors when a TLS handshake failed, and
 * make adds the description and the URL. Errors without a counterpart keep Qt's own number and
 * text. isTransportFailure is a separate test that tells a broken exchange from an HTTP answer
 * with an error status.
 */
#include "server/URLError.h"

#include <QUrl>

URLError URLError::make(int code, const QString &failingURL)
{
    // The host is needed only for the description; the full URL is stored as given.
    return URLError{code, descriptionForCode(code, QUrl(failingURL).host()), failingURL};
}

QString URLError::descriptionForCode(int code, const QString &host)
{
    // Some codes handled here, such as NotConnectedToInternet and the two client certificate ones,
    // are not produced by fromReply; they get their text when a caller passes them in.
    switch (code) {
    case TimedOut:
        return QStringLiteral("The request timed out.");
    case UnsupportedURL:
        return QStringLiteral("unsupported URL");
    case CannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case CannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case NetworkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case NotConnectedToInternet:
        return QStringLiteral("The Internet connection appears to be offline.");
    case BadServerResponse:
        return QStringLiteral("The server returned an invalid response.");
    case AppTransportSecurityRequiresSecureConnection:
        return QStringLiteral("The resource could not be loaded because the App Transport Security policy requires the "
                              "use of a secure connection.");
    case SecureConnectionFailed:
        return QStringLiteral("An SSL error has occurred and a secure connection to the server cannot be made.");
    case ServerCertificateHasBadDate:
        return QStringLiteral("The certificate for this server has expired.");
    // The only text that uses host; with no host, the quotation marks enclose nothing.
    case ServerCertificateUntrusted:
        return QStringLiteral("The certificate for this server is invalid. You might be connecting to a server that "
                              "is pretending to be \u201c%1\u201d which could put your confidential information at "
                              "risk.")
            .arg(host);
    case ServerCertificateHasUnknownRoot:
        return QStringLiteral("The certificate for this server was signed by an unknown certifying authority.");
    case ServerCertificateNotYetValid:
        return QStringLiteral("The certificate for this server is not yet valid.");
    case ClientCertificateRejected:
        return QStringLiteral("The server did not accept the certificate.");
    case ClientCertificateRequired:
        return QStringLiteral("The server requires a client certificate.");
    // Covers Unknown as well as any number outside the list.
    default:
        return QStringLiteral("An unknown error occurred.");
    }
}

int URLError::codeForSslErrors(const QList<QSslError> &sslErrors)
{
    // The first real error decides and later ones are ignored: HostNameMismatch followed by
    // CertificateExpired gives -1202, the reverse order -1201.
    for (const QSslError &error : sslErrors) {
        switch (error.error()) {
        case QSslError::NoError:
            // Continues the for loop, not the switch, so a NoError entry is skipped.
            continue;
        case QSslError::CertificateExpired:
            return ServerCertificateHasBadDate;
        case QSslError::CertificateNotYetValid:
            return ServerCertificateNotYetValid;
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateRejected:
            // The root is known but not trusted for serving: what the platform calls an unknown root.
            return ServerCertificateHasUnknownRoot;
        // Self-signed, incomplete, mismatched, malformed and revoked certificates share one code,
        // whose text warns about the server's identity.
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::HostNameMismatch:
        case QSslError::CertificateSignatureFailed:
        case QSslError::InvalidCaCertificate:
        case QSslError::PathLengthExceeded:
        case QSslError::InvalidPurpose:
        case QSslError::CertificateRevoked:
            return ServerCertificateUntrusted;
        default:
            return SecureConnectionFailed;
        }
    }
    // Reached when the list is empty or holds nothing but NoError.
    return SecureConnectionFailed;
}

URLError URLError::fromReply(QNetworkReply::NetworkError error, const QList<QSslError> &sslErrors, bool timedOut,
                             const QUrl &url, const QString &errorString)
{
    const QString failingURL = url.toString();
    // Checked first because aborting a reply gives it an error of its own, which must not hide the
    // time limit as the cause.
    if (timedOut)
        return make(TimedOut, failingURL);
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        // A handshake can fail without any certificate error being reported, and then the general
        // code is used.
        return make(sslErrors.isEmpty() ? SecureConnectionFailed : codeForSslErrors(sslErrors), failingURL);
    case QNetworkReply::TimeoutError:
    // A cancelled reply is reported as -1001 even when timedOut is false.
    case QNetworkReply::OperationCanceledError:
        return make(TimedOut, failingURL);
    case QNetworkReply::ConnectionRefusedError:
        return make(CannotConnectToHost, failingURL);
    case QNetworkReply::HostNotFoundError:
        return make(CannotFindHost, failingURL);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return make(NetworkConnectionLost, failingURL);
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return make(UnsupportedURL, failingURL);
    case QNetworkReply::ProtocolFailure:
        return make(BadServerResponse, failingURL);
    default:
        // Qt's codes are positive and the named ones here negative, so the two cannot collide:
        // ContentAccessDenied stays 201. The general text is used only when errorString is empty.
        return URLError{int(error), errorString.isEmpty() ? descriptionForCode(Unknown) : errorString, failingURL};
    }
}

bool URLError::isTransportFailure(QNetworkReply::NetworkError error, int statusCode)
{
    if (error == QNetworkReply::NoError)
        return false;
    // No HTTP status arrived, so there is no answer to read, whatever the error was.
    if (statusCode == 0)
        return true;
    const int group = int(error);
    // Qt numbers its errors in groups: below 100 for the network, 300 to 399 for the protocol.
    // RemoteHostClosedError (2) after a status of 200 is therefore a transport failure, as the
    // body may be cut short, while ContentNotFoundError (203) with a 404 is an answer. Proxy
    // errors, from 101 to 199, also count as answers once a status is present.
    return group < 100 || (group >= 300 && group < 400);
}
