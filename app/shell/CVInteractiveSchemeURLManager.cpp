#include "shell/CVInteractiveSchemeURLManager.h"

#include "shell/CVCrypto.h"
#include "workflows/InteractiveLink.h"

#include <QList>
#include <QMutexLocker>
#include <QRegularExpression>

namespace {

// A query item as a link carries it: a value of nothing (no "=") differs from an empty value.
struct QueryItem
{
    QString name;
    std::optional<QString> value;
};

// The URL's query items with their escapes removed; an item whose name or value does not decode
// is no item.
QList<QueryItem> queryItems(const QUrl &url)
{
    QList<QueryItem> items;
    if (!url.hasQuery())
        return items;
    const QStringList pieces = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    for (const QString &piece : pieces) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        const std::optional<QString> name = CVAppDelegate::removingPercentEncoding(equals < 0 ? piece : piece.left(equals));
        if (!name)
            continue;
        QueryItem item{*name, std::nullopt};
        if (equals >= 0) {
            item.value = CVAppDelegate::removingPercentEncoding(piece.mid(equals + 1));
            if (!item.value)
                continue;
        }
        items.append(item);
    }
    return items;
}

InteractiveLink linkFromModel(const InteractiveSchemeURLModel &model)
{
    InteractiveLink link;
    link.host = model.host();
    link.httpsPort = model.httpsPort();
    link.user = model.user();
    link.password = model.password();
    link.store = model.store();
    link.code = model.code();
    link.serialNumber = model.serialNumber();
    link.mode = model.mode();
    return link;
}

} // namespace

CVInteractiveSchemeURLManager *CVInteractiveSchemeURLManager::sharedInstance()
{
    // Made once, on first use, whichever thread asks first.
    static CVInteractiveSchemeURLManager instance;
    return &instance;
}

std::optional<InteractiveSchemeURLModel> CVInteractiveSchemeURLManager::interactiveSchemeURL() const
{
    QMutexLocker locker(&m_mutex);
    return m_interactiveSchemeURL;
}

void CVInteractiveSchemeURLManager::clearData()
{
    QMutexLocker locker(&m_mutex);
    m_interactiveSchemeURL.reset();
}

void CVInteractiveSchemeURLManager::updateDataInteractiveWithURL(const QUrl &url)
{
    clearData();
    const QList<QueryItem> items = queryItems(url);

    // The vector: the last "code" with a usable value.
    QString iv;
    for (const QueryItem &item : items) {
        if (item.name.compare(QLatin1String("code"), Qt::CaseInsensitive) == 0 && item.value && !item.value->isEmpty()
            && !item.value->contains(QLatin1Char('=')))
            iv = *item.value;
    }
    if (iv.isEmpty())
        return;

    // Payload candidates: items without a value whose name may be Base64 ("=" only as padding).
    static const QRegularExpression innerEquals(QStringLiteral("=[^=]"));
    QList<QString> payloads;
    for (const QueryItem &item : items) {
        if (!item.value && !item.name.isEmpty() && !item.name.contains(innerEquals))
            payloads.append(item.name);
    }

    // The last candidate that decrypts to some text decides; an earlier one is tried only when
    // a later one does not decrypt.
    for (auto payload = payloads.crbegin(); payload != payloads.crend(); ++payload) {
        const std::optional<QString> decrypted = CVCrypto::decryptDataString(*payload, iv);
        if (!decrypted || decrypted->isEmpty())
            continue;
        // The link's clear code comes last, so it wins over one inside the payload.
        const QString text = QStringLiteral("velmora-cv://Interactive?") + *decrypted + QStringLiteral("&code=") + iv;
        const QVariantMap dict = convertQueryParamToDictionaryFromURL(text);
        if (isValidDecryptedDict(dict)) {
            QMutexLocker locker(&m_mutex);
            m_interactiveSchemeURL = InteractiveSchemeURLModel(dict);
        }
        return;
    }
}

bool CVInteractiveSchemeURLManager::isValidDecryptedDict(const QVariantMap &dict)
{
    const auto text = [&dict](const char *key) { return dict.value(QString::fromLatin1(key)).toString(); };
    if (text("host").isEmpty() || text("https-port").isEmpty() || text("user").isEmpty())
        return false;
    const QString mode = text("mode");
    if (!mode.isEmpty() && InteractiveSchemeURLModel::integerValue(mode) == 1 && text("password").isEmpty())
        return false;
    return true;
}

QVariantMap CVInteractiveSchemeURLManager::convertQueryParamToDictionaryFromURL(const QString &urlText)
{
    QVariantMap dict;
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid() || !url.hasQuery())
        return dict;
    // The query as written: QUrl would decode escapes of unreserved characters ("%41" to "A"),
    // and only "user" is decoded here.
    const qsizetype start = urlText.indexOf(QLatin1Char('?')) + 1;
    const qsizetype fragment = urlText.indexOf(QLatin1Char('#'), start);
    const QString query = urlText.mid(start, fragment < 0 ? -1 : fragment - start);

    const QStringList pieces = query.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? piece : piece.left(equals);
        if (key.isEmpty())
            continue;
        QString value = equals < 0 ? QString() : piece.mid(equals + 1);
        if (key == u"user") {
            value.replace(QLatin1Char('+'), QLatin1Char(' '));
            value = CVAppDelegate::removingPercentEncoding(value).value_or(value);
        }
        dict.insert(key, value);
    }
    return dict;
}

void CVInteractiveSchemeURLManager::installAsInteractiveLinkSource(CVAppDelegate::Collaborators &collaborators)
{
    collaborators.updateDataInteractiveWithURL = [](const QUrl &url) { sharedInstance()->updateDataInteractiveWithURL(url); };
    InteractiveLinkSource::setProvider(
        []() -> std::optional<InteractiveLink> {
            const std::optional<InteractiveSchemeURLModel> model = sharedInstance()->interactiveSchemeURL();
            return model ? std::optional<InteractiveLink>(linkFromModel(*model)) : std::nullopt;
        },
        [] { sharedInstance()->clearData(); });
}
