#include "records/StatusArchive.h"

#include <QDateTime>

#include <plist/plist.h>

#include <memory>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
constexpr int kMaximumDepth = 32;

struct PlistDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistDeleter>;

struct Text
{
    char *value = nullptr;
    ~Text() { free(value); }
};

plist_t toPlist(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t item = toPlist(it.value());
            if (!item) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), item);
        }
        return dict;
    }
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Binary property lists keep 64-bit two's complement integers.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QDateTime: {
        const qint64 msecs = kReferenceDate.msecsTo(value.toDateTime());
        qint64 seconds = msecs / 1000;
        qint64 millis = msecs % 1000;
        if (millis < 0) {
            seconds -= 1;
            millis += 1000;
        }
        return plist_new_date(static_cast<int32_t>(seconds), static_cast<int32_t>(millis * 1000));
    }
    default:
        return nullptr;
    }
}

QDateTime dateFromSeconds(double seconds)
{
    return kReferenceDate.addMSecs(qint64(seconds * 1000.0)).toLocalTime();
}

// Plain property-list values. Arrays are accepted only where allowArrays says so.
std::optional<QVariant> fromPlist(plist_t node, bool allowArrays, int depth)
{
    if (!node || depth > kMaximumDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char *key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!item) {
                free(key);
                break;
            }
            const QString name = QString::fromUtf8(key);
            free(key);
            std::optional<QVariant> value = fromPlist(item, allowArrays, depth + 1);
            if (!value) {
                free(iter);
                return std::nullopt;
            }
            map.insert(name, *value);
        }
        free(iter);
        return QVariant(map);
    }
    case PLIST_ARRAY: {
        if (!allowArrays)
            return std::nullopt;
        QVariantList list;
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i) {
            std::optional<QVariant> value = fromPlist(plist_array_get_item(node, i), allowArrays, depth + 1);
            if (!value)
                return std::nullopt;
            list.append(*value);
        }
        return QVariant(list);
    }
    case PLIST_STRING: {
        Text text;
        plist_get_string_val(node, &text.value);
        return QVariant(QString::fromUtf8(text.value));
    }
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return QVariant(flag != 0);
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return QVariant(static_cast<qint64>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return QVariant(number);
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        return QVariant(dateFromSeconds(double(seconds) + double(micros) / 1e6));
    }
    default:
        return std::nullopt;
    }
}

Plist parse(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > 0x7fffffff)
        return nullptr;
    plist_t root = nullptr;
    plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &root);
    return Plist(root);
}

QString stringValue(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    Text text;
    plist_get_string_val(node, &text.value);
    return QString::fromUtf8(text.value);
}

// An object reference: a UID in a binary archive, a {"CF$UID": n} map in its XML form.
std::optional<uint64_t> uidValue(plist_t node)
{
    if (!node)
        return std::nullopt;
    uint64_t uid = 0;
    if (plist_get_node_type(node) == PLIST_UID) {
        plist_get_uid_val(node, &uid);
        return uid;
    }
    if (plist_get_node_type(node) != PLIST_DICT || plist_dict_get_size(node) != 1)
        return std::nullopt;
    plist_t value = plist_dict_get_item(node, "CF$UID");
    if (!value || plist_get_node_type(value) != PLIST_UINT)
        return std::nullopt;
    plist_get_uint_val(value, &uid);
    return uid;
}

// Objects of a keyed archive, as the earlier platform's archiver laid them out.
class KeyedArchive
{
public:
    explicit KeyedArchive(plist_t objects)
        : m_objects(objects)
    {
    }

    std::optional<QVariant> object(uint64_t uid, int depth) const
    {
        if (depth > kMaximumDepth || uid == 0 || uid >= plist_array_get_size(m_objects))
            return std::nullopt; // 0 is "$null": a nil value has no place in a record
        plist_t node = plist_array_get_item(m_objects, static_cast<uint32_t>(uid));
        switch (plist_get_node_type(node)) {
        case PLIST_STRING:
        case PLIST_BOOLEAN:
        case PLIST_UINT:
        case PLIST_REAL:
            return fromPlist(node, false, depth);
        case PLIST_DICT:
            return instance(node, depth);
        default:
            return std::nullopt;
        }
    }

private:
    std::optional<QVariant> instance(plist_t node, int depth) const
    {
        const std::optional<uint64_t> classUid = uidValue(plist_dict_get_item(node, "$class"));
        if (!classUid || *classUid >= plist_array_get_size(m_objects))
            return std::nullopt;
        plist_t classNode = plist_array_get_item(m_objects, static_cast<uint32_t>(*classUid));
        if (plist_get_node_type(classNode) != PLIST_DICT)
            return std::nullopt;
        const QString className = stringValue(plist_dict_get_item(classNode, "$classname"));

        if (className == u"NSDictionary" || className == u"NSMutableDictionary")
            return dictionary(node, depth);
        if (className == u"NSString" || className == u"NSMutableString") {
            plist_t text = plist_dict_get_item(node, "NS.string");
            if (!text || plist_get_node_type(text) != PLIST_STRING)
                return std::nullopt;
            return QVariant(stringValue(text));
        }
        if (className == u"NSDate") {
            plist_t time = plist_dict_get_item(node, "NS.time");
            if (!time || plist_get_node_type(time) != PLIST_REAL)
                return std::nullopt;
            double seconds = 0;
            plist_get_real_val(time, &seconds);
            return QVariant(dateFromSeconds(seconds));
        }
        return std::nullopt;
    }

    std::optional<QVariant> dictionary(plist_t node, int depth) const
    {
        plist_t keys = plist_dict_get_item(node, "NS.keys");
        plist_t values = plist_dict_get_item(node, "NS.objects");
        if (!keys || !values || plist_get_node_type(keys) != PLIST_ARRAY
            || plist_get_node_type(values) != PLIST_ARRAY || plist_array_get_size(keys) != plist_array_get_size(values))
            return std::nullopt;
        QVariantMap map;
        const uint32_t size = plist_array_get_size(keys);
        for (uint32_t i = 0; i < size; ++i) {
            const std::optional<uint64_t> keyUid = uidValue(plist_array_get_item(keys, i));
            const std::optional<uint64_t> valueUid = uidValue(plist_array_get_item(values, i));
            if (!keyUid || !valueUid)
                return std::nullopt;
            const std::optional<QVariant> key = object(*keyUid, depth + 1);
            if (!key || key->typeId() != QMetaType::QString)
                return std::nullopt;
            const std::optional<QVariant> value = object(*valueUid, depth + 1);
            if (!value)
                return std::nullopt;
            map.insert(key->toString(), *value);
        }
        return QVariant(map);
    }

    plist_t m_objects;
};

std::optional<QVariantMap> decodeKeyedArchive(plist_t root)
{
    plist_t objects = plist_dict_get_item(root, "$objects");
    plist_t top = plist_dict_get_item(root, "$top");
    if (!objects || !top || plist_get_node_type(objects) != PLIST_ARRAY || plist_get_node_type(top) != PLIST_DICT)
        return std::nullopt;
    const std::optional<uint64_t> rootUid = uidValue(plist_dict_get_item(top, "root"));
    if (!rootUid)
        return std::nullopt;
    const std::optional<QVariant> value = KeyedArchive(objects).object(*rootUid, 0);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

} // namespace

namespace StatusArchive {

QByteArray encode(const QVariantMap &dictionary)
{
    Plist root(toPlist(QVariant(dictionary)));
    if (!root)
        return {};
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    QByteArray result(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return result;
}

std::optional<QVariantMap> decode(const QByteArray &data)
{
    const Plist root = parse(data);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    if (plist_dict_get_item(root.get(), "$archiver"))
        return decodeKeyedArchive(root.get());
    const std::optional<QVariant> value = fromPlist(root.get(), false, 0);
    if (!value)
        return std::nullopt;
    return value->toMap();
}

std::optional<QVariantList> decodeArrayOfMaps(const QByteArray &data)
{
    const Plist root = parse(data);
    if (!root || plist_get_node_type(root.get()) != PLIST_ARRAY)
        return std::nullopt;
    QVariantList list;
    const uint32_t size = plist_array_get_size(root.get());
    for (uint32_t i = 0; i < size; ++i) {
        plist_t item = plist_array_get_item(root.get(), i);
        if (plist_get_node_type(item) != PLIST_DICT)
            continue; // an entry that is no map carries nothing the migration can use
        // Entries may hold values the migration does not read (arrays, data): keep the rest.
        QVariantMap entry;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(item, &iter);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(item, iter, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            if (const std::optional<QVariant> converted = fromPlist(value, true, 1))
                entry.insert(QString::fromUtf8(key), *converted);
            free(key);
        }
        free(iter);
        list.append(entry);
    }
    return list;
}

QByteArray encodeXmlArray(const QVariantList &array)
{
    Plist root(plist_new_array());
    for (const QVariant &value : array)
        if (plist_t item = toPlist(value))
            plist_array_append_item(root.get(), item);
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &bytes, &length);
    QByteArray result(bytes, qsizetype(length));
    plist_to_xml_free(bytes);
    return result;
}

} // namespace StatusArchive
