/*
 * Checks how CVRequestSCEP::splitSubjectNameD turns a profile's subject entries into an ordered
 * list of key and value pairs plus one optional field per name type. Rows are written as
 * "type=value" texts; profileSubject converts them to the input form, while listed and field
 * convert the results back for comparison. Most rows concern the e-mail and principal names, where
 * the order of entries decides what the alternative name holds.
 */
#include "enroll/CVRequestSCEP.h"

#include <QTest>

namespace {

// "type=value" texts make the tables readable; the value is everything after the first "=".
QList<QVariantMap> profileSubject(const QStringList &entries)
{
    QList<QVariantMap> list;
    for (const QString &entry : entries) {
        // Splitting at the first equals sign lets values contain more of them. Without any,
        // indexOf gives -1 and both left and mid return the whole text, so each row entry needs
        // one.
        const qsizetype split = entry.indexOf(u'=');
        // Each entry becomes a map of its own with the type as key, so repeated types and their
        // order survive: "CN=Alice" gives {"CN": "Alice"}.
        list.append(QVariantMap{{entry.left(split), entry.mid(split + 1)}});
    }
    return list;
}

QStringList listed(const QList<QVariantMap> &subjects)
{
    QStringList out;
    for (const QVariantMap &entry : subjects) {
        // Every entry is exactly a "key" and a "value".
        if (entry.size() != 2)
            out << QStringLiteral("<malformed>");
        // After a malformed entry the marker above makes the list one item longer, so it cannot
        // equal the expected one.
        out << entry.value(QStringLiteral("key")).toString() + u'=' + entry.value(QStringLiteral("value")).toString();
    }
    return out;
}

QVariant field(const std::optional<QByteArray> &value)
{
    // An absent field becomes an invalid QVariant, the same as QVariantMap::value returns for a
    // missing key. A field that is set but empty stays distinct from an absent one.
    return value ? QVariant(QString::fromUtf8(*value)) : QVariant();
}

} // namespace

class TestCVRequestSCEP : public QObject
{
    Q_OBJECT

private slots:
    void splitSubjectNameD_data()
    {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("subjects");
        // Fields by the names "C", "L", "ST", "O", "OU", "CN", "email", "alt"; a field not named is absent.
        QTest::addColumn<QVariantMap>("fields");

        QTest::newRow("CN then O keeps the order")
            << QStringList{"CN=Alice", "O=Velmora"} << QStringList{"CN=Alice", "O=Velmora"}
            << QVariantMap{{"CN", "Alice"}, {"O", "Velmora"}};
        QTest::newRow("every name type")
            << QStringList{"OU=IT", "L=Kobe", "C=JP", "ST=Hyogo", "O=Velmora", "CN=Dev"}
            << QStringList{"OU=IT", "L=Kobe", "C=JP", "ST=Hyogo", "O=Velmora", "CN=Dev"}
            << QVariantMap{{"C", "JP"}, {"L", "Kobe"}, {"ST", "Hyogo"}, {"O", "Velmora"}, {"OU", "IT"}, {"CN", "Dev"}};
        QTest::newRow("a later entry replaces the field, both stay listed")
            << QStringList{"OU=One", "OU=Two"} << QStringList{"OU=One", "OU=Two"} << QVariantMap{{"OU", "Two"}};
        // The object identifier is listed under the name emailAddress and fills the field, but
        // unlike the spelled-out type it adds no subjectAltName.
        QTest::newRow("PKCS#9 e-mail type alone: no alternative name")
            << QStringList{"1.2.840.113549.1.9.1=a@velmora.example"}
            << QStringList{"emailAddress=a@velmora.example"} << QVariantMap{{"email", "a@velmora.example"}};
        QTest::newRow("emailAddress alone")
            << QStringList{"emailAddress=a@velmora.example"}
            << QStringList{"emailAddress=a@velmora.example", "subjectAltName=email:a@velmora.example"}
            << QVariantMap{{"email", "a@velmora.example"}, {"alt", "email:a@velmora.example"}};
        QTest::newRow("emailAddress after the PKCS#9 type keeps the first address in the name")
            << QStringList{"1.2.840.113549.1.9.1=a@velmora.example", "emailAddress=b@velmora.example"}
            << QStringList{"emailAddress=a@velmora.example", "subjectAltName=email:b@velmora.example"}
            << QVariantMap{{"email", "a@velmora.example"}, {"alt", "email:b@velmora.example"}};
        // The alternative name is listed each time it changes, first with the address alone and
        // then with the principal name appended. The field holds the last form.
        QTest::newRow("emailAddress then ntPrincipalName")
            << QStringList{"emailAddress=a@velmora.example", "ntPrincipalName=alice@corp"}
            << QStringList{"emailAddress=a@velmora.example", "subjectAltName=email:a@velmora.example",
                           "subjectAltName=email:a@velmora.example,otherName:msUPN;UTF8:alice@corp"}
            << QVariantMap{{"email", "a@velmora.example"},
                           {"alt", "email:a@velmora.example,otherName:msUPN;UTF8:alice@corp"}};
        // Order matters: a principal name is appended to an existing address, but an address that
        // comes later replaces the whole alternative name.
        QTest::newRow("ntPrincipalName then emailAddress leaves only the address")
            << QStringList{"ntPrincipalName=alice@corp", "emailAddress=a@velmora.example"}
            << QStringList{"subjectAltName=otherName:msUPN;UTF8:alice@corp", "emailAddress=a@velmora.example",
                           "subjectAltName=email:a@velmora.example"}
            << QVariantMap{{"email", "a@velmora.example"}, {"alt", "email:a@velmora.example"}};
        QTest::newRow("ntPrincipalName alone")
            << QStringList{"ntPrincipalName=alice@corp"}
            << QStringList{"subjectAltName=otherName:msUPN;UTF8:alice@corp"}
            << QVariantMap{{"alt", "otherName:msUPN;UTF8:alice@corp"}};
        // Types outside the known set leave neither a list entry nor a field, and do not disturb
        // the CN between them.
        QTest::newRow("other types are ignored")
            << QStringList{"DC=example", "SN=Smith", "CN=Dev", "2.5.4.5=1234"} << QStringList{"CN=Dev"}
            << QVariantMap{{"CN", "Dev"}};
        QTest::newRow("empty") << QStringList{} << QStringList{} << QVariantMap{};
    }

    void splitSubjectNameD()
    {
        QFETCH(QStringList, input);
        QFETCH(QStringList, subjects);
        QFETCH(QVariantMap, fields);

        CVRequestSCEP scep;
        // What an earlier enrollment left must not leak into this one.
        scep.splitSubjectNameD(profileSubject({"C=US", "L=Old", "ST=Old", "O=Old", "OU=Old", "CN=Old",
                                               "emailAddress=old@velmora.example", "ntPrincipalName=old"}));
        // The call before has filled all eight fields on the same object. Any field the row does
        // not name must be absent now, so "Old" turning up means the reset was incomplete.
        scep.splitSubjectNameD(profileSubject(input));

        // The list is compared in order and with duplicates, while the fields below show just the
        // final value of each type.
        QCOMPARE(listed(scep.subjects()), subjects);
        QCOMPARE(field(scep.countryName()), fields.value("C"));
        QCOMPARE(field(scep.locality()), fields.value("L"));
        QCOMPARE(field(scep.state()), fields.value("ST"));
        QCOMPARE(field(scep.organization()), fields.value("O"));
        QCOMPARE(field(scep.organizationalUnit()), fields.value("OU"));
        QCOMPARE(field(scep.commonName()), fields.value("CN"));
        QCOMPARE(field(scep.emailAddress()), fields.value("email"));
        QCOMPARE(field(scep.subjectAltName()), fields.value("alt"));
    }

    void nonAsciiValuesAreUtf8()
    {
        CVRequestSCEP scep;
        scep.splitSubjectNameD(profileSubject({QStringLiteral("CN=山田 太郎")}));
        // The field holds encoded bytes, not characters: each of the four kanji takes three bytes
        // in UTF-8.
        QCOMPARE(scep.commonName(), std::optional<QByteArray>(QStringLiteral("山田 太郎").toUtf8()));
    }
};

QTEST_GUILESS_MAIN(TestCVRequestSCEP)
#include "tst_cvrequestscep.moc"
