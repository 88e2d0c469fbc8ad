#pragma once

class CVNavigationController;

// Going to the approval root: with exactly one application in the registry, its detail screen
// replaces every screen above the start screen; otherwise the list of applications does. The
// side panel follows.
namespace ApprovalRoot {

// False when the approval screens could not be made; the stack then returns to the start screen.
bool go(CVNavigationController *stack);

} // namespace ApprovalRoot
