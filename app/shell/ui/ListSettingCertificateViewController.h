#pragma once

#include "shell/ui/BaseTableViewController.h"

#include <QPointer>

class IndividualLocalNotificationSettingWindowController;
class QLabel;

// The preferences' first tab: one row per certificate the application installed, with its
// server, common name, keychain and expiry state. It reloads when a certificate was deleted and
// opens a certificate's own reminder settings when a row asks for them.
class ListSettingCertificateViewController : public BaseTableViewController
{
    Q_OBJECT
public:
    explicit ListSettingCertificateViewController(QWidget *parent = nullptr);
    ~ListSettingCertificateViewController() override;

    // The registry's installed certificates, made into rows; when a store could not be read, the
    // message that says so above them instead of an empty list.
    void loadData() override;
    void openLocalNotificationSetting(const Notification &notification);
    void deleteKeyChain(const Notification &notification);

    // The certificate's reminder window, made on first use and kept.
    IndividualLocalNotificationSettingWindowController *localNotificationSettingView() const;
    // Shown while the last loadData() could not read a store.
    QLabel *unreadableStoreMessage() const { return m_unreadableStoreMessage; }

protected:
    BaseTableCellView *makeCellView(const QString &identifier) override;

private:
    QLabel *m_unreadableStoreMessage = nullptr;
    QPointer<IndividualLocalNotificationSettingWindowController> m_localNotificationSettingView;
};
