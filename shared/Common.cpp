#include "shared/Common.h"

#include <QCoreApplication>

const QVariantMap &Common::commandInfo()
{
    // The prompt goes through the program's string table as it stands when the table is built
    // (a key without an entry is shown as it is).
    static const QVariantMap table = [] {
        const QString install = QCoreApplication::translate("Localizable", "CVHelperTool is trying to install certificate to System Keychain.");
        const QString remove = QCoreApplication::translate("Localizable", "CVHelperTool is trying to remove certificate from System Keychain.");
        const auto entry = [](const char *suffix, const char *rule, const QString &description) {
            return QVariant(QVariantMap{{kAuthRightName, QString(kHelperToolLabel + QLatin1String(suffix))},
                                        {kAuthRightDefault, QString::fromLatin1(rule)},
                                        {kAuthRightDescription, description}});
        };
        return QVariantMap{
            {kInstallCertToSystemKeychain, entry(".installCertToSystemKeychain", "authenticate-admin", install)},
            {kRemoveCertFromSystemKeychain, entry(".removeCertFromSystemKeychain", "authenticate-admin", remove)},
            // A CA certificate is stored for building chains only, never as a trust anchor:
            // nothing an administrator must approve.
            {kInstallCACertToSystemKeychain, entry(".installCACertToSystemKeychain", "allow", install)},
        };
    }();
    return table;
}

QString Common::authorizationRightForCommand(const QString &command)
{
    return commandInfo().value(command).toMap().value(kAuthRightName).toString();
}

void Common::enumerateRightsUsingBlock(
    const std::function<void(const QString &, const QString &, const QString &)> &block)
{
    for (auto it = commandInfo().cbegin(); it != commandInfo().cend(); ++it) {
        const QVariantMap entry = it.value().toMap();
        // The table is ours and constant: an entry without its three texts is a programming error.
        Q_ASSERT(entry.value(kAuthRightName).typeId() == QMetaType::QString);
        Q_ASSERT(entry.value(kAuthRightDescription).typeId() == QMetaType::QString);
        Q_ASSERT(entry.contains(kAuthRightDefault));
        block(entry.value(kAuthRightName).toString(), entry.value(kAuthRightDefault).toString(),
              entry.value(kAuthRightDescription).toString());
    }
}
