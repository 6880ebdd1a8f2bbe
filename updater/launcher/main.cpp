/*
 * Runs the launcher once and returns 0 whatever happened, without starting the application's own
 * event loop.
 */
#include "updater/launcher/launcher_app.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    rilo::updater::TProcessRunner runner;
    rilo::updater::CLauncherApp launcher(QCoreApplication::applicationDirPath() + u'/', runner);
    launcher.InitInstance();
    return 0;
}
