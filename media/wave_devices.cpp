/*
 * Picks the sound devices and the message box the program uses: an installed object comes first,
 * otherwise a built-in one made on first use. The sound card check and its message go through the
 * same lookups, so installed fakes take effect there too.
 */
#include "media/wave_devices.h"

#include "media/multimedia.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>

namespace rilo {

namespace {

class TLogMessageBox : public TWaveMessageBox {
public:
    void ShowMessage(const QString& text) override { qWarning("%s", qUtf8Printable(text)); }
    void ShowInformation(const QString& caption, const QString& text) override
    {
        qInfo("%s: %s", qUtf8Printable(caption), qUtf8Printable(text));
    }
};

// Neither installed object is owned here: put nullptr back before destroying one.
TWaveDevices* installedDevices = nullptr;
TWaveMessageBox* installedMessageBox = nullptr;

} // namespace

TWaveDevices& WaveDevices()
{
    if (installedDevices)
        return *installedDevices;
    // Made again when another implementation is installed (tests).
    static TMultimedia* madeBy = nullptr;
    static std::unique_ptr<TWaveDevices> devices;
    // Making new devices destroys the old ones, so a reference from an earlier call must not
    // outlive a change of Multimedia().
    if (!devices || madeBy != &Multimedia()) {
        madeBy = &Multimedia();
        devices = madeBy->CreateWaveDevices();
    }
    return *devices;
}

void SetWaveDevices(TWaveDevices* devices)
{
    installedDevices = devices;
}

TWaveMessageBox& WaveMessageBox()
{
    static TLogMessageBox log;
    return installedMessageBox ? *installedMessageBox : log;
}

void SetWaveMessageBox(TWaveMessageBox* messageBox)
{
    installedMessageBox = messageBox;
}

void DeleteAfterEvents(std::shared_ptr<void> device)
{
    // The queued call does nothing itself; its capture holds the reference until the event loop
    // has run it. Without an application the reference goes on return.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application, [device = std::move(device)] {}, Qt::QueuedConnection);
}

bool HasSoundCard()
{
    return !WaveDevices().WaveOutDevices().isEmpty();
}

void ShowNoSoundCardMessage(const TPrefEnvironment& environment)
{
    WaveMessageBox().ShowInformation(
        environment.LangStr("AudioInfoUnit", "005_msg"), environment.LangStr("P2P", "155"));
}

} // namespace rilo
