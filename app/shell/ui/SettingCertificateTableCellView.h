#pragma once

#include "records/CorvaneKeychain.h"
#include "shell/ui/BaseTableView.h"

#include <QMenu>
#include <QPointer>

class QLabel;
class QPushButton;

// A row of the preferences' certificate list: server, common name, keychain and expiry state of
// one installed certificate, a button that shows the certificate, and a button (or a right
// click, or the menu key) with the row's actions: deletion and the certificate's own reminders.
class SettingCertificateTableCellView : public BaseTableCellView
{
    Q_OBJECT
public:
    explicit SettingCertificateTableCellView(QWidget *parent = nullptr);

    void fillData(const QVariant &item, int index) override;
    StatusRecord dataContext() const { return m_dataContext; }

    // The certificate in the certificate dialog, as a sheet on the row's window.
    void pressDetailButton();
    // The row's actions as a menu at the button (or where the pointer is).
    void pressContextMenuButton();
    // Asks before deleting.
    void deleteCertificate();
    // Deletes the certificate with its record and reminders; the list reloads.
    void deleteAtAlertView();
    void handleAfterDeleteCertWithSHA1(const QString &sha1);
    void updateListSettingCertificate();
    // Opens the certificate's reminder settings (kNotificationOpenLocalNotificationSetting).
    void openNotificationSetting();

    QLabel *hostNameTextField() const { return m_hostNameTextField; }
    QLabel *userIDTextField() const { return m_userIDTextField; }
    QLabel *statusTextField() const { return m_statusTextField; }
    QLabel *storeTextField() const { return m_storeTextField; }
    QLabel *certificateImageView() const { return m_certificateImageView; }
    QString imageName() const { return m_imageName; }
    QPushButton *detailButton() const { return m_detailButton; }
    QPushButton *contextMenuButton() const { return m_contextMenuButton; }
    // The row's menu while it is open.
    QMenu *contextMenu() const { return m_contextMenu; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    // The menu key and Shift+F10 open the row's menu, from the row or either of its buttons.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void popUpContextMenu(const QPoint &globalPosition);

    StatusRecord m_dataContext;
    QString m_imageName;
    QLabel *m_certificateImageView = nullptr;
    QLabel *m_hostNameTextField = nullptr;
    QLabel *m_userIDTextField = nullptr;
    QLabel *m_storeTextField = nullptr;
    QLabel *m_statusTextField = nullptr;
    QPushButton *m_detailButton = nullptr;
    QPushButton *m_contextMenuButton = nullptr;
    QPointer<QMenu> m_contextMenu;
};
