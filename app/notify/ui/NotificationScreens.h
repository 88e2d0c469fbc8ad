#pragma once

// Makes the reminder settings page, a reminder's landing screen and its side panel known by class
// name.
namespace NotificationScreens {
void registerAll();
}
