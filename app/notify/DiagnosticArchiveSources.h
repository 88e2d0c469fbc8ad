#pragma once

#include "log/DiagnosticSources.h"

// The diagnostic archive's sources in the running application.
class DiagnosticArchiveSources
{
public:
    // The pending reminders from the notification centre, the installed identities of both
    // keystores (InstalledIdentities::getListCertificate) and the APIDs; the user's APID is
    // missing until its user half has been computed.
    static DiagnosticSources application();

private:
    DiagnosticArchiveSources() = delete;
};
