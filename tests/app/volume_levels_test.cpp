// The windows' volume sliders read the sound server's levels off the GUI thread.

#include "app/volume_levels.h"

#include "media/sound_volume.h"
#include "support/gui_application.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <optional>
#include <utility>

namespace rilo {
namespace {

// A sound server whose speakers and microphone hold fixed volumes; it notes where it is read.
class ThreadNotingVolumes : public TSoundServerVolumes {
public:
    TResult GetVolume(TSoundDeviceKind kind, const QString&, std::vector<std::uint32_t>& channels) override
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++readsOnGuiThread;
        ++reads;
        channels = kind == TSoundDeviceKind::Sink ? std::vector<std::uint32_t> { 0x3000, 0xC8FF }
                                                  : std::vector<std::uint32_t> { 0x6400 };
        return TResult::Ok;
    }
    TResult SetVolume(TSoundDeviceKind, const QString&, std::uint32_t) override { return TResult::Ok; }

    std::atomic<int> reads = 0;
    std::atomic<int> readsOnGuiThread = 0;
};

TEST(VolumeLevelsTest, LevelsAreReadOffTheGuiThreadAndHandedBackToIt)
{
    test::EnsureGuiApplication();
    ThreadNotingVolumes volumes;
    SetSoundServerVolumes(&volumes);
    std::optional<std::pair<int, int>> levels;
    bool onGuiThread = false;
    ReadVolumeLevels([&](int speakers, int microphone) {
        levels = { speakers, microphone };
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    const bool came = test::PumpUntil([&] { return levels.has_value(); });
    SetSoundServerVolumes(nullptr);
    ASSERT_TRUE(came);
    EXPECT_EQ(volumes.reads.load(), 2);
    EXPECT_EQ(volumes.readsOnGuiThread.load(), 0);
    EXPECT_TRUE(onGuiThread);
    // The louder channel's high byte.
    EXPECT_EQ(*levels, std::make_pair(0xC8, 0x64));
}

} // namespace
} // namespace rilo
