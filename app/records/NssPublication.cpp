#include "records/NssPublication.h"

#include "log/CVLogger.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerPool.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QThreadPool>

#include <openssl/crypto.h>

// NSS names a structure member "slots", which Qt defines as a keyword.
#pragma push_macro("slots")
#undef slots
#include <cert.h>
#include <certdb.h>
#include <nss.h>
#include <p12.h>
#include <pk11pub.h>
#include <prerror.h>
#pragma pop_macro("slots")

#include <functional>

namespace {

// One worker, so that a removal never overtakes the publication it undoes.
QThreadPool &worker()
{
    // At exit its destructor waits for what is under way.
    static QThreadPool pool;
    static const bool once = (pool.setMaxThreadCount(1), true);
    Q_UNUSED(once);
    return pool;
}

bool enabled()
{
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    return !defaults.contains(NssPublication::kPublishKey) || defaults.boolForKey(NssPublication::kPublishKey);
}

SECItem itemOf(const QByteArray &bytes)
{
    return SECItem{siBuffer, reinterpret_cast<unsigned char *>(const_cast<char *>(bytes.constData())),
                   static_cast<unsigned int>(bytes.size())};
}

// Opens the database (creating it when create is set), runs body on its key slot and closes it.
void withDatabase(bool create, const std::function<void(PK11SlotInfo *)> &body)
{
    CVLogger *log = CVLogger::logCenter();
    const QString directory = NssPublication::databaseDirectory();
    if (!create && !QFile::exists(directory + QStringLiteral("/cert9.db")))
        return;
    // Chromium and certutil keep the folders owner-only.
    const QString pki = QFileInfo(directory).path();
    for (const QString &folder : {pki, directory}) {
        if (!QFileInfo::exists(folder)
            && (!QDir().mkdir(folder) || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))) {
            log->error("NSS: cannot create %@", folder);
            return;
        }
    }
    const QByteArray databaseName = "sql:" + QFile::encodeName(directory);
    NSSInitContext *context = NSS_InitContext(databaseName.constData(), "", "", SECMOD_DB, nullptr, NSS_INIT_NOROOTINIT);
    if (!context) {
        log->error("NSS: cannot open %@ (error %d)", directory, PR_GetError());
        return;
    }
    PK11SlotInfo *slot = PK11_GetInternalKeySlot();
    // A new database gets the empty password, as certutil and Chromium give it.
    if (slot && PK11_NeedUserInit(slot) && PK11_InitPin(slot, nullptr, "") != SECSuccess)
        log->error("NSS: cannot initialise %@ (error %d)", directory, PR_GetError());
    else if (!slot)
        log->error("NSS: %@ has no key store", directory);
    else if (PK11_NeedLogin(slot) && !PK11_IsLoggedIn(slot, nullptr))
        log->info("NSS: %@ is protected by a password, left alone", directory);
    else
        body(slot);
    if (slot)
        PK11_FreeSlot(slot);
    if (NSS_ShutdownContext(context) != SECSuccess)
        log->error("NSS: cannot close %@ (error %d)", directory, PR_GetError());
}

// The identity keeps its label even when another certificate there carries it.
SECItem *keepLabel(SECItem *label, PRBool *cancel, void *)
{
    *cancel = PR_FALSE;
    return label ? SECITEM_DupItem(label) : nullptr;
}

void importArchive(PK11SlotInfo *slot, const QByteArray &pkcs12, const QByteArray &passphrase, const QString &label)
{
    // PKCS#12 passwords are big-endian UCS-2 with a closing zero; the passphrase is ASCII.
    QByteArray unicode(2 * (passphrase.size() + 1), '\0');
    for (qsizetype i = 0; i < passphrase.size(); ++i)
        unicode[2 * i + 1] = passphrase.at(i);
    SECItem password = itemOf(unicode);
    SECItem archive = itemOf(pkcs12);
    SEC_PKCS12DecoderContext *decoder =
        SEC_PKCS12DecoderStart(&password, slot, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const bool imported = decoder && SEC_PKCS12DecoderUpdate(decoder, archive.data, archive.len) == SECSuccess
                          && SEC_PKCS12DecoderVerify(decoder) == SECSuccess
                          && SEC_PKCS12DecoderValidateBags(decoder, keepLabel) == SECSuccess
                          && SEC_PKCS12DecoderImportBags(decoder) == SECSuccess;
    const int error = PR_GetError();
    if (decoder)
        SEC_PKCS12DecoderFinish(decoder);
    OPENSSL_cleanse(unicode.data(), size_t(unicode.size()));
    if (imported)
        CVLogger::logCenter()->info("NSS: published %@", label);
    else
        CVLogger::logCenter()->error("NSS: cannot publish %@ (error %d)", label, error);
}

void removeCertificate(PK11SlotInfo *slot, const QByteArray &der)
{
    SECItem item = itemOf(der);
    CERTCertificate *certificate = PK11_FindCertFromDERCertItem(slot, &item, nullptr);
    if (!certificate)
        return;
    // NSS shows the label behind the token's name ("NSS Certificate DB:label").
    const QString token = QString::fromUtf8(PK11_GetTokenName(slot)) + QLatin1Char(':');
    QString label = QString::fromUtf8(certificate->nickname ? certificate->nickname : "");
    if (label.startsWith(token))
        label.remove(0, token.size());
    SECKEYPrivateKey *key = PK11_FindKeyByAnyCert(certificate, nullptr);
    const SECStatus removed = SEC_DeletePermCertificate(certificate);
    const int error = PR_GetError();
    CERT_DestroyCertificate(certificate);
    // Kept while a certificate still there (one issued for the same key) needs it; frees key.
    if (key)
        PK11_DeleteTokenPrivateKey(key, PR_FALSE);
    if (removed == SECSuccess)
        CVLogger::logCenter()->info("NSS: removed %@", label);
    else
        CVLogger::logCenter()->error("NSS: cannot remove %@ (error %d)", label, error);
}

} // namespace

QString NssPublication::databaseDirectory()
{
    return QDir::homePath() + QStringLiteral("/.pki/nssdb");
}

void NssPublication::publishIdentity(const QByteArray &pkcs12, const QByteArray &passphrase, const QString &label)
{
    if (!enabled())
        return;
    WorkerPool::start(worker(), [pkcs12, passphrase, label] {
        withDatabase(true, [&](PK11SlotInfo *slot) { importArchive(slot, pkcs12, passphrase, label); });
    });
}

void NssPublication::withdrawCertificate(const QByteArray &certificate)
{
    if (!enabled() || certificate.isEmpty())
        return;
    WorkerPool::start(worker(), [certificate] {
        withDatabase(false, [&](PK11SlotInfo *slot) { removeCertificate(slot, certificate); });
    });
}

bool NssPublication::waitForPending(int milliseconds)
{
    return WorkerPool::waitForDone(worker(), milliseconds);
}
