#pragma once

#include "helperclient/CVHelperBackend.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// The application's one gateway to the System keystore: it hands commands to the privileged
// helper and turns their outcome into a status the enrollment can wait for. Replies may arrive on
// any thread; status is published before the end flag, so a reader that sees the end sees the
// status of that command.
class CVHelper : public QObject
{
    Q_OBJECT
public:
    // Connection error code reported while no helper transport is available.
    static constexpr int kConnectionInvalid = CVHelperBackend::kConnectionInvalidCode;
    // Connection error code of a command whose connection ended before it answered.
    static constexpr int kConnectionInterrupted = 4097;

    static CVHelper *helperCenter();

    // Starts installing a PKCS#12 archive into the System keystore. isHelperToolConnectionEnd()
    // turns true when the command has ended; status() is then 0 on success, 1 when the helper
    // replied with a failure text, or the connection error's code.
    void installCertificateAction(const QByteArray &data, const QString &password);

    // Starts removing a certificate (DER bytes), and its identity, from the System keystore. The end
    // flag and status behave as for an identity install; reponse, when given, receives the status
    // once the command has ended, on the thread that delivered the reply.
    void removeCertificateAction(const QByteArray &certificate, std::function<void(int status)> reponse);

    // Starts installing a CA certificate (DER or PEM bytes). completionHandler runs once the
    // command has ended, on the thread that delivered the reply; status() is then 0 (installed),
    // 2 (already present), 1 (other failure text) or the connection error's code. The end flag is
    // left alone.
    void installCACertificateAction(const QByteArray &data, std::function<void()> completionHandler);

    // Installs the privileged helper and returns once the broker has answered: 0 when it is
    // installed, otherwise the error's code. The caller's event loop keeps running meanwhile (the
    // window stays drawn). There is no time limit (an administrator approves the installation);
    // the wait ends with the answer, with the end of the broker's connection, or when the
    // application quits (kConnectionInterrupted).
    int installHelperToolAction();

    bool isHelperToolConnectionEnd() const { return m_isHelperToolConnectionEnd.load(); }
    int status() const { return m_status.load(); }

    // Serves the calling thread's events until the identity install or removal in progress has
    // ended; returns at once when none is. There is no time limit (an administrator may take
    // his time over a password prompt); the wait ends when the helper answers, when its
    // connection ends (the transport then ends the command with kConnectionInterrupted), or when
    // the application quits, which ends the command with kConnectionInterrupted and "The
    // application is quitting." instead of spinning.
    void waitForCommandEnd();

    // Every command still waiting for an answer ends now with kConnectionInterrupted and this
    // description, exactly as if its connection had ended (a transport may call this when it
    // loses all its commands at once; quitting does). An answer that arrives afterwards for one
    // of them is ignored.
    void connectionEnded(const QString &description);

    // Replaces the transport; nullptr restores the default one.
    void setBackend(std::unique_ptr<CVHelperBackend> backend);

signals:
    // Emitted, on the replying thread, when an identity install or a removal has ended; lets a waiting caller
    // stop waiting before its next one-second slice is over.
    void commandEnded();

private:
    CVHelper();

    void end(int status);
    // Registers a command so that connectionEnded can end it; the handler it returns delivers the
    // first outcome only (the helper's answer or the connection's end) and unregisters it.
    CVHelperBackend::ReplyHandler track(CVHelperBackend::ReplyHandler handler);

    std::unique_ptr<CVHelperBackend> m_backend;
    std::atomic<int> m_status{0};
    std::atomic<bool> m_isHelperToolConnectionEnd{true};

    std::mutex m_pendingMutex;
    std::uint64_t m_nextCommand = 0;                                  // guarded by m_pendingMutex
    std::map<std::uint64_t, CVHelperBackend::ReplyHandler> m_pending; // guarded by m_pendingMutex
};
