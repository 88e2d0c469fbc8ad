#pragma once

#include "shell/SettingWindowControllerInterface.h"

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class CVViewController;
class ListSettingCertificateViewController;
class QKeyEvent;
class QLabel;

// The preferences window. Escape and Ctrl+W (the Linux form of Command-W) close it, wherever
// the focus is inside it; other keys with Ctrl are left alone.
class SettingWindow : public QWidget
{
    Q_OBJECT
public:
    explicit SettingWindow(QWidget *parent = nullptr);

    // Handles the window's own keys; true when the key closed the window or was ignored.
    bool keyDown(QKeyEvent *event);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// One item of the preferences' toolbar: an image over its caption. The selected item's
// container is tinted; the item takes focus with Tab and acts on Space and Return.
class SettingToolbarItem : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Image { Certificates, Notification, Support };

    SettingToolbarItem(const QString &identifier, Image image, const QString &caption, QWidget *parent = nullptr);

    QString identifier() const { return m_identifier; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    QString m_identifier;
    Image m_image;
    bool m_selected = false;
};

// Opens the preferences on a tab: the installed certificates (0), the notification settings (1)
// and the support page (2), chosen with the toolbar. The window is centred on the main window.
// Within one opening the three tab screens live as long as the controller; the main window makes
// a new controller each time it closes the preferences.
class SettingWindowController : public QObject, public SettingWindowControllerInterface
{
    Q_OBJECT
public:
    static inline const QString kCertificatesIdentifier = QStringLiteral("certificates");
    static inline const QString kNotificationIdentifier = QStringLiteral("notification");
    static inline const QString kSupportIdentifier = QStringLiteral("support");

    explicit SettingWindowController(QWidget *mainWindow);
    ~SettingWindowController() override;

    void showWindowOnTab(int tab) override { showPreferencesWindow(tab); }
    void close() override { dismissSetting(); }
    bool isVisible() const override;

    void showPreferencesWindow(int tab);
    void initSelectTab(int tab, bool animated);
    void selectCertificates();
    void selectNotification();
    void selectSupport();
    void activateViewController(CVViewController *viewController, bool animate);
    void dismissSetting();

    void showTintColorCertificatesItem();
    void showTintColorNotificationSettingItem();
    void showTintColorProductInformationItem();

    SettingWindow *window() const { return m_window; }
    QString currentToolbarItemIdentifier() const { return m_currentToolbarItemIdentifier; }
    QWidget *currentView() const { return m_currentView; }
    ListSettingCertificateViewController *certificatesViewController() const { return m_certificatesViewController; }
    CVViewController *notificationViewController() const { return m_notificationViewController; }
    CVViewController *supportViewController() const { return m_supportViewController; }
    SettingToolbarItem *certificates() const { return m_certificates; }
    SettingToolbarItem *notification() const { return m_notification; }
    SettingToolbarItem *support() const { return m_support; }

private:
    void windowDidLoad();
    void setupToolbar();
    static void sizeToolbarItem(SettingToolbarItem *item);
    // The screen registered under the name, or a small page saying it is not there yet.
    CVViewController *makeTabScreen(const QString &className, const QString &caption);
    void tint(SettingToolbarItem *selected);
    void placeOverMainWindow();

    QPointer<QWidget> m_mainWindow;
    QPointer<SettingWindow> m_window;
    QWidget *m_toolbar = nullptr;
    QWidget *m_contentArea = nullptr;
    ListSettingCertificateViewController *m_certificatesViewController = nullptr;
    CVViewController *m_notificationViewController = nullptr;
    CVViewController *m_supportViewController = nullptr;
    QPointer<QWidget> m_currentView;
    QString m_currentToolbarItemIdentifier;
    SettingToolbarItem *m_certificates = nullptr;
    SettingToolbarItem *m_notification = nullptr;
    SettingToolbarItem *m_support = nullptr;
};
