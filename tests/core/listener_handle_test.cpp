/*
 * Checks that a listener registration on the dispatcher lasts as long as the handle that owns it,
 * and that liveness watches notice when the object they observe ends. The handle tests register on
 * "/session" through a fixture, fire an event, and compare the dispatcher's listener count with
 * the names the callbacks recorded. The last test exercises life tokens alone, without a
 * dispatcher.
 */
#include "core/listener_handle.h"

#include "core/event_bus.h"
#include "core/event_names.h"
#include "core/life_token.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class ListenerHandleTest : public ::testing::Test {
protected:
    ListenerHandleTest() { AddSessionSignals(*bus_); }

    // A handle on a "/session" listener that records "<name>" in calls_.
    TListenerHandle Listen(const QString& name)
    {
        return TListenerHandle(*bus_,
            bus_->RegisterCallback(
                u"/session"_s, [this, name](const QString&, TXMLTag*) { calls_ << name; }));
    }

    void Fire() { bus_->DispatchEvent(EventSessionPrefs, nullptr); }

    // Held through a pointer so that a test can destroy the dispatcher while a handle on it still
    // exists.
    std::unique_ptr<TSignalDispatcher> bus_ = std::make_unique<TSignalDispatcher>();
    QStringList calls_;
};

TEST_F(ListenerHandleTest, AHandleRemovesItsRegistrationWhenItGoes)
{
    {
        TListenerHandle handle = Listen(u"scoped"_s);
        EXPECT_TRUE(handle.Active());
        EXPECT_EQ(bus_->ListenerCount(), 1);
        Fire();
    }
    EXPECT_EQ(bus_->ListenerCount(), 0);
    Fire();
    EXPECT_EQ(calls_, QStringList { u"scoped"_s });

    TListenerHandle reset = Listen(u"reset"_s);
    reset.Reset();
    EXPECT_FALSE(reset.Active());
    EXPECT_EQ(bus_->ListenerCount(), 0);
    reset.Reset(); // twice is harmless

    // A failed registration makes an empty handle.
    TListenerHandle none(*bus_, bus_->RegisterCallback(u"/nosignal"_s, {}));
    EXPECT_FALSE(none);
}

TEST_F(ListenerHandleTest, MovingHandsTheRegistrationOver)
{
    TListenerHandle first = Listen(u"first"_s);
    const int id = first.Id();
    TListenerHandle moved(std::move(first));
    EXPECT_FALSE(first.Active());
    EXPECT_EQ(moved.Id(), id);
    first.Reset(); // the moved-from handle owns nothing
    EXPECT_EQ(bus_->ListenerCount(), 1);

    // Assignment frees what the target held and takes over the other.
    TListenerHandle target = Listen(u"replaced"_s);
    // Two listeners are registered at this point; the assignment drops "replaced", so the count
    // falls from 2 to 1 and the firing below records only "first".
    target = std::move(moved);
    EXPECT_EQ(target.Id(), id);
    EXPECT_EQ(bus_->ListenerCount(), 1);
    Fire();
    EXPECT_EQ(calls_, QStringList { u"first"_s });
    target = TListenerHandle();
    EXPECT_EQ(bus_->ListenerCount(), 0);
}

TEST_F(ListenerHandleTest, AHandleOutlivingItsDispatcherDoesNothing)
{
    TListenerHandle handle = Listen(u"orphan"_s);
    bus_.reset();
    EXPECT_FALSE(handle.Active());
    handle.Reset(); // the sanitizer reports a touch of the freed dispatcher
}

TEST_F(ListenerHandleTest, ResetInsideItsOwnFiringDefersAndTheListenerIsNotCalledAgain)
{
    // The callback needs its own handle, which exists only once RegisterCallback has returned, so
    // the lambda captures this empty optional by reference and finds it filled when the event
    // fires.
    std::optional<TListenerHandle> self;
    TListenerHandle later;
    self.emplace(TListenerHandle(*bus_, bus_->RegisterCallback(u"/session"_s, [&](const QString&, TXMLTag*) {
        calls_ << u"self"_s;
        self->Reset();
        // Still on the signal until the firing ends; the walk goes on safely.
        EXPECT_EQ(bus_->ListenerCount(), 2);
        later.Reset();
    })));
    // Registered second, so the firing reaches the self listener first; that one resets `later`
    // before its turn, which is why "later" is never recorded.
    later = Listen(u"later"_s);
    Fire();
    EXPECT_EQ(calls_, QStringList { u"self"_s });
    EXPECT_EQ(bus_->ListenerCount(), 0);
    Fire();
    EXPECT_EQ(calls_, QStringList { u"self"_s });
}

TEST(LifeTokenTest, WatchesSeeTheEndOfTheirObjectAndNotOfACopy)
{
    TLifeToken::TWatch watch;
    TLifeToken::TWatch copyWatch;
    {
        auto token = std::make_unique<TLifeToken>();
        watch = token->Watch();
        TLifeToken copy(*token);
        copyWatch = copy.Watch();
        EXPECT_TRUE(watch.Alive());
        EXPECT_TRUE(copyWatch.Alive());
        token.reset();
        EXPECT_FALSE(watch.Alive());
        EXPECT_TRUE(copyWatch.Alive()); // a copy has a life of its own
    }
    EXPECT_FALSE(copyWatch.Alive());
    EXPECT_FALSE(TLifeToken::TWatch().Alive());

    TLifeToken expired;
    const TLifeToken::TWatch before = expired.Watch();
    // Expire ends the watches handed out so far, yet the token stays usable: a watch taken
    // afterwards is alive.
    expired.Expire();
    EXPECT_FALSE(before.Alive());
    EXPECT_TRUE(expired.Watch().Alive());
}

} // namespace
} // namespace rilo
