#pragma once

#include <QString>
#include <QVariant>

// Where a reminder's landing screen leads when the user starts the renewal. A certificate the
// application knows only locally ("HostName" "local", taken over from an older version) has no
// server to renew it with, so it is applied for anew in the enrollment wizard; any other is
// renewed on its own server by the renewal wizard, opened for this one certificate.
struct UpdateNotificationRoute
{
    enum class Kind { EnrollmentWizard, RenewalWizard };

    Kind kind = Kind::RenewalWizard;
    // The screen to push and the side panel to show with it.
    QString viewController;
    QString menuViewController;
    // Renewal wizard only: the record's store is the System keychain, and the wizard leaves with
    // its side panel on Back (it was opened for one certificate, not from the renewal list).
    bool isSystem = false;
    bool isForceUpdate = false;
    // Renewal wizard only: the step the renewal step list marks, the password.
    int scrollToIndex = -1;

    // For the landing screen's record (its dataContext); no record renews nothing in particular
    // and is taken as a login-keychain certificate.
    static UpdateNotificationRoute forRecord(const QVariant &dataContext);
};
