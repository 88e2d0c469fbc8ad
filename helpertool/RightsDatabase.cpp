/*
 * Looks up rules in a JSON file of rights and fills in the default entries it lacks. Both
 * operations start with readDatabase, whose three results steer them: a missing file means denied
 * for a lookup but an empty start for the setup, while a damaged one stops both. Nothing is cached
 * between calls.
 */
#include "helpertool/RightsDatabase.h"

#include "shared/Common.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

const QString kRuleKey = QStringLiteral("rule");
const QString kDescriptionKey = QStringLiteral("description");
const QString kTableKey = QStringLiteral("table");
const QString kTableName = QStringLiteral("Common");

enum class Read { Ok, Missing, Damaged };

// A missing file is an empty database; any other failure leaves the database unknown.
Read readDatabase(const QString &fileName, QJsonObject *rights, QString *error)
{
    QFile file(fileName);
    if (!file.exists())
        return Read::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1 cannot be read: %2").arg(fileName, file.errorString());
        return Read::Damaged;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // readAll can return part of the data when reading fails, so the file's own error is checked
    // too. An empty file does not parse and is Damaged, not Missing; "[]" parses but is refused as
    // not an object.
    if (file.error() != QFileDevice::NoError || parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = QStringLiteral("%1 is not a rights database (%2)")
                         .arg(fileName, parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                                     : QStringLiteral("not an object"));
        return Read::Damaged;
    }
    *rights = document.object();
    return Read::Ok;
}

} // namespace

RightsDatabase::RightsDatabase(const QString &stateDirectory)
    : m_directory(stateDirectory)
    , m_fileName(QDir(stateDirectory).filePath(QStringLiteral("rights.json")))
{
}

int RightsDatabase::rightGet(const QString &rightName, QString *rule, QString *error) const
{
    QJsonObject rights;
    switch (readDatabase(m_fileName, &rights, error)) {
    case Read::Damaged:
        return errAuthorizationInternal;
    case Read::Missing:
        return errAuthorizationDenied;
    case Read::Ok:
        break;
    }
    const QJsonValue rightValue = rights.value(rightName);
    // An entry such as {"rule": 5} is denied like an absent one, because the rule must be a
    // string. An empty string passes and is returned as the rule.
    if (rightName.isEmpty() || !rightValue.isObject() || !rightValue.toObject().value(kRuleKey).isString())
        return errAuthorizationDenied;
    if (rule)
        *rule = rightValue.toObject().value(kRuleKey).toString();
    return errAuthorizationSuccess;
}

int RightsDatabase::setupAuthorizationRights(QString *error)
{
    QJsonObject rights;
    // Missing goes on with an empty object, so each right is added and the file is created below.
    if (readDatabase(m_fileName, &rights, error) == Read::Damaged)
        return errAuthorizationInternal;

    bool added = false;
    Common::enumerateRightsUsingBlock([&](const QString &name, const QString &rule, const QString &description) {
        // Whatever an entry holds, it is the administrator's: only absent rights are created.
        if (rights.contains(name))
            return;
        // Inserting at once also means that a name enumerated twice keeps its first rule.
        rights.insert(name, QJsonObject{{kRuleKey, rule}, {kDescriptionKey, description}, {kTableKey, kTableName}});
        added = true;
    });
    if (!added)
        return errAuthorizationSuccess;

    const QByteArray folder = QFile::encodeName(m_directory);
    if (!QDir(m_directory).exists()) {
        // mkpath is subject to the umask, for example 0700 under umask 077, so chmod sets the mode
        // explicitly. A folder that already exists keeps its mode.
        if (!QDir().mkpath(m_directory) || ::chmod(folder.constData(), 0755) != 0) {
            if (error)
                *error = QStringLiteral("the folder %1 cannot be made").arg(m_directory);
            return errAuthorizationInternal;
        }
    }
    QSaveFile file(m_fileName);
    const QByteArray bytes = QJsonDocument(rights).toJson(QJsonDocument::Indented);
    // The data goes to a temporary file that commit renames into place, so readers see the old
    // database or the complete new one. Permissions are set before commit, so the new file has its
    // final mode when it appears. The first failing step, a short write included, skips the rest
    // and leaves the old file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                | QFileDevice::ReadOther)
        || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1 cannot be written: %2").arg(m_fileName, file.errorString());
        file.cancelWriting();
        return errAuthorizationInternal;
    }
    return errAuthorizationSuccess;
}
