// The contact list window in the program's main window: made over the started session, docked
// into the contact page, reached by the main window's commands, freed with the main window.

#include "app/chat_part.h"
#include "app/contact_dialogs_part.h"
#include "app/transfer_part.h"
#include "contacts/contact_pickers.h"
#include "contacts/remove_contact_form.h"
#include "contacts/roster_window.h"
#include "ui/skins.h"
#include "shell/main_window/main_panels.h"
#include "shell/main_window/main_frame.h"
#include "contacts/roster_model.h"
#include "contacts/roster_menus.h"
#include "conversations/chat_form.h"
#include "conversations/chat_transfers.h"
#include "conversations/chat_windows.h"
#include "conversations/message_display.h"
#include "conversations/history_folder.h"
#include "conversations/msg_history_form.h"
#include "core/event_names.h"
#include "core/jabber_profile.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "core/silent_abort.h"
#include "core/xml_tag_parser.h"
#include "media/file_transfer.h"
#include "platform/system_text.h"
#include "program_window_fixture.h"
#include "shell/login/login_panels.h"
#include "shell/main_window/main_form.h"
#include "shell/startup/client_fixture.h"
#include "support/gui_application.h"
#include "support/widget_events.h"
#include "text/language_strings.h"
#include "ui/dockable_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QDir>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Drives a real main window over a started client session and checks what the contact list, chat
// windows, dialogs and registries make of each other. The base SetUp builds session, chat part and
// main window in that order, and this class then creates, docks and shows the list. The list has
// no contacts until LoadRoster hands the session a roster with bob in Friends. Tests act through
// the window's services or by firing session events, then read the result from the part that
// should have reacted. Modal dialogs are answered by callbacks queued beforehand, and deferred
// deletions are flushed by hand.
class RosterPartTest : public test::ProgramWindowFixture {
protected:
    void SetUp() override
    {
        ProgramWindowFixture::SetUp();
        // An ASSERT in the base SetUp leaves only that function, so without this check a failed
        // session start would go on to use a null window.
        if (HasFatalFailure())
            return;
        // The list has to exist before it can be docked. After these three calls it sits in
        // panRoster with Docked set, which the docking tests check without further steps.
        window->CreateRosterWindow();
        window->DockToMainWindow();
        window->ShowRosterWindow();
    }
    // The program's chat part is there before the main window, as the start-up makes it.
    // The chat windows' one-time history question is answered no (the command-line login's
    // profile is named after the bare JID, and is asked).
    void BeforeMainWindow() override
    {
        chats = std::make_unique<TChatPart>(context);
        // Returning false is the answer no. The text is kept so that a test can count how often
        // the question was asked.
        chats->SetHistoryQuestion([this](QWidget*, const QString&, const QString& text) {
            historyQuestions.append(text);
            return false;
        });
    }
    // Runs after the window is gone but before the base flushes deferred deletions, so widgets
    // that the chat part leaves to deleteLater still go before the session does.
    void AfterMainWindow() override { chats.reset(); }

    void LoadRoster() { test::LoadRosterWithBob(*client->Session()); }

    // Dereferences without a check, so it may be used only while the list exists; after
    // window->Close() it does not.
    TfrmRosterWindow& Roster() const { return *window->Roster().Window(); }

    // With an empty JID the group's own row is matched; otherwise the JID alone decides and the
    // group only appears in the failure text. So an empty JID with "Friends" picks the group row,
    // and bob's JID with an empty group picks bob's first row.
    void SelectRow(const QString& jid, const QString& group)
    {
        TfrmRosterWindow& list = Roster();
        for (int row = 0; row < list.Model().Count(); ++row) {
            const auto& line = list.Model().Row(row);
            if (jid.isEmpty() ? line.Kind == TRosterRowKind::Group && line.Group == group : line.Jid == jid) {
                // ClearAndSelect drops the earlier selection while moving the current row, so the
                // list never holds two selected rows here.
                list.LvUsers->selectionModel()->setCurrentIndex(
                    list.Model().index(row), QItemSelectionModel::ClearAndSelect);
                return;
            }
        }
        // This failure does not stop the test, which goes on with the earlier selection.
        ADD_FAILURE() << "no row for " << jid.toStdString() << group.toStdString();
    }

    // Finds a window by its type. Hidden ones are passed over, so a closed window still awaiting
    // deletion does not count; null means that none is showing.
    template <class TWindow> static TWindow* OpenTopLevel()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* window = dynamic_cast<TWindow*>(top); window && top->isVisible())
                return window;
        }
        return nullptr;
    }

    std::unique_ptr<TChatPart> chats;
    QStringList historyQuestions;
};

TEST_F(RosterPartTest, TheListIsDockedIntoTheContactPage)
{
    // Fatal on failure, because Roster() below dereferences the list's pointer.
    ASSERT_TRUE(window->Roster().HasRosterWindow());
    EXPECT_EQ(Roster().parentWidget(), window->Form()->panRoster);
    EXPECT_TRUE(Roster().Docked);
}

TEST_F(RosterPartTest, DockingMakesTheContactPageTheActiveOneForTheContactMenu)
{
    EXPECT_EQ(window->Form()->State.FActivePageName, u"pagRoster"_s);
    EXPECT_EQ(window->Form()->State.FActivePagePanel, window->Form()->panMainRoster);
    // This test has not called ShowMainWindow, so visibility is asked relative to the form: would
    // the page show if the form did?
    EXPECT_TRUE(window->Form()->panMainRoster->isVisibleTo(window->Form()));
}

TEST_F(RosterPartTest, TheListsModeItemFollowsTheMainWindowsCaptionAndVisibility)
{
    QAction* item = Roster().Menus->popMode;
    // Goes there and back, so a caption that changes only once is caught.
    for (const bool full : { true, false, true }) {
        window->Frame()->SetViewMode(full);
        EXPECT_EQ(item->text(), window->Form()->popSetMode->text()) << full;
        // Two empty captions would also be equal, so the comparison above needs this.
        EXPECT_FALSE(item->text().isEmpty());
    }
    window->Panels()->SetMaximizedState(2);
    EXPECT_FALSE(item->isVisible());
    window->Panels()->SetMaximizedState(0);
    EXPECT_TRUE(item->isVisible());
}

TEST_F(RosterPartTest, ASkinAppliedFromThePreferencesDressesTheContactList)
{
    const QString skin = context.PrefEnvironment.ProgramFolder() + u"Rilo/Skins/Blue/"_s;
    ASSERT_TRUE(QDir().mkpath(skin + u"RosterWindow"_s));
    // One plain colour over the whole picture makes the pixel checked below red wherever it is
    // taken from.
    QImage picture(24, 24, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(skin + u"RosterWindow/ContentRelatorSub.bmp"_s, "BMP"));
    // Shows that the picture was not red already; otherwise the last check would prove nothing.
    ASSERT_NE(window->Form()->ImgLst24b.Image(kImageGroupExpanded).pixelColor(5, 5), QColor(Qt::red));
    window->SkinnableWindows().ApplyActiveSkin(TSkin { skin, false });
    EXPECT_EQ(window->Form()->ImgLst24b.Image(kImageGroupExpanded).pixelColor(5, 5), QColor(Qt::red));
}

TEST_F(RosterPartTest, TheMainWindowReadsTheSelectionAndFindsTheContactUnderAPoint)
{
    LoadRoster();
    // The list needs a real layout on screen before row rectangles and global positions mean
    // anything.
    window->ShowMainWindow();
    TfrmRosterWindow& list = Roster();
    int bob = -1;
    for (int row = 0; row < list.Model().Count(); ++row) {
        if (list.Model().Row(row).Jid == u"bob@127.0.0.1"_s)
            bob = row;
    }
    // Stays -1 when no row carries the JID, and the steps below need a valid row.
    ASSERT_GE(bob, 0);
    list.LvUsers->selectionModel()->setCurrentIndex(
        list.Model().index(bob), QItemSelectionModel::ClearAndSelect);
    const TRosterSelection selection = window->Roster().GetSelection();
    EXPECT_EQ(selection.Kind, TRosterSelection::TKind::Contact);
    EXPECT_EQ(selection.Jid, u"bob@127.0.0.1"_s);
    EXPECT_EQ(selection.DisplayName, u"Bob"_s);
    EXPECT_EQ(selection.Groups, QStringList { u"Friends"_s });

    const QPoint center = list.LvUsers->visualRect(list.Model().index(bob)).center();
    // visualRect gives viewport coordinates, so the viewport has to do the mapping, not the list
    // widget around it.
    EXPECT_EQ(window->ContactAt(list.LvUsers->viewport()->mapToGlobal(center)), u"bob@127.0.0.1"_s);
    // No contact lies under the viewport's top left corner, and that gives an empty string.
    EXPECT_EQ(window->ContactAt(list.LvUsers->viewport()->mapToGlobal(QPoint(2, 2))), QString());
}

TEST_F(RosterPartTest, ClosingTheMainWindowFreesTheListAndItsListeners)
{
    TJabberSession& session = *client->Session();
    const int withWindows = session.Dispatcher().ListenerCount();
    // Close rather than reset: the window object stays, so it can still be asked about its list.
    window->Close();
    EXPECT_FALSE(window->Roster().HasRosterWindow());
    // At least three listeners must have gone: from 10, for example, 7 or fewer may remain.
    EXPECT_LT(session.Dispatcher().ListenerCount(), withWindows - 2);
    // The session outlives the list, so a roster arriving now must not reach the freed window.
    LoadRoster();
}

TEST_F(RosterPartTest, AWindowThatOutlivesTheMainWindowNoLongerReachesIt)
{
    auto dockable = std::make_unique<TfrmDockable>(context, window.get());
    dockable->show();
    // Destroying the main window must clear the pointer that the dockable was given. The fixture's
    // later reset of the empty pointer does nothing.
    window.reset();
    EXPECT_EQ(dockable->Windows(), nullptr);
    // Activating it later touches nothing of the main window.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(dockable.get(), &activate);
}

TEST_F(RosterPartTest, TheRostersArrivalOpensThePortalOnce)
{
    LoadRoster();
    // Counting, rather than looking for the line, also catches a second opening.
    EXPECT_EQ(lines.count(u"portal opened after login"_s), 1) << lines.join(u'\n').toStdString();
}

TEST_F(RosterPartTest, RemovingAContactClosesItsChatWindow)
{
    LoadRoster();
    // A QPointer, since the removal may delete the chat; it then turns null by itself.
    QPointer<TfrmChat> chat = chats->OpenChatWindow(u"bob@127.0.0.1"_s, QString(), true, QString());
    ASSERT_FALSE(chat.isNull());
    // The confirmation is modal: its OK is pressed once it shows. The fixture's session has no
    // stream, so the unsubscribe that follows the chat's closing cannot go out.
    QTimer::singleShot(0, [] {
        // Runs inside the dialog's modal loop, so the timer has to be set before ShowRemoveContact
        // blocks.
        TfrmRemove* confirm = OpenTopLevel<TfrmRemove>();
        ASSERT_NE(confirm, nullptr);
        // The handler is called directly so that its abort is caught here; an exception must not
        // pass through Qt's event loop.
        try {
            confirm->BitBtn1Click();
        } catch (const ESilentAbort&) {
            // The abort leaves the dialog open, and rejecting it ends the modal loop so that
            // ShowRemoveContact can return.
            confirm->reject();
        }
    });
    window->Roster().ShowRemoveContact(u"bob@127.0.0.1"_s, u"Friends"_s);
    // No event loop runs between the test's statements, so deletions that were put off are carried
    // out here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ChatWindowOf(*client->Session(), u"bob@127.0.0.1"_s), nullptr);
    // Either outcome counts as closed: the window deleted or merely hidden.
    EXPECT_TRUE(chat.isNull() || !chat->isVisible());
    EXPECT_EQ(historyQuestions.size(), 1);
}

TEST_F(RosterPartTest, TheMainWindowSeesAChatWindowsRunningTransfer)
{
    LoadRoster();
    QPointer<TfrmChat> chat = chats->OpenChatWindow(u"bob@127.0.0.1"_s, QString(), true, QString());
    ASSERT_FALSE(chat.isNull());
    // Logging out and quitting ask before they stop a transfer.
    EXPECT_FALSE(window->Services().AnyChatHoldsFileTransfer());
    // A page among the chat's file pages is enough to count as a transfer, so none has to be
    // started. The tab widget takes ownership of the new page.
    chat->Transfers()->FilePages()->addTab(new QWidget, u"report.txt"_s);
    EXPECT_TRUE(window->Services().AnyChatHoldsFileTransfer());
    // The page is found by its caption, so this must be the text it was added with.
    chat->Transfers()->RemoveFilePage(u"report.txt"_s);
    EXPECT_FALSE(window->Services().AnyChatHoldsFileTransfer());
}

TEST_F(RosterPartTest, TheMainWindowSeesATransferOfAFileDroppedOnIt)
{
    // A file dropped on the main window is sent without a chat window.
    TTransferPart transfers(context);
    auto* sending = CreateDockable<TfrmTransfer>(transfers.Transfers(), nullptr);
    EXPECT_FALSE(window->Services().AnyChatHoldsFileTransfer());
    // Setting the mode directly puts the window in each state without any network traffic.
    for (const int mode : { TfrmTransfer::ModeSending, TfrmTransfer::ModeReceive, TfrmTransfer::ModeRelayReceive }) {
        sending->Mode = mode;
        EXPECT_TRUE(window->Services().AnyChatHoldsFileTransfer()) << mode;
    }
    // One not yet offered, or going, runs no transfer.
    for (const int mode : { TfrmTransfer::ModeSendNew, TfrmTransfer::ModeClosing }) {
        sending->Mode = mode;
        EXPECT_FALSE(window->Services().AnyChatHoldsFileTransfer()) << mode;
    }
    // Deleted by hand while the transfer part, a local of this test, still exists.
    delete sending;
}

TEST_F(RosterPartTest, TheEmoticonPreferenceReachesTheChatWindowsDisplay)
{
    EXPECT_TRUE(chats->EmoticonsEnabled());
    for (const bool enabled : { false, true, false }) {
        client->Session()->Prefs().SetBool(u"emoticons"_s, enabled);
        // The test announces the change itself; the chat part is checked only after this event.
        client->Session()->FireEvent(EventSessionPrefs, nullptr);
        EXPECT_EQ(chats->EmoticonsEnabled(), enabled);
    }
}

TEST_F(RosterPartTest, TheBackgroundPreferenceReachesTheChatWindowsEmoticonPictures)
{
    client->Session()->Prefs().SetInt(u"color_bg"_s, 0x123456);
    client->Session()->FireEvent(EventSessionPrefs, nullptr);
    // The stored number keeps red in its lowest byte: 0x123456 gives red 0x56, green 0x34 and blue
    // 0x12.
    EXPECT_EQ(chats->MessageDisplay().EmoticonBackground(), QColor(0x56, 0x34, 0x12));
    client->Session()->Prefs().SetInt(u"color_bg"_s, 0xFFFFFF);
    client->Session()->FireEvent(EventSessionPrefs, nullptr);
    // White reads the same in either byte order, so only the first colour proves the order.
    EXPECT_EQ(chats->MessageDisplay().EmoticonBackground(), QColor(Qt::white));
}

TEST_F(RosterPartTest, TheListsCommandsReachTheHistoryViewerTheChatsSkinsAndTheContactDialogs)
{
    LoadRoster();
    window->ShowMainWindow();

    // The viewer is kept in the main window's one registry of open windows, and found again.
    window->Roster().ShowMessageHistory(u"bob@127.0.0.1"_s);
    QPointer<TfmMsgHistory> viewer = OpenTopLevel<TfmMsgHistory>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(window->OpenWindows().FindHistoryWindow(u"BOB"_s), viewer.data());
    window->Roster().ShowMessageHistory(u"bob@127.0.0.1"_s);
    // The second request reused the viewer instead of registering another.
    EXPECT_EQ(window->OpenWindows().FHistoryWindows.Count(), 1);

    // A chat window joins the main window's skinnable windows while it is open.
    const int skinned = window->SkinnableWindows().Count();
    QPointer<TfrmChat> chat = chats->OpenChatWindow(u"bob@127.0.0.1"_s, QString(), true, QString());
    ASSERT_FALSE(chat.isNull());
    // Compared with the count before, since the main window has skinnable windows of its own.
    EXPECT_EQ(window->SkinnableWindows().Count(), skinned + 1);
    chats->OpenChatWindow(u"bob@127.0.0.1"_s, QString(), true, QString());
    // Opening the same chat again must not enter it twice.
    EXPECT_EQ(window->SkinnableWindows().Count(), skinned + 1);

    // Its profile command opens the contact dialogs' profile window.
    chats->ShowProfile(u"bob@127.0.0.1"_s);
    QWidget* profile = window->ContactDialogs()->FindProfileWindow(u"bob"_s);
    EXPECT_NE(profile, nullptr);
    EXPECT_EQ(window->OpenWindows().FindProfileWindow(u"bob"_s), profile);
    // Histories and profiles are looked up separately, so both can be open under the same name.
    EXPECT_EQ(window->OpenWindows().FindHistoryWindow(u"bob"_s), viewer.data());

    // A direct delete takes effect at once, so the count can be checked without flushing events.
    delete chat.data();
    EXPECT_EQ(window->SkinnableWindows().Count(), skinned);

    // The add-contact wizard takes the group selected in the list.
    SelectRow(QString(), u"Friends"_s);
    EXPECT_EQ(window->ContactDialogs()->RosterSelectedGroup(), u"Friends"_s);
    SelectRow(u"bob@127.0.0.1"_s, QString());
    // A selected contact gives no group, even though bob belongs to Friends.
    EXPECT_EQ(window->ContactDialogs()->RosterSelectedGroup(), QString());
}

TEST_F(RosterPartTest, TheChatsPortraitMenusFindTheProfileWindowsInTheMainWindowsRegistry)
{
    LoadRoster();
    QPointer<TfrmChat> chat = chats->OpenChatWindow(u"bob@127.0.0.1"_s, QString(), true, QString());
    ASSERT_FALSE(chat.isNull());
    const QString own = client->Session()->GetUsername();
    // Pointers to members let one loop run the same steps for both menu items: the contact's
    // profile under bob, and the user's own under the session's user name.
    const struct {
        QAction* TfrmChat::* item;
        QString account;
    } cases[] = { { &TfrmChat::popFriendInfo, u"bob"_s }, { &TfrmChat::popShowMyInfo, own } };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.account.toStdString());
        // Taken afresh on each pass, so the checks below hold whatever is already registered.
        const int registered = window->OpenWindows().FProfileWindows.Count();
        ((*chat).*test.item)->trigger();
        QPointer<QWidget> opened = window->OpenWindows().FindProfileWindow(test.account);
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(opened->isVisible());
        EXPECT_EQ(window->OpenWindows().FProfileWindows.Count(), registered + 1);
        // Asked again: the same window, restored when it was minimised.
        opened->showMinimized();
        ((*chat).*test.item)->trigger();
        EXPECT_EQ(window->OpenWindows().FindProfileWindow(test.account), opened.data());
        EXPECT_EQ(window->OpenWindows().FProfileWindows.Count(), registered + 1);
        EXPECT_FALSE(opened->isMinimized());
        opened->close();
        // The closed window is deleted later, and only that deletion empties the QPointer and
        // completes the check on the registry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(opened.isNull());
        EXPECT_EQ(window->OpenWindows().FProfileWindows.Count(), registered);
    }
    delete chat.data();
}

TEST_F(RosterPartTest, TheSessionsEndShowsTheLoginPanel)
{
    ASSERT_NE(window->LoginPanels(), nullptr);
    // The fixture has started the session already, so no login form exists yet.
    EXPECT_EQ(window->LoginPanels()->LoginForm(), nullptr);
    // Firing the event stands in for a lost connection; no server is involved.
    client->Session()->FireEvent(EventSessionDisconnected, nullptr);
    const TfrmLogin* login = window->LoginPanels()->LoginForm();
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->isVisibleTo(window->Form()));
}

// ---- the text-chat picker ----

// The picker's row of the caption selected, then OK.
void ChooseInPicker(TfrmSelChatRoster& picker, const QString& caption)
{
    for (int row = 0; row < picker.livRoster->count(); ++row) {
        QListWidgetItem* line = picker.livRoster->item(row);
        if (line->text() == caption) {
            picker.livRoster->setCurrentItem(line);
            EXPECT_FALSE(line->icon().isNull()) << "the contact pictures are the main window's";
            // The click is handled before it returns and accepts the dialog, so the loop must not
            // touch further rows.
            picker.btnOK->click();
            return;
        }
    }
    ADD_FAILURE() << "no row " << caption.toStdString();
    // Ends the modal loop, so a missing row fails the test instead of hanging it.
    picker.reject();
}

TEST_F(RosterPartTest, TheTextChatCommandsPickerGivesTheChosenContactsBareJidAndTheChatOpens)
{
    LoadRoster();
    // Queued first, because ShowChatPicker blocks until the picker is answered.
    test::WhenModal<TfrmSelChatRoster>([](TfrmSelChatRoster& picker) { ChooseInPicker(picker, u"Bob"_s); });
    const QString chosen = window->Services().ShowChatPicker();
    EXPECT_EQ(chosen, u"bob@127.0.0.1"_s);
    EXPECT_EQ(window->ContactDialogs()->ChatPicker(), nullptr);

    window->Services().OpenChatWindow(chosen);
    EXPECT_NE(ChatWindowOf(*client->Session(), u"bob@127.0.0.1"_s), nullptr);
}

TEST_F(RosterPartTest, ACancelledOrClosedChatPickerChoosesNoOne)
{
    LoadRoster();
    test::WhenModal<TfrmSelChatRoster>([](TfrmSelChatRoster& picker) { picker.btnCancel->click(); });
    EXPECT_EQ(window->Services().ShowChatPicker(), QString());

    // Logging out closes the picker (TMainWindowServices.CloseChatPicker).
    test::WhenModal<TfrmSelChatRoster>([this](TfrmSelChatRoster& picker) {
        EXPECT_EQ(window->ContactDialogs()->ChatPicker(), &picker);
        // With a row selected, the empty result shows that closing discards the choice rather than
        // returning it.
        picker.livRoster->setCurrentRow(1);
        window->Services().CloseChatPicker();
    });
    EXPECT_EQ(window->Services().ShowChatPicker(), QString());
    EXPECT_EQ(window->ContactDialogs()->ChatPicker(), nullptr);
    // The picker must also be off the screen, not just forgotten by the dialogs part.
    EXPECT_EQ(OpenTopLevel<TfrmSelChatRoster>(), nullptr);
}

TEST_F(RosterPartTest, TheMainWindowKeepsHistoriesInTheDefaultFolder)
{
    // The default folder exists under the Chinese code pages only.
    const int codePage = SystemCodePage();
    // Code page 950 is Traditional Chinese. The setting reaches beyond this test, so the old value
    // is put back right after the call.
    SetSystemCodePage(950);
    QTemporaryDir documents;
    TJabberProfile profile(u"100001001"_s, context.PrefEnvironment);
    // This flag has to travel from the profile to the context's RecentCall, as the last check
    // shows.
    profile.Save_RecentCall = true;
    window->Services().SetupHistoryFolder(documents.path(), u"100001001"_s, profile);
    SetSystemCodePage(codePage);

    // The system code page is already restored here, so 950 is passed explicitly to work out the
    // same folder.
    EXPECT_EQ(profile.Path_RecentCall, DefaultHistoryFolder(documents.path(), u"100001001"_s, 950));
    EXPECT_TRUE(profile.Path_RecentCall.startsWith(documents.path()));
    EXPECT_TRUE(QDir(profile.Path_RecentCall).exists());
    EXPECT_EQ(context.RecentCall.PathRecentCall, profile.Path_RecentCall);
    EXPECT_TRUE(context.RecentCall.SaveRecentCall);
}

} // namespace
} // namespace rilo
