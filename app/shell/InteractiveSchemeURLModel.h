#pragma once

#include <QString>
#include <QVariantMap>

// The parameters of an interactive link once decrypted and accepted: the server, the user, and
// what the link fixes beforehand (password, keychain, certificate to renew). The invitation code
// is the link's clear "code", never one from the encrypted part.
class InteractiveSchemeURLModel
{
public:
    InteractiveSchemeURLModel() = default;
    // initWithDict: the model of a decrypted parameter dictionary.
    explicit InteractiveSchemeURLModel(const QVariantMap &dict) { loadDict(dict); }

    void loadDict(const QVariantMap &dict);

    // The integer a text starts with, as the link's producer writes numbers: leading blanks and
    // a sign allowed, digits up to the first other character, 0 when there are none; values
    // beyond the range of int stop at its ends.
    static int integerValue(const QString &text);

    QString host() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }
    QString httpsPort() const { return m_httpsPort; }
    void setHttpsPort(const QString &httpsPort) { m_httpsPort = httpsPort; }
    QString user() const { return m_user; }
    void setUser(const QString &user) { m_user = user; }
    // Only a link of mode 1 brings one; otherwise empty.
    QString password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }
    // "store1" (login keychain), "store2" (System keychain) or empty.
    QString store() const { return m_store; }
    void setStore(const QString &store) { m_store = store; }
    QString code() const { return m_code; }
    void setCode(const QString &code) { m_code = code; }
    // The serial number of the certificate to renew, hexadecimal or decimal; empty for none.
    QString serialNumber() const { return m_serialNumber; }
    void setSerialNumber(const QString &serialNumber) { m_serialNumber = serialNumber; }
    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }

private:
    QString m_host;
    QString m_httpsPort;
    QString m_user;
    QString m_password;
    QString m_store;
    QString m_code;
    QString m_serialNumber;
    int m_mode = 0;
};
