#pragma once

// Makes the renewal list, the renewal wizard and their side panels known by class name.
namespace RenewalScreens {
void registerAll();
}
