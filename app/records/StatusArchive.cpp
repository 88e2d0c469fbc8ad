#include "records/StatusArchive.h"

#include "records/BinaryPropertyListWriter.h"
#include "records/PropertyListDocument.h"

#include <QDateTime>

#include <plist/plist.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

using Kind = PropertyListDocument::Kind;
using Object = PropertyListDocument::Object;

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
constexpr int kMaximumDepth = 32;

struct PlistDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistDeleter>;

// A value for libplist's XML writer (the emptied list; dates are not written).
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
    default:
        return nullptr;
    }
}

// Beyond this many seconds from 2001 (about 31,000 years) a date is no date of a record; within
// it the milliseconds survive the round trip through a 64-bit real.
constexpr double kMaximumDateSeconds = 1e12;

std::optional<QVariant> dateFromSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaximumDateSeconds)
        return std::nullopt;
    return QVariant(kReferenceDate.addMSecs(std::llround(seconds * 1000.0)).toLocalTime());
}

// The archived objects of a status dictionary expand it by their references: a map referenced
// from two places is decoded twice. Every object decoded is counted; a tree of objects needs a
// reference (at least one byte) for each, so a read that decodes more objects than twice the
// bytes it was given is refused, however small the bytes. Real archives come nowhere near it.
constexpr qsizetype kObjectsPerByte = 2;
// An archived instance of the classes read here holds two or three fields, its class four at most.
constexpr qsizetype kMaximumInstanceFields = 16;

class Decoder
{
public:
    Decoder(const PropertyListDocument &document, qsizetype bytes)
        : m_document(document)
        , m_budget(kObjectsPerByte * bytes)
    {
    }

    // Whether a read failed because it would have decoded too much.
    bool exhausted() const { return m_budget < 0; }

    // Plain property-list values; arrays only where allowArrays says so.
    std::optional<QVariant> plain(quint32 index, bool allowArrays, int depth)
    {
        if (depth > kMaximumDepth || !spend())
            return std::nullopt;
        const Object &node = m_document.object(index);
        switch (node.kind) {
        case Kind::Dictionary: {
            // Built as the std::map a QVariantMap holds, so keys and values are moved in, not
            // copied. The writer puts a dictionary's keys in order, so each goes after the last
            // one without a search from the top; keys out of order still land where they belong,
            // and of a key given twice the last value stays, as QMap::insert would have it.
            std::map<QString, QVariant> map;
            for (qsizetype i = 0; i < node.count; ++i) {
                const Object &key = m_document.object(m_document.key(node, i));
                if (key.kind != Kind::String || !spend())
                    return std::nullopt;
                std::optional<QVariant> value = plain(m_document.value(node, i), allowArrays, depth + 1);
                if (!value)
                    return std::nullopt;
                map.insert_or_assign(map.end(), key.value.toString(), std::move(*value));
            }
            return QVariant(QVariantMap(std::move(map)));
        }
        case Kind::Array: {
            if (!allowArrays)
                return std::nullopt;
            QVariantList list;
            for (qsizetype i = 0; i < node.count; ++i) {
                std::optional<QVariant> value = plain(m_document.member(node, i), allowArrays, depth + 1);
                if (!value)
                    return std::nullopt;
                list.append(*value);
            }
            return QVariant(list);
        }
        default:
            return scalar(node);
        }
    }

    // A keyed archive as the earlier platform's archiver laid it out: $objects, and $top whose
    // "root" names the archived dictionary.
    std::optional<QVariantMap> keyedArchive(const Object &root)
    {
        const std::optional<quint32> objects = m_document.field(root, u"$objects");
        const std::optional<quint32> top = m_document.field(root, u"$top");
        if (!objects || !top || m_document.object(*objects).kind != Kind::Array
            || m_document.object(*top).kind != Kind::Dictionary)
            return std::nullopt;
        m_objects = &m_document.object(*objects);
        const std::optional<quint64> rootUid = uid(m_document.field(m_document.object(*top), u"root"));
        if (!rootUid)
            return std::nullopt;
        const std::optional<QVariant> value = object(*rootUid, 0);
        if (!value || value->typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        return value->toMap();
    }

private:
    bool spend() { return --m_budget >= 0; }

    std::optional<QVariant> scalar(const Object &node) const
    {
        switch (node.kind) {
        case Kind::String:
            return QVariant(node.value.toString());
        case Kind::Boolean:
            return QVariant(node.value.toBool());
        case Kind::Integer:
            return QVariant(node.value.toLongLong());
        case Kind::Real:
            return QVariant(node.value.toDouble());
        case Kind::Date:
            return dateFromSeconds(node.value.toDouble());
        default:
            return std::nullopt;
        }
    }

    // An object reference: a UID in a binary archive, a {"CF$UID": n} map in its XML form.
    std::optional<quint64> uid(std::optional<quint32> index) const
    {
        if (!index)
            return std::nullopt;
        const Object &node = m_document.object(*index);
        if (node.kind == Kind::Uid)
            return node.value.toULongLong();
        if (node.kind != Kind::Dictionary || node.count != 1)
            return std::nullopt;
        const std::optional<quint32> value = m_document.field(node, u"CF$UID");
        if (!value || m_document.object(*value).kind != Kind::Integer || m_document.object(*value).value.toLongLong() < 0)
            return std::nullopt;
        return m_document.object(*value).value.toULongLong();
    }

    // The archived object uid; 0 is "$null", and a nil value has no place in a record.
    const Object *archived(quint64 uid) const
    {
        if (uid == 0 || uid >= quint64(m_objects->count))
            return nullptr;
        return &m_document.object(m_document.member(*m_objects, qsizetype(uid)));
    }

    std::optional<QVariant> object(quint64 uid, int depth)
    {
        const Object *node = archived(uid);
        if (!node || depth > kMaximumDepth || !spend())
            return std::nullopt;
        if (node->kind == Kind::Dictionary)
            return instance(*node, depth);
        if (node->kind == Kind::Date) // the archiver writes dates as instances only
            return std::nullopt;
        return scalar(*node);
    }

    std::optional<QVariant> instance(const Object &node, int depth)
    {
        if (node.count > kMaximumInstanceFields)
            return std::nullopt;
        const std::optional<quint64> classUid = uid(m_document.field(node, u"$class"));
        const Object *classNode = classUid ? archived(*classUid) : nullptr;
        if (!classNode || classNode->kind != Kind::Dictionary || classNode->count > kMaximumInstanceFields)
            return std::nullopt;
        const std::optional<quint32> nameIndex = m_document.field(*classNode, u"$classname");
        if (!nameIndex || m_document.object(*nameIndex).kind != Kind::String)
            return std::nullopt;
        const QString className = m_document.object(*nameIndex).value.toString();

        if (className == u"NSDictionary" || className == u"NSMutableDictionary")
            return dictionary(node, depth);
        if (className == u"NSString" || className == u"NSMutableString") {
            const std::optional<quint32> text = m_document.field(node, u"NS.string");
            if (!text || m_document.object(*text).kind != Kind::String)
                return std::nullopt;
            return QVariant(m_document.object(*text).value.toString());
        }
        if (className == u"NSDate") {
            const std::optional<quint32> time = m_document.field(node, u"NS.time");
            if (!time || m_document.object(*time).kind != Kind::Real)
                return std::nullopt;
            return dateFromSeconds(m_document.object(*time).value.toDouble());
        }
        return std::nullopt;
    }

    std::optional<QVariant> dictionary(const Object &node, int depth)
    {
        const std::optional<quint32> keysIndex = m_document.field(node, u"NS.keys");
        const std::optional<quint32> valuesIndex = m_document.field(node, u"NS.objects");
        if (!keysIndex || !valuesIndex)
            return std::nullopt;
        const Object &keys = m_document.object(*keysIndex);
        const Object &values = m_document.object(*valuesIndex);
        if (keys.kind != Kind::Array || values.kind != Kind::Array || keys.count != values.count)
            return std::nullopt;
        QVariantMap map;
        for (qsizetype i = 0; i < keys.count; ++i) {
            const std::optional<quint64> keyUid = uid(m_document.member(keys, i));
            const std::optional<quint64> valueUid = uid(m_document.member(values, i));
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

    const PropertyListDocument &m_document;
    const Object *m_objects = nullptr; // the archive's $objects
    qsizetype m_budget;
};

} // namespace

namespace StatusArchive {

QByteArray encode(const QVariantMap &dictionary)
{
    return BinaryPropertyListWriter::write(QVariant(dictionary));
}

std::optional<QVariantMap> decode(const QByteArray &data)
{
    const std::optional<PropertyListDocument> document = PropertyListDocument::read(data);
    if (!document)
        return std::nullopt;
    const Object &root = document->object(document->top());
    if (root.kind != Kind::Dictionary)
        return std::nullopt;
    Decoder decoder(*document, data.size());
    // An array has no place in a plain status dictionary, so $objects holding one tells a keyed
    // archive apart from any dictionary that could be written (whatever its keys).
    const std::optional<quint32> objects = document->field(root, u"$objects");
    if (objects && document->object(*objects).kind == Kind::Array)
        return decoder.keyedArchive(root);
    const std::optional<QVariant> value = decoder.plain(document->top(), false, 0);
    if (!value)
        return std::nullopt;
    return value->toMap();
}

std::optional<QVariantList> decodeArrayOfMaps(const QByteArray &data)
{
    const std::optional<PropertyListDocument> document = PropertyListDocument::read(data);
    if (!document)
        return std::nullopt;
    const Object &root = document->object(document->top());
    if (root.kind != Kind::Array)
        return std::nullopt;
    Decoder decoder(*document, data.size());
    QVariantList list;
    for (qsizetype i = 0; i < root.count; ++i) {
        const quint32 index = document->member(root, i);
        if (document->object(index).kind != Kind::Dictionary)
            continue; // an entry that is no map carries nothing the migration can use
        // Entries may hold values the migration does not read (arrays, data): keep the rest.
        const Object &item = document->object(index);
        QVariantMap entry;
        for (qsizetype k = 0; k < item.count; ++k) {
            const Object &key = document->object(document->key(item, k));
            if (key.kind != Kind::String)
                continue;
            if (const std::optional<QVariant> converted = decoder.plain(document->value(item, k), true, 1))
                entry.insert(key.value.toString(), *converted);
            else if (decoder.exhausted())
                return std::nullopt;
        }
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
