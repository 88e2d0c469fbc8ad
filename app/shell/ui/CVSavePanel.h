#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileDialog;
class QObject;
class QWidget;

// What a save dialog asks, before any widget exists.
struct SavePanelRequest
{
    QString nameFieldStringValue; // the file name proposed
    QStringList allowedFileTypes; // suffixes without the dot ("zip"); empty: any file
    bool canCreateDirectories = true;
};

// The save dialog as a window-modal sheet. Like alerts (AlertSeam), save dialogs can be answered
// in advance: while answers are queued, a dialog takes the next one instead of opening, and ends
// from the event loop as a dialog would. Every dialog shown or answered is remembered until
// reset().
namespace CVSavePanel {

using Completion = std::function<void(const std::optional<QString> &path)>;

// Shows the dialog on the window. The completion gets the chosen path, or nothing when the user
// cancelled; it is skipped when an owner was given and is gone by then. The dialog lists only
// files of the allowed types, and a name typed without a suffix gets the first of them.
void beginSheetModalForWindow(QWidget *window, const SavePanelRequest &request, QObject *owner, Completion completion);

// The window's dialog while it is open, else null.
QFileDialog *currentPanel(const QWidget *window);

// The seam: a path answers "Save" with it, nothing answers "Cancel".
void answerNext(const std::optional<QString> &path);
QList<SavePanelRequest> shownPanels();
int pendingAnswers();
void reset();

} // namespace CVSavePanel
