#include "shell/ui/ApplicationMain.h"

int main(int argc, char *argv[])
{
    return applicationMain(argc, argv);
}
