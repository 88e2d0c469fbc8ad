#pragma once

#include "enroll/ProfileRecord.h"
#include "records/CorvaneKeychain.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <functional>

struct x509_st;

// Turns an application that may be used now into an installed certificate: the helper for the
// System keystore, the SCEP profile from the server, the enrollment, the record, the renewal
// announcement and the reminders. Every run ends in exactly one of the screen's three outcomes.
// A run finishes its records and reminders even when its screen has gone meanwhile; while one
// runs, commands that would replace the screen stack wait for it (afterRunning). Main thread.
class StartUsingProcedure : public QObject
{
    Q_OBJECT
public:
    // What the procedure asks of the screen that shows it.
    struct Screen
    {
        std::function<void(const StatusRecord &record)> pushCompleted;
        // An error alert with the text; its button leads on to the approval screens.
        std::function<void(const QString &text)> showFailure;
        // Straight to the approval screens, without an alert.
        std::function<void()> leaveForApprovalScreens;
        // Whether to go on with a SCEP CA other than the one remembered for the server, shown with
        // both SHA-256 fingerprints; answer(true) goes on. Without it a changed CA stops the run.
        std::function<void(const QString &rememberedFingerprint, const QString &receivedFingerprint,
                           std::function<void(bool accepted)> answer)>
            confirmChangedCA;
    };
    // The outside services, replaceable in tests.
    struct Services
    {
        std::function<int()> installHelperToolAction;
        std::function<QVariantMap()> contact;
        std::function<x509_st *()> installedCertificate;
        static Services defaults();
    };

    StartUsingProcedure(const StatusRecord &dataContext, Screen screen, Services services = Services::defaults(),
                        QObject *parent = nullptr);
    ~StartUsingProcedure() override;

    void setupNotification();
    void registrationDevice();
    void sendSCEPRequest();
    void parserDidEnd(const ProfileRecord &profile);
    void SCEPDidEnd();
    void recieveError(const QVariantMap &userInfo);
    // The fingerprint of the identity that the enrollment added.
    QString getInstalledCertificate() const;

    bool isSystem() const { return m_isSystem; }
    const StatusRecord &dataContext() const { return m_dataContext; }
    const QList<QByteArray> &tempCertificates() const { return m_tempCertificates; }
    bool isEnded() const { return m_ended; }
    bool hasBegun() const { return m_begun; }
    // Deletes the procedure once it has ended (now, when it has): for a screen that goes before
    // its procedure ends.
    void deleteWhenEnded();

    // Whether a procedure that has not ended exists in this process.
    static bool isAnyRunning();
    // Runs work now when no procedure runs, else once none runs any more; not at all when context
    // is gone by then.
    static void afterRunning(QObject *context, std::function<void()> work);

    // The subject list and summary of a profile's flat "Subject" list of types and values.
    static QList<QVariantMap> subjectList(const QStringList &flat, QVariantMap *summary = nullptr);
    // The new identity's certificate among those after the enrollment, compared with before.
    static QByteArray newCertificate(const QList<QByteArray> &before, const QList<QByteArray> &after);

private:
    // The run is over: no notification of the exchanges reaches it any more.
    bool end();

    StatusRecord m_dataContext;
    Screen m_screen;
    Services m_services;
    QList<QByteArray> m_tempCertificates;
    bool m_tempCertificatesRead = false; // whether the keystores could be read for that list
    bool m_isSystem = false;
    bool m_ended = false;
    bool m_begun = false;
    bool m_deleteWhenEnded = false;
};
