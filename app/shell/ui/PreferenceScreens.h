#pragma once

// Makes the preferences part of the program: the main window opens the real preferences window,
// and its certificate list is known by class name.
namespace PreferenceScreens {
void registerAll();
}
