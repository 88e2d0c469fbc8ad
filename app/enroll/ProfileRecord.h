#pragma once

#include <QString>
#include <QVariantMap>

// What CorvaneXMLParser makes of one server answer. Every value is a QString ("true" / "false" for
// the flags) except "Subject", a flat QStringList of attribute types and values. A key is present
// only when the answer produced it; consumers treat a missing key as not given.
using ProfileRecord = QVariantMap;

// Posted once a scan is complete, with the ProfileRecord as user-info and no sender.
inline const QString kNotificationParserDidEnd = QStringLiteral("kNotificationParserDidEnd");
