#pragma once

#include "shell/AlertSeam.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QQueue>

#include <functional>
#include <optional>

class QWidget;

// The alerts of one window, one at a time. An alert asked for while another is on screen (or is
// being answered in advance through AlertSeam) waits until that one has ended and its completion
// has run; waiting alerts open in the order they were asked for, so queued answers meet them in
// that order too. Alerts are never stacked on top of each other.
class CVSheetQueue : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(int response)>;

    // The window's queue, made on first use and owned by the window.
    static CVSheetQueue *forWindow(QWidget *window);
    // The window's queue if one was made, else null.
    static CVSheetQueue *existingForWindow(const QWidget *window);

    // Shows the alert as a sheet when its turn comes. The completion gets the response when the
    // sheet ends; it is skipped when an owner was given and is gone by then (the alert is still
    // shown, so the user reads what happened).
    void enqueue(const AlertRequest &alert, QObject *owner, Completion completion);

    QMessageBox *currentSheet() const { return m_sheet; }
    QObject *currentOwner() const;
    int waitingCount() const { return static_cast<int>(m_waiting.size()); }

    // Drops the waiting alerts without calling their completions, then ends the sheet on screen,
    // whose completion gets kModalResponseStop. An alert already answered in advance still ends
    // with its answer.
    void dismissAll();

private:
    struct Entry
    {
        AlertRequest alert;
        QPointer<QObject> owner;
        bool hasOwner = false;
        Completion completion;
    };

    explicit CVSheetQueue(QWidget *window);
    void openNext();
    void openSheet(const AlertRequest &alert);
    void finish(int response);

    QWidget *m_window;
    QQueue<Entry> m_waiting;
    std::optional<Entry> m_current;
    QPointer<QMessageBox> m_sheet;
};
