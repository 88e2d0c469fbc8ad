#pragma once

// What the fault tests of the enrollment share: the local servers, misbehaviour rules for the
// test server, and one answer in advance for every alert and CA dialog a fault may bring.

#include "ScepServerProcess.h"
#include "WizardFixture.h"

#include "workflows/ui/CVTrustCertificatesDialog.h"

#include <QJsonArray>

class FaultScenario
{
public:
    static inline const QString kPassword = QStringLiteral("secret");
    static constexpr int kOutcomeTimeout = 30000;

    // A rule of the test server for path (and form action): close, stall or garbage.
    static QJsonObject misbehaviour(const QString &path, const QString &action, const QString &kind)
    {
        QJsonObject rule{{"path", path}, {"times", -1}};
        if (!action.isEmpty())
            rule.insert("action", action);
        if (kind == "garbage") {
            rule.insert("kind", "raw");
            rule.insert("bodyText", "<<not an answer>> \x01");
        } else {
            rule.insert("kind", kind);
        }
        return rule;
    }

    static int shownOutcomes() { return AlertSeam::shownAlerts().size() + CVTrustCertificatesDialog::shown().size(); }

    // In initTestCase.
    bool startServers()
    {
        return m_scep.start() && m_server.start(QByteArrayLiteral("{}"));
    }

    // In init: a fresh home and window; stalls end as time-outs quickly.
    void beginCase()
    {
        m_fixture = std::make_unique<WizardFixture>();
        CVTrustCertificatesDialog::reset();
        CVConnectionManager::shareInstance()->setTimeoutInterval(1500);
    }

    void endCase()
    {
        m_fixture.reset();
        CVConnectionManager::shareInstance()->setTimeoutInterval(30000);
    }

    // The scenario with one user, the server's CA trusted, every alert answered with its first
    // button and a CA dialog with Cancel.
    void useFaultScenario(const QString &scepURL, const QJsonObject &user, const QJsonArray &rules)
    {
        WizardFixture::useScenario(m_server, scepURL, m_scep.challenge(), {{"user1", user}}, {{"misbehave", rules}});
        QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
        for (int i = 0; i < 4; ++i)
            AlertSeam::answerNext(kAlertFirstButtonReturn);
        CVTrustCertificatesDialog::answerNext(CVTrustCertificatesDialog::Outcome::Cancelled);
    }

    TestServerProcess m_server;
    ScepServerProcess m_scep;
    std::unique_ptr<WizardFixture> m_fixture;
};
