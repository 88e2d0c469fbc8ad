#pragma once

#include <QString>

class QLabel;

// Labels that show a value, beside its caption or among a record's fields without one. Screen
// readers announce the value itself and then what it is: the label's accessible name is the
// value, its accessible description the caption. A name set by hand would go stale when the
// value changes, so values are shown through setText().
class CVValueLabel
{
public:
    // What the value is; it stays when the value changes.
    static void setCaption(QLabel *value, const QString &caption);
    // Shows text. spoken is what screen readers announce when it differs from what is shown (a
    // fingerprint laid out in lines is read out whole).
    static void setText(QLabel *value, const QString &text, const QString &spoken = QString());

private:
    CVValueLabel() = delete;
};
