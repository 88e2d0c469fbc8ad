#include "workflows/ui/ApprovalScreens.h"

#include "shell/ui/CVViewControllerRegistry.h"

namespace ApprovalScreens {

void registerAll()
{
}

} // namespace ApprovalScreens
