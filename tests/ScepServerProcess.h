#pragma once

#include "TestSecrets.h"

#include "platform/OpenSslHandles.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <openssl/pem.h>

// Debian's scepserver on a fresh CA of its own, for as long as the object lives. It renews
// without limit (-allowrenew 0), so runs never trip over a subject issued before, and it asks
// for challenge(). Its output goes to log() for the failure message of whoever started it.
class ScepServerProcess
{
public:
    ScepServerProcess() = default;
    ScepServerProcess(const ScepServerProcess &) = delete;
    ScepServerProcess &operator=(const ScepServerProcess &) = delete;
    ~ScepServerProcess() { stop(); }

    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("scepserver")); }
    static bool available() { return !program().isEmpty(); }

    // Makes the CA and starts the server; false (with errorString()) when either fails or the
    // port does not answer within ten seconds.
    bool start(const QString &challenge = TestSecrets::kScepChallenge)
    {
        m_challenge = challenge;
        if (!m_dir.isValid())
            return failWith(QStringLiteral("no temporary folder"));
        if (!initDepot())
            return false;
        // scepserver takes a port, not an address, and listens on every interface; the port is
        // free on 127.0.0.1 a moment before it starts, so a lost race only costs another try.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const quint16 port = freePort();
            if (port == 0)
                return failWith(QStringLiteral("no free port on 127.0.0.1"));
            if (launch(port))
                return true;
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/scep").arg(m_port); }
    quint16 port() const { return m_port; }
    QString challenge() const { return m_challenge; }
    QString depot() const { return m_dir.filePath(QStringLiteral("depot")); }
    // The CA certificate from the depot: what GetCACert hands out and what signs every reply.
    X509 *caCertificate() const { return m_caCertificate.get(); }
    QString errorString() const { return m_error; }
    QByteArray log() const
    {
        QFile file(m_dir.filePath(QStringLiteral("scepserver.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    bool failWith(const QString &message)
    {
        m_error = message;
        return false;
    }

    bool initDepot()
    {
        QProcess init;
        init.setProcessChannelMode(QProcess::MergedChannels);
        init.start(program(), {QStringLiteral("ca"), QStringLiteral("-init"), QStringLiteral("-depot"), depot(),
                               QStringLiteral("-keySize"), QStringLiteral("2048"), QStringLiteral("-organization"),
                               QStringLiteral("Velmora Interop"), QStringLiteral("-organizational_unit"),
                               QStringLiteral("Velmora Interop SCEP CA")});
        if (!init.waitForFinished(30000) || init.exitStatus() != QProcess::NormalExit || init.exitCode() != 0) {
            init.kill();
            init.waitForFinished(1000);
            return failWith(QStringLiteral("scepserver ca -init failed: ") + QString::fromUtf8(init.readAll()));
        }
        QFile pem(QStringLiteral("%1/ca.pem").arg(depot()));
        if (!pem.open(QIODevice::ReadOnly))
            return failWith(QStringLiteral("no ca.pem in the depot"));
        const QByteArray text = pem.readAll();
        OpenSsl::Bio bio(BIO_new_mem_buf(text.constData(), int(text.size())));
        m_caCertificate.reset(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        return m_caCertificate ? true : failWith(QStringLiteral("ca.pem does not hold a certificate"));
    }

    static quint16 freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }

    bool launch(quint16 port)
    {
        m_port = port;
        m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("scepserver.log")), QIODevice::Append);
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("scepserver.log")), QIODevice::Append);
        m_process.start(program(), {QStringLiteral("-depot"), depot(), QStringLiteral("-port"), QString::number(port),
                                    QStringLiteral("-allowrenew"), QStringLiteral("0"), QStringLiteral("-challenge"),
                                    m_challenge});
        if (!m_process.waitForStarted(10000))
            return failWith(QStringLiteral("scepserver did not start: ") + m_process.errorString());
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (m_process.state() != QProcess::Running || m_process.waitForFinished(0))
                return failWith(QStringLiteral("scepserver exited: ") + QString::fromUtf8(log()));
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        stop();
        return failWith(QStringLiteral("scepserver did not answer on port %1 within 10 s").arg(port));
    }

    QTemporaryDir m_dir; // outlives the process: declared first, destroyed last
    QProcess m_process;
    QString m_challenge;
    quint16 m_port = 0;
    OpenSsl::Certificate m_caCertificate;
    QString m_error;
};
