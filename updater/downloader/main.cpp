/*
 * Starts the downloader with message boxes and thread sleeps as its services, and enters the event
 * loop only when InitInstance succeeds.
 */
#include "updater/downloader/downloader_app.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

using namespace rilo::updater;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Closing a message box must not end the event loop while the downloader still runs.
    application.setQuitOnLastWindowClosed(false);
    TDownloaderServices services;
    services.ShowMessage = [](const QString& caption, const QString& text) {
        QMessageBox::information(nullptr, caption, text, QMessageBox::Ok);
    };
    services.Sleep = [](int ms) { QThread::msleep(ulong(ms)); };
    CDownloaderApp downloader(
        LoadDownloaderSettings(QCoreApplication::applicationDirPath() + u'/', rilo::TRegistryStore()),
        services);
    if (!downloader.InitInstance())
        return 0;
    return application.exec();
}
