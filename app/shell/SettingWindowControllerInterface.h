#pragma once

// What the main window needs of the preferences window: open it on a tab, and close it.
class SettingWindowControllerInterface
{
public:
    static constexpr int kTabGeneral = 0;
    static constexpr int kTabInfo = 2;

    virtual ~SettingWindowControllerInterface() = default;
    virtual void showWindowOnTab(int tab) = 0;
    virtual void close() = 0;
    virtual bool isVisible() const = 0;
};
