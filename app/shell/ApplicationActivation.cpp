#include "shell/ApplicationActivation.h"

#include "platform/UrlEventSource.h"
#include "shell/CVAppDelegate.h"

ApplicationActivation::ApplicationActivation(CVAppDelegate &delegate, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
{
    UrlEventSource::shared().setActivationHandler([this] { activationRequested(); });
}

ApplicationActivation::~ApplicationActivation()
{
    UrlEventSource::shared().setActivationHandler(nullptr);
}

void ApplicationActivation::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        if (!m_active)
            m_delegate.applicationWillBecomeActive();
        m_active = true;
    } else if (m_active) {
        m_active = false;
        m_delegate.applicationWillResignActive();
    }
}

void ApplicationActivation::activationRequested()
{
    // Before the first APID continuation there is no window yet; it is shown when it is made.
    if (MainWindowControllerInterface *controller = m_delegate.mainWindowController())
        controller->showWindow(&m_delegate);
    // The window manager may or may not hand the focus over; either way this counts as the
    // activation, and the state change that may follow does not refresh a second time.
    m_delegate.applicationWillBecomeActive();
    m_active = true;
}
