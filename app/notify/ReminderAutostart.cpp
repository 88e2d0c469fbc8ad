/*
 * Builds the text of a desktop autostart entry and keeps the file on disk in step with whether
 * reminders are pending. sync takes the path from entryPath and the bytes from entry, which quotes
 * each argument of command and then escapes the joined line. The file name and the command both
 * depend on CORVANE_HOME, which is read afresh at each call; the only state kept here is the
 * program override.
 */
#include "notify/ReminderAutostart.h"

#include "platform/AppPaths.h"
#include "platform/Localized.h"
#include "platform/PrivateFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString &programOverride()
{
    static QString path;
    return path;
}

// A value of the entry as the format's string type: backslash and line breaks escaped.
QString escapeValue(QString value)
{
    // Backslashes go first; done later, this would double the ones that the other replacements
    // add.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    value.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    value.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return value;
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// A variable that is set but empty counts as not set.
bool customHome()
{
    return !qEnvironmentVariableIsEmpty("CORVANE_HOME");
}

QString absoluteHome()
{
    // The login session may start the command in another folder, where a relative home would mean
    // a different place.
    return QDir(AppPaths::home()).absolutePath();
}

} // namespace

void ReminderAutostart::setProgram(const QString &path)
{
    programOverride() = path;
}

QString ReminderAutostart::program()
{
    return programOverride().isEmpty() ? QCoreApplication::applicationFilePath() : programOverride();
}

QString ReminderAutostart::directory()
{
    // A relative value is no value, as the base directory rules say.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString ReminderAutostart::entryPath()
{
    QString name = QStringLiteral("corvane-reminders");
    if (customHome()) {
        // The same home gives the same 16 hex digits on each call, so sync finds the entry it
        // wrote before.
        const QByteArray tag =
            QCryptographicHash::hash(absoluteHome().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
        name += QLatin1Char('-') + QString::fromLatin1(tag);
    }
    return directory() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

QStringList ReminderAutostart::command()
{
    QStringList arguments;
    // env sets the variable for the program it starts, since Exec has no assignments of its own:
    // env CORVANE_HOME=/srv/a, then the program and --background.
    if (customHome())
        arguments << QStringLiteral("env") << QStringLiteral("CORVANE_HOME=") + absoluteHome();
    arguments << program() << QStringLiteral("--background");
    return arguments;
}

QString ReminderAutostart::quoteArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted = argument;
    // A field code is written "%%" for a literal per cent sign, inside quotes or not.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // An empty argument must be written as "" or it would vanish from the line. The per cent sign
    // is not reserved, so 50% becomes 50%% without quotes.
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return quoted;
    QString inside;
    for (const QChar c : std::as_const(quoted)) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            inside += QLatin1Char('\\');
        inside += c;
    }
    return QLatin1Char('"') + inside + QLatin1Char('"');
}

QByteArray ReminderAutostart::entry()
{
    QStringList exec;
    const QStringList arguments = command();
    // Two layers: a$b is first quoted to "a\$b", then escapeValue doubles the backslash; a reader
    // undoes them in reverse order.
    for (const QString &argument : arguments)
        exec << quoteArgument(argument);
    // The four values go into a single arg call, so a "%1" inside a path or a translation is not
    // replaced in its turn.
    const QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=%1\n"
                       "Comment=%2\n"
                       "Exec=%3\n"
                       "TryExec=%4\n"
                       "Icon=corvane\n"
                       "Terminal=false\n"
                       "NoDisplay=true\n"
                       "X-GNOME-Autostart-enabled=true\n")
            .arg(escapeValue(CVLocalizedString("Corvane reminders")),
                 escapeValue(CVLocalizedString("Reminds you of expiring certificates while Corvane is closed")),
                 escapeValue(exec.join(QLatin1Char(' '))), escapeValue(program()));
    return text.toUtf8();
}

std::optional<QString> ReminderAutostart::sync(bool remindersPending)
{
    const QString path = entryPath();
    if (!remindersPending) {
        // A link whose target is gone fails exists but still occupies the name; remove takes away
        // the link, not its target.
        const QFileInfo info(path);
        if ((info.exists() || info.isSymLink()) && !QFile::remove(path))
            return QStringLiteral("cannot remove %1").arg(path);
        return std::nullopt;
    }

    // A line break (or another control character) cannot be written in a command of the entry: no
    // entry rather than a wrong one.
    const QStringList arguments = command();
    for (const QString &argument : arguments) {
        if (hasControlCharacter(argument))
            return QStringLiteral("the command cannot be written in an autostart entry: %1")
                .arg(arguments.join(QLatin1Char(' ')));
    }
    const QByteArray bytes = entry();
    {
        QFile current(path);
        // An entry that already has these bytes is left alone, which spares a write at each list
        // change. A link does not count as such, even when its target matches.
        if (!QFileInfo(path).isSymLink() && current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
            return std::nullopt;
    }
    if (!QDir().mkpath(directory()))
        return QStringLiteral("cannot create %1").arg(directory());
    return PrivateFile::replaceWhole(path, bytes);
}
