#pragma once

// A PulseAudio of the test's own, with a null sink for speakers and a microphone that hears what
// the speakers play, for the tests of the sound devices against a real sound server.

#include "media/multimedia/qt_multimedia.h"
#include "peer_process.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rilo::test {

using peers::PeerError;
using peers::PeerProcess;

inline constexpr char kPulseAudio[] = "/usr/bin/pulseaudio";
inline constexpr char kPactl[] = "/usr/bin/pactl";
inline constexpr char kSpeakers[] = "rilo_speakers";
inline constexpr char kMicrophone[] = "rilo_microphone";

// A PulseAudio started for the test, with its runtime and state folders in a temporary folder;
// the test process (and Qt Multimedia in it, linked in and installed) talks to it alone. Throws
// PeerError when it does not come up.
class PulseServer {
public:
    PulseServer()
        : dir_("rilo-pulse")
        , home_("HOME", QByteArray::fromStdString(dir_.Path()))
        , runtime_("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir_.File("run")))
        , pulseRuntime_("PULSE_RUNTIME_PATH", QByteArray::fromStdString(dir_.File("run/pulse")))
        , pulseState_("PULSE_STATE_PATH", QByteArray::fromStdString(dir_.File("state")))
        , server_("PULSE_SERVER", QByteArray::fromStdString("unix:" + dir_.File("native")))
    {
        SetMultimedia(&QtMultimedia());
        peers::RequireProgram(kPulseAudio);
        peers::RequireProgram(kPactl);
        ::mkdir(dir_.File("run").c_str(), 0700);
        ::mkdir(dir_.File("state").c_str(), 0700);
        PeerProcess::Launch launch;
        launch.program = kPulseAudio;
        // As root it warns that it is meant for a user session; without the system mode and
        // with its own folders it runs as one all the same.
        launch.args = { "--daemonize=no", "--system=false", "-n", "--exit-idle-time=-1", "--disallow-exit",
            "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + dir_.File("native"),
            std::string("--load=module-null-sink sink_name=") + kSpeakers,
            std::string("--load=module-remap-source master=") + kSpeakers
                + ".monitor source_name=" + kMicrophone };
        launch.logFile = dir_.File("pulseaudio.log");
        process_ = std::make_unique<PeerProcess>(launch);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (peers::RunCommand(kPactl, { "info" }, "", nullptr) != 0) {
            if (!process_->Running())
                throw PeerError("pulseaudio ended before it answered; its log:\n" + process_->LogTail());
            if (std::chrono::steady_clock::now() > deadline)
                throw PeerError("pulseaudio did not answer; its log:\n" + process_->LogTail());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // What pactl says (stdout and stderr); fails the test when it fails.
    static std::string Pactl(const std::vector<std::string>& args)
    {
        std::string output;
        EXPECT_EQ(peers::RunCommand(kPactl, args, "", &output), 0) << output;
        return output;
    }

    // A file name in the server's folder.
    std::string File(const std::string& name) const { return dir_.File(name); }

private:
    peers::TempDir dir_;
    ScopedEnv home_, runtime_, pulseRuntime_, pulseState_, server_;
    std::unique_ptr<PeerProcess> process_;
};

} // namespace rilo::test
