#pragma once

#include <QString>

#include <functional>
#include <optional>

// The values of an interactive enrollment link, as the wizard fills its pages from them.
struct InteractiveLink
{
    QString host;
    QString httpsPort;
    QString user;
    QString password;
    QString store; // "store1" (login keystore) or "store2" (System keystore)
    QString code;
    QString serialNumber; // the certificate to renew, hexadecimal or decimal; empty for a new one
    int mode = 0;  // 1: the link carries the password and the invitation code
};

// Where the wizard finds the link of an interactive enrollment. The custom-URL handling plugs
// in its source; until then there is no link.
namespace InteractiveLinkSource {

using Provider = std::function<std::optional<InteractiveLink>()>;

void setProvider(Provider provider, std::function<void()> clearData);
std::optional<InteractiveLink> interactiveSchemeURL();
// Ends the interactive enrollment: the link is forgotten.
void clearData();

} // namespace InteractiveLinkSource
