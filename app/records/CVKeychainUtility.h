#pragma once

#include <QString>

#include <optional>

struct x509_st;

// Read-only views of a certificate for the registry records and the reminders. One shared
// instance; no state, safe from any thread; nothing is logged.
class CVKeychainUtility
{
public:
    static CVKeychainUtility *shareInstance();

    // The first common-name entry of the subject, its bytes as UTF-8; nothing when the
    // certificate or the entry is missing.
    std::optional<QString> subjectCommonName(x509_st *certificate) const;
    // The whole serial number in decimal ("-" first when negative); empty when there is none.
    QString serialNumber(x509_st *certificate) const;
    // The end of validity as "yyyy/MM/dd HH:mm:ss" in local time; empty when it is missing.
    QString notAfter(x509_st *certificate) const;

private:
    CVKeychainUtility() = default;
};
