/*
 * Converts the profile's ordered one-entry maps into two forms kept side by side: a list of
 * "key"/"value" maps and one optional UTF-8 field per attribute. splitSubjectNameD() empties both,
 * then walks the input once, and append() adds the list entry for each field it sets. Input order
 * matters, since the e-mail and alternative-name branches depend on what earlier entries left in
 * the fields.
 */
#include "enroll/CVRequestSCEP.h"

#include <QString>

#include <array>
#include <utility>

void CVRequestSCEP::clearSubjectFields()
{
    m_subjects.clear();
    m_countryName.reset();
    m_locality.reset();
    m_state.reset();
    m_organization.reset();
    m_organizationalUnit.reset();
    m_commonName.reset();
    m_emailAddress.reset();
    m_subjectAltName.reset();
}

void CVRequestSCEP::append(const QString &key, const QString &value)
{
    // The request generator looks entries up by these two literal names, so they must match on
    // both sides.
    m_subjects.append(QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
}

void CVRequestSCEP::splitSubjectNameD(const QList<QVariantMap> &subjectList)
{
    clearSubjectFields();

    // Pointers let one loop fill six members. The order is also the priority: a map holding both
    // "CN" and "O" yields only "O".
    const std::array<std::pair<QString, std::optional<QByteArray> *>, 6> nameFields{{
        {QStringLiteral("C"), &m_countryName},
        {QStringLiteral("L"), &m_locality},
        {QStringLiteral("ST"), &m_state},
        {QStringLiteral("O"), &m_organization},
        {QStringLiteral("OU"), &m_organizationalUnit},
        {QStringLiteral("CN"), &m_commonName},
    }};
    const QString pkcs9Email = QStringLiteral("1.2.840.113549.1.9.1");
    const QString emailKey = QStringLiteral("emailAddress");
    const QString principalKey = QStringLiteral("ntPrincipalName");
    const QString altNameKey = QStringLiteral("subjectAltName");

    for (const QVariantMap &entry : subjectList) {
        // The types are tested in a fixed order and the first one present is acted on.
        bool handled = false;
        for (const auto &[type, field] : nameFields) {
            if (!entry.contains(type))
                continue;
            const QString value = entry.value(type).toString();
            append(type, value);
            *field = value.toUtf8();
            handled = true;
            break;
        }
        if (handled)
            continue;

        if (entry.contains(pkcs9Email)) {
            const QString value = entry.value(pkcs9Email).toString();
            append(emailKey, value);
            m_emailAddress = value.toUtf8();
        } else if (entry.contains(emailKey)) {
            const QString value = entry.value(emailKey).toString();
            // With "emailAddress" first and the numeric type second, both addresses are listed and
            // the second fills the field; in reverse order only the numeric one is listed.
            if (!m_emailAddress || m_emailAddress->isEmpty()) {
                append(emailKey, value);
                m_emailAddress = value.toUtf8();
            }
            const QString expression = QStringLiteral("email:") + value;
            append(altNameKey, expression);
            m_subjectAltName = expression.toUtf8();
        } else if (entry.contains(principalKey)) {
            const QString upn = QStringLiteral("otherName:msUPN;UTF8:") + entry.value(principalKey).toString();
            // "email:a@b" followed by principal "u@d" gives "email:a@b,otherName:msUPN;UTF8:u@d".
            // The shorter expression stays listed too, so readers of the list must take the last
            // one.
            const QString expression =
                m_subjectAltName ? QString::fromUtf8(*m_subjectAltName) + QLatin1Char(',') + upn : upn;
            append(altNameKey, expression);
            m_subjectAltName = expression.toUtf8();
        }
    }
}
