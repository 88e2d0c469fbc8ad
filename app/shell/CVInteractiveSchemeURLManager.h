#pragma once

#include "shell/CVAppDelegate.h"
#include "shell/InteractiveSchemeURLModel.h"

#include <QMutex>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// Keeps the parameters of the last interactive link (velmora-cv://Interactive?<payload>&code=<iv>)
// from its arrival until the wizard that used them ends: the payload, an item without a value,
// is the Base64 text of the AES-encrypted parameters; "code" is the invitation code and the
// cipher's vector. A link that does not decrypt or lacks a required parameter leaves no model.
class CVInteractiveSchemeURLManager
{
public:
    static CVInteractiveSchemeURLManager *sharedInstance();

    // Forgets the previous link, then decrypts and checks this one and keeps its model.
    void updateDataInteractiveWithURL(const QUrl &url);
    std::optional<InteractiveSchemeURLModel> interactiveSchemeURL() const;
    void clearData();

    // Host, HTTPS port and user present, and a password when the mode is 1.
    static bool isValidDecryptedDict(const QVariantMap &dict);
    // The URL's query, taken as written, as a dictionary: pieces split at "&", key up to the
    // first "=", the rest the value; "user" has "+" as a blank and its escapes removed, every
    // other value stays as written. Later keys win. Empty when the text is no URL or has no query.
    static QVariantMap convertQueryParamToDictionaryFromURL(const QString &urlText);

    // Connects the links to the application: the delegate hands "interactive" URLs here before
    // it posts the command, and the wizards read (and end) the interactive enrollment through
    // InteractiveLinkSource.
    static void installAsInteractiveLinkSource(CVAppDelegate::Collaborators &collaborators);

private:
    CVInteractiveSchemeURLManager() = default;

    mutable QMutex m_mutex;
    std::optional<InteractiveSchemeURLModel> m_interactiveSchemeURL;
};
