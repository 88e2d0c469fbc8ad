#pragma once

#include <QString>

// Where the application keeps its files. HOME is $CORVANE_HOME, else $XDG_DATA_HOME/corvane,
// else ~/.local/share/corvane; Documents, Library/Logs and Library/Preferences lie below it.
// Paths are computed on every call, so a test may point CORVANE_HOME elsewhere at any time.
class AppPaths
{
public:
    static QString home();
    static QString documentsDirectory();
    static QString libraryDirectory();
    static QString logsDirectory();        // HOME/Library/Logs
    static QString preferencesFile();      // HOME/Library/Preferences/corvane.conf

    // Creates dir and its missing parents owner-only (0700). True when it exists afterwards.
    static bool makePrivateDirectory(const QString &dir);
    // The same with another mode (narrowed by the umask) for the folders that are made.
    static bool makeDirectory(const QString &dir, unsigned mode);

private:
    AppPaths() = delete;
};
