#include "server/DeviceRegistrationDocument.h"

#include "records/CorvaneKeychain.h"
#include "server/CVUtil.h"

#include <memory>

QString DeviceRegistrationDocument::storeWord(bool isSystem)
{
    return isSystem ? QStringLiteral("store2") : QStringLiteral("store1");
}

QByteArray DeviceRegistrationDocument::assemble(const Values &values)
{
    QString text;
    text += QLatin1String(
        "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><plist version='1.0'><dict><key>UDID</key><string>");
    text += values.udid;
    text += QLatin1String("</string><key>IMEI</key><string>");
    text += QLatin1String("</string><key>ICCID</key><string>");
    text += QLatin1String("</string><key>PRODUCT</key><string>") + values.product;
    text += QLatin1String("</string><key>VERSION</key><string>") + values.osVersion + QLatin1String(" (Corvane)");
    text += QLatin1String("</string><key>MAC_ADDRESS_EN0</key><string>") + values.macAddress;
    text += QLatin1String("</string><key>CHALLENGE</key><string>") + values.challenge;
    text +=
        QLatin1String("</string><key>COMPUTER_NAME</key><string>") + CVUtil::encodePercentString(values.computerName);
    text += QLatin1String("</string><key>DOMAIN_NAME</key><string>") + values.domainName;
    text += QLatin1String("</string><key>SERIAL_NUMBER</key><string>") + values.serialNumber;
    text += QLatin1String("</string><key>VENDOR</key><string>") + values.vendor;
    text += QLatin1String("</string><key>STORE</key><string>") + values.store;
    text += QLatin1String("</string><key>NOTE</key><string>") + CVUtil::encodePercentString(values.note);
    text += QLatin1String("</string></dict></plist>");
    return text.toUtf8();
}

void DeviceRegistrationDocument::collect(bool isSystem, const QString &challenge, const QString &note,
                                         std::function<void(QByteArray)> completion)
{
    auto gather = [isSystem, challenge, note, completion = std::move(completion)]() mutable {
        auto values = std::make_shared<Values>();
        values->udid = isSystem ? CorvaneKeychain::getSystemAPID() : CorvaneKeychain::getLoginAPID();
        values->product = CVUtil::getModelIdentifier().value_or(QString());
        values->osVersion = CVUtil::getOSVersion();
        values->macAddress = CVUtil::getMACAddress();
        values->challenge = challenge;
        values->computerName = CVUtil::getComputerName();
        values->serialNumber = CVUtil::getSerialNumber();
        values->vendor = CVUtil::getVendor();
        values->store = storeWord(isSystem);
        values->note = note;
        CVUtil::getActiveDirectoryDomainWithCompletion(
            [values, completion = std::move(completion)](const QString &domain) {
                values->domainName = domain;
                if (completion)
                    completion(assemble(*values));
            });
    };
    if (isSystem) {
        gather();
        return;
    }
    // The login APID carries the user half, which is computed once in the background.
    CorvaneKeychain::getAPIDLastHalfSync(std::move(gather));
}
