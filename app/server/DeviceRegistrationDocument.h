#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The small property list that describes this device to the server alongside the request for an
// enrollment profile. It is put together by plain concatenation, so the server sees exactly the
// same bytes as every earlier client sent; only the computer name and the note are escaped, the
// other values go in as they are.
class DeviceRegistrationDocument
{
public:
    // The values as the platform and the caller give them, before any escaping.
    struct Values
    {
        QString udid;      // the APID for the chosen store
        QString product;   // model identifier, empty when none
        QString osVersion; // VERSION gets " (Corvane)" appended
        QString macAddress;
        QString challenge;    // secret: never logged
        QString computerName; // percent-encoded in the document
        QString domainName;
        QString serialNumber;
        QString vendor;
        QString store; // "store1" (login) or "store2" (System)
        QString note;  // percent-encoded in the document
    };

    // "store2" for the System keychain, "store1" for the login keychain.
    static QString storeWord(bool isSystem);

    static QByteArray assemble(const Values &values);

    // Gathers the device's values (the domain by the background lookup, the login APID once the
    // user half is known) and calls completion on the main thread with the document.
    static void collect(bool isSystem, const QString &challenge, const QString &note,
                        std::function<void(QByteArray)> completion);

private:
    DeviceRegistrationDocument() = delete;
};
