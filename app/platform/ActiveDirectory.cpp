#include "platform/ActiveDirectory.h"

#include "platform/DeviceSources.h"
#include "platform/ProcessRunner.h"
#include "platform/UserDefaults.h"

#include <QHash>
#include <QProcess>
#include <QVariant>

#include <vector>

namespace ActiveDirectory {

namespace {

// The form of dsconfigad -show, kept for sites whose configured tool still prints it: the first
// line naming the domain decides, and a line that does not split into exactly two parts at "="
// gives no domain.
QString domainFromDomainLine(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("Active Directory Domain")))
            continue;
        const QStringList parts = line.split(QLatin1Char('='));
        if (parts.size() != 2)
            return {};
        return parts.at(1).trimmed();
    }
    return {};
}

// realm list prints one block per realm: the realm's name on a line of its own, then indented
// "key: value" lines.
QString domainFromRealmBlocks(const QStringList &lines)
{
    struct Realm
    {
        QHash<QString, QString> values;
    };
    std::vector<Realm> realms;
    for (const QString &rawLine : lines) {
        if (rawLine.trimmed().isEmpty())
            continue;
        if (!rawLine.front().isSpace()) {
            realms.emplace_back();
            continue;
        }
        if (realms.empty())
            continue;
        const QString line = rawLine.trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString key = line.left(colon).trimmed();
        if (!realms.back().values.contains(key))
            realms.back().values.insert(key, line.mid(colon + 1).trimmed());
    }
    for (const Realm &realm : realms) {
        if (realm.values.value(QStringLiteral("configured")) == u"no")
            continue;
        if (realm.values.value(QStringLiteral("server-software")) != u"active-directory")
            continue;
        const QString domain = realm.values.value(QStringLiteral("domain-name"));
        if (!domain.isEmpty())
            return domain;
    }
    return {};
}

} // namespace

QString toolPath()
{
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const QString key = QString::fromLatin1(kToolPathKey);
    if (!defaults.contains(key))
        return QString::fromLatin1(kDefaultToolPath);
    return defaults.stringForKey(key);
}

QStringList toolArguments()
{
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const QString key = QString::fromLatin1(kToolArgumentsKey);
    if (!defaults.contains(key))
        return {QString::fromLatin1(kDefaultToolArguments)};
    const QVariant value = defaults.objectForKey(key);
    // The settings file turns a comma-separated value into a list by itself.
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList)
        return value.toStringList();
    return QProcess::splitCommand(value.toString());
}

QString domainFromToolOutput(const QString &output)
{
    QStringList lines = output.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    if (output.contains(QLatin1String("Active Directory Domain")))
        return domainFromDomainLine(lines);
    return domainFromRealmBlocks(lines);
}

QString domainFromTool(const QString &path, const QStringList &arguments)
{
    if (!ProcessRunner::isExecutableFile(path))
        return {};
    const ProcessRunner::Result result = ProcessRunner::run(path, arguments, true);
    if (!result.started || result.output.isEmpty())
        return {};
    return domainFromToolOutput(QString::fromUtf8(result.output));
}

bool isDirectoryAccount(const QString &name)
{
    return DeviceSources::resolvesThroughNameService(name) && !DeviceSources::isListedInLocalPasswd(name);
}

} // namespace ActiveDirectory
