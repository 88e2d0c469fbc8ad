#pragma once

class QObject;

// What the delegate needs of the main window controller; the window itself is widget code.
class MainWindowControllerInterface
{
public:
    virtual ~MainWindowControllerInterface() = default;
    virtual void showWindow(QObject *sender) = 0;
    // The window as an object (for the delegate's window reference), or null.
    virtual QObject *windowObject() = 0;
};
