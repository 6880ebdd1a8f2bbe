#include "media/multimedia.h"

#include "media/video_frame_source.h"
#include "media/wave_devices.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <dlfcn.h>

namespace rilo {
namespace {

constexpr char kQtMultimedia[] = "libQt6Multimedia.so.6";

bool QtMultimediaLoaded()
{
    void* library = dlopen(kQtMultimedia, RTLD_NOW | RTLD_NOLOAD);
    if (library)
        dlclose(library);
    return library != nullptr;
}

class MultimediaTest : public testing::Test {
protected:
    ~MultimediaTest() override { SetMultimediaLibrary({}); }
};

// One test for both: Qt Multimedia, once loaded, stays for the rest of the program.
TEST_F(MultimediaTest, QtMultimediaIsLoadedFromTheLibraryAtTheFirstUseAndAMissingLibraryLeavesNoDevices)
{
    // Without the library: no sound card, a player that plays nothing, the synthetic camera.
    QTemporaryDir dir;
    SetMultimediaLibrary(dir.filePath(QStringLiteral("Rilo/Dlls/RiloMultimedia.so")));
    const std::unique_ptr<TWavePlayer> player = MakeWavePlayer();
    player->PlayWave(dir.filePath(QStringLiteral("ring.wav")), false);
    player->StopWave();
    EXPECT_FALSE(HasSoundCard());
    EXPECT_TRUE(Multimedia().AudioDevices(true, false).isEmpty());
    EXPECT_EQ(Multimedia().CreateWaveDevices()->CreateWaveOut()->Open({}, kWaveDefaultDevice, [] {}),
        kWaveBadDeviceId);
    const std::unique_ptr<TVideoDevices> cameras = MakeCameraVideoDevices();
    EXPECT_EQ(cameras->DriverNames(), TSyntheticVideoDevices().DriverNames());
    EXPECT_NE(cameras->OpenDriver(0), nullptr);
    EXPECT_FALSE(QtMultimediaLoaded());

    // The program folder's library: nothing of Qt Multimedia is loaded until something is asked of it.
    SetMultimediaLibrary(QStringLiteral(RILO_PROGRAM_DIR "/Rilo/Dlls/RiloMultimedia.so"));
    const std::unique_ptr<TWavePlayer> later = MakeWavePlayer();
    EXPECT_FALSE(QtMultimediaLoaded());
    later->StopWave();
    EXPECT_FALSE(QtMultimediaLoaded());
    (void)Multimedia().AudioDevices(false, true);
    EXPECT_TRUE(QtMultimediaLoaded());
}

} // namespace
} // namespace rilo
