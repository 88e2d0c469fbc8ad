#pragma once

#include "HelperToolProcess.h"
#include "TestArchives.h"
#include "TestCertificates.h"

#include "shared/Common.h"

#include <QCborMap>
#include <QtTest>

#include <unistd.h>

// What the helper's tests install: a CA, a leaf it signed with its key, and the leaf as a
// PKCS#12 archive whose friendly name becomes the identity's label.
struct HelperTestData
{
    static constexpr const char *kPassword = "archive-pass";
    static constexpr const char *kFriendlyName = "Velmora Corvane leaf";

    TestCertificates::Key caKey = TestCertificates::makeKey();
    TestCertificates::Cert ca = TestCertificates::makeCertificate("Helper Test CA", caKey.get(), nullptr, nullptr, true);
    TestCertificates::Key leafKey = TestCertificates::makeKey();
    TestCertificates::Cert leaf = TestCertificates::makeCertificate("helper-leaf", leafKey.get(), ca.get(), caKey.get(), false, 2);
    TestCertificates::Key otherCaKey = TestCertificates::makeKey();
    TestCertificates::Cert otherCa = TestCertificates::makeCertificate("Other Test CA", otherCaKey.get(), nullptr, nullptr, true, 3);

    QByteArray caDer() const { return TestCertificates::der(ca.get()); }
    QByteArray otherCaDer() const { return TestCertificates::der(otherCa.get()); }
    QByteArray leafDer() const { return TestCertificates::der(leaf.get()); }
    QByteArray leafKeyPem() const { return TestCertificates::keyPem(leafKey.get()); }

    QByteArray archive(const char *password = kPassword) const
    {
        return TestArchives::pkcs12(leafKey.get(), leaf.get(), nullptr, password, kFriendlyName);
    }
};

// The three commands' arguments.
inline QCborMap installCertArguments(const QByteArray &authorization, const QByteArray &archive, const QString &password)
{
    return {{QStringLiteral("authorization"), authorization}, {QStringLiteral("data"), archive}, {QStringLiteral("password"), password}};
}
inline QCborMap removeCertArguments(const QByteArray &authorization, const QByteArray &certificate)
{
    return {{QStringLiteral("authorization"), authorization}, {QStringLiteral("certificate"), certificate}};
}
inline QCborMap installCAArguments(const QByteArray &authorization, const QByteArray &certificate)
{
    return {{QStringLiteral("authorization"), authorization}, {QStringLiteral("data"), certificate}};
}

// A reference for this process, made over connection.
inline QByteArray createReference(HelperConnection *connection)
{
    return helperRequest(connection, QStringLiteral("AuthorizationCreate")).arguments().value(QStringLiteral("authorization")).toByteArray();
}

// The helper runs as root only; these tests are meant for root (as CI runs them).
#define HELPER_TESTS_NEED_ROOT()                                                                                       \
    do {                                                                                                               \
        if (::geteuid() != 0)                                                                                          \
            QSKIP("the helper runs as root only");                                                                     \
    } while (false)
