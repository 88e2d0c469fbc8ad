/*
 * Composes identity strings, escapes text, converts numbers and handles dates, all in static
 * functions that keep no state between calls. The version and user agent texts are put together
 * from AppInfo and the device queries each time. The date functions all reach
 * dateFormatterWithFormat, so a change there affects every date text made here. The domain lookup
 * leaves the calling thread: it runs on the global thread pool and passes its result to the main
 * thread.
 */
#include "platform/CVUtil.h"

#include "platform/ActiveDirectory.h"
#include "platform/AppInfo.h"
#include "platform/Clock.h"
#include "platform/CVDevice.h"
#include "platform/DeviceSources.h"
#include "platform/MainThread.h"
#include "platform/StringFormat.h"
#include "platform/WorkerPool.h"

#include <QLocale>
#include <QThreadPool>

#include <algorithm>

QString CVUtil::getFullVersionString()
{
    QString shortVersion = AppInfo::shortVersion();
    shortVersion.remove(QLatin1Char('.'));
    return CVFormat("%@%@", shortVersion, AppInfo::buildVersion());
}

QString CVUtil::getLanguage()
{
    const QStringList languages = QLocale::system().uiLanguages();
    const QString first = languages.isEmpty() ? QLocale::system().name() : languages.first();
    // The C/POSIX locale of a bare session names no language; its texts are English.
    if (first.isEmpty() || first == u"C" || first == u"POSIX")
        return QStringLiteral("en");
    // Entries look like "ja-JP", or "ja_JP" when they come from name(); the first two characters
    // are "ja" either way.
    return first.left(2);
}

QString CVUtil::getOSVersion()
{
    return CVDevice::getSystemVersion();
}

QString CVUtil::getUserAgent()
{
    // A missing model becomes the empty text, so the slash before the system version stays in its
    // place.
    return CVFormat("Orbi-svProfileReader %@/%@ %@/%@", getModelIdentifier().value_or(QString()), getOSVersion(),
                    AppInfo::bundleName(), AppInfo::shortVersion());
}

std::optional<QString> CVUtil::getModelIdentifier()
{
    return CVDevice::getModelName();
}

QString CVUtil::getComputerName()
{
    return DeviceSources::computerName();
}

QString CVUtil::getMACAddress()
{
    return DeviceSources::primaryMACAddress();
}

QString CVUtil::getSerialNumber()
{
    return DeviceSources::serialNumber();
}

QString CVUtil::getVendor()
{
    const QString vendor = DeviceSources::vendor();
    if (vendor.isEmpty())
        return QStringLiteral("Apple Inc.");
    return vendor;
}

void CVUtil::getActiveDirectoryDomainWithCompletion(std::function<void(QString)> completion)
{
    const QString tool = ActiveDirectory::toolPath();
    const QStringList arguments = ActiveDirectory::toolArguments();
    // The tool path and arguments are computed on the calling thread and captured by value, so the
    // job does not depend on the caller's stack. The lambda is mutable because completion is moved
    // out of it again below.
    WorkerPool::start(*QThreadPool::globalInstance(), [tool, arguments, completion = std::move(completion)]() mutable {
        QString domain;
        // A local account has no domain, whatever the machine is joined to: the tool is not run.
        if (ActiveDirectory::isDirectoryAccount(DeviceSources::currentUserName()))
            domain = ActiveDirectory::domainFromTool(tool, arguments);
        // This is reached on both paths, so a local account also gets its callback, with the empty
        // text. A null completion is skipped only here, after the lookup has run.
        MainThread::async([domain, completion = std::move(completion)] {
            if (completion)
                completion(domain);
        });
    });
}

bool CVUtil::isDomainUser(const QString &name)
{
    // The account test comes first, so the tool is not run for a local name.
    if (!ActiveDirectory::isDirectoryAccount(name))
        return false;
    return !ActiveDirectory::domainFromTool(ActiveDirectory::toolPath(), ActiveDirectory::toolArguments()).isEmpty();
}

QString CVUtil::xmlEscape(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString escaped = text;
    // The other replacements insert ampersands themselves. Were this one to run later, "<" would
    // become "&lt;" and then "&amp;lt;".
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    escaped.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    return escaped;
}

QString CVUtil::encodePercentString(const QString &text)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    // The XML entities are encoded as well: "&" becomes "&amp;" and ends up as "%26amp%3B".
    const QByteArray bytes = xmlEscape(text).toUtf8();
    QString encoded;
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Plain char may be signed. Without the cast, a UTF-8 byte such as 0xC3 could be negative
        // and give a negative index into hexDigits; with it the result is "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
            encoded += QLatin1Char(c);
        } else {
            encoded += QLatin1Char('%');
            encoded += QLatin1Char(hexDigits[byte >> 4]);
            encoded += QLatin1Char(hexDigits[byte & 0x0F]);
        }
    }
    return encoded;
}

QString CVUtil::hexStringFromDecimalString(const QString &decimal)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    std::optional<QString> trimmed = trimLeadingZerosFromHexString(decimal);
    // Zero needs its own answer, because the division loop below would not run for "0" and would
    // leave the result empty.
    if (!trimmed || trimmed->isEmpty() || *trimmed == u"0")
        return QStringLiteral("0");
    // The loop subtracts u'0' from each character without checking it, so other characters must be
    // turned away before it.
    if (!isDigitsOnly(*trimmed))
        return {};

    // Divide by 16 until nothing is left; each remainder is the next hexadecimal digit from the
    // right. Long division on the digit text keeps any length exact.
    QString d = *trimmed;
    QString result;
    // Each round divides d by 16. For "255" the first round gives quotient "15" and remainder 15,
    // the second quotient zero and remainder 15, so the result is "FF".
    while (d != u"0") {
        QString quotient;
        quotient.reserve(d.size());
        int carry = 0;
        for (const QChar ch : std::as_const(d)) {
            // The carry is at most 15 before this step and so at most 159 after it, which keeps
            // carry / 16 a single decimal digit. Zeros are left out only while the quotient is
            // still empty; later ones hold a place.
            carry = carry * 10 + (ch.unicode() - u'0');
            if (!(quotient.isEmpty() && carry <= 15))
                quotient += QLatin1Char(static_cast<char>('0' + carry / 16));
            carry %= 16;
        }
        result.prepend(QLatin1Char(hexDigits[carry]));
        d = quotient.isEmpty() ? QStringLiteral("0") : quotient;
    }
    return result;
}

std::optional<QString> CVUtil::trimLeadingZerosFromHexString(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (text.size() == 1)
        return text;
    qsizetype start = 0;
    // Stopping before the last character keeps one zero, so "000" gives "0" and "007" gives "7".
    while (start < text.size() - 1 && text.at(start) == u'0')
        ++start;
    return text.mid(start);
}

bool CVUtil::isDigitsOnly(const QString &text)
{
    if (text.isEmpty())
        return false;
    // QChar::isDigit would also accept digits of other scripts, which the arithmetic in
    // hexStringFromDecimalString cannot handle.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

namespace {

const QString &defaultDatePattern()
{
    static const QString pattern = QStringLiteral("yyyy/MM/dd HH:mm:ss");
    return pattern;
}

} // namespace

DateFormatter CVUtil::dateFormatterWithFormat(const QString &format)
{
    return DateFormatter(format);
}

QString CVUtil::dateStringFromDate(const QDateTime &date, const QString &format)
{
    return dateFormatterWithFormat(format).stringFromDate(date);
}

QString CVUtil::convertDateString(const QString &text, const QString &oldFormat, const QString &newFormat)
{
    const std::optional<QDateTime> date = dateFormatterWithFormat(oldFormat).dateFromString(text);
    if (!date)
        return {};
    // The parsed moment is already in local time, so a text that carried an offset is written with
    // the local clock time.
    return dateStringFromDate(*date, newFormat);
}

QString CVUtil::dateStringWithDefaultFormatFromDate(const QDateTime &date)
{
    return dateStringFromDate(date, defaultDatePattern());
}

std::optional<QDateTime> CVUtil::dateWithDefaultFormatFromDateString(const QString &text)
{
    return dateFormatterWithFormat(defaultDatePattern()).dateFromString(text);
}

qint64 CVUtil::getDaysFromNowToDateString(const QString &text)
{
    const std::optional<QDateTime> parsed = dateWithDefaultFormatFromDateString(text);
    if (!parsed)
        return 0;
    // Both moments are put in the local zone before comparing, so that day boundaries mean the
    // same for each.
    const QDateTime now = Clock::now().toLocalTime();
    const QDateTime moment = parsed->toLocalTime();
    // Calendar days, not 24-hour periods: across a daylight-saving change a day is 23 or 25
    // hours long. daysTo counts date changes, which may be one more than the whole days.
    qint64 days = now.daysTo(moment);
    // Drops a day that is not complete. From the 10th at 18:00 to the 12th at 09:00, daysTo gives
    // 2, but two full days would end at 18:00, so 1 remains and the result is 2. For a past moment
    // the count moves up towards zero in the same way.
    if (moment >= now) {
        while (days > 0 && now.addDays(days) > moment)
            --days;
    } else {
        while (days < 0 && now.addDays(days) < moment)
            ++days;
    }
    return days + 1;
}
