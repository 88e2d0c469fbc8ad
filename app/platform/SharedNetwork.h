#pragma once

#include <QNetworkCookie>
#include <QNetworkCookieJar>

class QNetworkAccessManager;

// The process's one cookie jar, which every server exchange shares.
class SharedCookieJar : public QNetworkCookieJar
{
    Q_OBJECT
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    using QNetworkCookieJar::allCookies;

    void clear() { setAllCookies({}); }
};

// The process's one network access manager (main thread), with the shared cookie jar.
namespace SharedNetwork {

QNetworkAccessManager *accessManager();
// A second manager, sharing the jar, for the one exchange that may proceed with an unverified
// server (it carries no credentials). Its connections are never pooled with the verified ones,
// so a connection accepted without verification can never carry a later password.
QNetworkAccessManager *unverifiedAccessManager();
SharedCookieJar *cookieJar();

// The anchors that server certificates are verified against have changed. Every pooled
// connection was verified, or refused, against the old ones and would otherwise be reused for
// minutes: both managers drop them, so the next request connects and verifies anew. Requests
// carry their anchors in their own TLS configuration. Any thread; the managers act on theirs.
void renewTrust();

} // namespace SharedNetwork
