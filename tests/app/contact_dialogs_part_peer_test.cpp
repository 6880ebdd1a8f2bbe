// The own vCard editor that the roster opens modally when the own card has no nickname, in a
// client session logged in to a real XMPP server: the session goes on meanwhile, and its end
// closes the editor.

#include "app/contact_dialogs_part.h"
#include "app/subscription_part.h"

#include "contacts/own_vcard_form.h"
#include "core/event_names.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/listener_handle.h"
#include "core/session_context.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/prosody_fixture.h"
#include "text/language_strings.h"
#include "ui/modal_form_manager.h"

#include "prosody_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::PumpUntil;

class ContactDialogsPartPeerTest : public test::ProsodyClientTest {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        ProsodyClientTest::SetUp();
        LoadLanguageStrings(QString(), 936);
        server.AddAccount("100001001", "Pw-alice");
    }

    void TearDown() override
    {
        selfNick.Reset();
        part.reset();
        if (subscriptions) {
            subscriptionsContext->Contacts = nullptr;
            subscriptions.reset();
        }
        ProsodyClientTest::TearDown();
    }

    // Alice's client without a stored card, logged in; the roster has asked for her card and
    // the modal editor is open.
    test::ProsodyClient& AliceUnderTheEditor()
    {
        test::ProsodyClient& alice = AddClient(server, u"100001001"_s, u"Pw-alice"_s);
        selfNick = alice.session->ListenData([this](const QString& event, TXMLTag*, const QString&) {
            if (event == EventDataSelfNick)
                ++selfNicks;
        });
        // The program's subscription part is the context's contact services, as the start-up
        // makes it; the roster reaches the editor through it.
        subscriptionsContext = &alice.session->Context();
        subscriptions = std::make_unique<TSubscriptionPart>(*subscriptionsContext);
        subscriptionsContext->Contacts = subscriptions.get();
        part = std::make_unique<TContactDialogsPart>(
            *alice.session, nullptr, &modals, profileWindows, TContactDialogsHost {});
        EXPECT_TRUE(alice.LogIn()) << alice.Events();
        alice.session->Roster().FetchOwnVCard();
        EXPECT_TRUE(PumpUntil([&] { return part->OwnVCardModal() != nullptr; })) << alice.Events();
        editor = part->OwnVCardModal();
        return alice;
    }

    peers::ProsodyServer server;
    TModalFormManager modals;
    TSessionContext* subscriptionsContext = nullptr;
    std::unique_ptr<TSubscriptionPart> subscriptions;
    TOpenWindowRegistry profileWindows;
    std::unique_ptr<TContactDialogsPart> part;
    QPointer<TfrmVCard> editor;
    TListenerHandle selfNick;
    int selfNicks = 0;
};

TEST_F(ContactDialogsPartPeerTest, TheSessionGoesOnUnderTheModalEditorAndItsLogOutClosesIt)
{
    test::ProsodyClient& alice = AliceUnderTheEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowModality(), Qt::ApplicationModal);
    // Not a nested loop inside the reply's handling: what the server sends next is handled.
    alice.session->Roster().Fetch();
    EXPECT_TRUE(PumpUntil([&] { return alice.session->Roster().Received(); })) << alice.Events();
    EXPECT_TRUE(editor);

    alice.session->Disconnect();
    EXPECT_TRUE(PumpUntil([&] { return editor.isNull(); })) << alice.Events();
}

TEST_F(ContactDialogsPartPeerTest, TheOwnNicknameIsAnnouncedOnlyOnceTheModalEditorIsGone)
{
    test::ProsodyClient& alice = AliceUnderTheEditor();
    ASSERT_NE(editor, nullptr);
    // The session goes on meanwhile, but what follows the editor waits for it.
    alice.session->Roster().Fetch();
    EXPECT_TRUE(PumpUntil([&] { return alice.session->Roster().Received(); })) << alice.Events();
    EXPECT_EQ(selfNicks, 0);

    // A valid OK or the log-out ends it.
    EXPECT_FALSE(editor->btnOKClick());
    QCoreApplication::processEvents();
    EXPECT_EQ(selfNicks, 0);
    part->CloseOwnVCard();
    EXPECT_TRUE(PumpUntil([&] { return editor.isNull(); })) << alice.Events();
    // The roster's fetch asked for the own card again: each reply that came while the editor
    // was open announces its nickname now, so one or two follow.
    EXPECT_TRUE(PumpUntil([&] { return selfNicks >= 1; })) << alice.Events();
    EXPECT_LE(selfNicks, 2);
}

TEST_F(ContactDialogsPartPeerTest, ALostConnectionClosesTheModalEditor)
{
    test::ProsodyClient& alice = AliceUnderTheEditor();
    ASSERT_NE(editor, nullptr);
    server.Stop();
    EXPECT_TRUE(PumpUntil([&] { return editor.isNull(); })) << alice.Events();
    EXPECT_TRUE(alice.Has(EventSessionDisconnected));
}

} // namespace
} // namespace rilo
