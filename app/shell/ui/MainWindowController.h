#pragma once

#include "shell/MainWindowControllerInterface.h"
#include "shell/SettingWindowControllerInterface.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class BaseMenuNavigationViewController;
class CVNavigationController;
class QAction;
class QMainWindow;
class QWidget;

// The main window: the menu pane on the left over its background image, the content pane on the
// right, each a stack whose root is the start screen and its menu. It also opens and closes the
// preferences window.
class MainWindowController : public QObject, public MainWindowControllerInterface
{
    Q_OBJECT
public:
    static constexpr int kMenuPaneWidth = 260;

    using SettingWindowMaker = std::function<std::unique_ptr<SettingWindowControllerInterface>(QWidget *mainWindow)>;

    explicit MainWindowController(const QString &windowResource);
    ~MainWindowController() override;

    void showWindow(QObject *sender) override;
    QObject *windowObject() override;
    QMainWindow *window() const { return m_window.get(); }

    QWidget *rightContentView() const { return m_rightContentView; }
    QWidget *leftContentView() const { return m_leftContentView; }
    CVNavigationController *contentNavigationController() const { return m_contentNavigationController; }
    BaseMenuNavigationViewController *menuNavigationController() const { return m_menuNavigationController; }
    SettingWindowControllerInterface *setting() const { return m_setting.get(); }

    void onClickPreferences();
    void onClickInfo();
    void dismissSettingWindow();

    // The application menu's entries: Preferences (Ctrl+,) and Info (F1, the preferences' last tab).
    QAction *preferencesAction() const { return m_preferencesAction; }
    QAction *infoAction() const { return m_infoAction; }

    // The controller of the given main window, or null for any other window.
    static MainWindowController *controllerForWindow(const QWidget *window);
    // How the preferences window ("SettingWindowController") is made; an empty window unless the
    // program made the preferences part of it (PreferenceScreens::registerAll). An empty maker
    // restores the empty window.
    static void setSettingWindowMaker(SettingWindowMaker maker);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void windowDidLoad();
    void setupApplicationMenu();
    std::unique_ptr<SettingWindowControllerInterface> makeSettingWindow();

    QString m_windowResource;
    std::unique_ptr<QMainWindow> m_window;
    QWidget *m_leftContentView = nullptr;
    QWidget *m_rightContentView = nullptr;
    CVNavigationController *m_contentNavigationController = nullptr;
    BaseMenuNavigationViewController *m_menuNavigationController = nullptr;
    std::unique_ptr<SettingWindowControllerInterface> m_setting;
    QAction *m_preferencesAction = nullptr;
    QAction *m_infoAction = nullptr;
};
