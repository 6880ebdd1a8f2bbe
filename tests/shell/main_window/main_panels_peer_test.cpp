// The main window's own nickname after a login to a real XMPP server with the service's
// module: the client asks its own card at its own full JID and the server answers it.

#include "shell/main_window/main_form.h"
#include "shell/main_window/main_panels.h"
#include "ui/modal_form_manager.h"

#include "core/jabber_roster.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/prosody_fixture.h"
#include "support/recording_main_panel_windows.h"

#include "prosody_server.h"
#include "slix_client.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::PumpUntil;

class MainPanelsPeerTest : public test::ProsodyClientTest {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        ProsodyClientTest::SetUp();
        server.AddAccount(kUser, kPassword);
    }

    void TearDown() override
    {
        panels.reset();
        form.reset();
        ProsodyClientTest::TearDown();
    }

    static constexpr char kUser[] = "123456789";
    static constexpr char kPassword[] = "Pr0sodyPw";

    peers::ProsodyServer server;
    test::RecordingMainPanelWindows windows;
    TModalFormManager modals;
    std::unique_ptr<TfrmRiloMain> form;
    std::unique_ptr<TMainPanels> panels;
};

TEST_F(MainPanelsPeerTest, LoginShowsTheNicknameOfTheStoredOwnCard)
{
    {
        // The account's card, stored by another client of it.
        peers::SlixClient other(server, kUser, kPassword, { .resource = "other" });
        ASSERT_EQ(other.Iq("set", {},
                      "<vCard xmlns=\"vcard-temp\"><nickname>小明</nickname><gender>girl</gender></vCard>")
                      .type,
            "result");
    }
    test::ProsodyClient& client
        = AddClient(server, QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
    form = std::make_unique<TfrmRiloMain>();
    panels = std::make_unique<TMainPanels>(*form, client.session.get(), &windows, &modals);
    ASSERT_TRUE(client.LogIn()) << client.Events() << server.Log();
    // The roster, as the window asks it after login, is followed by the own card.
    client.session->Roster().Fetch();
    EXPECT_TRUE(PumpUntil([&] { return form->lblSelfNickName->text() == u"小明"_s; }))
        << form->lblSelfNickName->text().toStdString() << "\n" << server.Log();
    EXPECT_EQ(panels->GetOwnGender(), u"girl"_s);
    EXPECT_EQ(panels->StatusButtonImage(), 19);
}

} // namespace
} // namespace rilo
