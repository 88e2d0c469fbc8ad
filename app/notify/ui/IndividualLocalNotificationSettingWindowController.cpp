#include "notify/ui/IndividualLocalNotificationSettingWindowController.h"

IndividualLocalNotificationSettingWindowController::IndividualLocalNotificationSettingWindowController(QObject *parent)
    : QObject(parent)
{}

IndividualLocalNotificationSettingWindowController::~IndividualLocalNotificationSettingWindowController() = default;

void IndividualLocalNotificationSettingWindowController::openWithCertData(QWidget *, const QString &, const QString &,
                                                                          const QDateTime &, int)
{}

void IndividualLocalNotificationSettingWindowController::dismiss()
{
    close();
}

void IndividualLocalNotificationSettingWindowController::close() {}
