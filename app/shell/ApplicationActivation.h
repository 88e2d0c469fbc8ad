#pragma once

#include <QObject>

class CVAppDelegate;

// Brings the delegate the platform's activations: the application becoming active again after
// the user left it, and a later launch for the same home asking the running instance to come
// forward (it shows the main window, as the platform does when the user starts an application
// that already runs, and refreshes like any activation).
class ApplicationActivation : public QObject
{
    Q_OBJECT
public:
    // Takes the requests of later launches from the process's UrlEventSource while it lives.
    explicit ApplicationActivation(CVAppDelegate &delegate, QObject *parent = nullptr);
    ~ApplicationActivation() override;

    // The application's state as the platform reports it.
    void applicationStateChanged(Qt::ApplicationState state);
    // A later launch asked this instance to come forward.
    void activationRequested();

private:
    CVAppDelegate &m_delegate;
    // The launch sequence itself runs the first activation.
    bool m_active = true;
};
