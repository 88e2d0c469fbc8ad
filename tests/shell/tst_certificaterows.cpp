// What a row of the preferences' certificate list says about its certificate, as of a fixed
// moment: the remaining days with the plus one of the day count, the expiry date, the expired
// state, the host without its port and the keychain by its name.

#include "platform/CVUtil.h"
#include "platform/Clock.h"
#include "platform/Localized.h"
#include "shell/SettingCertificateListModel.h"

#include <QTest>

namespace {

// Noon in local time, so that a minute earlier and three hours later still fall on the same date.
// The rows for those two cases then depend on the time of day, not on a change of date.
QDateTime now()
{
    return QDateTime(QDate(2031, 5, 10), QTime(12, 0, 0));
}

QString expiryIn(qint64 seconds)
{
    return CVUtil::dateStringWithDefaultFormatFromDate(now().addSecs(seconds));
}

constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;

} // namespace

// Each case builds a StatusRecord and passes it to the static rowFor(), so no model object is
// needed. The data rows spell out exact texts, which hold only with the English table and the
// fixed clock that initTestCase() sets up.
class TestCertificateRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(Localized::installTranslator({"en"}), QStringLiteral("en"));
        // Must be the same moment that expiryIn() counts from, or the expected day counts would
        // drift with the real date.
        Clock::setNow(now());
    }
    void cleanupTestCase() { Clock::reset(); }

    void status_data()
    {
        // The three inputs are QVariants so that a row can give a bool, a number or a text, or
        // leave the expiry out with an invalid value.
        QTest::addColumn<QVariant>("expiry");
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QVariant>("interval");
        QTest::addColumn<SettingCertificateRow::State>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("image");

        using State = SettingCertificateRow::State;
        const QString valid = QStringLiteral("CertificateImage");
        const QString expired = QStringLiteral("CertificateExpired");
        // 10 whole days and a part: 11 with the plus one.
        const QVariant tenDaysFiveHours = expiryIn(10 * kDay + 5 * kHour);
        // 11 days left lie within the interval of 14, so the count is shown.
        QTest::newRow("within the interval: days left plus one")
            << tenDaysFiveHours << QVariant(true) << QVariant(14) << State::Remaining << "Renewal due: 11 days left" << valid;
        // 10 May 12:00 plus 10 days and 5 hours is 20 May 17:00.
        QTest::newRow("advance reminders off: the expiry date")
            << tenDaysFiveHours << QVariant(false) << QVariant(14) << State::Expiration << "Valid until 2031/05/20" << valid;
        // The limit is inclusive: 11 days left with an interval of 11 still shows the count, while
        // the next row's interval of 10 shows the date.
        QTest::newRow("interval equal to the days left")
            << tenDaysFiveHours << QVariant(true) << QVariant(11) << State::Remaining << "Renewal due: 11 days left" << valid;
        QTest::newRow("interval one short of the days left")
            << tenDaysFiveHours << QVariant(true) << QVariant(10) << State::Expiration << "Valid until 2031/05/20" << valid;
        QTest::newRow("flags as the old records kept them (texts)")
            << tenDaysFiveHours << QVariant("true") << QVariant("14") << State::Remaining << "Renewal due: 11 days left" << valid;
        // The plus one of the day count must not keep a certificate alive that ran out earlier the
        // same day.
        QTest::newRow("a minute ago: expired")
            << QVariant(expiryIn(-60)) << QVariant(true) << QVariant(14) << State::Expired << "Expired" << expired;
        // Expiry takes precedence over both the reminder flag and the interval.
        QTest::newRow("expired with advance reminders off")
            << QVariant(expiryIn(-3 * kDay)) << QVariant(false) << QVariant(0) << State::Expired << "Expired" << expired;
        // Three hours are 0 whole days, and the plus one makes that 1.
        QTest::newRow("a few hours left: today counts as one")
            << QVariant(expiryIn(3 * kHour)) << QVariant(true) << QVariant(14) << State::Remaining << "Renewal due: 1 days left" << valid;
        // An unreadable expiry counts as 0 days without the plus one, and is not taken for
        // expired. 0 is within the interval of 0, so the count is shown.
        QTest::newRow("expiry that does not parse, reminders on: 0 days")
            << QVariant("20310520") << QVariant(true) << QVariant(0) << State::Remaining << "Renewal due: 0 days left" << valid;
        QTest::newRow("expiry that does not parse, reminders off: an empty date")
            << QVariant("20310520") << QVariant(false) << QVariant(14) << State::Expiration << "Valid until " << valid;
        // 0 days are more than an interval of -1, so the date is shown, and without an expiry that
        // date is empty.
        QTest::newRow("no expiry, negative interval: an empty date")
            << QVariant() << QVariant(true) << QVariant(-1) << State::Expiration << "Valid until " << valid;
    }

    void status()
    {
        QFETCH(QVariant, expiry);
        QFETCH(QVariant, before);
        QFETCH(QVariant, interval);
        QFETCH(SettingCertificateRow::State, state);
        QFETCH(QString, text);
        QFETCH(QString, image);
        StatusRecord record{{"HostName", "h"}, {"kCNAttrs", "alice"}, {"KeyChain", "user"},
                            {"kIsEnableBeforeAttrs", before}, {"kDateIntervalAttrs", interval}};
        // With an invalid expiry the key stays out of the record altogether, as opposed to being
        // present with an empty value.
        if (expiry.isValid())
            record.insert("kExpireDateAttrs", expiry);
        const SettingCertificateRow row = SettingCertificateListModel::rowFor(record);
        QCOMPARE(row.state, state);
        QCOMPARE(row.status, text);
        QCOMPARE(row.imageName, image);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("keyChain");
        QTest::addColumn<QString>("shownHost");
        QTest::addColumn<QString>("shownStore");
        QTest::newRow("port dropped") << "h:8443" << "user" << "h" << "Login keychain";
        QTest::newRow("no port") << "ca.example.com" << "system" << "ca.example.com" << "System keychain";
        // Cutting at the last colon would leave "h:1" here.
        QTest::newRow("only the first colon counts") << "h:1:2" << "user" << "h" << "Login keychain";
        QTest::newRow("no host") << "" << "user" << "" << "Login keychain";
    }

    void texts()
    {
        QFETCH(QString, hostName);
        QFETCH(QString, keyChain);
        QFETCH(QString, shownHost);
        QFETCH(QString, shownStore);
        // The reminder flag and interval are left out because this test compares only host, user
        // and store.
        const StatusRecord record{{"HostName", hostName}, {"kCNAttrs", "alice"}, {"KeyChain", keyChain},
                                  {"kExpireDateAttrs", expiryIn(100 * kDay)}};
        const SettingCertificateRow row = SettingCertificateListModel::rowFor(record);
        QCOMPARE(row.hostName, shownHost);
        QCOMPARE(row.userID, QStringLiteral("alice"));
        QCOMPARE(row.store, shownStore);
    }
};

QTEST_GUILESS_MAIN(TestCertificateRows)
#include "tst_certificaterows.moc"
