#pragma once

// Makes the enrollment screens and their side panels known by class name, so navigation and
// the start screen can open them.
namespace WorkflowScreens {
void registerAll();
}
