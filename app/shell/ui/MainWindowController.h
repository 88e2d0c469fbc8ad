#pragma once

#include "shell/MainWindowControllerInterface.h"

#include <QString>

#include <memory>

class QMainWindow;

// The application's main window. For now an empty window titled Corvane; the screen stacks of
// the window shell fill it.
class MainWindowController : public MainWindowControllerInterface
{
public:
    explicit MainWindowController(const QString &windowResource);
    ~MainWindowController() override;

    void showWindow(QObject *sender) override;
    QObject *windowObject() override;
    QMainWindow *window() const { return m_window.get(); }

private:
    QString m_windowResource;
    std::unique_ptr<QMainWindow> m_window;
};
