// The contact list window in the program's main window: made over the started session, docked
// into the contact page, reached by the main window's commands, freed with the main window.

#include "contacts/roster_window.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_tag_parser.h"
#include "shell/client_fixture.h"
#include "shell/main_form.h"
#include "shell/program/program_main_window.h"
#include "support/gui_application.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Brings the window to the state in which the contact list is docked and shown but still without
// contacts. Tests that need one call LoadRoster.
class RosterPartTest : public test::ClientFixture {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        LoadLanguageStrings(QString(), 936);
        ClientFixture::SetUp();
        MakeClient({ u"-j"_s, u"100001001@127.0.0.1"_s });
        ASSERT_TRUE(client->StartClientSession());
        window = std::make_unique<TProgramMainWindow>([](const QString&) {}, clock.Source());
        window->SetClient(*client);
        window->CreateMainWindow();
        window->CreateRosterWindow();
        window->DockToMainWindow();
        window->ShowRosterWindow();
    }

    void TearDown() override
    {
        // The window was given a reference to the client, so it has to go before the base class
        // frees that client.
        window.reset();
        ClientFixture::TearDown();
    }

    // The roster arrives (as the server's answer to the fetch) with bob in "Friends".
    void LoadRoster()
    {
        TXMLTagParser parser;
        parser.ParseString(
            uR"(<iq type="result" id="r"><query xmlns="jabber:iq:roster">)"
            uR"(<item jid="bob@127.0.0.1" name="Bob" subscription="both"><group>Friends</group></item>)"
            uR"(</query></iq>)"_s,
            QString());
        // The popped tag belongs to this function and is freed on return, so the contact list can
        // only show what the callback took out of it.
        const std::unique_ptr<TXMLTag> result = parser.PopTag();
        client->Session()->Roster().FetchCallback(EventXml, result.get());
    }

    // Dereferences without a check, so it may be called only while the contact list exists, which
    // is no longer so after the main window's Close.
    TfrmRosterWindow& Roster() const { return *window->Roster().Window(); }

    std::unique_ptr<TProgramMainWindow> window;
};

TEST_F(RosterPartTest, TheListIsDockedIntoTheContactPage)
{
    ASSERT_TRUE(window->Roster().HasRosterWindow());
    EXPECT_EQ(Roster().parentWidget(), window->Form()->panRoster);
    EXPECT_TRUE(Roster().Docked);
}

TEST_F(RosterPartTest, TheMainWindowReadsTheSelectionAndFindsTheContactUnderAPoint)
{
    LoadRoster();
    // The points used below come from the list's layout on the screen, so the window is shown
    // before any of them is worked out.
    window->ShowMainWindow();
    TfrmRosterWindow& list = Roster();
    // Row 0 is a valid row, so -1 stands for not found and the assertion after the loop accepts 0.
    int bob = -1;
    for (int row = 0; row < list.Model().Count(); ++row) {
        if (list.Model().Row(row).Jid == u"bob@127.0.0.1"_s)
            bob = row;
    }
    ASSERT_GE(bob, 0);
    // ClearAndSelect makes the row selected as well as current; moving only the current index
    // would leave the selection as it was.
    list.LvUsers->selectionModel()->setCurrentIndex(
        list.Model().index(bob), QItemSelectionModel::ClearAndSelect);
    const TRosterSelection selection = window->Roster().GetSelection();
    EXPECT_EQ(selection.Kind, TRosterSelection::TKind::Contact);
    EXPECT_EQ(selection.Jid, u"bob@127.0.0.1"_s);
    EXPECT_EQ(selection.DisplayName, u"Bob"_s);
    EXPECT_EQ(selection.Groups, QStringList { u"Friends"_s });

    // visualRect answers in the coordinates of the viewport, not of the list widget, so the
    // viewport has to do the mapping to the screen.
    const QPoint center = list.LvUsers->visualRect(list.Model().index(bob)).center();
    EXPECT_EQ(window->ContactAt(list.LvUsers->viewport()->mapToGlobal(center)), u"bob@127.0.0.1"_s);
    // A point that is not over a contact gives an empty string.
    EXPECT_EQ(window->ContactAt(list.LvUsers->viewport()->mapToGlobal(QPoint(2, 2))), QString());
}

TEST_F(RosterPartTest, ClosingTheMainWindowFreesTheListAndItsListeners)
{
    TJabberSession& session = *client->Session();
    // The session has listeners of its own, so the count is compared with an earlier one instead
    // of a fixed number. At least three must go: from 10, a count of 7 passes and 8 fails.
    const int withWindows = session.Dispatcher().ListenerCount();
    window->Close();
    EXPECT_FALSE(window->Roster().HasRosterWindow());
    EXPECT_LT(session.Dispatcher().ListenerCount(), withWindows - 2);
    // Nothing is expected of this call except that it returns. A listener left behind by the
    // closed list would be called here on a freed object.
    LoadRoster();
}

} // namespace
} // namespace rilo
