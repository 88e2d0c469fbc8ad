#include "helperclient/CVHelper.h"

#include "helperclient/XPCHelperBackend.h"
#include "log/CVLogger.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <memory>

CVHelper::CVHelper()
    : m_backend(std::make_unique<XPCHelperBackend>())
{
}

CVHelper *CVHelper::helperCenter()
{
    // Created on first use and kept for the whole process.
    static CVHelper *instance = [] {
        auto *helper = new CVHelper;
        if (QCoreApplication::instance())
            helper->moveToThread(QCoreApplication::instance()->thread());
        return helper;
    }();
    return instance;
}

void CVHelper::setBackend(std::unique_ptr<CVHelperBackend> backend)
{
    m_backend = backend ? std::move(backend) : std::make_unique<XPCHelperBackend>();
}

void CVHelper::end(int status)
{
    m_status.store(status);
    m_isHelperToolConnectionEnd.store(true);
    emit commandEnded();
}

CVHelperBackend::ReplyHandler CVHelper::track(CVHelperBackend::ReplyHandler handler)
{
    auto answered = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t id = 0;
    CVHelperBackend::ReplyHandler once = [answered, handler = std::move(handler)](const CVHelperBackend::Reply &reply) {
        if (!answered->exchange(true) && handler)
            handler(reply);
    };
    {
        std::lock_guard lock(m_pendingMutex);
        id = ++m_nextCommand;
        m_pending.emplace(id, once);
    }
    return [this, id, once](const CVHelperBackend::Reply &reply) {
        {
            std::lock_guard lock(m_pendingMutex);
            m_pending.erase(id);
        }
        once(reply);
    };
}

void CVHelper::connectionEnded(const QString &description)
{
    std::map<std::uint64_t, CVHelperBackend::ReplyHandler> ended;
    {
        std::lock_guard lock(m_pendingMutex);
        ended.swap(m_pending);
    }
    // Outside the lock: a handler may start the next command.
    for (auto &[id, deliver] : ended)
        deliver(CVHelperBackend::Reply::interrupted(kConnectionInterrupted, description));
}

void CVHelper::waitForCommandEnd()
{
    while (!isHelperToolConnectionEnd()) {
        QEventLoop slice;
        // The signal wakes the loop at once; the slice is only a safety net for a wake-up that
        // raced with the connection below, not a limit.
        QTimer::singleShot(1000, &slice, &QEventLoop::quit);
        QObject::connect(this, &CVHelper::commandEnded, &slice, &QEventLoop::quit, Qt::QueuedConnection);
        if (isHelperToolConnectionEnd())
            break;
        // A nested loop started after QCoreApplication::exit() returns -1 at once: the application
        // is quitting, and waiting on would only spin.
        if (slice.exec() == -1 || QCoreApplication::closingDown()) {
            connectionEnded(QStringLiteral("The application is quitting."));
            break;
        }
    }
}

int CVHelper::installHelperToolAction()
{
    // The reply may come on any thread and after this call has given up; it then finds the
    // shared state and changes nothing that matters.
    struct Wait
    {
        std::atomic<bool> done{false};
        std::atomic<int> result{0};
    };
    auto wait = std::make_shared<Wait>();
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    m_backend->installHelperTool(track([wait, guard](const CVHelperBackend::Reply &reply) {
        CVLogger *log = CVLogger::logCenter();
        int result = 0;
        if (reply.connectionError != 0) {
            log->error("proxyError:%@", reply.connectionErrorDescription);
            result = reply.connectionError;
        } else if (reply.failureText) {
            log->error("replyError:%@", QStringLiteral("%1 (code %2)").arg(*reply.failureText).arg(reply.failureCode));
            result = reply.failureCode != 0 ? reply.failureCode : 1;
        } else {
            log->info("install SUCCESS");
        }
        wait->result.store(result);
        wait->done.store(true);
        MainThread::async([guard] {
            if (guard)
                guard->quit();
        });
    }));
    // No time limit: an administrator approves the installation and may take his time. The wait
    // ends with the broker's answer, with its connection's end, or when the application quits
    // (its event loops then stop at once, and waiting on would only spin).
    if (!wait->done.load()) {
        loop.exec();
        if (!wait->done.load())
            connectionEnded(QStringLiteral("The application is quitting."));
    }
    return wait->result.load();
}

void CVHelper::installCertificateAction(const QByteArray &data, const QString &password)
{
    m_isHelperToolConnectionEnd.store(false);
    m_status.store(0);
    m_backend->installCertToSystemKeychain(data, password, track([this](const CVHelperBackend::Reply &reply) {
        CVLogger *log = CVLogger::logCenter();
        if (reply.connectionError != 0) {
            log->error(reply.duringCall ? "proxyError:%@" : "connectError:%@", reply.connectionErrorDescription);
            end(reply.connectionError);
        } else if (reply.failureText) {
            log->info("%@", *reply.failureText);
            end(1);
        } else {
            log->info("installCertToSystemKeychain SUCCESS!");
            end(0);
        }
    }));
}

void CVHelper::removeCertificateAction(const QByteArray &certificate, std::function<void(int status)> reponse)
{
    m_isHelperToolConnectionEnd.store(false);
    m_status.store(0);
    m_backend->removeCertFromSystemKeychain(certificate, track([this, reponse = std::move(reponse)](
                                                                   const CVHelperBackend::Reply &reply) {
        CVLogger *log = CVLogger::logCenter();
        int status = 0;
        if (reply.connectionError != 0) {
            log->error(reply.duringCall ? "proxyError:%@" : "connectError:%@", reply.connectionErrorDescription);
            status = reply.connectionError;
        } else if (reply.failureText) {
            log->info("%@", *reply.failureText);
            status = 1;
        } else {
            log->info("removeCertToSystemKeychain SUCCESS!");
        }
        end(status);
        if (reponse)
            reponse(status);
    }));
}

void CVHelper::installCACertificateAction(const QByteArray &data, std::function<void()> completionHandler)
{
    m_status.store(0);
    m_backend->installCACertToSystemKeychain(data, track([this, completionHandler = std::move(completionHandler)](
                                                             const CVHelperBackend::Reply &reply) {
        CVLogger *log = CVLogger::logCenter();
        if (reply.connectionError != 0) {
            log->error(reply.duringCall ? "proxyError:%@" : "connectError:%@", reply.connectionErrorDescription);
            m_status.store(reply.connectionError);
        } else if (reply.failureText) {
            log->info("%@", *reply.failureText);
            m_status.store(*reply.failureText == u"errSecDuplicateItem" ? 2 : 1);
        } else {
            log->info("installCACertToSystemKeychain SUCCESS!");
            m_status.store(0);
        }
        if (completionHandler)
            completionHandler();
    }));
}
