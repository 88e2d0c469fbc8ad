#pragma once

#include <QString>

// Where the device's identity comes from on Linux: the firmware's DMI table, the machine id, the
// default route's interface, systemd's machine-info and os-release files, the kernel, and the
// name service. Every function is safe from any thread. The machine id and the firmware serial
// name the machine and do not change while it runs: they are read once per root directory (the
// registry asks for them once per record); every other value is read afresh on every call.
//
// All files are read below a root folder ("" = the running system), so tests can lay out a fake
// sysfs, /etc and /proc in a temporary folder.
namespace DeviceSources {

// Also forgets the values read once.
void setRootDirectory(const QString &root);
QString rootDirectory();

// The root-relative form of an absolute path such as "/etc/machine-id".
QString pathFor(const QString &absolutePath);

// The text of /etc/machine-id (else /var/lib/dbus/machine-id), trimmed; empty when unreadable.
QString machineId();

// A keyed SHA-256 of the machine id under the application's own id (32 upper-case hexadecimal
// digits): unique per machine like the id itself, without handing the raw id to a server.
// Empty when the machine id cannot be read or is not 32 hexadecimal digits.
QString applicationSpecificMachineId();

// The firmware's serial number. When it cannot be read (root-only on most systems), is empty, or
// is a placeholder that many boards ship with, the application-specific machine id stands in:
// the serial feeds the APID and the server's device record, and two machines must never share
// one. Empty only when neither can be read.
QString serialNumber();

// True for serial texts that vendors leave unfilled ("To Be Filled By O.E.M.", "0", ...).
bool isPlaceholderSerial(const QString &serial);

QString productName(); // DMI product_name, trimmed; empty when absent
QString vendor();      // DMI sys_vendor, trimmed; empty when absent

// "%02X:%02X:%02X:%02X:%02X:%02X" of the interface that carries the default route with the
// lowest metric (interfaces without a hardware address, such as tunnels, are passed over);
// empty when there is none.
QString primaryMACAddress();

// PRETTY_HOSTNAME of /etc/machine-info, else the host name, else empty.
QString computerName();

// VERSION_ID of /etc/os-release (else /usr/lib/os-release), else VERSION; empty when neither.
QString systemVersion();

// The running kernel's release ("6.1.0-18-amd64").
QString kernelRelease();

// The current user's identity UUID: name-based (version 5) from the machine id and the uid,
// upper-case, without braces. When the machine id cannot be read the UUID is still computed from
// the uid alone and error says why.
struct UserIdentity
{
    QString uuid;
    QString error;
};
UserIdentity currentUserIdentity();

// The login name of the current uid; empty when the name service does not know it.
QString currentUserName();

// True when name has a line of its own in /etc/passwd.
bool isListedInLocalPasswd(const QString &name);

// True when the name service (NSS: files, SSSD, LDAP, ...) resolves name to an account.
bool resolvesThroughNameService(const QString &name);

} // namespace DeviceSources
