#pragma once

#include "shell/MainWindowControllerInterface.h"

// Stands in for the main window: counts how often it is shown.
class FakeWindowController : public MainWindowControllerInterface
{
public:
    explicit FakeWindowController(int *shown) : m_shown(shown) {}
    void showWindow(QObject *) override { ++*m_shown; }
    QObject *windowObject() override { return nullptr; }

private:
    int *m_shown;
};
