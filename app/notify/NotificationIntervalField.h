#pragma once

#include <QString>

#include <optional>

// The reminder interval as the user types it, in days, on the global settings page and on one
// certificate's settings sheet alike. The text is corrected on every change rather than refused,
// so the field always holds something the reminders can use: a text that does not start with a
// digit becomes "1", exactly "0" becomes "1", and a value above the maximum becomes the maximum.
// Only the first character is looked at, so "05" stays and reads 5, and "00" stays and reads 0.
namespace NotificationIntervalField {

// The field's identifier: text changes of this field are the ones corrected.
inline const QString kIdentifier = QStringLiteral("dateInterval_identifier");

// The stepper beside the field moves within these days.
constexpr int kMinimum = 1;
constexpr int kMaximum = 120;

// The text the field must show instead, or nothing when the text stands.
std::optional<QString> correctedText(const QString &text);

// The text's integer value as a number reader takes it: leading blanks, an optional sign, then
// the digits up to the first other character; 0 when there are none. Values beyond the integer
// range stop at its ends.
int integerValue(const QString &text);

// The value a stepper within kMinimum..kMaximum shows for the text.
int stepperValue(const QString &text);

} // namespace NotificationIntervalField
