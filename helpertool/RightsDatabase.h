#pragma once

#include <QString>

// The helper's authorization database: STATE/rights.json, one entry per right,
// {"<right name>": {"rule": text, "description": text, "table": "Common"}}. Rights are created
// once and never changed or removed by the program, so an administrator's rule survives every
// restart. A file that exists but cannot be read or decoded is never written over: each check
// then fails, and the administrator repairs or removes it.
class RightsDatabase
{
public:
    // Status codes as the authorization database reports them.
    static constexpr int errAuthorizationSuccess = 0;
    static constexpr int errAuthorizationDenied = -60005;
    static constexpr int errAuthorizationInternal = -60008;

    explicit RightsDatabase(const QString &stateDirectory);

    QString fileName() const { return m_fileName; }

    // The right's rule: errAuthorizationSuccess with rule set; errAuthorizationDenied when the
    // right is not in the database, or its entry has no rule text; errAuthorizationInternal when
    // the file cannot be read or decoded. The file is read afresh on every call, so a rule an
    // administrator changed applies to the next command.
    int rightGet(const QString &rightName, QString *rule, QString *error = nullptr) const;

    // Creates every right of the command table that the database lacks, with its default rule
    // and description; writes the file (atomically, 0644 in a 0755 folder) only when one was
    // missing. A database that cannot be read stays as it is. Returns a status as rightGet.
    int setupAuthorizationRights(QString *error = nullptr);

private:
    QString m_directory;
    QString m_fileName;
};
