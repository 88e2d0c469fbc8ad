#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The desktop's autostart entry that starts the windowless reminder delivery at login
// (`corvane --background`). It exists exactly while reminders are pending, so a user without
// reminders has nothing running at login: the notification centre writes it when the pending list
// gains its first request and removes it when the list loses its last, in whichever process
// changes the list.
//
// The entry lies in $XDG_CONFIG_HOME/autostart (~/.config/autostart when the variable is unset or
// not an absolute path). The default home's entry is "corvane-reminders.desktop"; a home named by
// CORVANE_HOME gets one of its own ("corvane-reminders-<hash of the home>.desktop"), whose command
// carries that home, so entries of several homes neither start the wrong home nor replace each
// other. It is replaced whole through a temporary file.
class ReminderAutostart
{
public:
    // The program the entry starts; the running program unless set (for tests). An empty path
    // restores that.
    static void setProgram(const QString &path);
    static QString program();

    static QString directory();
    static QString entryPath();
    // The entry's text for the current home and program.
    static QByteArray entry();
    // The arguments of the entry's command, before the desktop's quoting.
    static QStringList command();

    // Writes the entry when reminders are pending and it is not there as it should be; removes it
    // when none are. Nothing on success, else what went wrong.
    static std::optional<QString> sync(bool remindersPending);

    // One argument of an Exec line, quoted as the desktop entry format asks.
    static QString quoteArgument(const QString &argument);

private:
    ReminderAutostart() = delete;
};
