#pragma once

#include <QByteArray>
#include <QVariant>

// Writes a binary property list ("bplist00") of maps, strings, booleans, integers, reals and
// dates (QDateTime, stored as the format's 64-bit floating-point seconds since 2001, so any
// date of the last and next several thousand years keeps its millisecond). Equal strings are
// stored once.
namespace BinaryPropertyListWriter {

// The list whose top object is value; empty when value holds anything else (an array, data, an
// invalid value), anywhere.
QByteArray write(const QVariant &value);

} // namespace BinaryPropertyListWriter
