#pragma once

// Makes the support page of the preferences, the APID screen and its side panel known by class
// name.
namespace SupportScreens {
void registerAll();
}
