#pragma once

#include <QByteArray>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The registry's bytes on disk: property lists read and written with libplist.
namespace StatusArchive {

// The status dictionary as a binary property list: maps, strings, booleans, integers, reals and
// dates (QDateTime) only.
QByteArray encode(const QVariantMap &dictionary);

// Reads a status dictionary back: a binary or XML property list whose top is a map, or a keyed
// archive as the earlier platform wrote it ($archiver, $objects, $top). Either way only maps,
// strings, numbers and dates are accepted; anything else (arrays, data, other archived classes,
// a map key that is not a string) makes the whole read fail.
std::optional<QVariantMap> decode(const QByteArray &data);

// A property list (binary or XML) whose top is an array of maps, as the previous version's list
// of installed certificates; nothing when it is not one.
std::optional<QVariantList> decodeArrayOfMaps(const QByteArray &data);

// An XML property list of an array of maps (used to write the emptied list back).
QByteArray encodeXmlArray(const QVariantList &array);

} // namespace StatusArchive
