/*
 * Tests how flags, preferences and window state turn one notification into toasts, sounds,
 * flashing, tray alerts and raised windows, and how presence events lead there through the
 * controller. The base class hands named widgets, a contact sound and the built-in texts to the
 * fixture, and Effects flattens what was recorded into one list to compare. The derived class adds
 * a controller that listens to the session and feeds it roster pushes and presence stanzas. Table
 * tests run TearDown and SetUp again for each row, so the pair has to work repeatedly within one
 * test.
 */
#include "core/event_names.h"
#include "shell/notices/notify.h"
#include "text/language_strings.h"
#include "ui/notify.h"
#include "ui/riser_fixture.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <optional>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class NotifyTest : public test::RiserFixture {
protected:
    void SetUp() override
    {
        // The base comes first because the session and the file helper are used below. The object
        // names matter: recorded window calls print them, as in "FlashWindow chat".
        RiserFixture::SetUp();
        // The built-in texts.
        LoadLanguageStrings(QString(), 936);
        mainWindow.setObjectName(u"main"_s);
        chatWindow.setObjectName(u"chat"_s);
        docked.setObjectName(u"docked"_s);
        windows.mainWindow = &mainWindow;
        contactSound = WriteFile(u"contact.wav"_s);
        session->Prefs().SetString(u"RosterSound_path"_s, contactSound);
    }

    void TearDown() override
    {
        FreeLanguageStrings();
        RiserFixture::TearDown();
    }

    // What a notification did: the main window's calls, the toasts' texts and the sounds.
    QStringList Effects() const
    {
        QStringList effects;
        // The list is grouped by source and not by time: window calls, then toasts, then sounds.
        // Expected lists must follow that grouping. MainWindow calls are dropped, so a row need
        // not list them.
        for (const test::Call& call : windows.calls.All()) {
            if (call.name != u"MainWindow"_s)
                effects << call.Text();
        }
        for (const TRiserForm* toast : manager->Toasts())
            effects << u"toast "_s + toast->labShowContent->text();
        for (const test::Call& call : player.calls.All())
            effects << call.Text();
        return effects;
    }

    // Widgets need the application before they are made.
    const bool application_ = (test::EnsureGuiApplication(), true);
    // Members are built in declaration order, so the widgets have to stay below application_.
    QWidget mainWindow;
    QWidget chatWindow;
    QWidget dockHost;
    // Having a parent makes this widget part of another window, which is the case the docked row
    // needs.
    QWidget docked { &dockHost };
    QString contactSound;
};

TEST_F(NotifyTest, FlagsAndQuietRules)
{
    // None becomes a null pointer. As a notification's target it means the main window, as the
    // "front of the main window" row shows; as the working window it means that none is active.
    enum Target { None, Main, Chat, Docked };
    struct Case {
        const char* name;
        int flags;
        Target target = Chat;
        int image = 22;
        bool appActive = false;
        bool notifyActive = false;
        Target working = None;
        bool notifyActiveWin = false;
        bool paused = false;
        bool sounds = true;
        QStringList effects;
    };
    const QString contact = u"PlayWave contact.wav quiet"_s;
    const QString system = u"PlayWave SystemSound.wav now"_s;
    // The flags add up: 0x35 is 0x01 toast, 0x04 flash, 0x10 tray and 0x20 bring to front. 0x4A is
    // 0x40, 0x08 and 0x02, which shares no bit with 0x35, so that row leaves just the contact
    // sound. That sound does not depend on the flags; it stops when sounds are off or a quiet rule
    // applies. Image 1 drops the toast together with its system sound.
    const Case cases[] = {
        { "toast", 0x01, Chat, 22, false, false, None, false, false, true,
            { u"toast hi"_s, system, contact } },
        { "toast suppressed by image 1", 0x01, Chat, 1, false, false, None, false, false, true, { contact } },
        { "flash", 0x04, Chat, 22, false, false, None, false, false, true,
            { u"FlashWindow chat"_s, contact } },
        { "no flash of the main window", 0x04, None, 22, false, false, None, false, false, true,
            { contact } },
        { "no flash of a docked window", 0x04, Docked, 22, false, false, None, false, false, true,
            { contact } },
        { "tray", 0x10, Chat, 22, false, false, None, false, false, true, { u"TrayAlert"_s, contact } },
        { "front", 0x20, Chat, 22, false, false, None, false, false, true,
            { u"BringToFront chat"_s, contact } },
        { "front of the main window", 0x20, None, 22, false, false, None, false, false, true,
            { u"BringToFront main"_s, contact } },
        { "all", 0x35, Chat, 22, false, false, None, false, false, true,
            { u"TrayAlert"_s, u"FlashWindow chat"_s, u"BringToFront chat"_s, u"toast hi"_s, system,
                contact } },
        { "other bits ignored", 0x4A, Chat, 22, false, false, None, false, false, true, { contact } },
        { "flags 0: only the contact sound", 0, Chat, 22, false, false, None, false, false, true,
            { contact } },
        { "sounds off", 0x01, Chat, 22, false, false, None, false, false, false, { u"toast hi"_s } },
        { "application active: nothing", 0x35, Chat, 22, true, false, None, false, false, true, {} },
        { "application active allowed", 0x10, Chat, 22, true, true, None, false, false, true,
            { u"TrayAlert"_s, contact } },
        { "paused: nothing", 0x35, Chat, 22, false, false, None, false, true, true, {} },
        { "the working window: nothing", 0x35, Chat, 22, false, false, Chat, false, false, true, {} },
        { "the working main window: nothing", 0x10, None, 22, false, false, Main, false, false, true, {} },
        { "the working window allowed", 0x10, Chat, 22, false, false, Chat, true, false, true,
            { u"TrayAlert"_s, contact } },
        { "another working window", 0x10, Chat, 22, false, false, Main, false, false, true,
            { u"TrayAlert"_s, contact } },
    };
    const auto widget = [&](Target target) -> QWidget* {
        switch (target) {
        case Main:
            return &mainWindow;
        case Chat:
            return &chatWindow;
        case Docked:
            return &docked;
        default:
            return nullptr;
        }
    };
    for (const Case& c : cases) {
        // Preferences, toasts and recorded calls would otherwise leak from one row into the next.
        // The first TearDown pairs with the SetUp that the test framework ran, and the framework's
        // own TearDown pairs with the last SetUp here.
        TearDown();
        SetUp();
        TPrefController& prefs = session->Prefs();
        prefs.SetInt(u"notify_test"_s, c.flags);
        prefs.SetBool(u"notify_active"_s, c.notifyActive);
        prefs.SetBool(u"notify_active_win"_s, c.notifyActiveWin);
        prefs.SetBool(u"notify_sounds"_s, c.sounds);
        windows.applicationActive = c.appActive;
        // A quiet rule compares this window with the target: Chat working and Chat targeted gives
        // nothing, while Main working and Chat targeted still alerts.
        windows.activeWindow = widget(c.working);
        if (c.paused)
            session->Pause();
        DoNotify(session.get(), &windows, widget(c.target), u"notify_test"_s, u"hi"_s, c.image);
        EXPECT_EQ(Effects(), c.effects) << c.name;
    }
}

TEST_F(NotifyTest, ToastIsOwnedByTheWindowAndSharesTheDefaultToast)
{
    session->Prefs().SetInt(u"notify_test"_s, 1);
    // This toast has no owner window. The notification then takes over the same default toast, so
    // the count stays at one and the text is replaced.
    ShowRiser(nullptr, u"earlier"_s);
    DoNotify(session.get(), &windows, &chatWindow, u"notify_test"_s, u"hi"_s, 29);
    ASSERT_EQ(ToastCount(), 1u);
    EXPECT_EQ(DefaultToast()->labShowContent->text(), u"hi"_s);

    // Starting over without an earlier toast lets the notification make the toast itself, and its
    // owner is then the window passed in.
    TearDown();
    SetUp();
    session->Prefs().SetInt(u"notify_test"_s, 1);
    DoNotify(session.get(), &windows, &chatWindow, u"notify_test"_s, u"hi"_s, 29);
    EXPECT_EQ(DefaultToast()->OwnerWindow(), &chatWindow);
}

TEST_F(NotifyTest, WithoutSessionNothingHappens)
{
    // Effects covers window calls, toasts and sounds together, so an empty list rules out a stray
    // sound as well.
    DoNotify(nullptr, &windows, &chatWindow, u"notify_online"_s, u"hi"_s, 22);
    EXPECT_EQ(Effects(), QStringList());
}

// Puts a listening controller on top of the base fixture. It is made after the base SetUp, which
// provides the session, and dropped before the base TearDown.
class NotifyControllerTest : public NotifyTest {
protected:
    void SetUp() override
    {
        NotifyTest::SetUp();
        controller.emplace(&windows);
        controller->SetSession(*session);
    }

    void TearDown() override
    {
        // Goes first, while the session it listens to still exists. Resetting an empty optional
        // does nothing, so a test may already have freed the controller.
        controller.reset();
        NotifyTest::TearDown();
    }

    // Delivers a roster push as the server would. The action carries the blocking state: "block"
    // means the contact blocked the user, "deny" means the user blocked the contact. The
    // three-argument arg fills the places in one pass, so a percent sign in a name is not expanded
    // again.
    void PushItem(const QString& jid, const QString& name, const QString& action = u"allow"_s)
    {
        Receive(uR"(<iq type="set" id="p1"><query xmlns="jabber:iq:roster"><item jid="%1" name="%2" )"
                uR"(subscription="both" action="%3"/></query></iq>)"_s.arg(jid, name, action));
    }

    // Fires the event straight at the session's listeners, so a test picks the event name and the
    // stanza independently. The tag is freed on return, and listeners may use it only during the
    // call.
    void Presence(const QString& event, const QString& xml)
    {
        std::unique_ptr<TXMLTag> tag = test::XmlFixture(xml);
        session->FirePresenceEvent(event, tag.get(), nullptr);
    }
    void Online(const QString& from = u"bob@example.net/Vexa"_s)
    {
        Presence(EventPresenceOnline, u"<presence from=\"%1\"/>"_s.arg(from));
    }

    QStringList Targets() const { return session->OwnPresence().PresenceTargets(); }

    std::optional<TNotifyController> controller;
};

TEST_F(NotifyControllerTest, OnlineShowsAToastPerContactAndAddsThePresenceTarget)
{
    PushItem(u"bob@example.net"_s, u"Bob"_s);
    session->Prefs().SetInt(u"notify_online"_s, 1);
    Online();
    Online(u"carol@example.net/Vexa"_s);
    ASSERT_EQ(ToastCount(), 2u);
    // Bob's name comes from the roster push. Carol has no roster item, so the part of her address
    // before the @ is shown.
    EXPECT_EQ(Toast(u"bob_online"_s)->labShowContent->text(), u"Bob 已经联机."_s);
    EXPECT_EQ(Toast(u"carol_online"_s)->labShowContent->text(), u"carol 已经联机."_s);
    // Two sounds per contact, with the contact sound ahead of the system sound. Toasts named by
    // contact keep the second arrival from replacing the first.
    EXPECT_EQ(player.calls.Of(u"PlayWave"_s),
        (QList<QStringList> { { u"contact.wav"_s, u"quiet"_s }, { u"SystemSound.wav"_s, u"now"_s },
            { u"contact.wav"_s, u"quiet"_s }, { u"SystemSound.wav"_s, u"now"_s } }));
    EXPECT_EQ(Targets(), (QStringList { u"bob@example.net"_s, u"carol@example.net"_s }));
}

TEST_F(NotifyControllerTest, OnlineToastWaitsForTheMainWindowsSwitchAndThePreference)
{
    struct Case {
        const char* name;
        int notifyOnline;
        bool allowed;
        size_t toasts;
    };
    const Case cases[]
        = { { "on", 1, true, 1 }, { "switch off", 1, false, 0 }, { "preference 0", 0, true, 0 } };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        session->Prefs().SetInt(u"notify_online"_s, c.notifyOnline);
        windows.presenceToastsAllowed = c.allowed;
        Online();
        EXPECT_EQ(ToastCount(), c.toasts) << c.name;
        // The presence target is added in every row: the switch and the preference silence the
        // toast but do not affect who receives the user's presence.
        EXPECT_EQ(Targets(), QStringList { u"bob@example.net"_s }) << c.name;
    }
}

TEST_F(NotifyControllerTest, ContactWhoBlockedTheUserGetsNoToastNorTarget)
{
    PushItem(u"bob@example.net"_s, u"Bob"_s, u"block"_s);
    Online();
    EXPECT_EQ(ToastCount(), 0u);
    EXPECT_TRUE(Targets().isEmpty());
}

TEST_F(NotifyControllerTest, ContactTheUserBlockedIsIgnored)
{
    PushItem(u"bob@example.net"_s, u"Bob"_s, u"deny"_s);
    // The offline notification is switched on here, so the missing toast and sound come from the
    // block and not from the preference.
    session->Prefs().SetInt(u"notify_offline"_s, 1);
    Online();
    Presence(EventPresenceOffline, u"<presence from=\"bob@example.net/Vexa\" type=\"unavailable\"/>"_s);
    EXPECT_EQ(ToastCount(), 0u);
    EXPECT_TRUE(player.calls.IsEmpty());
    EXPECT_TRUE(Targets().isEmpty());
}

TEST_F(NotifyControllerTest, OfflineNotifiesInTheDefaultToastAndRemovesTheTarget)
{
    PushItem(u"bob@example.net"_s, u"Abcdefghijkl"_s);
    session->Prefs().SetInt(u"notify_online"_s, 0);
    session->Prefs().SetInt(u"notify_offline"_s, 1);
    Online();
    // The target has to be present first, or its absence after the offline event would prove
    // nothing.
    ASSERT_EQ(Targets(), QStringList { u"bob@example.net"_s });
    Presence(EventPresenceOffline, u"<presence from=\"bob@example.net/Vexa\" type=\"unavailable\"/>"_s);
    ASSERT_NE(DefaultToast(), nullptr);
    // The name has twelve letters, so it is cut to the first nine, "Abcdefghi", followed by three
    // dots.
    EXPECT_EQ(DefaultToast()->labShowContent->text(), u"Abcdefghi... 已经脱机."_s);
    EXPECT_TRUE(Targets().isEmpty());
    EXPECT_EQ(player.calls.Of(u"PlayWave"_s).last(), (QStringList { u"contact.wav"_s, u"quiet"_s }));
}

TEST_F(NotifyControllerTest, NamesOfNineLettersStayWhole)
{
    // Nine letters is the longest name seen here without a cut. The stanza has no type attribute;
    // the event name alone makes this an offline notification.
    PushItem(u"bob@example.net"_s, u"Abcdefghi"_s);
    session->Prefs().SetInt(u"notify_offline"_s, 1);
    Presence(EventPresenceOffline, u"<presence from=\"bob@example.net/Vexa\"/>"_s);
    EXPECT_EQ(DefaultToast()->labShowContent->text(), u"Abcdefghi 已经脱机."_s);
}

TEST_F(NotifyControllerTest, RefusedSubscriptionShowsTheShortToast)
{
    const QString refused
        = u"<presence from=\"bob@example.net\" type=\"unsubscribed\"><status>%1</status></presence>"_s;
    Presence(EventPresenceSubscription, refused.arg(u"REFUSED Subscribed"_s));
    ASSERT_NE(DefaultToast(), nullptr);
    EXPECT_EQ(DefaultToast()->labShowContent->text(), u"用户bob拒绝您的添加联系人请求"_s);

    TearDown();
    SetUp();
    // None of these three may toast: a status with other wording, a refusal without a status, and
    // an available event.
    Presence(EventPresenceSubscription, refused.arg(u"refused"_s));
    Presence(EventPresenceSubscription, u"<presence from=\"bob@example.net\" type=\"unsubscribed\"/>"_s);
    Presence(EventPresenceAvailable, u"<presence from=\"bob@example.net\"/>"_s);
    EXPECT_EQ(ToastCount(), 0u);
}

TEST_F(NotifyControllerTest, UnknownEventGoesToTheConsole)
{
    // Called directly with a name that the controller has no case for. The temporary tag lives
    // until the end of the full statement, so it is valid throughout the call.
    controller->Callback(
        u"/presence/strange"_s, test::XmlFixture(u"<presence from=\"bob@example.net\"/>"_s).get());
    EXPECT_EQ(windows.calls.Of(u"DebugLog"_s),
        (QList<QStringList> { { u"Unknown notify event: /presence/strange"_s } }));
}

TEST_F(NotifyControllerTest, FreedControllerNoLongerListens)
{
    session->Prefs().SetInt(u"notify_online"_s, 1);
    controller.reset();
    Online();
    EXPECT_EQ(ToastCount(), 0u);
    EXPECT_TRUE(Targets().isEmpty());
    EXPECT_TRUE(player.calls.IsEmpty());
}

} // namespace
} // namespace rilo
