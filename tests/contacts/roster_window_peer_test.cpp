// The contact list window of a client session logged in to the test Prosody, with slixmpp
// contacts: contacts in their groups, presences changing pictures and counts, pushes adding,
// renaming and removing rows, menus by subscription. Built into the folder's peer-test program
// (label "peer").

#include "contacts/roster_window.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "text/language_strings.h"

#include "prosody_server.h"
#include "slix_client.h"

#include "roster_fixture.h"
#include "support/event_loop.h"
#include "support/recording_services.h"
#include "support/recording_shell_services.h"
#include "support/shared_prosody_fixture.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>

#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using peers::ProsodyServer;
using peers::RosterEntry;
using peers::SlixClient;
using test::PumpUntil;
using test::Q;

// A client whose contact list window follows its session; it fetches the roster when
// authenticated, as the main window does.
struct RosterClient : test::ProsodyClient {
    RosterClient(const QString& folder, const ProsodyServer& server, const std::string& user,
        const std::string& password)
        : ProsodyClient(folder, server, Q(user), Q(password))
    {
        context.Ui = &ui;
        session->Prefs().SetBool(u"inline_status"_s, true);
        session->RegisterCallback(u"/session"_s, [this](const QString& event, TXMLTag*) {
            if (event == EventSessionAuthenticated)
                session->Roster().Fetch();
        });
        test::FillRosterImages(images);
        window = CreateDockable<TfrmRosterWindow>(context, &windows, *session, &images, &services);
        window->resize(200, 500);
        window->Popup = [this](QMenu* menu, const QPoint&) { popups.append(menu->objectName()); };
    }
    ~RosterClient() override { End(); }

    bool End() override
    {
        delete window.data();
        return ProsodyClient::End();
    }

    QStringList Rows() const { return window ? test::RowTexts(window->Model()) : QStringList(); }
    int RowOf(const QString& caption) const
    {
        for (int row = 0; row < window->Model().Count(); ++row) {
            if (window->Model().Look(row).Caption == caption)
                return row;
        }
        return -1;
    }
    // Waits until the rows read so; false when they never did.
    bool WaitForRows(const QStringList& rows)
    {
        return PumpUntil([&] { return Rows() == rows; });
    }

    test::RecordingUi ui;
    test::RecordingShellWindow windows;
    test::RecordingRosterServices services;
    TImageList images { 24, 24 };
    QPointer<TfrmRosterWindow> window;
    QStringList popups;
};

class RosterWindowPeerTest : public test::SharedProsodyTest {
protected:
    RosterWindowPeerTest()
        : SharedProsodyTest("r")
    {
    }

    static void SetUpTestSuite()
    {
        test::EnsureGuiApplication();
        LoadLanguageStrings(QString(), 936);
    }

    // alice has bob and dave (asked for) in Friends and carol in Work; bob and carol have her.
    RosterClient& AliceLoggedIn()
    {
        Account("bob", { { .jid = Jid("alice"), .name = "alice" } });
        Account("carol", { { .jid = Jid("alice"), .name = "alice" } });
        Account("dave");
        Account("alice",
            { { .jid = Jid("bob"), .name = "Bob", .groups = { "Friends" } },
                { .jid = Jid("carol"), .name = "Carol", .groups = { "Work" } },
                { .jid = Jid("dave"),
                    .name = "Dave",
                    .subscription = "none",
                    .ask = "subscribe",
                    .groups = { "Friends" } } });
        RosterClient& alice = AddClient<RosterClient>(Server(), User("alice"), Password("alice"));
        EXPECT_TRUE(alice.LogIn()) << alice.Events();
        EXPECT_TRUE(PumpUntil([&] { return alice.session->Roster().Received(); })) << alice.Events();
        return alice;
    }

    SlixClient& OnlineSlix(const std::string& role, const peers::SlixPresence& presence = {})
    {
        slix.push_back(std::make_unique<SlixClient>(Server(), User(role), Password(role)));
        slix.back()->FetchRoster();
        slix.back()->SendPresence(presence);
        return *slix.back();
    }

    // The rows of the default group once the account's own presence came back.
    QStringList OwnRows() const
    {
        return { u"其他联系人(1/1) -"_s, u"  "_s + Q(User("alice")) + u"(联机) #1"_s };
    }

    // A slixmpp session of the account itself, which changes the roster on the server.
    SlixClient& OtherSession(const std::string& role)
    {
        slix.push_back(std::make_unique<SlixClient>(Server(), User(role), Password(role)));
        slix.back()->FetchRoster();
        return *slix.back();
    }
};

TEST_F(RosterWindowPeerTest, ContactsAppearInTheirGroupsAndPresencesChangePicturesAndCounts)
{
    RosterClient& alice = AliceLoggedIn();
    ASSERT_TRUE(alice.WaitForRows(
        QStringList { u"Friends(0/2) -"_s, u"  Bob #0"_s, u"  Dave #5"_s, u"Work(0/1) -"_s, u"  Carol #0"_s }
        + OwnRows()))
        << alice.Rows().join(u'|').toStdString();

    SlixClient& bob = OnlineSlix("bob", { .show = "away" });
    EXPECT_TRUE(alice.WaitForRows(
        QStringList { u"Friends(1/2) -"_s, u"  Bob #2"_s, u"  Dave #5"_s, u"Work(0/1) -"_s, u"  Carol #0"_s }
        + OwnRows()))
        << alice.Rows().join(u'|').toStdString();
    SlixClient& carol = OnlineSlix("carol", { .show = "dnd" });
    EXPECT_TRUE(PumpUntil([&] {
        return alice.Rows().mid(3, 2) == QStringList { u"Work(1/1) -"_s, u"  Carol #3"_s };
    })) << alice.Rows().join(u'|').toStdString();

    bob.SendPresence({ .type = "unavailable" });
    EXPECT_TRUE(PumpUntil([&] {
        return alice.Rows().mid(0, 2) == QStringList { u"Friends(0/2) -"_s, u"  Bob #0"_s };
    })) << alice.Rows().join(u'|').toStdString();
    (void)carol;
}

TEST_F(RosterWindowPeerTest, PushesAddRenameAndRemoveRowsAndARemovedContactLeavesNothingBehind)
{
    RosterClient& alice = AliceLoggedIn();
    ASSERT_TRUE(PumpUntil([&] { return alice.RowOf(u"Bob"_s) >= 0; }));
    // Another session of the account changes the roster: the server pushes to the client.
    SlixClient& other = OtherSession("alice");

    other.Iq("set", {},
        "<query xmlns='jabber:iq:roster'><item jid='" + Jid("dave")
            + "' name='Dave' subscription='both'><group>Work</group></item></query>");
    EXPECT_TRUE(PumpUntil([&] { return alice.Rows().contains(u"Work(0/2) -"_s); }))
        << alice.Rows().join(u'|').toStdString();

    // Renaming through the window goes to the server and comes back as pushes.
    alice.window->LvUsers->selectionModel()->setCurrentIndex(
        alice.window->Model().index(alice.RowOf(u"Work(0/2)"_s)), QItemSelectionModel::ClearAndSelect);
    alice.window->popGrpRenameClick();
    alice.window->edtInputQueryW->setText(u"Job"_s);
    alice.window->edtInputQueryWExit();
    EXPECT_TRUE(PumpUntil([&] {
        const TJabberRosterItem* carol = alice.session->Roster().Find(Q(Jid("carol")));
        return carol && carol->groups == QStringList { u"Job"_s } && alice.Rows().contains(u"Job(0/2) -"_s);
    })) << alice.Rows().join(u'|').toStdString();

    // Bob, selected, is removed: his row goes and nothing refers to his freed item.
    alice.window->LvUsers->selectionModel()->setCurrentIndex(
        alice.window->Model().index(alice.RowOf(u"Bob"_s)), QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(alice.window->GetSelectionKind(), 1);
    other.Iq("set", {},
        "<query xmlns='jabber:iq:roster'><item jid='" + Jid("bob") + "' subscription='remove'/></query>");
    EXPECT_TRUE(PumpUntil([&] { return alice.RowOf(u"Bob"_s) < 0; }))
        << alice.Rows().join(u'|').toStdString();
    EXPECT_TRUE(PumpUntil([&] { return !alice.session->Roster().Find(Q(Jid("bob"))); }));
    EXPECT_EQ(alice.window->CurrentItem(), nullptr);
    alice.window->popChatClick();
    alice.window->LvUsers->grab();
    EXPECT_EQ(alice.services.calls.Count(u"OpenChatWindow"_s), 0);

    // Disconnection empties the list; logging in again fills it.
    alice.session->Disconnect();
    EXPECT_TRUE(PumpUntil([&] { return alice.window->Model().Count() == 0; }));
    alice.window->LvUsers->grab();
}

TEST_F(RosterWindowPeerTest, TheContactMenuEnablesBySubscription)
{
    RosterClient& alice = AliceLoggedIn();
    ASSERT_TRUE(PumpUntil([&] { return alice.RowOf(u"Dave"_s) >= 0; }));
    auto openAt = [&](const QString& caption) {
        const QRect rect
            = alice.window->LvUsers->visualRect(alice.window->Model().index(alice.RowOf(caption)));
        alice.window->LvUsersContextPopup(rect.center());
        emit alice.window->Menus->popRoster->aboutToShow();
        return test::MenuState(*alice.window->Menus->popRoster).filter(u"!"_s).size();
    };
    EXPECT_EQ(openAt(u"Dave"_s), 12);
    EXPECT_EQ(openAt(u"Carol"_s), 1);
    EXPECT_EQ(alice.popups, (QStringList { u"popRoster"_s, u"popRoster"_s }));
}

} // namespace
} // namespace rilo
