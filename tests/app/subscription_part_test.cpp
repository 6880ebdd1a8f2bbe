// The subscriptions in the program's composition: the start-up's controller, the GUI
// factory's request dialog and the roster's subscription request.

#include "app/program_objects.h"

#include "contacts/subscribe_form.h"
#include "core/jabber_session.h"
#include "program_part_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Sends presence stanzas into a connected session and checks where each request ends up: in a
// dialog, or answered automatically according to a preference. The contact services are then asked
// to send a request themselves, and a profile window must report its closing. Request dialogs
// still open are closed before the base fixture tears down.
class SubscriptionPartTest : public test::ProgramPartFixture {
protected:
    void TearDown() override
    {
        CloseSubscribeDialogs();
        ProgramPartFixture::TearDown();
    }
};

TEST_F(SubscriptionPartTest, RequestsReachTheControllerAndTheDialogAndAddedContactsAreAsked)
{
    TProgramNotifications notifications(context, log, desktop);
    TProgramObjects objects(context, notifications, log);
    ASSERT_NE(context.Contacts, nullptr);
    MakeConnectedSession();
    // At 0 the request is left to the user, so bob's stanza below opens a dialog.
    session->Prefs().SetInt(u"s10n_auto_accept"_s, 0);
    const std::unique_ptr<TClientObject> controller = objects.CreateSubController(*session);
    const std::unique_ptr<TClientObject> factory = objects.CreateGUIFactory(*session);
    ASSERT_NE(controller, nullptr);
    // Nothing clears the list again until after carol's request, so the exact comparison there
    // also proves that bob's request sent nothing.
    sent.clear();

    Receive(uR"(<presence from="bob@example.net" type="subscribe"/>)"_s);
    ASSERT_EQ(OpenSubscribeDialogs().size(), 1);
    TfrmSubscribe* dialog = OpenSubscribeDialogs().first();
    EXPECT_EQ(dialog->Jid(), u"bob@example.net"_s);
    EXPECT_EQ(dialog->lbTitle->text(), u"Rilo 号码为(bob)的用户："_s);
    EXPECT_TRUE(dialog->isVisible());

    // With the preference at "everybody" the controller answers by itself.
    session->Prefs().SetInt(u"s10n_auto_accept"_s, 2);
    Receive(uR"(<presence from="carol@example.net" type="subscribe"/>)"_s);
    EXPECT_EQ(OpenSubscribeDialogs().size(), 1);
    // Order matters here: our own request to carol goes out before the approval of hers.
    EXPECT_EQ(sent,
        (QStringList { uR"(<presence to="carol@example.net" type="subscribe"/>)"_s,
            uR"(<presence to="carol@example.net" type="subscribed"/>)"_s }));

    sent.clear();
    context.Contacts->SendSubscribe(u"dave@example.net/pc"_s, *session);
    EXPECT_EQ(sent, QStringList { uR"(<presence to="dave@example.net" type="subscribe"/>)"_s });
    EXPECT_GE(session->Roster().FindPendingSubscription(u"dave"_s), 0);
}

TEST_F(SubscriptionPartTest, TheRequestDialogsProfileTellsItsClosing)
{
    TSubscriptionPart subscriptions(context);
    // There is no session yet, so no profile opens.
    EXPECT_EQ(subscriptions.ShowProfile(u"bob@example.net"_s, [] {}), nullptr);
    MakeConnectedSession();
    int closed = 0;
    QPointer<QWidget> profile = subscriptions.ShowProfile(u"bob@example.net"_s, [&closed] { ++closed; });
    ASSERT_FALSE(profile.isNull());
    EXPECT_TRUE(profile->isVisible());
    EXPECT_EQ(closed, 0);
    profile->close();
    // The callback has run by the time close() returns, exactly once.
    EXPECT_EQ(closed, 1);
}

} // namespace
} // namespace rilo
