/*
 * Checks DateFormatter in both directions: a moment and a pattern give a text, and a text and a
 * pattern give a local moment or nothing. Both tests are driven by tables, and both set the
 * process time zone before they build or parse a date, because local times depend on it.
 * Formatting rows choose their own zone, while parsing rows share one. Parsing rows marked for it
 * are also formatted again and must give back the original text.
 */
#include "platform/DateFormatter.h"

#include <QTest>

#include <ctime>

namespace {

// Setting the variable alone is not enough: tzset makes the C library read it again. The zone
// holds for the whole process, so each row sets the one it needs and does not depend on the row
// before.
void useZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

// POSIX zone texts need no zone database on the machine.
const QByteArray kTokyo = "JST-9";
// POSIX counts offsets westwards, so -1 means one hour ahead of UTC and the -9 above means nine.
// Summer time runs from the last Sunday in March to the last Sunday in October, ending at 03:00.
const QByteArray kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

} // namespace

class TestDateFormatter : public QObject
{
    Q_OBJECT

private slots:
    // Runs once after the last row, so the process ends up on the system's own zone setting.
    void cleanupTestCase()
    {
        qunsetenv("TZ");
        tzset();
    }

    void format_data();
    void format();
    void parse_data();
    void parse();
};

void TestDateFormatter::format_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("utc"); // date and time are UTC rather than local
    QTest::addColumn<QString>("expected");

    const QDate mar5(2024, 3, 5);
    // Minutes, seconds and milliseconds need padding here: 42 ms must appear as 042, since .42
    // would mean 420 ms.
    const QTime t140709(14, 7, 9, 42);
    QTest::newRow("log line time") << kTokyo << u"yyyy-MM-dd HH:mm:ss.SSS"_qs << mar5 << t140709 << false
                                   << u"2024-03-05 14:07:09.042"_qs;
    QTest::newRow("daily file date") << kTokyo << u"yyyyMMdd"_qs << mar5 << t140709 << false << u"20240305"_qs;
    QTest::newRow("archive stamp") << kTokyo << u"yyyyMMddHHmmss"_qs << mar5 << t140709 << false
                                   << u"20240305140709"_qs;
    QTest::newRow("default pattern") << kTokyo << u"yyyy/MM/dd HH:mm:ss"_qs << mar5 << QTime(0, 0, 5) << false
                                     << u"2024/03/05 00:00:05"_qs;
    // 20:30 UTC plus nine hours is 05:30 on the next day, so the date has to move along with the
    // time.
    QTest::newRow("utc input shown local")
        << kTokyo << u"yyyy/MM/dd HH:mm:ss"_qs << mar5 << QTime(20, 30) << true << u"2024/03/06 05:30:00"_qs;
    QTest::newRow("12-hour afternoon") << kTokyo << u"h:mm a"_qs << mar5 << t140709 << false << u"2:07 PM"_qs;
    // A 12-hour clock has no hour 0: midnight is 12 AM, and noon in the next row is 12 PM.
    QTest::newRow("12-hour midnight") << kTokyo << u"hh:mm a"_qs << mar5 << QTime(0, 5) << false << u"12:05 AM"_qs;
    QTest::newRow("12-hour noon") << kTokyo << u"hh:mm a"_qs << mar5 << QTime(12, 0) << false << u"12:00 PM"_qs;
    // The letter k counts hours from 1 to 24 and K from 0 to 11, so half past midnight is 24 for
    // one and 0 for the other.
    QTest::newRow("k and K at midnight") << kTokyo << u"k K kk"_qs << mar5 << QTime(0, 30) << false << u"24 0 24"_qs;
    QTest::newRow("short names") << kTokyo << u"EEE, d MMM yyyy"_qs << mar5 << t140709 << false
                                 << u"Tue, 5 Mar 2024"_qs;
    QTest::newRow("full names") << kTokyo << u"EEEE d MMMM"_qs << QDate(2024, 9, 1) << t140709 << false
                                << u"Sunday 1 September"_qs;
    // Two letters keep the last two digits of the year, 2007 becoming 07, while single letters add
    // no padding.
    QTest::newRow("two-digit year") << kTokyo << u"yy/M/d"_qs << QDate(2007, 11, 9) << t140709 << false
                                    << u"07/11/9"_qs;
    QTest::newRow("short year padded") << kTokyo << u"yyyy y"_qs << QDate(987, 1, 1) << t140709 << false
                                       << u"0987 987"_qs;
    // The number of S letters is the number of fraction digits. 999 ms is cut to 9 or 99 and
    // filled up to 9990; rounding would carry into the seconds.
    QTest::newRow("fraction cut, not rounded")
        << kTokyo << u"s.S s.SS s.SSS s.SSSS"_qs << mar5 << QTime(1, 2, 3, 999) << false << u"3.9 3.99 3.999 3.9990"_qs;
    // One to three Z letters give the plain offset, four add GMT and a colon, and five give the
    // colon form, as xxx does.
    QTest::newRow("offsets") << kTokyo << u"Z ZZZ ZZZZ ZZZZZ xxx"_qs << mar5 << t140709 << false
                             << u"+0900 +0900 GMT+09:00 +09:00 +09:00"_qs;
    QTest::newRow("offset in winter") << kBerlin << u"Z"_qs << QDate(2024, 1, 15) << t140709 << false << u"+0100"_qs;
    // The input is already local, so the hour stays 14 and only the offset changes with the
    // season.
    QTest::newRow("offset in summer") << kBerlin << u"Z HH"_qs << QDate(2024, 7, 15) << t140709 << false
                                      << u"+0200 14"_qs;
    QTest::newRow("era") << kTokyo << u"G yyyy"_qs << mar5 << t140709 << false << u"AD 2024"_qs;
    // A doubled apostrophe stands for one apostrophe, inside quoted text as well as outside it.
    QTest::newRow("quoted text") << kTokyo << u"yyyy-MM-dd'T'HH:mm 'o''clock' ''"_qs << mar5 << t140709 << false
                                 << u"2024-03-05T14:07 o'clock '"_qs;
    QTest::newRow("letters inside quotes stay")
        << kTokyo << u"'yyyy MM' yyyy"_qs << mar5 << t140709 << false << u"yyyy MM 2024"_qs;
    // An invalid moment gives empty text rather than a text with made-up fields.
    QTest::newRow("invalid date") << kTokyo << u"yyyy"_qs << QDate() << QTime() << false << QString();
}

void TestDateFormatter::format()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, pattern);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(bool, utc);
    QFETCH(QString, expected);

    // Must come before the moment is built, because a local QDateTime is resolved in the zone then
    // in force.
    useZone(zone);
    const QDateTime moment = date.isValid() ? QDateTime(date, time, utc ? Qt::UTC : Qt::LocalTime) : QDateTime();
    const DateFormatter formatter(pattern);
    QCOMPARE(formatter.pattern(), pattern);
    QCOMPARE(formatter.stringFromDate(moment), expected);
}

void TestDateFormatter::parse_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QDate>("date"); // expected, local
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("roundTrip"); // formatting the result gives the text back

    const QString defaultPattern = u"yyyy/MM/dd HH:mm:ss"_qs;
    const QDate mar5(2024, 3, 5);

    QTest::newRow("default pattern") << defaultPattern << u"2024/03/05 14:07:09"_qs << true << mar5 << QTime(14, 7, 9)
                                     << true;
    QTest::newRow("leap day") << defaultPattern << u"2024/02/29 23:59:59"_qs << true << QDate(2024, 2, 29)
                              << QTime(23, 59, 59) << true;
    QTest::newRow("milliseconds") << u"yyyy-MM-dd HH:mm:ss.SSS"_qs << u"2024-03-05 14:07:09.042"_qs << true << mar5
                                  << QTime(14, 7, 9, 42) << true;
    // With no separators, the letter counts set the field widths: 2024, 03, 05. Otherwise the year
    // could swallow all eight digits. The missing time becomes midnight.
    QTest::newRow("abutting date") << u"yyyyMMdd"_qs << u"20240305"_qs << true << mar5 << QTime(0, 0) << true;
    QTest::newRow("abutting date and time")
        << u"yyyyMMddHHmmss"_qs << u"20240305140709"_qs << true << mar5 << QTime(14, 7, 9) << true;
    QTest::newRow("unpadded numbers") << u"yyyy/M/d H:m"_qs << u"2024/3/5 4:7"_qs << true << mar5 << QTime(4, 7)
                                      << true;
    // Fields that the pattern lacks are taken from 1 January 1970, 00:00 local time.
    QTest::newRow("time only defaults to 1970")
        << u"HH:mm"_qs << u"14:07"_qs << true << QDate(1970, 1, 1) << QTime(14, 7) << true;
    QTest::newRow("12-hour PM") << u"hh:mm a"_qs << u"02:07 PM"_qs << true << QDate(1970, 1, 1) << QTime(14, 7) << true;
    QTest::newRow("12-hour midnight") << u"hh:mm a"_qs << u"12:05 AM"_qs << true << QDate(1970, 1, 1) << QTime(0, 5)
                                      << true;
    QTest::newRow("names") << u"EEE, dd MMM yyyy"_qs << u"Tue, 05 Mar 2024"_qs << true << mar5 << QTime(0, 0) << true;
    QTest::newRow("full month name") << u"d MMMM yyyy"_qs << u"5 September 2024"_qs << true << QDate(2024, 9, 5)
                                     << QTime(0, 0) << true;
    // 05:07:09 UTC is 14:07:09 in the test zone. Formatting the result would write +09:00 instead
    // of Z, so this row can't make the round trip.
    QTest::newRow("offset Z converts to local")
        << u"yyyy-MM-dd'T'HH:mm:ssZZZZZ"_qs << u"2024-03-05T05:07:09Z"_qs << true << mar5 << QTime(14, 7, 9) << false;
    // 06:07 at +0100 is 05:07 UTC, which is 14:07 local.
    QTest::newRow("numeric offset") << u"yyyy-MM-dd HH:mm Z"_qs << u"2024-03-05 06:07 +0100"_qs << true << mar5
                                    << QTime(14, 7) << false;
    QTest::newRow("quoted text") << u"'at' HH 'o''clock'"_qs << u"at 14 o'clock"_qs << true << QDate(1970, 1, 1)
                                 << QTime(14, 0) << true;

    // The date columns are only fillers here, because the test returns before it reads them when
    // no value is expected.
    const auto bad = [&](const char *name, const QString &pattern, const QString &text) {
        QTest::newRow(name) << pattern << text << false << QDate() << QTime() << false;
    };
    bad("month 13", defaultPattern, u"2024/13/01 00:00:00"_qs);
    bad("month 0", defaultPattern, u"2024/00/01 00:00:00"_qs);
    // The day is checked against its month, and in the next row against the year too; it must not
    // roll over into March.
    bad("February 30", defaultPattern, u"2024/02/30 00:00:00"_qs);
    bad("February 29 of a common year", defaultPattern, u"2023/02/29 00:00:00"_qs);
    bad("hour 24", defaultPattern, u"2024/03/05 24:00:00"_qs);
    bad("minute 60", defaultPattern, u"2024/03/05 14:60:00"_qs);
    bad("second 60", defaultPattern, u"2024/03/05 14:07:60"_qs);
    // The hour after hh runs from 1 to 12, so 13 is refused even with a PM marker.
    bad("12-hour 13", u"hh:mm a"_qs, u"13:00 PM"_qs);
    // The pattern has to account for the whole text, so a valid date with something after it is
    // refused.
    bad("trailing junk", defaultPattern, u"2024/03/05 14:07:09 x"_qs);
    bad("leading blank", defaultPattern, u" 2024/03/05 14:07:09"_qs);
    bad("missing seconds", defaultPattern, u"2024/03/05 14:07"_qs);
    bad("another pattern's text", defaultPattern, u"2024-03-05 14:07:09.042"_qs);
    bad("separators in abutting text", u"yyyyMMdd"_qs, u"2024-3-5"_qs);
    // Year and month use up all six digits, which leaves nothing for the day.
    bad("abutting text without day", u"yyyyMMdd"_qs, u"202403"_qs);
    bad("abutting month out of range", u"yyyyMMdd"_qs, u"20241305"_qs);
    bad("empty text", defaultPattern, QString());
    // Month names are matched in English, so the German short form is refused.
    bad("unknown month name", u"dd MMM yyyy"_qs, u"05 Mrz 2024"_qs);
    // A general integer conversion would accept "-3"; a field may hold digits only.
    bad("sign in a number", defaultPattern, u"2024/-3/05 14:07:09"_qs);
}

void TestDateFormatter::parse()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(bool, roundTrip);

    // All rows are read in this zone, and the rows with an offset have their expected times worked
    // out for it.
    useZone(kTokyo);
    const DateFormatter formatter(pattern);
    const std::optional<QDateTime> parsed = formatter.dateFromString(text);
    // Comes before any access to the value, since the lines below dereference the optional.
    QCOMPARE(parsed.has_value(), valid);
    if (!valid)
        return;
    // The result is in local time even when the text carried its own offset.
    QCOMPARE(parsed->timeSpec(), Qt::LocalTime);
    QCOMPARE(parsed->date(), date);
    QCOMPARE(parsed->time(), time);
    if (roundTrip)
        QCOMPARE(formatter.stringFromDate(*parsed), text);
}

QTEST_GUILESS_MAIN(TestDateFormatter)
#include "tst_dateformatter.moc"
