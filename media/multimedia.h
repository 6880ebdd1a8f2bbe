#pragma once

// Qt Multimedia, with the sound server's and the codecs' libraries under it, lives in a library of
// its own, "Rilo/Dlls/RiloMultimedia.so", that the program loads when it first plays a sound or
// asks for a device: none of it is loaded while the first window is made.

#include "media/video_frame_source.h"
#include "media/wave_devices.h"
#include "ui/sound_player.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace rilo {

// What the program does through Qt Multimedia.
class TMultimedia {
public:
    virtual ~TMultimedia() = default;
    virtual std::unique_ptr<TWavePlayer> CreateWavePlayer() = 0;
    virtual std::unique_ptr<TWaveDevices> CreateWaveDevices() = 0;
    // The cameras alone: none on a machine without one.
    virtual std::unique_ptr<TVideoDevices> CreateCameras() = 0;
    // The sound server's capture or playback devices: their descriptions, or the ids the server
    // names them by.
    virtual QStringList AudioDevices(bool inputs, bool ids) = 0;
};

// The one of the library, loaded at the first call; when it cannot be loaded (the reason goes
// to the log once), one without devices that plays nothing.
TMultimedia& Multimedia();
// Where the library is; the program tells at start, before anything asks for it.
void SetMultimediaLibrary(const QString& file);
// An implementation linked in instead (tests); nullptr puts back the library.
void SetMultimedia(TMultimedia* multimedia);

// A player that takes the sound card's at its first sound.
std::unique_ptr<TWavePlayer> MakeWavePlayer();

} // namespace rilo
