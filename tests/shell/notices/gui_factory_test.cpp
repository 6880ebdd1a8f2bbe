/*
 * Drives TGUIFactory with the events of a connected session and checks what it asks of its
 * surroundings. A test either fires an event straight at the session or lets a stanza pass through
 * the core. The factory's listener then acts on recording doubles for windows, shell and toasts,
 * or writes to the session, which ends up in sent. AllCalls joins these records into one list of
 * texts for comparison. The records live as long as the fixture, so tests that loop over cases
 * empty them before each event.
 */
#include "shell/notices/gui_factory.h"

#include "shell/notices/headless_gui_factory.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "support/qstring_printer.h"
#include "support/recording_gui_factory_services.h"
#include "support/recording_services.h"
#include "support/session_fixture.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The same contact with and without resource, so that an expected call shows whether the resource
// was kept (SetJid) or cut off (AddContact).
const QString kBobFull = u"bob@example.org/Vexa"_s;
const QString kBob = u"bob@example.org"_s;

class GUIFactoryTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // The notices compared below take their wording from the language strings, so these are
        // loaded before any event is handled.
        LoadLanguageStrings(QString(), 936);
        context.Ui = &ui;
        context.Shell = &shell;
        MakeConnectedSession();
        factory = std::make_unique<TGUIFactory>(windows);
        factory->SetSession(*session);
        // Drops what connecting has sent, so that AllCalls reports only stanzas caused by the test
        // itself.
        sent.clear();
    }

    void TearDown() override
    {
        // The factory listens on the session, so it goes first here. The opposite order has a test
        // of its own, FactoryOutlivingItsSessionGoesQuietly.
        factory.reset();
        SessionFixture::TearDown();
    }

    // A roster push of the contact; action "deny" marks it blocked by the user.
    void Contact(const QString& bare, const QString& subscription, const QString& action = {},
        const QString& group = {})
    {
        // An empty action leaves the attribute out altogether instead of writing action="", so an
        // ordinary contact looks like one that was never blocked.
        const QString actionAttr = action.isEmpty() ? QString() : u" action=\""_s + action + u'"';
        const QString groupChild = group.isEmpty() ? QString() : u"<group>"_s + group + u"</group>"_s;
        // The roster name is fixed to Bobby. An expected text with "bob" therefore shows that the
        // notice uses the part of the JID before the @ and not the roster name.
        Receive(uR"(<iq type="set" id="push"><query xmlns="jabber:iq:roster"><item jid=")"_s + bare
            + uR"(" name="Bobby" subscription=")"_s + subscription + u'"' + actionAttr + u'>' + groupChild
            + u"</item></query></iq>"_s);
        // A reply to the push is not part of what the tests compare.
        sent.clear();
    }

    // Skips the core's own routing and hands the element over under a chosen event name. The
    // element is destroyed on return, so a handler cannot keep the pointer.
    void Fire(const QString& event, const QString& xml)
    {
        std::unique_ptr<TXMLTag> tag = test::XmlFixture(xml);
        session->FireEvent(event, tag.get());
    }

    static QString SubscribeFrom(const QString& from)
    {
        return uR"(<presence from=")"_s + from + uR"(" to="alice@example.net" type="subscribe"/>)"_s;
    }

    // The order is fixed by log (windows, shell, toasts, sent stanzas) and not by time. A history
    // entry is thus listed before DoNotify of the shell whichever came first; order is only proven
    // within one log.
    QStringList AllCalls() const
    {
        QStringList all;
        for (const test::CallLog* log : { &windows.calls, &shell.calls, &ui.calls }) {
            for (const test::Call& call : log->All())
                all.append(call.Text());
        }
        return all + sent;
    }

    test::RecordingUi ui;
    test::RecordingShell shell;
    test::RecordingGUIFactoryServices windows;
    // Declared after the recorders it calls, so it would be destroyed before them even without the
    // reset in TearDown.
    std::unique_ptr<TGUIFactory> factory;
};

// ---- routing of the session's events ----

struct RouteCase {
    const char* name;
    QString event;
    QString xml;
    // Every call of the windows, the shell services and the toasts, then what was sent.
    QStringList calls;
};

// No friend policy is set and bob is not in the roster, so the subscription case gets the form,
// the same outcome as Ask in the policy table further down.
TEST_F(GUIFactoryTest, EachGuiEventReachesItsHandlerAndOthersDoNothing)
{
    // Used for two cases, once as a message event and once under EventSessionConnected. The second
    // yields no calls, which shows that the event name selects the handler and not the element.
    const QString normal
        = uR"(<message from="bob@example.org/Vexa" type="normal" id="n1"><body>hi</body></message>)"_s;
    const RouteCase cases[] = {
        { "chat opens the contact's window and notifies with it", EventSessionGuiChat,
            uR"(<message from="bob@example.org/Vexa" type="chat"><body>hi</body></message>)"_s,
            { u"ChatAutoPopEnabled"_s, u"OpenChatWindow bob@example.org Vexa quiet "_s,
                u"DoNotify Bob notify_newchat  对话来自 Bob 29"_s } },
        { "a normal message is notified and logged", EventSessionGuiMsgEvent, normal,
            { u"AppendMessageToHisLog bob@example.org/Vexa bob@example.org/Vexa incoming hi"_s,
                u"DoNotify notify_normalmsg 消息来自bob 18"_s } },
        { "a subscription request opens the request form", EventSessionGuiSubscribe, SubscribeFrom(kBobFull),
            { u"CreateSubscribeForm"_s, u"SetGroups"_s, u"SetJid bob@example.org/Vexa"_s,
                u"SetTitle Rilo 号码为(bob)的用户："_s, u"AddContact bob bob@example.org checked"_s,
                u"Show"_s, u"DoNotify notify_s10n bob请求您的验证 29"_s } },
        { "headlines are not the factory's", EventSessionGuiHeadline,
            uR"(<message from="news@example.org" type="headline"><body>x</body></message>)"_s, {} },
        { "presence errors are ignored", EventSessionGuiPresError,
            uR"(<presence from="bob@example.org" type="error"/>)"_s, {} },
        { "other session events are ignored", EventSessionConnected, normal, {} },
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        windows.calls.Clear();
        shell.calls.Clear();
        ui.calls.Clear();
        sent.clear();
        Fire(c.event, c.xml);
        EXPECT_EQ(AllCalls(), c.calls);
    }
}

TEST_F(GUIFactoryTest, EventsWithoutElementAreIgnored)
{
    for (const QString& event : { EventSessionGuiChat, EventSessionGuiMsgEvent, EventSessionGuiSubscribe })
        session->FireEvent(event, nullptr);
    EXPECT_EQ(AllCalls(), QStringList());
}

// Uses Receive in place of Fire, so the choice of event by message type is tested together with
// the factory's reaction.
TEST_F(GUIFactoryTest, ReceivedChatAndNormalMessagesComeThroughTheCoreToTheFactory)
{
    Receive(
        uR"(<message from="bob@example.org/Vexa" to="alice@example.net/home" type="chat"><body>yo</body></message>)"_s);
    EXPECT_EQ(windows.calls.Of(u"OpenChatWindow"_s),
        (QList<QStringList> { { kBob, u"Vexa"_s, u"quiet"_s, QString() } }));

    Receive(
        uR"(<message from="carol@example.org/pc" to="alice@example.net/home" type="normal"><body>note</body></message>)"_s);
    EXPECT_EQ(shell.calls.Of(u"DoNotify"_s),
        (QList<QStringList> { { u"notify_normalmsg"_s, u"消息来自carol"_s, u"18"_s } }));
}

TEST_F(GUIFactoryTest, ChatWindowPopsUpOnlyWhenAllowedAndNoWindowMeansNoNotice)
{
    // Turns the third argument of OpenChatWindow from "quiet" to "pop". The sender has no resource
    // here, so the second argument is empty.
    windows.autoPop = true;
    windows.chatNick = u"小明"_s;
    Fire(EventSessionGuiChat, uR"(<message from="bob@example.org" type="chat"/>)"_s);
    EXPECT_EQ(windows.calls.Of(u"OpenChatWindow"_s),
        (QList<QStringList> { { kBob, QString(), u"pop"_s, QString() } }));
    // Both the name and the text come from the nick the window reports, not from the JID.
    EXPECT_EQ(windows.calls.Of(u"DoNotify"_s),
        (QList<QStringList> { { u"小明"_s, u"notify_newchat"_s, u" 对话来自 小明"_s, u"29"_s } }));

    // A contact that may not be chatted with gets no window, so nothing is notified.
    windows.calls.Clear();
    windows.chatBlocked = true;
    Fire(EventSessionGuiChat, uR"(<message from="bob@example.org/Vexa" type="chat"/>)"_s);
    // The attempt is still recorded once although no window results. The missing DoNotify
    // therefore depends on the factory looking at the outcome of the call.
    EXPECT_EQ(windows.calls.Count(u"OpenChatWindow"_s), 1);
    EXPECT_EQ(windows.calls.Count(u"DoNotify"_s), 0);
    EXPECT_TRUE(shell.calls.IsEmpty());
}

// ---- subscription requests ----

struct SubscriptionCase {
    const char* name;
    TFriendPolicy policy;
    // Empty: not in the roster.
    QString subscription;
    // Reaches the roster only together with a subscription, because a case with an empty
    // subscription sends no push.
    QString action;
    QStringList calls;
};

// Allow shows a toast, and offers to add the contact when alice does not see him yet ("from" or
// absent). Refuse stays silent. Ask is silent when the contact already sees alice ("from",
// "both"), approves at once for "to", and opens the form otherwise unless the user blocked him.
TEST_F(GUIFactoryTest, SubscriptionRequestFollowsTheFriendPolicyAndTheRoster)
{
    const QStringList toast = { u"ShowRiser 用户(bob)将您添加成为了联系人"_s, u"PlayNotifySound 1"_s };
    const QStringList action
        = { u"ShowRiserAction 用户(bob)将您添加成为了联系人点击这里添加对方为联系人 bob RosterAdd"_s,
              u"PlayNotifySound 1"_s };
    // The approval goes to the bare JID though the request came from a resource.
    const QStringList approved
        = toast + QStringList { uR"(<presence to="bob@example.org" type="subscribed"/>)"_s };
    const QStringList form = { u"CreateSubscribeForm"_s, u"SetGroups"_s, u"SetJid bob@example.org/Vexa"_s,
        u"SetTitle Rilo 号码为(bob)的用户："_s, u"AddContact bob bob@example.org checked"_s, u"Show"_s,
        u"DoNotify notify_s10n bob请求您的验证 29"_s };
    // A value outside the three named policies used here; it has to behave as Ask does.
    const auto other = static_cast<TFriendPolicy>(7);
    const SubscriptionCase cases[] = {
        { "allow, both", TFriendPolicy::Allow, u"both"_s, {}, toast },
        { "allow, to", TFriendPolicy::Allow, u"to"_s, {}, toast },
        { "allow, from", TFriendPolicy::Allow, u"from"_s, {}, action },
        { "allow, not in the roster", TFriendPolicy::Allow, {}, {}, action },
        { "refuse, not in the roster", TFriendPolicy::Refuse, {}, {}, {} },
        { "refuse, to", TFriendPolicy::Refuse, u"to"_s, {}, {} },
        { "ask, from", TFriendPolicy::Ask, u"from"_s, {}, {} },
        { "ask, both", TFriendPolicy::Ask, u"both"_s, {}, {} },
        { "ask, to: approved at once", TFriendPolicy::Ask, u"to"_s, {}, approved },
        { "another policy value, to: as ask", other, u"to"_s, {}, approved },
        { "ask, none", TFriendPolicy::Ask, u"none"_s, {}, form },
        { "ask, not in the roster", TFriendPolicy::Ask, {}, {}, form },
        { "ask, none, blocked by the user", TFriendPolicy::Ask, u"none"_s, u"deny"_s, {} },
    };
    int n = 0;
    for (const SubscriptionCase& c : cases) {
        // The session and its roster last through the whole loop, so a shared address would carry
        // an earlier subscription into the cases that need an absent contact.
        SCOPED_TRACE(c.name);
        // A contact of its own for each case.
        const QString bare = u"bob@d%1.example.org"_s.arg(++n);
        if (!c.subscription.isEmpty())
            Contact(bare, c.subscription, c.action);
        session->SetFriendPolicy(c.policy);
        windows.calls.Clear();
        shell.calls.Clear();
        ui.calls.Clear();
        // Emptied after the push and the policy change, so neither can add to the result.
        sent.clear();
        Fire(EventSessionGuiSubscribe, SubscribeFrom(bare + u"/Vexa"_s));
        QStringList expected = c.calls;
        expected.replaceInStrings(kBob, bare);
        EXPECT_EQ(AllCalls(), expected);
    }
}

TEST_F(GUIFactoryTest, RequestFormGetsTheRosterGroupsWithoutReservedOnesAndOneRowPerForm)
{
    // Makes Transports a reserved group. The group named by the language string 007_msg is the
    // other one, so only Work and Family may reach the form.
    session->Prefs().SetString(u"roster_transport_grp"_s, u"Transports"_s);
    Contact(u"carol@example.org"_s, u"both"_s, {}, u"Work"_s);
    Contact(u"dave@example.org"_s, u"both"_s, {}, u"Transports"_s);
    Contact(u"erin@example.org"_s, u"both"_s, {}, LangStr("RiloMain", "007_msg"));
    Contact(u"frank@example.org"_s, u"both"_s, {}, u"Family"_s);

    Fire(EventSessionGuiSubscribe, SubscribeFrom(kBobFull));
    Fire(EventSessionGuiSubscribe, SubscribeFrom(kBobFull));

    // Each request gets a new form, so each form lists the requester once.
    ASSERT_EQ(windows.forms.size(), 2u);
    for (const auto& form : windows.forms) {
        QStringList groups = form->groups;
        // The order of the groups is not part of the check.
        groups.sort();
        EXPECT_EQ(groups, (QStringList { u"Family"_s, u"Work"_s }));
        EXPECT_EQ(form->jid, kBobFull);
        EXPECT_EQ(form->rows, (QList<QStringList> { { u"bob"_s, kBob, u"checked"_s } }));
    }
    EXPECT_EQ(shell.calls.Count(u"DoNotify"_s), 2);
}

TEST_F(GUIFactoryTest, RequestFormKeepsTheGroupsItAlreadyHas)
{
    Contact(u"carol@example.org"_s, u"both"_s, {}, u"Work"_s);
    // The form reports a group before the factory fills it, which must keep SetGroups from being
    // called at all.
    windows.presetGroups = { u"Own"_s };
    Fire(EventSessionGuiSubscribe, SubscribeFrom(kBob));
    ASSERT_EQ(windows.forms.size(), 1u);
    EXPECT_EQ(windows.forms[0]->groups, QStringList { u"Own"_s });
    EXPECT_EQ(windows.calls.Count(u"SetGroups"_s), 0);
    EXPECT_EQ(windows.forms[0]->jid, kBob);
}

// ---- the listener's life ----

TEST_F(GUIFactoryTest, FreedFactoryLeavesNoListenerOnTheSession)
{
    // Removes the fixture's own factory first, so that the count below is that of a session
    // without one.
    factory.reset();
    const int before = session->Signals().Session->ListenerCount();
    {
        TGUIFactory other(windows);
        other.SetSession(*session);
        // A second binding replaces the first listener.
        other.SetSession(*session);
        EXPECT_EQ(session->Signals().Session->ListenerCount(), before + 1);
    }
    // Leaving the block destroyed the factory, and its listener has to go with it.
    EXPECT_EQ(session->Signals().Session->ListenerCount(), before);

    Fire(EventSessionGuiChat, uR"(<message from="bob@example.org/Vexa" type="chat"/>)"_s);
    Fire(EventSessionGuiSubscribe, SubscribeFrom(kBobFull));
    EXPECT_EQ(AllCalls(), QStringList());
}

TEST_F(GUIFactoryTest, FactoryOutlivingItsSessionGoesQuietly)
{
    // The factory still holds its listener when the session is gone, so its destructor must cope
    // without the session.
    session.reset();
    factory.reset();
    EXPECT_TRUE(windows.calls.IsEmpty());
}

// ---- the program's windows until the real ones exist ----

TEST_F(GUIFactoryTest, HeadlessWindowsLogWhatWouldOpen)
{
    QStringList log;
    THeadlessFactoryWindows headless([&log](const QString& line) { log.append(line); });
    // The assignment destroys the fixture's factory and its listener, so the events below are
    // handled by the headless one alone.
    factory = std::make_unique<TGUIFactory>(headless);
    factory->SetSession(*session);

    Fire(EventSessionGuiChat, uR"(<message from="bob@example.org/Vexa" type="chat"/>)"_s);
    Fire(EventSessionGuiSubscribe, SubscribeFrom(kBobFull));
    // Bob's request came before this change and gets the form. Carol's comes after it and, as she
    // is not in the roster, gets the toast that offers to add her.
    session->SetFriendPolicy(TFriendPolicy::Allow);
    Fire(EventSessionGuiSubscribe, SubscribeFrom(u"carol@example.org/pc"_s));
    Fire(EventSessionGuiMsgEvent, uR"(<message from="dave@example.org/pc"><body>hi</body></message>)"_s);
    // The headless windows and the log are locals, while the factory is a member that would
    // outlive them.
    factory.reset();

    // The two DoNotify calls of the shell belong to bob's request and dave's message; the toast
    // adds none.
    EXPECT_EQ(log,
        (QStringList { u"chat window for bob@example.org (resource \"Vexa\")"_s,
            u"subscription request from bob@example.org/Vexa: Rilo 号码为(bob)的用户："_s,
            u"toast (RosterAdd): 用户(carol)将您添加成为了联系人点击这里添加对方为联系人"_s,
            u"normal message from dave@example.org/pc"_s }));
    // No chat window opened, so nothing was notified for it.
    EXPECT_EQ(shell.calls.Names(), (QStringList { u"DoNotify"_s, u"DoNotify"_s }));
}

} // namespace
} // namespace rilo
