/*
 * Plays sound files, lists audio devices and hands out the wave devices and cameras, all behind
 * one process-wide object. The wave devices and cameras come from their own factories; the player
 * and the device lists are made here.
 */
#include "media/multimedia/qt_multimedia.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace rilo {

namespace {

class TQtWavePlayer : public TWavePlayer {
public:
    void PlayWave(const QString& file, bool onlyWhenQuiet) override
    {
        // A sound that may wait its turn is dropped, not queued, while another plays.
        if (onlyWhenQuiet && effect_.isPlaying())
            return;
        // One effect serves every sound, so a new one cuts off the last.
        effect_.stop();
        effect_.setSource(QUrl::fromLocalFile(file));
        // Plays as soon as the file has loaded.
        effect_.play();
    }
    void StopWave() override { effect_.stop(); }

private:
    QSoundEffect effect_;
};

class TQtMultimedia : public TMultimedia {
public:
    std::unique_ptr<TWavePlayer> CreateWavePlayer() override { return std::make_unique<TQtWavePlayer>(); }
    std::unique_ptr<TWaveDevices> CreateWaveDevices() override { return MakeQtWaveDevices(); }
    std::unique_ptr<TVideoDevices> CreateCameras() override { return MakeQtCameras(); }
    QStringList AudioDevices(bool inputs, bool ids) override
    {
        QStringList list;
        for (const QAudioDevice& device : inputs ? QMediaDevices::audioInputs() : QMediaDevices::audioOutputs())
            list << (ids ? QString::fromUtf8(device.id()) : device.description());
        return list;
    }
};

} // namespace

TMultimedia& QtMultimedia()
{
    // Made at the first call and shared by later ones.
    static TQtMultimedia multimedia;
    return multimedia;
}

} // namespace rilo
