#pragma once

#include <QList>
#include <QSslError>
#include <QString>

#include <QNetworkReply>

// A failed exchange in the URL-loading error space the server protocol speaks: a numeric code
// (-1001 timed out, -1004 cannot connect, -1200..-1206 secure connection, ...), its usual English
// description and the URL that failed.
struct URLError
{
    static constexpr int TimedOut = -1001;
    static constexpr int UnsupportedURL = -1002;
    static constexpr int CannotFindHost = -1003;
    static constexpr int CannotConnectToHost = -1004;
    static constexpr int NetworkConnectionLost = -1005;
    static constexpr int NotConnectedToInternet = -1009;
    static constexpr int BadServerResponse = -1011;
    static constexpr int AppTransportSecurityRequiresSecureConnection = -1022;
    static constexpr int SecureConnectionFailed = -1200;
    static constexpr int ServerCertificateHasBadDate = -1201;
    static constexpr int ServerCertificateUntrusted = -1202;
    static constexpr int ServerCertificateHasUnknownRoot = -1203;
    static constexpr int ServerCertificateNotYetValid = -1204;
    static constexpr int ClientCertificateRejected = -1205;
    static constexpr int ClientCertificateRequired = -1206;
    static constexpr int Unknown = -1;

    int code = 0;
    QString description;
    QString failingURL;

    static URLError make(int code, const QString &failingURL);
    static QString descriptionForCode(int code, const QString &host = {});

    // The code for a reply that failed on the way: timedOut when our own time limit aborted it;
    // sslErrors as reported by the reply's sslErrors signal. A failure that has no URL-loading
    // counterpart keeps the network library's own code and its description, errorString (the
    // reply's errorString()).
    static URLError fromReply(QNetworkReply::NetworkError error, const QList<QSslError> &sslErrors, bool timedOut,
                              const QUrl &url, const QString &errorString = {});
    // Whether a finished reply failed on the way (no answer, or a network or protocol failure) as
    // opposed to an answer with an HTTP error status, which still carries a body.
    static bool isTransportFailure(QNetworkReply::NetworkError error, int statusCode);
    // The secure-connection code for the first TLS verification failure.
    static int codeForSslErrors(const QList<QSslError> &sslErrors);
};
