#pragma once

#include <QByteArray>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The registry's bytes on disk: binary property lists written and read here, XML ones read
// through libplist.
namespace StatusArchive {

// The status dictionary as a binary property list: maps, strings, booleans, integers, reals and
// dates (QDateTime, any date within some thousands of years, to the millisecond) only; empty when
// it holds anything else.
QByteArray encode(const QVariantMap &dictionary);

// Reads a status dictionary back: a binary or XML property list whose top is a map, or a keyed
// archive as the earlier platform wrote it ($archiver, $objects, $top; told apart by the array in
// $objects, which no plain status dictionary holds). Either way only maps, strings, numbers and
// dates are accepted; anything else (arrays, data, other archived classes, a map key that is not
// a string) makes the whole read fail. So does nesting deeper than 32, and shared references
// that would decode more than twice as many objects as the data has bytes: a few hundred bytes
// cannot ask for gigabytes.
std::optional<QVariantMap> decode(const QByteArray &data);

// A property list (binary or XML) whose top is an array of maps, as the previous version's list
// of installed certificates; nothing when it is not one, or when it would expand as decode()
// refuses.
std::optional<QVariantList> decodeArrayOfMaps(const QByteArray &data);

// An XML property list of an array of maps (used to write the emptied list back); values it
// cannot hold, dates among them, are left out.
QByteArray encodeXmlArray(const QVariantList &array);

} // namespace StatusArchive
