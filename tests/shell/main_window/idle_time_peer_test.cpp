/*
 * Checks the X11 idle source against a real X server that each test starts for itself. The first
 * test opens the source directly, once with the system tick count and once with a fixed "now", and
 * compares the results with ticks taken around the server's start. The second goes through
 * SetupIdleSource with DISPLAY pointing at the server and checks the chosen source and its console
 * lines.
 */
#include "shell/main_window/idle_time.h"

#include "support/event_loop.h"
#include "support/scoped_env.h"
#include "support/x_server.h"

#include <gtest/gtest.h>

using namespace rilo;
using namespace rilo::test;
using namespace Qt::StringLiterals;

TEST(X11IdleSourcePeerTest, TheServersIdleTimeGivesTheLastInputBeforeNow)
{
    EnsureApplication();
    const std::uint32_t before = SystemTickCount();
    XServer server;
    ASSERT_FALSE(server.Display().isEmpty()) << "Xvfb did not start";

    std::unique_ptr<TX11IdleSource> source = TX11IdleSource::Open(server.Display());
    ASSERT_NE(source, nullptr);
    const std::uint32_t lastInput = source->GetLastInputTick();
    // Nobody has touched the new server: its last input lies between its start and now.
    EXPECT_LE(lastInput, SystemTickCount());
    // The slack of 1000 is added on the left because the ticks are unsigned: before - 1000 would
    // wrap round for a small tick count.
    EXPECT_GE(lastInput + 1000, before);

    // The idle time is the server's: counted back from whatever "now" the source is given.
    const std::uint32_t fixedNow = 50'000'000;
    std::unique_ptr<TX11IdleSource> fixed = TX11IdleSource::Open(server.Display(), [&] { return fixedNow; });
    ASSERT_NE(fixed, nullptr);
    // Subtracting from the same fixed value gives back the server's idle time: an idle time of 300
    // makes the source answer 49,999,700, and the difference is 300 again.
    const std::uint32_t idle = fixedNow - fixed->GetLastInputTick();
    EXPECT_LE(idle, SystemTickCount() - before + 1000);
}

TEST(X11IdleSourcePeerTest, WithADisplayTheSetupUsesTheServersIdleTime)
{
    EnsureApplication();
    XServer server;
    ASSERT_FALSE(server.Display().isEmpty()) << "Xvfb did not start";
    ScopedEnv display("DISPLAY", server.Display());
    QStringList console;
    std::unique_ptr<TIdleTimeSource> source
        = SetupIdleSource([&](const QString& line) { console.append(line); });
    EXPECT_NE(dynamic_cast<TX11IdleSource*>(source.get()), nullptr);
    EXPECT_EQ(console,
        (QStringList { u"Trying to setup the Auto Away timer."_s,
            u"Using the X screen saver extension for Autoaway checks!!"_s }));
}
