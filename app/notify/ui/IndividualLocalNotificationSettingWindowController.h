#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QWidget;

// One certificate's reminder settings, shown as a sheet on the preferences window. Created once
// by the certificate list and reused: every opening starts afresh.
class IndividualLocalNotificationSettingWindowController : public QObject
{
    Q_OBJECT
public:
    explicit IndividualLocalNotificationSettingWindowController(QObject *parent = nullptr);
    ~IndividualLocalNotificationSettingWindowController() override;

    // The certificate's registry record; set by the opener before openWithCertData.
    QVariantMap dataContext() const { return m_dataContext; }
    void setDataContext(const QVariantMap &dataContext) { m_dataContext = dataContext; }

    void openWithCertData(QWidget *parentWindow, const QString &cn, const QString &sha1, const QDateTime &validDate,
                          int dateInterval);
    void dismiss();
    void close();

private:
    QVariantMap m_dataContext;
};
