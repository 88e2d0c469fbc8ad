#include "shell/ui/MainWindowController.h"

#include "platform/Localized.h"

#include <QMainWindow>

MainWindowController::MainWindowController(const QString &windowResource)
    : m_windowResource(windowResource)
    , m_window(std::make_unique<QMainWindow>())
{
    m_window->setObjectName(windowResource);
    m_window->setWindowTitle(CVLocalizedString("Corvane"));
    m_window->setMinimumSize(820, 560);
    m_window->resize(960, 640);
}

MainWindowController::~MainWindowController() = default;

void MainWindowController::showWindow(QObject *sender)
{
    Q_UNUSED(sender);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QObject *MainWindowController::windowObject()
{
    return m_window.get();
}
