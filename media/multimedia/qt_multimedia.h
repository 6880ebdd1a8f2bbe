#pragma once

// The program's sound, sound devices and cameras through Qt Multimedia: the code of the library
// "Rilo/Dlls/RiloMultimedia.so", which tests that need the real devices link instead.

#include "media/multimedia.h"

namespace rilo {

// The one of the process.
TMultimedia& QtMultimedia();

std::unique_ptr<TWaveDevices> MakeQtWaveDevices();
std::unique_ptr<TVideoDevices> MakeQtCameras();

} // namespace rilo
