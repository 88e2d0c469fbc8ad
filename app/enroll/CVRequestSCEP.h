#pragma once

#include <QByteArray>
#include <QList>
#include <QVariantMap>

#include <optional>

// The SCEP client's subject state: the profile's subject turned into the request's subject list
// and the fields of the self-signed certificate. The exchange itself builds on this class.
class CVRequestSCEP
{
public:
    // Rebuilds the subject list and the eight subject fields from subjectList, the profile's
    // subject as an ordered list of one-entry maps from attribute type to value. "C", "L", "ST",
    // "O", "OU", "CN" go to the list and their field (a later entry replaces the field, both stay
    // listed); "1.2.840.113549.1.9.1" becomes an "emailAddress" entry and the e-mail field;
    // "emailAddress" does the same only while the e-mail field is empty, and always makes
    // "email:<value>" the alternative-name expression; "ntPrincipalName" appends
    // "otherName:msUPN;UTF8:<value>" to the expression (comma-separated). Each new expression is
    // listed as a "subjectAltName" entry. Other types are ignored.
    void splitSubjectNameD(const QList<QVariantMap> &subjectList);

    // The subject list: "key"/"value" maps in the order they were made.
    const QList<QVariantMap> &subjects() const { return m_subjects; }

    // The subject fields as UTF-8, absent when the profile gave none.
    const std::optional<QByteArray> &countryName() const { return m_countryName; }
    const std::optional<QByteArray> &locality() const { return m_locality; }
    const std::optional<QByteArray> &state() const { return m_state; }
    const std::optional<QByteArray> &organization() const { return m_organization; }
    const std::optional<QByteArray> &organizationalUnit() const { return m_organizationalUnit; }
    const std::optional<QByteArray> &commonName() const { return m_commonName; }
    const std::optional<QByteArray> &emailAddress() const { return m_emailAddress; }
    // An OpenSSL configuration string such as "email:" followed by an address.
    const std::optional<QByteArray> &subjectAltName() const { return m_subjectAltName; }

    // Forgets the subject list and all eight fields; done at the start of every enrollment.
    void clearSubjectFields();

private:
    void append(const QString &key, const QString &value);

    QList<QVariantMap> m_subjects;
    std::optional<QByteArray> m_countryName;
    std::optional<QByteArray> m_locality;
    std::optional<QByteArray> m_state;
    std::optional<QByteArray> m_organization;
    std::optional<QByteArray> m_organizationalUnit;
    std::optional<QByteArray> m_commonName;
    std::optional<QByteArray> m_emailAddress;
    std::optional<QByteArray> m_subjectAltName;
};
