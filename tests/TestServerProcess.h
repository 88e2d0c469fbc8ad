/*
 * Runs the server as a child process and talks to it over its admin endpoints. The start writes
 * the scenario to a temporary file, launches the program and reads its standard output until it
 * reports that it is ready, picking up its URL and CA file on the way. The admin calls build on
 * that URL and CA, so they need a start that returned true.
 */
#pragma once

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

// A corvane-testserver started for a test, with its admin endpoints. The admin calls trust only
// the CA the server printed, and run their own event loop until answered.
class TestServerProcess
{
public:
    ~TestServerProcess()
    {
        // Asks the server to end first and kills it only after five seconds without an exit.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    bool start(const QByteArray &scenario, const QStringList &extraArguments = {})
    {
        if (!m_scenarioFile.open())
            return false;
        m_scenarioFile.write(scenario);
        // The server opens the file by name, so buffered bytes must reach it before the launch.
        m_scenarioFile.flush();
        // Standard error goes straight to the test's own, leaving standard output for the lines
        // parsed below.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(CORVANE_BIN_DIR "/corvane-testserver"),
                        QStringList{"--scenario", m_scenarioFile.fileName()} + extraArguments);
        if (!m_process.waitForStarted(10000))
            return false;
        for (;;) {
            while (!m_process.canReadLine()) {
                // The 15 seconds bound each wait for output, not the whole start; the wait also
                // fails when the server exits.
                if (!m_process.waitForReadyRead(15000))
                    return false;
            }
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            // A line "ca=/tmp/ca.pem" gives "/tmp/ca.pem"; unknown lines are skipped, and the
            // order before "ready" does not matter.
            if (line.startsWith("url="))
                m_url = QUrl(line.mid(4));
            else if (line.startsWith("ca="))
                m_caFile = line.mid(3);
            else if (line == "ready")
                break;
        }
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(m_caFile);
        if (ca.isEmpty())
            return false;
        m_ca = ca.first();
        return true;
    }

    // host:port, as the client's screens pass the server address.
    QString address() const { return QStringLiteral("%1:%2").arg(m_url.host()).arg(m_url.port()); }
    QUrl url() const { return m_url; }
    QSslCertificate ca() const { return m_ca; }

    // An answer that is not a JSON array, such as an empty one, gives an empty array, just as when
    // nothing was requested.
    QJsonArray requests() { return QJsonDocument::fromJson(admin("GET", "/__admin/requests")).array(); }
    QJsonObject lastRequest()
    {
        const QJsonArray all = requests();
        return all.isEmpty() ? QJsonObject() : all.last().toObject();
    }
    void clear() { admin("POST", "/__admin/clear"); }
    QByteArray admin(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {})
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(m_url.toString() + pathAndQuery));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates({m_ca});
        request.setSslConfiguration(ssl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Quits the loop after ten seconds without an answer; the result is then whatever bytes
        // have arrived, and the HTTP status is not looked at.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray answer = reply->readAll();
        delete reply;
        return answer;
    }

    static QString header(const QJsonObject &request, const QString &name)
    {
        // Headers are stored as [name, value] pairs; the first match wins, whatever its case.
        for (const QJsonValue &pair : request.value("headers").toArray()) {
            if (pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
                return pair.toArray().at(1).toString();
        }
        return {};
    }

private:
    QProcess m_process;
    QTemporaryFile m_scenarioFile;
    QUrl m_url;
    QString m_caFile;
    QSslCertificate m_ca;
};
