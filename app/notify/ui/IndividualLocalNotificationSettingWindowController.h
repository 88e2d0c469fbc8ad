#pragma once

#include "notify/IndividualNotificationSetting.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class IndividualLocalNotificationSettingSheet;
class QWidget;

// One certificate's reminder settings, shown as a sheet on the preferences window. Created once
// by the certificate list and reused: every opening starts afresh.
//
// The check boxes show what is pending for the certificate, so they wait for the scheduler's
// answer: until it has come they cannot be used, and a sheet closed before it saves nothing. An
// answer meant for an earlier opening is dropped. Closing the sheet in any way (Done, Escape, the
// window's close button) dismisses it, and dismissing saves: the reminders that changed are
// planned or removed and the record keeps the three settings.
class IndividualLocalNotificationSettingWindowController : public QObject
{
    Q_OBJECT
public:
    explicit IndividualLocalNotificationSettingWindowController(QObject *parent = nullptr);
    ~IndividualLocalNotificationSettingWindowController() override;

    // The certificate's registry record; set by the opener before openWithCertData.
    QVariantMap dataContext() const { return m_setting.dataContext(); }
    void setDataContext(const QVariantMap &dataContext) { m_setting.setDataContext(dataContext); }

    // Opens the sheet on parentWindow's window for the certificate: its common name, SHA-1,
    // expiry date and the record's interval in days. An opening while the sheet is still open
    // drops what was edited there.
    void openWithCertData(QWidget *parentWindow, const QString &cn, const QString &sha1, const QDateTime &validDate,
                          int dateInterval);
    void dismiss();
    void close();
    void onClickBeforeExpirationNotificationButton();

    bool isOpen() const { return m_isOpen; }
    // Whether the pending reminders have been shown since the sheet was opened.
    bool hasPendingAnswer() const { return m_setting.hasOrigins(); }
    const IndividualNotificationSetting &setting() const { return m_setting; }
    // The sheet of the last opening; null before the first.
    IndividualLocalNotificationSettingSheet *sheet() const { return m_sheet; }

signals:
    // The pending reminders are shown and the check boxes can be used.
    void pendingAnswered();
    // The sheet has closed and its settings are saved.
    void closed();

private:
    IndividualLocalNotificationSettingSheet *sheetFor(QWidget *parentWindow);
    void showPending(const QVariantMap &pending);

    IndividualNotificationSetting m_setting;
    QPointer<IndividualLocalNotificationSettingSheet> m_sheet;
    bool m_isOpen = false;
    // Counts the openings, so that an answer for an earlier one is recognised.
    quint64 m_opening = 0;
};
