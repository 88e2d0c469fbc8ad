#include "platform/UserDefaults.h"

#include "platform/AppPaths.h"
#include "platform/ProblemReport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSettings>

#include <memory>
#include <mutex>
#include <type_traits>

namespace {
std::mutex g_defaultsMutex;
// Guarded by g_defaultsMutex: the files told damaged in this run, and each file last seen not to
// parse, by its size and time as it was then.
QSet<QString> g_damagedFilesTold;
QHash<QString, std::pair<qint64, QDateTime>> g_damagedFiles;

// Whether the file does not parse. QSettings reports that only to the object that parsed it, and
// later objects share the parsed result while the file stays as it was, so the verdict is kept for
// as long as the file is unchanged.
bool isDamaged(const QSettings &settings, const QString &path)
{
    const QFileInfo info(path);
    const std::pair<qint64, QDateTime> state{info.size(), info.lastModified()};
    if (settings.status() == QSettings::FormatError) {
        g_damagedFiles.insert(path, state);
        return true;
    }
    const auto found = g_damagedFiles.constFind(path);
    return found != g_damagedFiles.cend() && info.exists() && *found == state;
}

// A defaults file that does not parse is told once a run (however often it is read), and before
// the first change it is renamed with the time in its name: the change would otherwise be written
// over it, and what it held, perhaps the server's address, be gone for good. False when it could
// not be set aside, so the change must not be written.
bool keepDamagedFile(const QString &path, bool writes)
{
    if (!g_damagedFilesTold.contains(path)) {
        g_damagedFilesTold.insert(path);
        ProblemReport::report(ProblemReport::Level::Error,
                              QStringLiteral("Read Settings Failure: %1 does not parse").arg(path));
    }
    if (!writes)
        return true;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString aside = path + QStringLiteral(".damaged-") + stamp;
        if (attempt > 0)
            aside += QLatin1Char('-') + QString::number(attempt);
        if (QFile::rename(path, aside)) {
            g_damagedFiles.remove(path);
            ProblemReport::report(ProblemReport::Level::Info,
                                  QStringLiteral("Settings: the file that does not parse is kept as %1").arg(aside));
            return true;
        }
        if (!QFileInfo::exists(aside))
            break; // not a name taken: the rename itself fails
    }
    ProblemReport::report(
        ProblemReport::Level::Error,
        QStringLiteral("Settings: %1 does not parse and cannot be kept aside; the change is not written").arg(path));
    return false;
}
} // namespace

UserDefaults &UserDefaults::standardUserDefaults()
{
    static UserDefaults instance;
    return instance;
}

template <typename Operation> auto UserDefaults::withSettings(bool writes, Operation operation) const
{
    // The path is read on every call, so the defaults follow CORVANE_HOME when it moves (tests
    // give every case its own home). QSettings shares the parsed file between objects and its
    // destructor writes what changed; only a change needs the folder to exist.
    std::lock_guard locker(g_defaultsMutex);
    const QString path = AppPaths::preferencesFile();
    if (writes)
        AppPaths::makePrivateDirectory(QFileInfo(path).absolutePath());
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // A section is parsed when first used; all of them are, so that a damage anywhere in the file
    // is known before anything is written.
    (void)settings->allKeys();
    if (isDamaged(*settings, path)) {
        const bool kept = keepDamagedFile(path, writes);
        if constexpr (std::is_void_v<std::invoke_result_t<Operation, QSettings &>>) {
            if (!kept)
                return; // only changes set the file aside, and they return nothing
        }
        if (writes) {
            // A fresh file, and no object that still holds what the damaged one parsed to.
            settings.reset();
            settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
        }
    }
    return operation(*settings);
}

QVariant UserDefaults::value(const QString &key) const
{
    return withSettings(false, [&key](QSettings &settings) { return settings.value(key); });
}

bool UserDefaults::contains(const QString &key) const
{
    return withSettings(false, [&key](QSettings &settings) { return settings.contains(key); });
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    return value(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    return value(key).toString();
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString().trimmed().toLower();
        return text == u"true" || text == u"yes" || text.toLongLong() != 0;
    }
    return stored.toBool();
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString().trimmed().toLower();
        if (text == u"true" || text == u"yes")
            return 1;
        return text.toLongLong();
    }
    return stored.toLongLong();
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    withSettings(true, [&](QSettings &settings) { settings.setValue(key, value); });
}

void UserDefaults::setBool(bool value, const QString &key)
{
    withSettings(true, [&](QSettings &settings) { settings.setValue(key, value); });
}

void UserDefaults::setInteger(qint64 value, const QString &key)
{
    withSettings(true, [&](QSettings &settings) { settings.setValue(key, value); });
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    withSettings(true, [&key](QSettings &settings) { settings.remove(key); });
}

void UserDefaults::synchronize()
{
    withSettings(false, [](QSettings &settings) { settings.sync(); });
}
