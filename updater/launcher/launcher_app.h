#pragma once

#include "platform/named_objects.h"
#include "platform/program_objects.h"
#include "updater/launcher/program_runner.h"
#include "updater/package_signature.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace rilo::updater {

// The launcher: one pass that keeps a single launcher running, steps aside while the launcher
// is being replaced, hands over to a running client, and otherwise starts the client and the
// downloader. The named objects it takes are held until the object goes (the process ends).
class CLauncherApp {
public:
    // programFolder ends with "/". A waiting package is installed only when it is signed with
    // the private key of publicKey; failureReport tells the user when the installation fails
    // (empty: a message box).
    CLauncherApp(const QString& programFolder, IProgramRunner& runner,
        const QByteArray& publicKey = ReleasePublicKey(),
        std::function<void(const QString&)> failureReport = {});

    // The whole run; always false (no message loop follows).
    bool InitInstance();
    // Whether the package "Download/update.rilo" waits in the program folder: a plain file of
    // exactly that name in a folder of exactly that name.
    bool HasUpdatePackage() const;
    // Starts the client (five tries), waits up to 8,000 ms for it, then starts the downloader.
    void StartClientAndDownloader();
    // Asks the client's main window, when there is one, to show itself.
    void ActivateRunningClient();

private:
    QString programFolder_;
    IProgramRunner& runner_;
    QByteArray publicKey_;
    std::function<void(const QString&)> report_;
    TNamedObject pathMutex_;
    TNamedObject aliveMutex_;
    TNamedObject replacedMutex_;
    TNamedObject clientEvent_;
};

} // namespace rilo::updater
