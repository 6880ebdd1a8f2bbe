// The chat windows in the program's composition: the GUI factory opens the contact's window
// with the message that started the chat, and closing all chats frees every controller.

#include "app/program_objects.h"

#include "contacts/sel_image_form.h"
#include "conversations/chat_form.h"
#include "conversations/chat_windows.h"
#include "conversations/input_box.h"
#include "conversations/message_display.h"
#include "conversations/msg_history_form.h"
#include "conversations/rich_edit/frm_emoticons.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_chat.h"
#include "core/jabber_profile.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "shell/preferences/options_form.h"
#include "support/widget_events.h"
#include "program_part_fixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Adds nothing to the base set-up: unlike the voice chat's fixture it makes no session, so tests
// that need one call MakeConnectedSession after building the program objects.
class ChatPartTest : public test::ProgramPartFixture { };

TEST_F(ChatPartTest, FactoryOpensTheChatWindowWithTheFirstMessageAndCloseAllChatsFreesIt)
{
    TProgramNotifications notifications(context, log, desktop);
    TProgramObjects objects(context, notifications, log);
    ASSERT_NE(TChatPart::Current(), nullptr);
    MakeConnectedSession();
    // Set before the message arrives, as it decides how the new window appears: 4 gives a normal
    // window here, while 0 gives a minimised one in the next test.
    session->Prefs().SetInt(u"notify_chatset"_s, 4);
    // Not named again below, but it has to stay in scope: the factory is what opens a window for
    // the incoming message.
    const std::unique_ptr<TClientObject> factory = objects.CreateGUIFactory(*session);

    Receive(
        uR"(<message from="bob@example.net/pc" type="chat" id="m1"><body>hello there</body></message>)"_s);
    // Looked up by the bare address although the message came from the resource "pc". The QPointer
    // turns null when the window is deleted, which the end of the test relies on.
    QPointer<TfrmChat> window = ChatWindowOf(*session, u"bob@example.net"_s);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->MsgList->Text().contains(u"hello there"_s));
    // The window keeps the full address of the sender, resource included.
    EXPECT_EQ(window->PeerJid(), u"bob@example.net/pc"_s);
    EXPECT_TRUE(lines.contains(u"chat window for bob@example.net (resource \"pc\")"_s))
        << lines.join(u'\n').toStdString();

    // Its history command opens the viewer of the contact.
    window->menLookRecord->trigger();
    bool viewer = false;
    // A viewer that exists but is hidden does not count.
    for (QWidget* top : QApplication::topLevelWidgets())
        viewer = viewer || (dynamic_cast<TfmMsgHistory*>(top) && top->isVisible());
    EXPECT_TRUE(viewer);

    TChatPart::Current()->CloseAllChats();
    // Deletions asked for with deleteLater wait for an event loop, and the test runs none; they
    // are delivered by hand here, or the window would still exist below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    // The session's list must be empty too: a closed window may not leave its chat behind.
    EXPECT_EQ(session->ChatList().Count(), 0);
}

TEST_F(ChatPartTest, WithoutAutoPopTheNewWindowStartsMinimised)
{
    TProgramNotifications notifications(context, log, desktop);
    TProgramObjects objects(context, notifications, log);
    MakeConnectedSession();
    session->Prefs().SetInt(u"notify_chatset"_s, 0);
    const std::unique_ptr<TClientObject> factory = objects.CreateGUIFactory(*session);
    // This sender has no resource, so the bare address is all the window gets.
    Receive(uR"(<message from="bob@example.net" type="chat" id="m1"><body>hi</body></message>)"_s);
    TfrmChat* window = ChatWindowOf(*session, u"bob@example.net"_s);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isMinimized());
}

// The emoticon settings the session applies at start wait for the display the first window
// makes; later ones go straight to it.
TEST_F(ChatPartTest, EmoticonSettingsGivenBeforeTheFirstWindowReachItsDisplay)
{
    TProgramNotifications notifications(context, log, desktop);
    TProgramObjects objects(context, notifications, log);
    TChatPart& chats = *TChatPart::Current();
    // Both settings are given with no window open and before this test asks for the display, so
    // the chat part has to keep them itself.
    chats.SetEmoticonsEnabled(false);
    chats.SetEmoticonListsColor(QColor(u"#336699"_s));
    EXPECT_FALSE(chats.EmoticonsEnabled());

    // The reference is taken once and read again after the later changes, which shows that they
    // reach this same display and do not make a new one.
    const TMessageDisplay& display = chats.MessageDisplay();
    EXPECT_FALSE(display.EmoticonsEnabled);
    EXPECT_EQ(display.EmoticonBackground(), QColor(u"#336699"_s));
    ASSERT_GT(display.MsnImages.Count(), 0);
    chats.SetEmoticonsEnabled(true);
    chats.SetEmoticonListsColor(QColor(u"#ffffff"_s));
    EXPECT_TRUE(display.EmoticonsEnabled);
    EXPECT_EQ(display.EmoticonBackground(), QColor(u"#ffffff"_s));
}

// A question installed later (the unattended quit's) reaches the windows already open.
TEST_F(ChatPartTest, TheHistoryQuestionReachesTheOpenWindows)
{
    TProgramNotifications notifications(context, log, desktop);
    TProgramObjects objects(context, notifications, log);
    MakeConnectedSession();
    // The answer to the question is stored in this profile, which belongs to the session's own
    // bare address.
    TJabberProfile* profile = session->Prefs().AddProfile(session->GetBareJid());
    // With saving off, closing the window raises the question whether to keep the history.
    context.RecentCall.SaveRecentCall = false;
    TChatPart& chats = *TChatPart::Current();
    QPointer<TfrmChat> window = chats.OpenChatWindow(u"bob@example.net"_s, QString(), true, QString());
    ASSERT_FALSE(window.isNull());
    QStringList asked;
    // Installed after the window was opened, which is the point of the test: a window that had
    // copied the earlier question would not call this one. Returning true answers yes.
    chats.SetHistoryQuestion([&](QWidget*, const QString&, const QString& text) {
        asked.append(text);
        return true;
    });
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // One question for one window; the yes must then show in both profile flags.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(profile->Save_RecentCall);
    EXPECT_TRUE(profile->Frist_RecentCall);
}

// Log-out closes the chat windows, and with them the preferences dialog and the emoticon
// picker; a portrait picker a window runs ends with the window.
TEST_F(ChatPartTest, ClosingAllChatsEndsThePreferencesThePickersAndThePortraitDialog)
{
    TProgramNotifications notifications(context, log, desktop);
    TProgramObjects objects(context, notifications, log);
    MakeConnectedSession();
    TChatPart& chats = *TChatPart::Current();
    QPointer<TfrmChat> window = chats.OpenChatWindow(u"bob@example.net"_s, QString(), true, QString());
    ASSERT_FALSE(window.isNull());
    // Held by QPointer because closing the chats deletes the dialog, unlike the emoticon picker
    // below.
    QPointer<TfmOptions> options = ShowOptions(context, TOptionsOutside {});
    ASSERT_FALSE(options.isNull());
    // A plain pointer is enough: closing the chats only hides the picker, and it is still asked
    // for its visibility at the end.
    TfrmEmoticons* picker = EmoticonPicker(&chats.MessageDisplay().MsnImages);
    picker->show();

    // The connection drops while the window's portrait picker runs.
    QPointer<TSelImageForm> seen;
    // Has to be registered before the trigger below, which does not return until the modal
    // portrait picker has ended.
    test::WhenModal<TSelImageForm>([&](TSelImageForm& dialog) {
        seen = &dialog;
        // Runs inside the picker's own event loop, with the window's command handler still on the
        // stack: the window must bear being closed at this point.
        chats.CloseAllChats();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    window->menModifyImage->trigger();
    // Delivers the deletions that could not run while the picker's loop was active, so that the
    // null checks see the final state.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(seen.isNull());
    // A picker that outlived its window would still be the active modal widget and block the
    // program.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(options.isNull());
    EXPECT_EQ(OptionsInstance(), nullptr);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(session->ChatList().Count(), 0);
}

} // namespace
} // namespace rilo
