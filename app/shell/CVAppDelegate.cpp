/*
 * Runs the application's launch sequence and turns custom URLs and notification clicks into
 * notifications for the rest of the program. Work that needs the APID is queued through
 * `getAPIDLastHalfSync`, so the main window, the certificate merge, the status refresh and the URL
 * and click posts happen in continuations that may run after the calling method has returned. The
 * launch methods share the contact map, the window controller and the optional collaborators,
 * which must be set before a continuation needs them. Outside the class, one process-wide pointer
 * and two sink registrations name the current delegate, and the destructor withdraws them.
 */
#include "shell/CVAppDelegate.h"

#include "log/CVLogger.h"
#include "notify/BackgroundReminders.h"
#include "platform/AppPaths.h"
#include "platform/CVUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/ProcessRunner.h"
#include "platform/UrlEventSource.h"
#include "platform/UserDefaults.h"
#include "records/CorvaneKeychain.h"

#include <QFile>
#include <QRegularExpression>

#include <openssl/x509.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <mutex>

namespace {

// Does not own the delegate: `setApplicationDelegate` stores it and the destructor clears it.
std::atomic<CVAppDelegate *> g_applicationDelegate{nullptr};

const QString kScheme = QStringLiteral("velmora-cv");

// The scheme exactly as written in the URL: QUrl lower-cases it, and a scheme in capitals must
// not pass for ours.
QString literalScheme(const QString &urlText)
{
    // Anchored at the start and needing a letter first, so text without a leading scheme yields an
    // empty string, which never equals `kScheme`.
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    const QRegularExpressionMatch match = pattern.match(urlText);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The query as written (QUrl would repair bad escapes instead of letting us skip them).
QString literalQuery(const QString &urlText)
{
    const qsizetype question = urlText.indexOf(QLatin1Char('?'));
    if (question < 0)
        return {};
    qsizetype end = urlText.indexOf(QLatin1Char('#'), question + 1);
    if (end < 0)
        end = urlText.size();
    return urlText.mid(question + 1, end - question - 1);
}

void createEmptyFileIfMissing(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // `O_EXCL` makes the open fail when the path exists, so existing records are never truncated
    // or touched. A new file is readable and writable by its owner only. Failure is silent, and
    // launch goes on.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

CVAppDelegate::CVAppDelegate(QObject *parent)
    : QObject(parent)
{
}

CVAppDelegate::~CVAppDelegate()
{
    // Each registration is withdrawn only if it still names this object, so destroying an old
    // delegate leaves a successor's registrations in place.
    if (UserNotificationCenter::current().delegate() == this)
        UserNotificationCenter::current().setDelegate(nullptr);
    // The exchange takes its expected value by reference and overwrites it on failure, hence a
    // local copy of `this`.
    CVAppDelegate *self = this;
    g_applicationDelegate.compare_exchange_strong(self, nullptr);
    if (LogonCredentialsSink::current() == this)
        LogonCredentialsSink::setCurrent(nullptr);
    if (IssuedCertificateSink::current() == this)
        IssuedCertificateSink::setCurrent(nullptr);
    X509_free(m_installedCertificate);
}

CVAppDelegate *CVAppDelegate::shareDelegate()
{
    // The first call uses up the flag even when there is no delegate or window controller yet;
    // after that, `window` changes only through `setWindow`.
    static std::once_flag once;
    CVAppDelegate *delegate = g_applicationDelegate.load();
    std::call_once(once, [delegate] {
        if (delegate && delegate->m_MainWindowController)
            delegate->m_window = delegate->m_MainWindowController->windowObject();
    });
    return delegate;
}

void CVAppDelegate::setApplicationDelegate(CVAppDelegate *delegate)
{
    // Ownership stays with the caller. The sinks are set along with the pointer so that all three
    // name the same object.
    g_applicationDelegate.store(delegate);
    LogonCredentialsSink::setCurrent(delegate);
    IssuedCertificateSink::setCurrent(delegate);
}

void CVAppDelegate::logonSucceeded(const QString &userID, const QString &password)
{
    m_contact.insert(QStringLiteral("UserID"), userID);
    m_contact.insert(QStringLiteral("Password"), password);
}

void CVAppDelegate::setInstalledCertificate(x509_st *certificate)
{
    // The reference for this certificate is already held; going on would only take and drop one.
    if (certificate == m_installedCertificate)
        return;
    // The caller keeps its own reference and must still release it. Passing null just drops the
    // certificate held so far.
    if (certificate)
        X509_up_ref(certificate);
    X509_free(m_installedCertificate);
    m_installedCertificate = certificate;
}

void CVAppDelegate::applicationWillFinishLaunching()
{
    UrlEventSource::shared().setHandler([this](const QString &url) { handleURLEvent(url); });

    // Continuations may outlive the delegate that asked for them (the APID arrives later).
    CorvaneKeychain::getAPIDLastHalfSync([this, alive = QPointer<CVAppDelegate>(this)] {
        // `alive` is tested first because `m_collaborators` is reached through `this`, which
        // dangles once the delegate is gone; the `QPointer` turns null at that point.
        if (!alive || !m_collaborators.makeMainWindowController)
            return;
        m_MainWindowController = m_collaborators.makeMainWindowController(QStringLiteral("MainWindow200"));
        if (m_MainWindowController)
            m_MainWindowController->showWindow(this);
    });
}

void CVAppDelegate::applicationDidFinishLaunching(const QVariantMap &userInfo)
{
    // Every launch starts with an empty contact; `logonSucceeded` later adds to it.
    m_contact = QVariantMap();

    CVLogger *log = CVLogger::logCenter();
    log->info("Velmora Corvane Version %@", CVUtil::getFullVersionString());
    log->deleteOldLog();

    setSecurityRevocation();
    createRecordFiles();
    registerNotifications();

    // A click that started the program arrives in the launch data, so it is passed to the same
    // method as later clicks. Nobody waits for its completion, hence the empty handler.
    const QVariant launchResponse = userInfo.value(kLaunchUserNotificationKey);
    if (launchResponse.canConvert<NotificationResponse>())
        didReceiveNotificationResponse(launchResponse.value<NotificationResponse>(), [] {});

    seedDefaults();

    CorvaneKeychain::getAPIDLastHalfSync([this, alive = QPointer<CVAppDelegate>(this)] {
        if (!alive)
            return;
        // The merge goes first, so the status logged next and the notification update after it
        // both run on the merged state.
        if (m_collaborators.mergeCertificateFromPreviousVCVVersion)
            m_collaborators.mergeCertificateFromPreviousVCVVersion();
        if (m_collaborators.getStatusDictionary)
            CVLogger::logCenter()->debug("Update Status:%@", m_collaborators.getStatusDictionary());
        if (m_collaborators.updateLocalNotificationsLost)
            m_collaborators.updateLocalNotificationsLost();
    });
}

void CVAppDelegate::applicationWillBecomeActive()
{
    CorvaneKeychain::getAPIDLastHalfSync([this, alive = QPointer<CVAppDelegate>(this)] {
        if (alive && m_collaborators.refreshRequestStatus)
            m_collaborators.refreshRequestStatus();
    });
}

void CVAppDelegate::setSecurityRevocation()
{
    const QString tool = UserDefaults::standardUserDefaults().stringForKey(revocationToolPathKey);
    if (tool.isEmpty()) {
        // Nothing is guessed in its place: the rewrite is only for machines that name their tool.
        CVLogger::logCenter()->info("Revocation: no RevocationToolPath set, revocation preferences left as they are");
        return;
    }
    if (!ProcessRunner::isExecutableFile(tool))
        return;

    const QString domain = QStringLiteral("com.apple.security.revocation");
    // Each entry is a key, a type flag and a value, appended to the verb and the domain. The first
    // one runs the tool with: write com.apple.security.revocation CRLStyle -string None.
    const QList<QStringList> writes = {
        {QStringLiteral("CRLStyle"), QStringLiteral("-string"), QStringLiteral("None")},
        {QStringLiteral("CRLSufficientPerCert"), QStringLiteral("-boolean"), QStringLiteral("false")},
        {QStringLiteral("OCSPStyle"), QStringLiteral("-string"), QStringLiteral("None")},
        {QStringLiteral("OCSPSufficientPerCert"), QStringLiteral("-boolean"), QStringLiteral("false")},
        {QStringLiteral("RevocationFirst"), QStringLiteral("-string"), QStringLiteral("CRL")},
    };
    for (const QStringList &write : writes)
        ProcessRunner::run(tool, QStringList{QStringLiteral("write"), domain} + write);
}

void CVAppDelegate::createRecordFiles()
{
    const QString documents = AppPaths::documentsDirectory();
    // The directory must come first, since opening a file with `O_CREAT` does not create missing
    // parent directories.
    AppPaths::makePrivateDirectory(documents);
    createEmptyFileIfMissing(documents + QStringLiteral("/cvinstalledcerts.plist"));
    createEmptyFileIfMissing(documents + QStringLiteral("/cvrequeststatus.plist"));
}

void CVAppDelegate::registerNotifications()
{
    UserNotificationCenter &center = UserNotificationCenter::current();
    center.requestAuthorization(NotificationAuthorizationAlert | NotificationAuthorizationSound
                                    | NotificationAuthorizationBadge,
                                [](bool granted) {
                                    // The answer is only logged; the categories and the delegate
                                    // are set whether or not permission is granted.
                                    if (!granted)
                                        CVLogger::logCenter()->warn("Notification permission denied");
                                });
    center.setNotificationCategories({reminderNotificationCategory()});
    center.setDelegate(this);
}

void CVAppDelegate::seedDefaults()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // A store without this marker gets its reminder settings reset once: removing the flag makes
    // the next block run. For example, a stored flag of false with an interval of 30 becomes true
    // and 14; on the next launch both keys exist, so whatever the user has chosen since is kept.
    if (!defaults.contains(QStringLiteral("IsUpdateV2"))) {
        defaults.setBool(true, QStringLiteral("IsUpdateV2"));
        defaults.removeObjectForKey(QStringLiteral("ExpireNotificationFlg"));
    }
    if (!defaults.contains(QStringLiteral("ExpireNotificationFlg"))) {
        defaults.setBool(true, QStringLiteral("ExpireNotificationFlg"));
        defaults.setBool(true, QStringLiteral("BeforeNotificationFlg"));
        defaults.setInteger(14, QStringLiteral("DateInterval"));
    }
    // The presence of `httpPort` decides for both ports, and both are stored as text, not as
    // integers.
    if (!defaults.contains(QStringLiteral("httpPort"))) {
        defaults.setObject(QStringLiteral("80"), QStringLiteral("httpPort"));
        defaults.setObject(QStringLiteral("443"), QStringLiteral("httpsPort"));
    }
    defaults.synchronize();
}

std::optional<QString> CVAppDelegate::removingPercentEncoding(const QString &text)
{
    // Decoding works on bytes, not characters, because one character may span several escapes:
    // "%C3%A9" gives two bytes that together form "é". A plus sign stays a plus sign.
    QByteArray bytes;
    bytes.reserve(text.size());
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c != '%') {
            bytes += c;
            continue;
        }
        // Both hex digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 refuses it,
        // while "%41" passes and gives "A". One bad escape rejects the whole text.
        if (i + 2 >= utf8.size() || !isxdigit(static_cast<unsigned char>(utf8.at(i + 1)))
            || !isxdigit(static_cast<unsigned char>(utf8.at(i + 2))))
            return std::nullopt;
        bytes += char(QByteArray::fromHex(utf8.mid(i + 1, 2)).at(0));
        // Steps over the two digits, so decoded output is never decoded again: "%2541" becomes
        // "%41", not "A".
        i += 2;
    }
    // Bytes that are not UTF-8 come back altered from the decoder; such a text decodes to nothing.
    QString decoded = QString::fromUtf8(bytes);
    // The decoder replaces an invalid byte such as that of "%FF" with U+FFFD, which encodes back
    // to three different bytes, so the comparison fails.
    if (decoded.toUtf8() != bytes)
        return std::nullopt;
    return decoded;
}

QVariantMap CVAppDelegate::queryDictionary(const QString &query)
{
    QVariantMap dict;
    if (query.isEmpty())
        return dict;
    const QStringList pieces = query.split(QLatin1Char('&'));
    for (const QString &piece : pieces) {
        // Splitting comes before decoding, so an escaped "%26" or "%3D" stays part of its value.
        // Only the first two parts are used: "a=b=c" gives "a" the value "b".
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() < 2)
            continue;
        const std::optional<QString> key = removingPercentEncoding(parts.at(0));
        const std::optional<QString> value = removingPercentEncoding(parts.at(1));
        if (!key || !value)
            continue;
        // Keys that differ only in case collide and the last one wins: "A=1&a=2" leaves "a" with
        // "2".
        dict.insert(key->toLower(), *value);
    }
    return dict;
}

void CVAppDelegate::handleURLEvent(const QString &urlText)
{
    // The parsed URL supplies the host and goes to the collaborator; scheme and query are taken
    // from the raw text instead.
    const QUrl url(urlText);
    const QString scheme = literalScheme(urlText);
    const QString query = literalQuery(urlText);
    CVLogger *log = CVLogger::logCenter();
    log->debug("OpenURL:%@", urlText);
    log->debug("Scheme:%@", scheme);
    log->debug("Query:%@", query);

    if (scheme != kScheme)
        return;

    const QString command = url.host().toLower();
    QVariantMap dict;
    // An interactive link's query goes to the collaborator and is not parsed here, so its command
    // is posted with an empty dictionary. The collaborator runs before the post, so observers of
    // the command find its data already updated.
    if (command == u"interactive") {
        if (m_collaborators.updateDataInteractiveWithURL)
            m_collaborators.updateDataInteractiveWithURL(url);
    } else {
        dict = queryDictionary(query);
    }
    log->debug("Dict:%@", dict);
    openURLCommand(command, dict);
}

void CVAppDelegate::openURLCommand(const QString &command, const QVariantMap &query)
{
    // Captures copies and not `this`, so the post needs no check that the delegate still exists.
    CorvaneKeychain::getAPIDLastHalfSync([command, query] {
        NotificationCenter::defaultCenter().post(
            kNotificationLaunchFromURL, QVariantMap{{QStringLiteral("command"), command}, {QStringLiteral("dict"), query}});
    });
}

int CVAppDelegate::willPresentNotification(const UserNotification &notification)
{
    Q_UNUSED(notification);
    return NotificationPresentationAlert | NotificationPresentationSound | NotificationPresentationBadge;
}

void CVAppDelegate::didReceiveNotificationResponse(const NotificationResponse &response,
                                                   std::function<void()> completionHandler)
{
    CorvaneKeychain::getAPIDLastHalfSync([this, alive = QPointer<CVAppDelegate>(this), response,
                                          completionHandler = std::move(completionHandler)] {
        // The completion handler runs on every path through the continuation, even when the
        // delegate is gone, so the party that delivered the click is not left waiting.
        if (!alive) {
            if (completionHandler)
                completionHandler();
            return;
        }
        CVLogger *log = CVLogger::logCenter();
        log->debug("AppDelegate - didReceiveNotification: %@", response.notification.identifier);
        const QString sha1 = response.notification.userInfo.value(QStringLiteral("Cert")).toString();
        log->debug("AppDelegate - Cert: %@", sha1);
        const std::optional<QVariantMap> status = m_collaborators.getStatusDictionaryForSha1
                                                      ? m_collaborators.getStatusDictionaryForSha1(sha1)
                                                      : std::nullopt;
        // Without a status for the certificate, or without the collaborator that looks it up,
        // nothing is posted and the window is not brought forward.
        if (status) {
            NotificationCenter::defaultCenter().post(kNotificationLaunchFromLocalNotification, *status);
            if (m_MainWindowController)
                m_MainWindowController->showWindow(this);
        }
        if (completionHandler)
            completionHandler();
    });
}
