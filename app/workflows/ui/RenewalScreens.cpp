#include "workflows/ui/RenewalScreens.h"

#include "shell/ui/CVViewControllerRegistry.h"

namespace RenewalScreens {

void registerAll()
{
}

} // namespace RenewalScreens
