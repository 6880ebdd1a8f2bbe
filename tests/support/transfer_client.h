#pragma once

#include "core/responders.h"
#include "media/file_transfer.h"
#include "media/media_services.h"
#include "support/loopback_udp.h"
#include "support/manual_clock.h"
#include "support/prosody_login.h"
#include "support/recording_transfer_ui.h"

#include <QCoreApplication>
#include <QFile>

#include <memory>

namespace rilo::test {

// A logged-in client with file transfers on its peer media on loopback; its timers run on the
// test's clock and the transfers' dialogs answer as the test says.
struct TransferClient : ProsodyClient {
    TransferClient(
        const QString& folder, const peers::ProsodyServer& server, const QString& user, ManualClock& clock)
        : ProsodyClient(folder, server, user, QStringLiteral("pw"))
        , folder(folder)
    {
        context.Timers = clock.Source();
        transfers = std::make_unique<TFileTransfers>(context, ui);
        media = std::make_unique<TClientMedia>(
            context, TVexaUDPController::DefaultPort, *transfers, LoopbackUdpOptions(clock));
        transfers->SetController(&media->Controller());
        CreateResponders(*session, responders);
    }

    bool End() override
    {
        DestroyResponders(responders);
        transfers.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        media.reset();
        return ProsodyClient::End();
    }

    // The open transfer windows, after those closed have gone.
    int OpenTransfers() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return static_cast<int>(transfers->OpenWindows().size());
    }
    // A file of the client's folder with the bytes.
    QString File(const QString& name, const QByteArray& bytes) const
    {
        const QString path = folder + u'/' + name;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }

    QString folder;
    RecordingTransferUi ui;
    std::unique_ptr<TFileTransfers> transfers;
    std::unique_ptr<TClientMedia> media;
    std::unique_ptr<TResponders> responders;
};

} // namespace rilo::test
