#include "records/StatusArchive.h"

#include <QDateTime>
#include <QHash>
#include <QTest>

#include <plist/plist.h>

#include <bit>
#include <limits>

namespace {

// A binary property list put together object by object, with two-byte references.
class BinaryList
{
public:
    int add(const QByteArray &object)
    {
        m_objects.append(object);
        return int(m_objects.size() - 1);
    }
    int string(const QByteArray &ascii) { return add(marker(0x5, ascii.size()) + ascii); }
    // UIDs are stored once each, as archivers do.
    int uid(int n)
    {
        if (!m_uids.contains(n))
            m_uids.insert(n, add(QByteArray("\x81") + ref(n)));
        return m_uids.value(n);
    }
    int array(const QList<int> &members) { return add(marker(0xA, members.size()) + refs(members)); }
    int dictionary(const QList<int> &keys, const QList<int> &values)
    {
        return add(marker(0xD, keys.size()) + refs(keys) + refs(values));
    }

    QByteArray bytes(int top) const
    {
        QByteArray out("bplist00");
        QByteArray table;
        for (const QByteArray &object : m_objects) {
            table += number(out.size(), 4);
            out += object;
        }
        const qsizetype tableOffset = out.size();
        return out + table + QByteArray(6, '\0') + "\x04\x02" + number(m_objects.size(), 8) + number(top, 8)
               + number(tableOffset, 8);
    }

private:
    static QByteArray number(qint64 value, int size)
    {
        QByteArray out;
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            out += char((value >> shift) & 0xFF);
        return out;
    }
    static QByteArray ref(int index) { return number(index, 2); }
    static QByteArray refs(const QList<int> &indexes)
    {
        QByteArray out;
        for (int index : indexes)
            out += ref(index);
        return out;
    }
    static QByteArray marker(int type, qsizetype count)
    {
        if (count < 15)
            return QByteArray(1, char((type << 4) | int(count)));
        return QByteArray(1, char((type << 4) | 0xF)) + "\x11" + number(count, 2);
    }

    QList<QByteArray> m_objects;
    QHash<int, int> m_uids;
};

// A keyed archive as the earlier platform's archiver lays it out: $objects[0] is "$null",
// [1] the dictionary class; archived dictionaries keep their keys and values in two arrays of
// UIDs. dictionaries[i] lists the keys and values (as indexes into $objects) of dictionary i;
// a negative value stands for dictionary -value - 1. $objects holds the strings, then the
// dictionaries; the root is the last dictionary.
QByteArray keyedArchive(const QList<QByteArray> &strings, const QList<QList<std::pair<int, int>>> &dictionaries)
{
    BinaryList list;
    QList<int> objects{list.string("$null")};
    const int className = list.string("NSMutableDictionary");
    objects << list.dictionary({list.string("$classname"), list.string("$classes")},
                               {className, list.array({className, list.string("NSDictionary")})});
    for (const QByteArray &text : strings)
        objects << list.string(text);
    const int firstDictionary = int(objects.size());
    const int keysKey = list.string("NS.keys");
    const int objectsKey = list.string("NS.objects");
    const int classKey = list.string("$class");
    const int classUid = list.uid(1);
    for (const QList<std::pair<int, int>> &entries : dictionaries) {
        QList<int> keys;
        QList<int> values;
        for (const auto &[key, value] : entries) {
            keys << list.uid(key);
            values << list.uid(value < 0 ? firstDictionary - value - 1 : value);
        }
        objects << list.dictionary({keysKey, objectsKey, classKey}, {list.array(keys), list.array(values), classUid});
    }
    const int top = list.dictionary({list.string("root")}, {list.uid(int(objects.size() - 1))});
    const int root = list.dictionary({list.string("$archiver"), list.string("$objects"), list.string("$top")},
                                     {list.string("NSKeyedArchiver"), list.array(objects), top});
    return list.bytes(root);
}

// Dictionaries each of which holds the one before it twice, under "a" and "b": decoded, the
// innermost one appears 2^depth times.
QByteArray plainDoubling(int depth)
{
    BinaryList list;
    const int a = list.string("a");
    const int b = list.string("b");
    int inner = list.dictionary({a}, {list.string("leaf")});
    for (int i = 0; i < depth; ++i)
        inner = list.dictionary({a, b}, {inner, inner});
    return list.bytes(inner);
}

QByteArray keyedDoubling(int depth)
{
    // $objects: 2 "a", 3 "b", 4 "leaf"; dictionary 0 is {"a": "leaf"}.
    QList<QList<std::pair<int, int>>> dictionaries{{{2, 4}}};
    for (int i = 0; i < depth; ++i)
        dictionaries.append({{2, -i - 1}, {3, -i - 1}});
    return keyedArchive({"a", "b", "leaf"}, dictionaries);
}

// What an archiver makes of many records with the same fields and values: every string is
// stored once and referenced from each record.
QByteArray keyedManyRecords(int records)
{
    QList<QByteArray> strings;
    for (int i = 0; i < 15; ++i)
        strings << "field" + QByteArray::number(i) << "value" + QByteArray::number(i);
    for (int r = 0; r < records; ++r)
        strings << "host()user" + QByteArray::number(r);
    // $objects: 2 + 2i field i, 3 + 2i value i, 32 + r the key of record r.
    QList<std::pair<int, int>> record;
    for (int i = 0; i < 15; ++i)
        record.append({2 + 2 * i, 3 + 2 * i});
    QList<QList<std::pair<int, int>>> dictionaries(records, record);
    QList<std::pair<int, int>> top;
    for (int r = 0; r < records; ++r)
        top.append({32 + r, -r - 1});
    dictionaries.append(top);
    return keyedArchive(strings, dictionaries);
}

} // namespace

class TestStatusArchive : public QObject
{
    Q_OBJECT

private slots:
    // Dates keep their millisecond far beyond the 32-bit limits of 2038 and 2069 and before
    // 1970 and 2001.
    void datesRoundTrip_data()
    {
        QTest::addColumn<QDateTime>("date");
        auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
        };
        QTest::newRow("2026") << utc(2026, 6, 1, 12, 0, 0, 250);
        QTest::newRow("just after 32-bit time") << utc(2038, 1, 19, 3, 14, 8, 0);
        QTest::newRow("just after 32-bit seconds from 2001") << utc(2069, 1, 19, 3, 14, 8, 0);
        QTest::newRow("2100") << utc(2100, 1, 1, 0, 0, 0, 1);
        QTest::newRow("9999") << utc(9999, 12, 31, 23, 59, 59, 999);
        QTest::newRow("a millisecond before 2001") << utc(2000, 12, 31, 23, 59, 59, 999);
        QTest::newRow("1999, with milliseconds") << utc(1999, 12, 31, 23, 59, 59, 250);
        QTest::newRow("1950") << utc(1950, 6, 15, 8, 30, 0, 0);
        QTest::newRow("1900") << utc(1900, 1, 1, 0, 0, 0, 0);
    }

    void datesRoundTrip()
    {
        QFETCH(QDateTime, date);
        const QByteArray bytes = StatusArchive::encode({{"key", QVariantMap{{"ApplyDate", date}}}});
        QVERIFY(!bytes.isEmpty());
        const std::optional<QVariantMap> back = StatusArchive::decode(bytes);
        QVERIFY(back);
        const QDateTime read = back->value("key").toMap().value("ApplyDate").toDateTime();
        QCOMPARE(read.toUTC(), date);
        QCOMPARE(read.timeSpec(), Qt::LocalTime);
    }

    // A dictionary whose keys are those of a keyed archive is still a plain dictionary: only an
    // array in $objects, which no status dictionary holds, makes an archive.
    void archiveKeysInAPlainDictionary()
    {
        const QVariantMap dictionary{{"$archiver", "NSKeyedArchiver"}, {"$top", QVariantMap{{"root", "r"}}}};
        QCOMPARE(StatusArchive::decode(StatusArchive::encode(dictionary)), std::optional<QVariantMap>(dictionary));
    }

    // A date object of a list from any writer: 64-bit real seconds since 2001.
    void dateObjects_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QDateTime>("date"); // invalid: the list is refused

        QTest::newRow("2100") << 3124137600.0 << QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("1900") << -3187296000.0 << QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("three quarters of a second before 2001")
            << -0.75 << QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 250), Qt::UTC);
        QTest::newRow("beyond any record's date") << 1e13 << QDateTime();
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << QDateTime();
    }

    void dateObjects()
    {
        QFETCH(double, seconds);
        QFETCH(QDateTime, date);
        BinaryList list;
        QByteArray object("\x33");
        for (int shift = 56; shift >= 0; shift -= 8)
            object += char((std::bit_cast<quint64>(seconds) >> shift) & 0xFF);
        const int top = list.dictionary({list.string("ApplyDate")}, {list.add(object)});
        const std::optional<QVariantMap> read = StatusArchive::decode(list.bytes(top));
        QCOMPARE(bool(read), date.isValid());
        if (read)
            QCOMPARE(read->value("ApplyDate").toDateTime().toUTC(), date);
    }

    // What is written reads back through libplist, and what libplist writes reads back here.
    void interoperatesWithLibplist()
    {
        const QVariantMap record{
            {"ascii", "text"},
            {"unicode", QString::fromUtf8("証明書 \xF0\x9F\x94\x91")},
            {"empty", ""},
            {"flag", true},
            {"small", qint64(7)},
            {"wide", qint64(1) << 40},
            {"negative", qint64(-5)},
            {"real", 2.5},
            {"date", QDateTime(QDate(2026, 5, 1), QTime(10, 0, 0, 500), Qt::UTC)},
            {"map", QVariantMap{{"inner", "value"}}},
        };
        QVariantMap dictionary;
        for (int i = 0; i < 300; ++i) // enough objects for two-byte references
            dictionary.insert("key" + QString::number(i), record);
        const QByteArray ours = StatusArchive::encode(dictionary);
        plist_t parsed = nullptr;
        plist_from_bin(ours.constData(), uint32_t(ours.size()), &parsed);
        QVERIFY(parsed);
        QCOMPARE(plist_dict_get_size(parsed), 300u);
        char *bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(parsed, &bytes, &length);
        const QByteArray theirs(bytes, qsizetype(length));
        plist_to_bin_free(bytes);
        plist_free(parsed);
        QCOMPARE(StatusArchive::decode(theirs).value_or(QVariantMap()), dictionary);
    }

    // XML lists are read through libplist, once their nesting is known to be shallow: libplist
    // frees its trees recursively.
    void xmlLists_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("user"); // of the record "r"; null: refused

        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
                                "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">";
        QTest::newRow("with the usual document type")
            << head + "<dict><key>r</key><dict><key>UserID</key><string>a&amp;b</string><key>ApplyDate</key>"
                      "<date>2026-06-01T12:00:00Z</date></dict></dict></plist>"
            << "a&b";
        QTest::newRow("nested 100 deep") << head + "<dict><key>r</key>" + QByteArray("<dict><key>k</key>").repeated(100)
                                                + "<string>x</string>" + QByteArray("</dict>").repeated(101) + "</plist>"
                                         << QString();
        const QByteArray utf7 = "<?xml version=\"1.0\" encoding=\"UTF-7\"?><plist version=\"1.0\"><dict><key>r</key>"
                                "<dict><key>UserID</key><string>";
        QTest::newRow("NUL characters, another encoding declared")
            << utf7 + QByteArray(4, '\0') + "</string></dict></dict></plist>" << QString();
        QTest::newRow("a reference to character 0") << utf7 + "a&#0;b</string></dict></dict></plist>" << QString();
        QTest::newRow("nested 200000 deep") << head + QByteArray("<array>").repeated(200000)
                                                   + QByteArray("</array>").repeated(200000) + "</plist>"
                                            << QString();
    }

    void xmlLists()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, user);
        const std::optional<QVariantMap> read = StatusArchive::decode(data);
        QCOMPARE(bool(read), !user.isNull());
        if (read) {
            QCOMPARE(read->value("r").toMap().value("UserID").toString(), user);
            QCOMPARE(read->value("r").toMap().value("ApplyDate").toDateTime(),
                     QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
        }
        QVERIFY(!StatusArchive::decodeArrayOfMaps(data) || !user.isNull());
    }

    // A small archive whose shared references would expand it far beyond its size is refused;
    // one whose sharing is what an archiver does is read.
    void expansion_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("records"); // entries of the top map read; -1: refused

        QTest::newRow("plain maps doubling 18 times") << plainDoubling(18) << -1;
        QTest::newRow("archived maps doubling 18 times") << keyedDoubling(18) << -1;
        QTest::newRow("archived maps doubling 3 times") << keyedDoubling(3) << 2;
        QTest::newRow("400 records sharing every string") << keyedManyRecords(400) << 400;
    }

    void expansion()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, records);
        const std::optional<QVariantMap> dictionary = StatusArchive::decode(data);
        QCOMPARE(dictionary ? int(dictionary->size()) : -1, records);
        if (records == 400) {
            QCOMPARE(dictionary->value("host()user399").toMap().size(), 15);
            QCOMPARE(dictionary->value("host()user399").toMap().value("field14").toString(), "value14");
        }
    }
};

QTEST_GUILESS_MAIN(TestStatusArchive)
#include "tst_statusarchive.moc"
