// Carries over the previous version's list of installed certificates into the registry.

#include "records/CorvaneKeychain.h"

#include "log/CVLogger.h"
#include "notify/CVLocalNotification.h"
#include "platform/AppPaths.h"
#include "platform/CVUtil.h"
#include "platform/MainThread.h"
#include "records/CVKeychainUtility.h"
#include "records/StatusArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <memory>

using namespace StatusRecordKey;

namespace {

const QString kV2FileName = QStringLiteral("cvinstalledcertsV2.plist");
const QString kV1FileName = QStringLiteral("cvinstalledcerts.plist");
// Far beyond any real list; a larger file is not one.
constexpr qint64 kMaximumListSize = 16 * 1024 * 1024;

// A previous-version list as found on disk. One that is there but does not decode is told at
// error level and never written over: it is what a repair starts from.
struct PreviousList
{
    enum class State { Absent, Damaged, Read } state = State::Absent;
    QVariantList entries;
};

PreviousList readList(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    QFile file(path);
    QString failure;
    std::optional<QVariantList> list;
    if (!file.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("cannot be read: ") + file.errorString();
    } else if (const QByteArray data = file.read(kMaximumListSize + 1); data.size() > kMaximumListSize) {
        failure = QStringLiteral("larger than any list");
    } else if (!(list = StatusArchive::decodeArrayOfMaps(data))) {
        failure = QStringLiteral("not a list");
    }
    if (!list) {
        CVLogger::logCenter()->error("Read InstalledCert Failure: %@: %@; kept as it is", path, failure);
        return {PreviousList::State::Damaged, {}};
    }
    return {PreviousList::State::Read, *list};
}

// The list to carry over, and the file that holds an empty list once it is carried over: V2's,
// which wins over V1's from then on. When V2 is there but damaged, the V1 list read in its place
// is the one emptied; when no list decodes, nothing is written.
struct Source
{
    QVariantList entries;
    QString emptied;
};

Source previousList()
{
    using State = PreviousList::State;
    const QString v2Path = CorvaneKeychain::installedCertFilepath();
    const PreviousList v2 = readList(v2Path);
    if (v2.state == State::Read)
        return {v2.entries, v2Path};
    const QString v1Path = CorvaneKeychain::installedCertFilepath(kV1FileName);
    const PreviousList v1 = readList(v1Path);
    if (v1.state == State::Damaged)
        return {};
    if (v2.state == State::Absent)
        return {v1.entries, v2Path};
    return {v1.entries, v1.state == State::Read ? v1Path : QString()};
}

void writeEmptyList(const QString &path)
{
    CVLogger::logCenter()->debug("Clear InstalledCert V1");
    // An empty list in place of the old one: neither file contributes again. Replaced whole, so
    // an interrupted write never leaves half a list behind.
    QSaveFile file(path);
    if (AppPaths::makePrivateDirectory(AppPaths::documentsDirectory()) && file.open(QIODevice::WriteOnly)) {
        const QByteArray empty = StatusArchive::encodeXmlArray({});
        // Flushed before the commit, which would not see a buffered write the disk cut short.
        if (file.write(empty) == empty.size() && file.flush())
            file.commit();
    }
}

// One carry-over: the previous version's lists are emptied once every record of theirs is
// stored, and kept for the next launch when any store fails or an identity could not be looked
// up. Touched on the main thread only.
struct Carryover
{
    QString emptied;     // the file that gets the empty list, none when no list decoded
    int pending = 0;     // records handed to the reminder scheduler and not yet stored
    bool listed = false; // every entry has been looked at
    bool failed = false;

    void settleIfDone()
    {
        if (listed && pending == 0 && !failed && !emptied.isEmpty())
            writeEmptyList(emptied);
    }
};

} // namespace

QString CorvaneKeychain::installedCertFilepath(const QString &fileName)
{
    return QDir(AppPaths::documentsDirectory()).filePath(fileName);
}

QString CorvaneKeychain::installedCertFilepath()
{
    return installedCertFilepath(kV2FileName);
}

QList<QVariantMap> CorvaneKeychain::loadInstalledCert()
{
    QList<QVariantMap> entries;
    for (const QVariant &entry : previousList().entries)
        entries.append(entry.toMap());
    return entries;
}

void CorvaneKeychain::clearCertificateV1()
{
    writeEmptyList(installedCertFilepath());
}

void CorvaneKeychain::mergeCertificateFromPreviousVCVVersion()
{
    const CVKeychainUtility *utility = CVKeychainUtility::shareInstance();
    const auto carryover = std::make_shared<Carryover>();
    const Source source = previousList();
    carryover->emptied = source.emptied;
    for (const QVariant &item : std::as_const(source.entries)) {
        const QVariantMap entry = item.toMap();
        if (!entry.contains(QStringLiteral("CN")))
            continue;
        const QString oldSha1 = entry.value(QStringLiteral("SHA1")).toString();
        bool identitiesRead = true;
        const std::optional<CertificateAndKey> identity = getCertificateAndKey(oldSha1, &identitiesRead);
        if (!identitiesRead)
            carryover->failed = true; // the identity may be there: try again at the next launch
        if (!identity)
            continue;
        const int length = i2d_X509(identity->cert.get(), nullptr);
        QByteArray der(length > 0 ? length : 0, Qt::Uninitialized);
        auto *out = reinterpret_cast<unsigned char *>(der.data());
        if (length <= 0 || i2d_X509(identity->cert.get(), &out) != length)
            continue;
        const QString sha1 = sha1ByData(der);
        const QString commonName = entry.value(QStringLiteral("CN")).toString();
        StatusRecord record{
            {kHostName, QStringLiteral("local")},
            {kUserID, commonName},
            {kStatus, kStatusInstalled},
            {kCNAttrs, utility->subjectCommonName(identity->cert.get()).value_or(QString())},
            {kSNAttrs, utility->serialNumber(identity->cert.get())},
            {kExpireDateAttrs, utility->notAfter(identity->cert.get())},
            {kSHA1Attrs, sha1},
            {kKeyChain, entry.value(QStringLiteral("Keychain")).toString() == u"SystemKeychain"
                                             ? QStringLiteral("system")
                                             : QStringLiteral("user")},
        };
        ++carryover->pending;
        CVLocalNotification::getLocalNotificationWithCertSHA1(sha1, [oldSha1, record, carryover](const QVariantMap &pending) {
            // The answer comes on the notification centre's thread; the registry is the main
            // thread's.
            MainThread::async([oldSha1, record, pending, carryover]() mutable {
                CVLocalNotification::cancelNotificationWithCertSHA1(oldSha1, record);
                const QString commonName = record.value(kCNAttrs).toString();
                const QString sha1 = record.value(kSHA1Attrs).toString();
                const QDateTime expiry =
                    CVUtil::dateWithDefaultFormatFromDateString(record.value(kExpireDateAttrs).toString())
                        .value_or(QDateTime());
                const bool expire = pending.contains(QStringLiteral("Expire"));
                record.insert(kIsEnableAttrs, expire);
                if (expire)
                    CVLocalNotification::setIndividualExpiresNotification(expiry, commonName, sha1);
                const qint64 interval = pending.value(QStringLiteral("DateInterval")).toLongLong();
                record.insert(kDateIntervalAttrs, interval);
                const bool before = pending.contains(QStringLiteral("BeforeExpire"));
                record.insert(kIsEnableBeforeAttrs, before);
                if (before)
                    CVLocalNotification::setIndividualExpiresNotificationAtBeforeDate(expiry, commonName, sha1, interval);
                if (setStatusDictionary(record.value(kHostName).toString(), record.value(kUserID).toString(),
                                        kStatusInstalled, sha1, record)
                    != 0)
                    carryover->failed = true;
                --carryover->pending;
                carryover->settleIfDone();
            });
        });
    }
    carryover->listed = true;
    carryover->settleIfDone();
}
