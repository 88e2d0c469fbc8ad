#pragma once

#include "log/CVLogger.h"

#include <QNetworkReply>
#include <QString>
#include <QUrl>

// The origin of a URL as a browser counts it: scheme, host and port, the port filled in from the
// scheme when the URL leaves it out, so that "https://h/" and "https://h:443/" are one origin.
namespace Origin {

inline QString of(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
    return QStringLiteral("%1://%2:%3").arg(scheme, url.host().toLower()).arg(url.port(defaultPort));
}

inline bool same(const QUrl &a, const QUrl &b)
{
    return of(a) == of(b);
}

// For a reply under QNetworkRequest::UserVerifiedRedirectPolicy, at its redirected signal: a
// redirect within the requested origin goes on; one elsewhere is logged with both origins, as
// "<what> to another origin refused: ...", refused is set (before the abort ends the reply, so
// its finished handler sees it) and the reply is aborted.
inline void vetRedirect(QNetworkReply *reply, const QUrl &requested, const QUrl &target, const char *what,
                        bool *refused)
{
    if (same(requested, target)) {
        emit reply->redirectAllowed();
        return;
    }
    CVLogger::logCenter()->error("%@ to another origin refused: %@ -> %@", what, of(requested), of(target));
    *refused = true;
    reply->abort();
}

} // namespace Origin
