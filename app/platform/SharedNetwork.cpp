/*
 * Creates two network managers on first use, both children of the application object and both
 * working on the same cookie jar, and lets renewTrust() empty their connection caches.
 */
#include "platform/SharedNetwork.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

namespace SharedNetwork {

QNetworkAccessManager *accessManager()
{
    static QNetworkAccessManager *manager = [] {
        auto *created = new QNetworkAccessManager(QCoreApplication::instance());
        created->setCookieJar(new SharedCookieJar(created));
        return created;
    }();
    return manager;
}

QNetworkAccessManager *unverifiedAccessManager()
{
    static QNetworkAccessManager *manager = [] {
        QNetworkAccessManager *verified = accessManager();
        auto *created = new QNetworkAccessManager(QCoreApplication::instance());
        // setCookieJar() makes the new manager the jar's parent, so the parent has to be set back
        // afterwards or the jar would die with the wrong manager.
        QNetworkCookieJar *jar = verified->cookieJar();
        created->setCookieJar(jar);
        jar->setParent(verified); // the verified manager keeps owning it
        return created;
    }();
    return manager;
}

SharedCookieJar *cookieJar()
{
    // The cast holds because accessManager() installs a SharedCookieJar.
    return static_cast<SharedCookieJar *>(accessManager()->cookieJar());
}

void renewTrust()
{
    // Fetches the managers inside the lambda, so that if they do not exist yet they are created on
    // the application's thread.
    const auto renew = [] {
        accessManager()->clearConnectionCache();
        unverifiedAccessManager()->clearConnectionCache();
    };
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        renew();
    else
        QMetaObject::invokeMethod(application, renew, Qt::QueuedConnection);
}

} // namespace SharedNetwork
