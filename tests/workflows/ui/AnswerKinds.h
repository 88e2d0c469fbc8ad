#pragma once

// Every kind of answer a server may give to an exchange a screen starts, as rules of the test
// server, and the check that the wait for it ends in exactly one outcome the user sees: one alert
// (or CA dialog), or one move to another screen or page; never a screen busy for ever.

#include "FaultScenario.h"

#include "shell/ui/BaseViewController.h"

#include <QJsonArray>
#include <QStringList>

namespace AnswerKinds {

inline QStringList all()
{
    return {"OK", "NG", "ERR", "document", "bare document", "html page", "empty", "404", "cut off", "no answer"};
}

// The test server's rule that answers requests to path (and form action) with the kind.
inline QJsonObject rule(const QString &path, const QString &action, const QString &kind)
{
    if (kind == "no answer")
        return FaultScenario::misbehaviour(path, action, "stall");
    if (kind == "cut off") {
        QJsonObject rule = FaultScenario::misbehaviour(path, action, "close");
        rule.insert("bytes", 1);
        return rule;
    }
    QJsonObject rule = FaultScenario::misbehaviour(path, action, "raw");
    static const QString plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>%1</dict></plist>";
    QString body;
    if (kind == "OK" || kind == "NG")
        body = kind;
    else if (kind == "ERR")
        body = "ERR:Maintenance until noon";
    else if (kind == "document") // a marker the log-on screens wait for
        body = plist.arg("<key>IsConnected</key><string>false</string>");
    else if (kind == "bare document")
        body = plist.arg("<key>Greeting</key><string>hello</string>");
    else if (kind == "html page")
        body = "<!DOCTYPE html><html><body><h1>Welcome</h1></body></html>";
    else if (kind == "404")
        body = "<html><body>Not Found</body></html>";
    rule.insert("bodyText", body);
    rule.insert("status", kind == "404" ? 404 : 200);
    rule.insert("contentType", kind.contains("document") ? "application/xml" : "text/html; charset=UTF-8");
    return rule;
}

// Where the user is before the answer: the shown screen, and a page of it where it has pages.
class Position
{
public:
    Position(const WizardFixture &fixture, std::function<int()> page = {})
        : m_fixture(fixture)
        , m_page(std::move(page))
        , m_screen(fixture.current())
        , m_pageIndex(m_page ? m_page() : -1)
    {
    }

    bool moved() const
    {
        return m_fixture.current() != m_screen || (m_page && m_fixture.current() == m_screen && m_page() != m_pageIndex);
    }

private:
    const WizardFixture &m_fixture;
    std::function<int()> m_page;
    QPointer<CVViewController> m_screen;
    int m_pageIndex;
};

// The answer has come once something was shown or the user was moved; a second outcome would
// follow at once. The screen the user is left on waits for nothing.
inline void expectOneOutcome(const WizardFixture &fixture, const Position &before, int alertsBefore)
{
    const auto outcomes = [&] { return FaultScenario::shownOutcomes() - alertsBefore + (before.moved() ? 1 : 0); };
    QVERIFY2(QTest::qWaitFor([&] { return outcomes() >= 1; }, FaultScenario::kOutcomeTimeout),
             qPrintable("no outcome; shown: " + fixture.currentName()));
    QTest::qWait(400);
    if (FaultScenario::shownOutcomes() - alertsBefore > 1) {
        QStringList texts;
        for (const AlertRequest &alert : AlertSeam::shownAlerts())
            texts << alert.messageText + " / " + alert.informativeText;
        QFAIL(qPrintable("more than one alert: " + texts.join(" | ")));
    }
    auto *screen = qobject_cast<BaseViewController *>(fixture.current());
    QVERIFY2(screen, qPrintable(fixture.currentName()));
    QTRY_VERIFY2(!screen->isBusy(), qPrintable(fixture.currentName() + " stays busy"));
}

} // namespace AnswerKinds
