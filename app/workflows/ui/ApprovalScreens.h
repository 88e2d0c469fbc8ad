#pragma once

// Makes the screens that follow an application up (the list, the detail, the password and the
// completed screen) and their side panels known by class name.
namespace ApprovalScreens {
void registerAll();
}
