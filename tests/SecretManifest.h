#pragma once

// Secrets that only exist while a test runs (the passphrases of the PKCS#12 archives the
// enrollments make, the enrollment challenges the test server hands out), written down for the
// search that runs after the test and looks for them in whatever it left. The file is named by
// CORVANE_TEST_SECRET_MANIFEST; whoever names it makes it owner-only, keeps it outside the
// folders it searches and removes it afterwards. Without the variable nothing is written.
// One line per secret: its kind, a space, the secret in Base64.

#include "TestServerProcess.h"

#include "enroll/CVImportX509Certificate.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <functional>

namespace SecretManifest {

inline constexpr char kVariable[] = "CORVANE_TEST_SECRET_MANIFEST";

struct Entry
{
    QByteArray kind;
    QByteArray secret;
};

inline void record(const QByteArray &kind, const QByteArray &secret)
{
    const QString path = qEnvironmentVariable(kVariable);
    if (path.isEmpty() || secret.isEmpty())
        return;
    // The observer may be called off the main thread.
    static QMutex mutex;
    QMutexLocker locker(&mutex);
    QFile file(path);
    // Appended only: the file exists, made owner-only by whoever named it.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        file.write(kind + ' ' + secret.toBase64() + '\n');
}

// Every passphrase the enrollments make is written down, and passed on to `also` when given.
inline void watchPassphrases(std::function<void(const QByteArray &)> also = {})
{
    CVImportX509Certificate::setPassphraseObserver([also](const QByteArray &passphrase) {
        record("passphrase", passphrase);
        if (also)
            also(passphrase);
    });
}

// The enrollment challenges the server has handed out for its current scenario.
inline void recordChallenges(TestServerProcess &server)
{
    if (qEnvironmentVariableIsEmpty(kVariable))
        return;
    const QJsonObject applications =
        QJsonDocument::fromJson(server.admin("GET", QStringLiteral("/__admin/applications"))).object();
    for (const QJsonValue &application : applications)
        record("challenge", application.toObject().value(QStringLiteral("challenge")).toString().toUtf8());
}

inline QList<Entry> read(const QString &path)
{
    QList<Entry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        if (fields.size() == 2)
            entries.append({fields.at(0), QByteArray::fromBase64(fields.at(1))});
    }
    return entries;
}

} // namespace SecretManifest
