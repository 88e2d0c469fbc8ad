#pragma once

// Loads OpenSSL's "default" and "legacy" providers once per process. Loading a provider
// explicitly turns off the implicit default one, so both are loaded; the legacy one carries the
// older algorithms (triple-DES and RC2 PKCS#12 bags, SCEP servers' ciphers) still met in the field.
// The references are given back at exit so that the library's own clean-up can free them.
namespace OpenSslProviders {

void ensureLoaded();

} // namespace OpenSslProviders
