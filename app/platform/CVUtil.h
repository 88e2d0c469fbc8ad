#pragma once

#include "platform/DateFormatter.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// Identity strings, text escaping, number conversion and the shared date operations. Everything
// is read afresh on every call and safe from any thread; only the domain lookup is asynchronous.
class CVUtil
{
public:
    // The short version without its dots followed by the build version: 1.0.0 and 1 give 1001.
    static QString getFullVersionString();

    // The first two letters of the user's first preferred language ("ja", "en").
    static QString getLanguage();
    static QString getOSVersion();
    // "Orbi-svProfileReader <model>/<os version> <bundle name>/<short version>".
    static QString getUserAgent();
    // The hardware model; nothing when the firmware gives none.
    static std::optional<QString> getModelIdentifier();
    static QString getComputerName(); // empty when there is none
    static QString getMACAddress();   // "AA:BB:CC:DD:EE:FF" of the primary interface, or empty
    static QString getSerialNumber(); // empty when absent
    static QString getVendor();       // "Apple Inc." when the firmware names none

    // Looks the current user's Active Directory domain up on a background thread and calls
    // completion exactly once, on the main thread, with the domain or the empty text.
    static void getActiveDirectoryDomainWithCompletion(std::function<void(QString)> completion);
    // True when name is an account of a directory service and the machine is joined to an
    // Active Directory realm. Blocking (it runs the directory tool); any failure answers false.
    static bool isDomainUser(const QString &name);

    // The five XML special characters replaced, "&" first.
    static QString xmlEscape(const QString &text);
    // xmlEscape, then every UTF-8 byte that is not an ASCII letter or digit as "%XX".
    static QString encodePercentString(const QString &text);
    // A decimal digit text of any length in upper-case hexadecimal, without leading zeros. The
    // empty text and zeros give "0"; a text with anything but digits gives the empty text.
    static QString hexStringFromDecimalString(const QString &decimal);
    // The text without leading "0"s, keeping at least one character; nothing for empty input.
    static std::optional<QString> trimLeadingZerosFromHexString(const QString &text);
    // True when the text is not empty and holds ASCII digits only.
    static bool isDigitsOnly(const QString &text);

    // Every date text of the application: the pattern in the POSIX locale, the Gregorian calendar
    // and the local time zone. The default pattern "yyyy/MM/dd HH:mm:ss" sorts in time order.
    static DateFormatter dateFormatterWithFormat(const QString &format);
    static QString dateStringFromDate(const QDateTime &date, const QString &format);
    // The text read with oldFormat and written with newFormat; empty when it does not parse.
    static QString convertDateString(const QString &text, const QString &oldFormat, const QString &newFormat);
    static QString dateStringWithDefaultFormatFromDate(const QDateTime &date);
    static std::optional<QDateTime> dateWithDefaultFormatFromDateString(const QString &text);
    // Whole calendar days from now to the moment (a partial day does not count, negative once it
    // has passed) plus one: 10.5 days ahead gives 11, 3.2 days past gives -2. 0 when the text is
    // not in the default pattern.
    static qint64 getDaysFromNowToDateString(const QString &text);

private:
    CVUtil() = delete;
};
