#include "notify/BackgroundReminders.h"
#include "shell/ui/ApplicationMain.h"

#include <QString>
#include <QStringList>

int main(int argc, char *argv[])
{
    // The windowless reminder delivery needs neither widgets nor a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (BackgroundReminders::isBackgroundLaunch(arguments))
        return BackgroundReminders::run(argc, argv);
    return applicationMain(argc, argv);
}
