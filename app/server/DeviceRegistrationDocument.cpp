/*
 * Gathers the values that identify this device and turns them into an XML property list encoded as
 * UTF-8. collect fills a Values object, starts the domain lookup, and passes the result of
 * assemble to the completion when the domain arrives. For the login store, gathering waits behind
 * getAPIDLastHalfSync; for the System store it starts directly. The Values object is shared with
 * the domain callback because that callback may run after the gathering function has returned.
 */
#include "server/DeviceRegistrationDocument.h"

#include "platform/CVUtil.h"
#include "records/CorvaneKeychain.h"

#include <memory>

QString DeviceRegistrationDocument::storeWord(bool isSystem)
{
    return isSystem ? QStringLiteral("store2") : QStringLiteral("store1");
}

QByteArray DeviceRegistrationDocument::assemble(const Values &values)
{
    // Values that are not percent-encoded are XML-escaped: firmware strings, tool output and the
    // server's own challenge must not be able to end an element early and add keys of their own.
    // Ordinary values (no &, <, >, quotes) come out byte for byte as they went in.
    const auto plain = [](const QString &value) { return CVUtil::xmlEscape(value); };
    // Each literal below closes the previous string element and opens the next key, so a line
    // cannot be moved or dropped without checking its neighbours.
    QString text;
    text += QLatin1String(
        "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><plist version='1.0'><dict><key>UDID</key><string>");
    text += plain(values.udid);
    // No value is added between these two literals, so IMEI goes out as an empty string; ICCID
    // does the same on the next line.
    text += QLatin1String("</string><key>IMEI</key><string>");
    text += QLatin1String("</string><key>ICCID</key><string>");
    text += QLatin1String("</string><key>PRODUCT</key><string>") + plain(values.product);
    // The suffix is joined before escaping: 12.4 becomes 12.4 (Corvane).
    text += QLatin1String("</string><key>VERSION</key><string>") + plain(values.osVersion + QLatin1String(" (Corvane)"));
    text += QLatin1String("</string><key>MAC_ADDRESS_EN0</key><string>") + plain(values.macAddress);
    text += QLatin1String("</string><key>CHALLENGE</key><string>") + plain(values.challenge);
    text +=
        QLatin1String("</string><key>COMPUTER_NAME</key><string>") + CVUtil::encodePercentString(values.computerName);
    text += QLatin1String("</string><key>DOMAIN_NAME</key><string>") + plain(values.domainName);
    text += QLatin1String("</string><key>SERIAL_NUMBER</key><string>") + plain(values.serialNumber);
    text += QLatin1String("</string><key>VENDOR</key><string>") + plain(values.vendor);
    text += QLatin1String("</string><key>STORE</key><string>") + plain(values.store);
    text += QLatin1String("</string><key>NOTE</key><string>") + CVUtil::encodePercentString(values.note);
    text += QLatin1String("</string></dict></plist>");
    return text.toUtf8();
}

void DeviceRegistrationDocument::collect(bool isSystem, const QString &challenge, const QString &note,
                                         std::function<void(QByteArray)> completion)
{
    // The lambda is mutable so that it can move completion onward, which also means it may run
    // only once.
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
        // The domain is the last value to arrive, so the document is assembled inside this
        // callback and not before.
        CVUtil::getActiveDirectoryDomainWithCompletion(
            [values, completion = std::move(completion)](const QString &domain) {
                values->domainName = domain;
                // Calling an empty std::function would throw, so a caller may pass none.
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
