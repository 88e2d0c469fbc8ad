// The XML form, parsed by libplist and copied into the flat table.

#include "records/PropertyListDocument.h"

#include <QString>
#include <QXmlStreamReader>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace {

using Kind = PropertyListDocument::Kind;
using Object = PropertyListDocument::Object;

// Far deeper than any list of this application. libplist frees a tree recursively, so a list
// nested a few hundred thousand deep would exhaust the stack: the nesting is measured first.
constexpr int kMaximumElementDepth = 64;

// Whether libplist may be given the text: well-formed XML without NUL characters (libplist's
// string accessors assert that a string has none, and abort) and nested no deeper than the
// limit. The text is checked as UTF-8, as libplist reads it, whatever encoding it declares.
bool safeForLibplist(const QByteArray &data)
{
    if (data.contains('\0'))
        return false;
    QXmlStreamReader xml(QString::fromUtf8(data));
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > kMaximumElementDepth)
            return false;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return !xml.hasError();
}

struct PlistDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};

class Copier
{
public:
    Copier(std::vector<Object> &objects, std::vector<quint32> &refs)
        : m_objects(objects)
        , m_refs(refs)
    {
    }

    // The index of the copy of node, or nothing for a node that cannot be copied.
    std::optional<quint32> copy(plist_t node, int depth)
    {
        if (!node || depth > kMaximumElementDepth)
            return std::nullopt;
        Object object;
        std::vector<plist_t> members; // an array's items; a dictionary's keys are added as strings
        std::vector<QString> keys;
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            object = {Kind::Boolean, flag != 0};
            break;
        }
        case PLIST_UINT: {
            uint64_t number = 0;
            plist_get_uint_val(node, &number);
            object = {Kind::Integer, static_cast<qint64>(number)};
            break;
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            object = {Kind::Real, number};
            break;
        }
        case PLIST_DATE: {
            int32_t seconds = 0;
            int32_t micros = 0;
            plist_get_date_val(node, &seconds, &micros);
            // Out of the accessor's range the seconds come back as the lowest value: unknown.
            if (seconds == std::numeric_limits<int32_t>::min())
                return std::nullopt;
            object = {Kind::Date, double(seconds) + (seconds < 0 ? -1.0 : 1.0) * double(micros) / 1e6};
            break;
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char *text = plist_get_string_ptr(node, &length);
            object = {Kind::String, QString::fromUtf8(text, qsizetype(length))};
            break;
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char *bytes = plist_get_data_ptr(node, &length);
            object = {Kind::Data, QByteArray(bytes, qsizetype(length))};
            break;
        }
        case PLIST_UID: {
            uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            object = {Kind::Uid, quint64(uid)};
            break;
        }
        case PLIST_ARRAY:
            object.kind = Kind::Array;
            for (uint32_t i = 0, size = plist_array_get_size(node); i < size; ++i)
                members.push_back(plist_array_get_item(node, i));
            break;
        case PLIST_DICT: {
            object.kind = Kind::Dictionary;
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
                keys.push_back(QString::fromUtf8(key));
                free(key);
                members.push_back(item);
            }
            free(iter);
            break;
        }
        default:
            object.kind = Kind::Other;
            break;
        }
        // Members first, so that their indexes are known when the container's run of
        // references is laid down.
        std::vector<quint32> indexes;
        for (const QString &key : keys)
            indexes.push_back(add({Kind::String, key}));
        for (plist_t member : members) {
            const std::optional<quint32> index = copy(member, depth + 1);
            if (!index)
                return std::nullopt;
            indexes.push_back(*index);
        }
        object.count = qsizetype(members.size());
        object.first = qsizetype(m_refs.size());
        m_refs.insert(m_refs.end(), indexes.begin(), indexes.end());
        return add(object);
    }

private:
    quint32 add(const Object &object)
    {
        m_objects.push_back(object);
        return quint32(m_objects.size() - 1);
    }

    std::vector<Object> &m_objects;
    std::vector<quint32> &m_refs;
};

} // namespace

std::optional<PropertyListDocument> PropertyListDocument::readXml(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > std::numeric_limits<int32_t>::max() || !safeForLibplist(data))
        return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_xml(data.constData(), static_cast<uint32_t>(data.size()), &parsed);
    const std::unique_ptr<void, PlistDeleter> root(parsed);
    if (!root)
        return std::nullopt;
    PropertyListDocument document;
    const std::optional<quint32> top = Copier(document.m_objects, document.m_refs).copy(root.get(), 0);
    if (!top)
        return std::nullopt;
    document.m_top = *top;
    return document;
}
