// The library "Rilo/Dlls/RiloMultimedia.so": Qt Multimedia's sound, sound devices and cameras,
// which the program loads at its first sound or device, so that Qt Multimedia and the sound
// server's libraries cost the start nothing.

#include "media/multimedia/qt_multimedia.h"

extern "C" __attribute__((visibility("default"))) rilo::TMultimedia* RiloMultimedia() noexcept
{
    return &rilo::QtMultimedia();
}
