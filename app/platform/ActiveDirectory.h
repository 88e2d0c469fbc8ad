#pragma once

#include <QString>
#include <QStringList>

// Active Directory membership on Linux: realmd/SSSD joins the machine to the domain, and the
// configured tool (realm list by default) tells which realm that is. The tool and its arguments
// are settings, so sites with another directory stack can point them elsewhere.
namespace ActiveDirectory {

inline constexpr char kToolPathKey[] = "ActiveDirectoryToolPath";
inline constexpr char kToolArgumentsKey[] = "ActiveDirectoryToolArguments";
inline constexpr char kDefaultToolPath[] = "/usr/sbin/realm";
inline constexpr char kDefaultToolArguments[] = "list";

// The tool path and arguments from the user defaults. UserDefaults is not meant for concurrent
// use, so read these on the calling thread before going to the background.
QString toolPath();
QStringList toolArguments();

// The domain named by the tool's output, or empty. Output in the "Active Directory Domain = x"
// form is read by that rule alone; otherwise the output is taken as `realm list` blocks and the
// first configured active-directory realm answers.
QString domainFromToolOutput(const QString &output);

// Runs the tool (standard error merged) and reads its output; empty when the path is not an
// executable file, the tool cannot start, prints nothing or names no domain. Blocking.
QString domainFromTool(const QString &path, const QStringList &arguments);

// True when the name service knows name but the local passwd file does not: the account comes
// from a directory service such as SSSD.
bool isDirectoryAccount(const QString &name);

} // namespace ActiveDirectory
