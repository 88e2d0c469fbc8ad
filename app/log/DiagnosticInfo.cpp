/*
 * Builds the plain-text block of machine and application facts that heads a diagnostic archive.
 * getDiagInfo gathers the values in one pass into a local table of label and value, then joins the
 * rows in table order, one line each. The orNull overloads turn the different forms of "missing"
 * (no value, empty text, negative byte count) into one marker, so a missing fact still keeps its
 * line. Nothing is kept between calls; the two APIDs come from the caller.
 */
#include "log/DiagnosticInfo.h"

#include "platform/AppPaths.h"
#include "platform/CVDevice.h"
#include "platform/CVUtil.h"
#include "platform/Clock.h"
#include "platform/StringFormat.h"

#include <QStorageInfo>

namespace {

// The single marker for a missing value, shared by the three overloads below so that they read
// alike in the text.
const QString kNull = QStringLiteral("(null)");

// Only an absent value becomes the marker. An optional that holds an empty text is returned as
// that empty text, unlike in the plain QString overload.
QString orNull(const std::optional<QString> &value)
{
    return value.value_or(kNull);
}

// Here an empty text itself means "not known", since a plain QString has no separate state for a
// missing value.
QString orNull(const QString &value)
{
    return value.isEmpty() ? kNull : value;
}

// Negative stands for "not measured", so zero stays a real figure: -1 gives "(null)", 0 gives "0"
// and 2048 gives "2048".
QString orNull(qint64 bytes)
{
    return bytes < 0 ? kNull : QString::number(bytes);
}

} // namespace

QString DiagnosticInfo::getDiagInfo(const std::optional<QString> &loginAPID, const std::optional<QString> &systemAPID)
{
    // A home that cannot be measured (not there, not mounted) has no figures rather than zeros.
    const QStorageInfo storage(AppPaths::home());
    // Both checks are needed: isValid says that a file system was found for the path, isReady that
    // it can be queried now. When either fails, the two size rows below pass -1 to orNull.
    const bool measured = storage.isValid() && storage.isReady();

    // The order of the rows is the order of the lines in the text. Some labels end in a colon and
    // some do not; the label is written exactly as it stands here. The version, time, serial
    // number and vendor go in as they are returned, without orNull, so an empty one leaves its
    // line with nothing after the blank. The free size is bytesFree, which may count blocks
    // reserved for the system and so exceed what the user can fill.
    const std::pair<const char *, QString> lines[] = {
        {"Velmora Corvane Version", CVUtil::getFullVersionString()},
        {"APID(User):", orNull(loginAPID)},
        {"APID(System):", orNull(systemAPID)},
        {"System Time:", CVUtil::dateStringFromDate(Clock::now(), QStringLiteral("yyyy/MM/dd HH:mm:ss"))},
        {"Hardware Model:", orNull(CVDevice::getModelName())},
        {"OS Version:", CVFormat("%@ (%@)", orNull(CVDevice::getSystemVersion()), orNull(CVDevice::getBuildNumber()))},
        {"File System Size:", orNull(measured ? storage.bytesTotal() : -1)},
        {"File System Free Size:", orNull(measured ? storage.bytesFree() : -1)},
        {"Serial Number:", CVUtil::getSerialNumber()},
        {"Vender Name:", CVUtil::getVendor()},
    };
    // Each row adds its own line feed, so the text also ends with one.
    QString text;
    for (const auto &[label, value] : lines)
        text += CVFormat("%@ %@\n", label, value);
    return text;
}
