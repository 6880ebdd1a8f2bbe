// The chat window's own frame: sizing and moving by the frame pictures, its own maximise with
// the system menu, the menu and portrait buttons, the skin's pictures and colours, the texts.

#include "conversations/chat_clipboard.h"
#include "conversations/chat_form.h"
#include "conversations/chat_frame.h"
#include "conversations/chat_windows.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "support/gui_session_fixture.h"
#include "support/log_capture.h"
#include "support/recording_chat_commands.h"
#include "support/test_files.h"
#include "support/widget_events.h"
#include "ui/image_button.h"
#include "ui/modal_form_manager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Opens one real chat window per test over a connected session and drives it as a user would, with
// mouse, key and menu events, then reads the state of the widgets. SetUp replaces the frame's
// command callback with a recorder, so a press on the frame leaves a code in frameCommands instead
// of starting a window move or resize. Commands that leave the window go to a recording fake. Skin
// tests write picture files into the temporary folder first and then load them. The helpers and
// the window share the fixture's members, which must outlive every chat that TearDown closes.
class ChatFrameTest : public test::GuiSessionFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first: the session and the temporary folder used below are its
        // members.
        GuiSessionFixture::SetUp();
        MakeConnectedSession();
        // The environment holds plain pointers to fixture members, so it has to be filled before
        // OpenChatWindow receives it.
        environment.Context = &context;
        environment.Histories = &histories;
        environment.Display = &display;
        environment.Commands = &commands;
        environment.ModalForms = &modals;
        // Questions are answered with Cancel at once, so no test blocks on a message box.
        environment.AskOkCancel = [](QWidget*, const QString&, const QString&) { return false; };
        context.RecentCall.SaveRecentCall = true;
        context.RecentCall.PathRecentCall = dir.filePath(u"history"_s);
        window = OpenChatWindow(environment, u"bob@example.net"_s, QString(), true, QString());
        // A null window would crash the lines below, and a fatal failure in SetUp also keeps the
        // test body from running.
        ASSERT_NE(window, nullptr);
        // A fixed normal size and place gives the maximise tests known bounds to return to.
        window->setGeometry(100, 100, 430, 380);
        frame = window->Frame;
        frame->OnFrameCommand = [this](int command) { frameCommands.push_back(command); };
    }

    void TearDown() override
    {
        // The session can be missing when SetUp stopped early. Chats are closed while it still
        // exists, before the base fixture tears down.
        if (session)
            CloseAllChats(*session);
        // No event loop runs here, so objects released with deleteLater would linger. Sending the
        // deferred deletions now destroys them before the base TearDown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GuiSessionFixture::TearDown();
    }

    // Sends the double-click event alone, without the press and release that come before it in
    // real use, so press handlers such as the title's move command stay out of the result.
    static void DoubleClick(QWidget& widget)
    {
        const QPointF at = QRectF(widget.rect()).center();
        QMouseEvent event(QEvent::MouseButtonDblClick, at, widget.mapToGlobal(at), Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &event);
    }

    // A skin folder "<dir>/skin/" with files in its "ChatForm" folder.
    QString Skin(const std::vector<std::pair<QString, QImage>>& pictures, const QByteArray& styleSet = {})
    {
        const QString folder = dir.filePath(u"skin/ChatForm/"_s);
        // EXPECT is used because the fatal ASSERT macros need a function that returns void. The
        // folder is the same on each call, so files from an earlier call in the same test remain.
        EXPECT_TRUE(QDir().mkpath(folder));
        for (const auto& [name, picture] : pictures)
            EXPECT_TRUE(picture.save(folder + name, "BMP"));
        if (!styleSet.isEmpty()) {
            // The file is closed when this block ends, so its content is on disk before the caller
            // loads the skin.
            QFile style(folder + u"StyleSet.xml"_s);
            EXPECT_TRUE(style.open(QIODevice::WriteOnly));
            style.write(styleSet);
        }
        return dir.filePath(u"skin/"_s);
    }

    // RGB32 has no transparency, so the picture is one opaque colour and any sampled pixel can
    // stand for the whole.
    static QImage Filled(int width, int height, QColor colour)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }

    TChatEnvironment environment;
    THistoryManager histories;
    TMessageDisplay display;
    test::RecordingChatCommands commands;
    TModalFormManager modals;
    TfrmChat* window = nullptr;
    TChatFrame* frame = nullptr;
    // Codes in the order they were sent, gathered until a test clears them.
    std::vector<int> frameCommands;
};

// ---- frame ----

TEST_F(ChatFrameTest, FramePicturesSizeFromTheirEdgeAndTheTitleMovesButNotWhileMaximised)
{
    // Each widget with the code its press must send. Ten frame pictures give 0xF001 to 0xF008, the
    // side edges having two pictures each for one code, and the four title widgets all give
    // 0xF012.
    const std::pair<QWidget*, int> cases[] = { { frame->imgFramLeftCenter, 0xF001 },
        { frame->imgFramLeftCenterTop, 0xF001 }, { frame->imgFramRightCenter, 0xF002 },
        { frame->imgFramRightCenterTop, 0xF002 }, { frame->imgFramTopCenter, 0xF003 },
        { frame->imgFramLeftTopCorner, 0xF004 }, { frame->imgFramRightTopCorner, 0xF005 },
        { frame->imgFramBottomCenter, 0xF006 }, { frame->imgFramLeftBottomCorner, 0xF007 },
        { frame->imgFramRightBottomCorner, 0xF008 }, { frame->imgTopBgLeft, 0xF012 },
        { frame->labWith, 0xF012 }, { window->lblNick, 0xF012 }, { frame->imgTopBgRight, 0xF012 } };
    std::vector<int> expected;
    for (const auto& [picture, command] : cases) {
        // The press alone must send the command, with no release needed. Comparing the whole list
        // afterwards also catches a press that sends two codes or none.
        test::SendMouse(*picture, QEvent::MouseButtonPress);
        expected.push_back(command);
    }
    EXPECT_EQ(frameCommands, expected);
    // The diagonal cursors follow the corner: FDiag runs from top left to bottom right, BDiag from
    // bottom left to top right.
    EXPECT_EQ(frame->imgFramLeftTopCorner->cursor().shape(), Qt::SizeFDiagCursor);
    EXPECT_EQ(frame->imgFramLeftBottomCorner->cursor().shape(), Qt::SizeBDiagCursor);
    EXPECT_EQ(frame->imgFramTopCenter->cursor().shape(), Qt::SizeVerCursor);

    // State 2 is the window's own maximise and 0 the normal state. The list is emptied so that the
    // presses below are judged on their own.
    window->SetMaximized(2);
    frameCommands.clear();
    for (const auto& [picture, command] : cases)
        test::SendMouse(*picture, QEvent::MouseButtonPress);
    EXPECT_TRUE(frameCommands.empty());
    EXPECT_EQ(frame->imgFramLeftTopCorner->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ChatFrameTest, DoubleClickOnTheTitleMaximisesAndTheRestoreButtonGivesTheBoundsBack)
{
    const QRect before = window->geometry();
    // btnRestore is the button shown in the normal state, and btnFormMaximum takes its place while
    // maximised. isHidden asks for the button's own flag, whatever the visibility of its parents.
    EXPECT_FALSE(frame->btnRestore->isHidden());
    EXPECT_TRUE(frame->btnFormMaximum->isHidden());
    EXPECT_EQ(frame->SysMaximize->text(), u"最大化(&X)"_s);

    DoubleClick(*window->lblNick);
    EXPECT_EQ(window->MaxState(), 2);
    // The available geometry leaves out areas such as the taskbar, so the maximised window does
    // not cover them.
    EXPECT_EQ(window->geometry(), window->screen()->availableGeometry());
    EXPECT_TRUE(frame->btnRestore->isHidden());
    EXPECT_FALSE(frame->btnFormMaximum->isHidden());
    EXPECT_EQ(frame->SysMaximize->text(), u"还原(&R)"_s);

    test::Click(*frame->btnFormMaximum);
    EXPECT_EQ(window->MaxState(), 0);
    EXPECT_EQ(window->geometry(), before);
    EXPECT_FALSE(frame->btnRestore->isHidden());
    EXPECT_EQ(frame->SysMaximize->text(), u"最大化(&X)"_s);
    // Back at normal size the input box has its height limit again.
    EXPECT_EQ(window->MsgOut2->maximumHeight(), TChatFrame::kMaxInputHeight);
}

TEST_F(ChatFrameTest, AMaximisedWindowMinimisedAndRestoredComesBackMaximisedOfferingRestore)
{
    // The window's own maximise is kept apart from Qt's window state, so minimising must not lose
    // it.
    window->SetMaximized(2);
    test::Click(*frame->btnFormMinimum);
    EXPECT_TRUE(window->isMinimized());
    // While minimised the item restores the window.
    EXPECT_EQ(frame->SysMaximize->text(), u"最大化(&X)"_s);

    // Restored from the taskbar.
    window->showNormal();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(window->MaxState(), 2);
    // showNormal clears the minimised flag, but it must not bring back the small bounds, because
    // state 2 is still in force.
    EXPECT_EQ(window->geometry(), window->screen()->availableGeometry());
    EXPECT_EQ(frame->SysMaximize->text(), u"还原(&R)"_s);

    // Minimised and restored through the system menu.
    frame->SysMinimize->trigger();
    EXPECT_TRUE(window->isMinimized());
    // On a minimised window the item's first trigger just brings the window back, still in state
    // 2. The second trigger below goes from 2 to 0.
    frame->SysMaximize->trigger();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(window->MaxState(), 2);
    EXPECT_EQ(frame->SysMaximize->text(), u"还原(&R)"_s);
    // Now the item toggles the window's own maximise again.
    frame->SysMaximize->trigger();
    EXPECT_EQ(window->MaxState(), 0);
}

TEST_F(ChatFrameTest, TheWindowManagersMaximiseBecomesTheWindowsOwn)
{
    // Simulates a maximise that comes from outside the window's own buttons. It has to be turned
    // into state 2 and Qt's flag dropped, or two kinds of maximise would be active at once.
    window->setWindowState(Qt::WindowMaximized);
    EXPECT_EQ(window->MaxState(), 2);
    EXPECT_FALSE(window->windowState().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(window->geometry(), window->screen()->availableGeometry());
    // The command works as a toggle: sent in state 2 it restores the window.
    frame->SysCommand(SC_MAXIMIZE);
    EXPECT_EQ(window->MaxState(), 0);
}

// ---- menus ----

TEST_F(ChatFrameTest, MenuButtonsOpenTheirMenusUnderTheirLeftEdgeAndPortraitButtonsAtTheirRight)
{
    // The flag tells which lower corner of the button the menu hangs from: false for the left,
    // true for the right.
    const std::tuple<TImageButton*, QMenu*, bool> cases[] = { { frame->menuFile, window->advpopFile, false },
        { frame->menuLook, window->advpopLook, false }, { frame->menuOption, window->advpopOption, false },
        { frame->menuHelp, window->advpopHelp, false }, { frame->pmenToImgButton, window->pmunToImage, true },
        { frame->pmenOwnerImgButton, window->pmunOwnerImage, true } };
    for (const auto& [button, menu, right] : cases) {
        test::Click(*button);
        EXPECT_TRUE(menu->isVisible()) << menu->objectName().toStdString();
        // In button coordinates the corner is (0, height) or (width, height), mapped to the screen
        // because a popup menu's position is global.
        EXPECT_EQ(menu->pos(), button->mapToGlobal(QPoint(right ? button->width() : 0, button->height())))
            << menu->objectName().toStdString();
        // An open popup takes the mouse input, so it is closed before the next button is clicked.
        menu->hide();
    }
    // The menu labels lie on their buttons and let the mouse through to them.
    const std::pair<QLabel*, TImageButton*> labels[]
        = { { frame->labFile, frame->menuFile }, { frame->labLook, frame->menuLook },
              { frame->labOption, frame->menuOption }, { frame->labHelp, frame->menuHelp } };
    // childAt skips widgets that are transparent for mouse events. Getting the button at the
    // label's centre therefore shows that clicks on the text reach it.
    for (const auto& [label, button] : labels)
        EXPECT_EQ(window->childAt(label->mapTo(window, label->rect().center())), button);
}

TEST_F(ChatFrameTest, PortraitMenusAndPortraitsStartProfilesHistoryAndThePortraitCommands)
{
    window->popFriendInfo->trigger();
    window->popLookRecord->trigger();
    window->popShowMyInfo->trigger();
    test::Click(*window->ImageDisp);
    // Four actions give four entries in the order they were made. The window asks through the
    // commands interface and opens nothing itself.
    EXPECT_EQ(commands.calls,
        (QStringList { u"Profile bob@example.net"_s, u"History bob@example.net"_s, u"OwnVCard"_s,
            u"RequestPortraitId bob@example.net"_s }));

    // Cancelled: the own portrait stays; chosen: it shows the picture; the window comes back.
    commands.calls.clear();
    // Runs before chosenPortrait has a path, so the request is recorded but no picture results.
    window->MenuItem5->trigger();
    EXPECT_TRUE(window->ImageCap->pixmap().isNull());
    const QString chosen = dir.filePath(u"face.png"_s);
    ASSERT_TRUE(Filled(20, 20, Qt::red).save(chosen));
    commands.chosenPortrait = chosen;
    // A click on the portrait takes the same route as the menu item, which is why the two recorded
    // calls are equal.
    test::Click(*window->ImageCap);
    EXPECT_EQ(commands.calls,
        (QStringList { u"ChangeOwnPortrait alice@example.net"_s, u"ChangeOwnPortrait alice@example.net"_s }));
    // PNG is lossless, so the colour can be compared exactly.
    EXPECT_EQ(window->ImageCap->pixmap().toImage().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(ChatFrameTest, TheHiddenOnTopItemTogglesTheWindowsTopMostStateAndItsSettingsBit)
{
    // Sets another bit of the same setting first, so that the loop can show it survives: the value
    // goes 2, then 3, then 2 again.
    window->menAutoClose->trigger();
    ASSERT_EQ(session->Prefs().GetInt(u"notify_chatset"_s), 2);
    EXPECT_FALSE(window->mnuOnTop->isVisible());
    for (const bool onTop : { true, false }) {
        window->mnuOnTop->trigger();
        EXPECT_EQ(window->mnuOnTop->isChecked(), onTop);
        EXPECT_EQ(session->Prefs().GetInt(u"notify_chatset"_s), onTop ? 2 | 1 : 2);
        EXPECT_EQ(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
        // Qt hides a top-level widget when its window flags change, so the window has to be shown
        // again after each toggle.
        EXPECT_TRUE(window->isVisible());
    }
}

// With a preferences file that cannot be written each View-menu item still takes effect for
// the run: the failed write is reported and the setting stays in memory.
TEST_F(ChatFrameTest, ViewMenuItemsWorkWhenThePreferencesCannotBeWritten)
{
    // From here saving fails, while reads through Prefs must still return the new values.
    ASSERT_TRUE(test::BlockFileWrites(session->Prefs().FileName()));
    test::LogCapture log;
    const struct {
        QAction* item;
        int bit;
    } cases[] = {
        { window->mnuOnTop, 1 },
        { window->menAutoClose, 2 },
        { window->menAutoPop, 4 },
        { window->munShowNumber, 8 },
    };
    // Collects the bits of the items triggered so far, so the expected setting grows 1, 3, 7, 15.
    // A failed save must not undo an earlier item.
    int set = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->objectName().toStdString());
        EXPECT_NO_THROW(c.item->trigger());
        set |= c.bit;
        EXPECT_EQ(session->Prefs().GetInt(u"notify_chatset"_s), set);
        EXPECT_TRUE(c.item->isChecked());
    }
    // One report for each of the four triggers.
    EXPECT_EQ(log.Lines().filter(u"preferences not saved"_s).size(), 4);
    // Applied as well as kept: the window stays on top.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(ChatFrameTest, TheSaveDialogIsAModalWindowOfTheRegistryWhileItIsOpen)
{
    window->S1->trigger();
    // The trigger returns while the dialog is still open, so it can be looked up as a child of the
    // window.
    auto* dialog = window->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(modals.IsRegistered(dialog));
    // Logging out cancels it like the other modal windows.
    QPointer<QFileDialog> cancelled = dialog;
    modals.CloseAll();
    // Deletion may be deferred, so it is carried out here. It also means the search after the next
    // trigger cannot find the old dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(cancelled.isNull());
    EXPECT_EQ(modals.Count(), 0);
    window->S1->trigger();
    dialog = window->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    // The ordinary way out must unregister the dialog as well, or the registry would keep a closed
    // window.
    dialog->reject();
    EXPECT_FALSE(modals.IsRegistered(dialog));
}

TEST_F(ChatFrameTest, TheFontDialogIsAModalWindowOfTheRegistryAndItsFontGoesToTheInputBox)
{
    // Kept for the last check, which makes sure that 17 was a change and not the size the box
    // started with.
    const double before = window->MsgOut2->DefAttributes().size;
    // btnFontClick does not return until the dialog has closed, so the code that answers the
    // dialog is set up beforehand.
    test::WhenModal<QFontDialog>([this](QFontDialog& dialog) {
        EXPECT_TRUE(modals.IsRegistered(&dialog));
        QFont font = dialog.currentFont();
        font.setPointSize(17);
        font.setUnderline(true);
        dialog.setCurrentFont(font);
        dialog.accept();
    });
    window->btnFontClick();
    EXPECT_EQ(modals.Count(), 0);
    EXPECT_EQ(window->MsgOut2->DefAttributes().size, 17);
    EXPECT_TRUE(window->MsgOut2->DefAttributes().underline);

    // Logging out cancels it: the box keeps its font.
    test::WhenModal<QFontDialog>([this](QFontDialog&) { modals.CloseAll(); });
    window->btnFontClick();
    EXPECT_EQ(modals.Count(), 0);
    EXPECT_EQ(window->MsgOut2->DefAttributes().size, 17);
    EXPECT_NE(before, 17);
}

// ---- skin ----

TEST_F(ChatFrameTest, SkinLoadsThePicturesAndStripsItHasAndTheBuiltInLookComesBack)
{
    QImage corner = Filled(8, 8, Qt::darkBlue);
    // One pixel in the key colour, to be found again as a hole in the window mask.
    corner.setPixel(0, 0, 0xFFFF00FF);
    // The built-in pictures are taken before any skin is loaded, to compare with what the skin
    // leaves alone.
    const QImage builtInMinimum = frame->ilsSystemButtons.Image(8);
    // Equal cache keys mean the very same pixmap, so no pixels need comparing.
    const qint64 bottomEdge = frame->imgFramBottomCenter->pixmap().cacheKey();
    const QImage builtInArrow = frame->ilsPopButtons.Image(0);
    // The close strip is 68 pixels wide, four pictures of 17, and is used. The minimise strip is
    // just 60 wide and must be passed over. The menu strip holds four pictures of 40.
    const QString skin = Skin({ { u"framlefttopcorner.bmp"_s, corner },
        { u"TopCenter.bmp"_s, Filled(10, 24, Qt::red) }, { u"TopBgRight.bmp"_s, Filled(6, 24, Qt::green) },
        { u"FormClose.bmp"_s, Filled(4 * 17, 15, Qt::blue) },
        { u"FormMinimum.bmp"_s, Filled(60, 15, Qt::blue) },
        { u"MemuButton.bmp"_s, Filled(4 * 40, 20, Qt::yellow) } });

    window->LoadSkin(TSkin { skin, false });
    EXPECT_EQ(frame->imgFramLeftTopCorner->size(), QSize(8, 8));
    // The row that holds the corner grows with it, from kEdge to the picture's 8 pixels. Without
    // that the corner would be clipped.
    EXPECT_EQ(frame->imgFramLeftTopCorner->parentWidget()->maximumHeight(), 8);
    EXPECT_EQ(frame->imgTopBgLeft->pixmap().toImage().pixelColor(0, 0), QColor(Qt::red));
    // The right part of the title is painted as a background texture, which repeats to fill any
    // width, so the picture is looked for in the palette and not in the label's pixmap.
    EXPECT_TRUE(frame->imgTopBgRight->autoFillBackground());
    EXPECT_EQ(
        frame->imgTopBgRight->palette().window().texture().toImage().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(frame->ilsSystemButtons.Image(0).pixelColor(0, 0), QColor(Qt::blue));
    // Index 0 starts the close pictures and index 8 the minimise ones. The latter stay built in
    // because their strip did not fit.
    EXPECT_EQ(frame->ilsSystemButtons.Image(8), builtInMinimum);
    EXPECT_EQ(frame->ilsMenus.Image(3).pixelColor(0, 0), QColor(Qt::yellow));
    EXPECT_EQ(frame->ilsPopButtons.Image(0), builtInArrow);
    EXPECT_EQ(frame->imgFramBottomCenter->pixmap().cacheKey(), bottomEdge);
    // The key colour of the corner is cut out of the window's shape.
    EXPECT_FALSE(window->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window->mask().contains(QPoint(1, 0)));

    // An empty skin must undo each change: the corner returns to 5 by 5 and the title loses both
    // its picture and its background.
    window->LoadSkin(TSkin {});
    EXPECT_EQ(frame->imgFramLeftTopCorner->size(), QSize(5, 5));
    EXPECT_EQ(frame->imgFramLeftTopCorner->parentWidget()->maximumHeight(), TChatFrame::kEdge);
    EXPECT_TRUE(frame->imgTopBgLeft->pixmap().isNull());
    EXPECT_FALSE(frame->imgTopBgRight->autoFillBackground());
    EXPECT_NE(frame->ilsSystemButtons.Image(0).pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(ChatFrameTest, OnlyTheSkinNamedDefaultKeepsTheBuiltInLookAtCreation)
{
    const QString skins = context.PrefEnvironment.ProgramFolder() + u"/Rilo/Skins/"_s;
    // All three folders hold the picture, Default too. A missing picture below thus means that the
    // folder was ignored, not that it was empty.
    for (const QString& name : { u"MyDefault"_s, u"Blue"_s, u"Default"_s }) {
        ASSERT_TRUE(QDir().mkpath(skins + name + u"/ChatForm"_s));
        ASSERT_TRUE(Filled(10, 24, Qt::red).save(skins + name + u"/ChatForm/TopCenter.bmp"_s, "BMP"));
    }
    // The name must match Default as a whole and in any letter case, so MyDefault still loads. A
    // value with path parts is not loaded even though it leads to an existing skin.
    const struct {
        const char* skin;
        bool loaded;
    } cases[] = { { "Blue", true }, { "MyDefault", true }, { "Default", false }, { "DEFAULT", false },
        { "../Skins/Blue", false } };
    int contact = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        // The setting is read while a chat is created, so it is stored first and each case opens a
        // new contact, c1 to c5.
        session->Prefs().SetString(u"activeskin_path"_s, QString::fromLatin1(c.skin));
        TfrmChat* chat
            = OpenChatWindow(environment, u"c%1@example.net"_s.arg(++contact), QString(), true, QString());
        EXPECT_EQ(!chat->Frame->imgTopBgLeft->pixmap().isNull(), c.loaded);
    }
}

TEST_F(ChatFrameTest, StyleSetColoursTheLabelsAndTheMenusAndAFaultyMenuValueEndsTheMenuPart)
{
    // Values the style set leaves out, leaves empty or spoils must equal these afterwards.
    const TMenuStyleColors builtIn = frame->MenuColors;
    const QColor builtInCheckEnd = frame->CheckColors[1];
    // Colours are decimal with red in the lowest byte: 255 is red, 65280 (255 * 256) green and
    // 16711680 (255 * 65536) blue. An empty value is skipped, but the "x" in memmove ends the menu
    // part, so the valid endcolor after it is not used.
    const QString skin = Skin({},
        R"(<StyleSet><labFile fncolor="255"/><labWith fncolor="65280"/><lblNick fncolor=""/>)"
        R"(<memright startcolor="16711680" endcolor=""/><memcheck startcolor="255" bordercolor="65280"/>)"
        R"(<memmove startcolor="x" endcolor="255"/></StyleSet>)");
    const QColor nickColour = window->lblNick->palette().color(QPalette::WindowText);
    window->LoadSkin(TSkin { skin, false });
    EXPECT_EQ(frame->labFile->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(frame->labWith->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(window->lblNick->palette().color(QPalette::WindowText), nickColour);
    EXPECT_EQ(frame->MenuColors.backgroundStart, QColor(0, 0, 255));
    EXPECT_EQ(frame->MenuColors.backgroundEnd, builtIn.backgroundEnd);
    EXPECT_EQ(frame->MenuColors.selectedStart, builtIn.selectedStart);
    EXPECT_EQ(frame->MenuColors.selectedEnd, builtIn.selectedEnd);
    // The three entries are the start, end and border colours of memcheck. No endcolor is given,
    // so the middle one stays built in.
    EXPECT_EQ(frame->CheckColors[0], QColor(255, 0, 0));
    EXPECT_EQ(frame->CheckColors[1], builtInCheckEnd);
    EXPECT_EQ(frame->CheckColors[2], QColor(0, 255, 0));
    // The new background start colour must reach the style sheets of the menus, not just the
    // stored values.
    for (QMenu* menu : { window->advpopFile, window->pmunOwnerImage, window->popOut, frame->SystemMenu })
        EXPECT_TRUE(menu->styleSheet().contains(u"#0000ff"_s)) << menu->objectName().toStdString();

    // A missing style set changes nothing.
    QFile::remove(skin + u"ChatForm/StyleSet.xml"_s);
    // Black serves as a marker: it would be lost if loading without the file reset the colours or
    // kept applying the earlier ones.
    frame->MenuColors.backgroundStart = Qt::black;
    window->LoadSkin(TSkin { skin, false });
    EXPECT_EQ(frame->MenuColors.backgroundStart, QColor(Qt::black));
}

// ---- clipboard ----

TEST_F(ChatFrameTest, AViewCopyWithAPicturePastesThePictureBackUntilAnotherProgramCopies)
{
    // The view now holds three characters, since a picture counts as one: a, picture, b.
    window->MsgList->InsertText(u"a"_s);
    InsertPictureObject(*window->MsgList, display.MsnImages.Image(3), 3);
    window->MsgList->InsertText(u"b"_s);
    // Copying without a selection leaves another program's text.
    QGuiApplication::clipboard()->setText(u"elsewhere"_s);
    window->Copy1->trigger();
    // Clipboard changes may be announced through the event loop, so it runs before ownership is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->Clipboard->OwnClipboardCopy());
    // The arguments are start and length, here the whole text.
    window->MsgList->SetSel(0, 3);
    window->Copy1->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->Clipboard->OwnClipboardCopy());
    window->Paste2->trigger();
    EXPECT_EQ(window->MsgOut2->TextLength(), 3);
    ASSERT_EQ(window->MsgOut2->PictureCount(), 1);
    EXPECT_EQ(window->MsgOut2->Picture(0).position, 1);
    // The picture's number travels with the copy, so the input box knows which picture it is and
    // not just how it looks.
    EXPECT_EQ(window->MsgOut2->Picture(0).userValue, 3);

    // Another program's copy is pasted as its plain text.
    window->MsgOut2->clear();
    QGuiApplication::clipboard()->setText(u"xyz"_s);
    // The test writes to the system clipboard directly. Such a change must end the ownership, or
    // the paste would bring back the old picture.
    EXPECT_FALSE(window->Clipboard->OwnClipboardCopy());
    test::SendKey(*window->MsgOut2, Qt::Key_V, QString(), Qt::ControlModifier);
    EXPECT_EQ(window->MsgOut2->Text(), u"xyz"_s);
    EXPECT_EQ(window->MsgOut2->PictureCount(), 0);
}

TEST_F(ChatFrameTest, CutAndPasteInTheInputBoxKeepThePicturesAndAPasteStopsAtTheLimit)
{
    TQeRichEdit& input = *window->MsgOut2;
    input.InsertText(u"hi"_s);
    InsertPictureObject(input, display.MsnImages.Image(5), 5);
    input.InsertText(u"yo"_s);
    // The text is h, i, picture, y, o. Three characters from position 1 take out i, picture and y,
    // which leaves "ho".
    input.SetSel(1, 3);
    test::SendKey(input, Qt::Key_X, QString(), Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(input.Text(), u"ho"_s);
    EXPECT_EQ(input.PictureCount(), 0);
    // Length 0 puts the caret between h and o. Pasting the three characters there restores five,
    // with the picture at 2 and the caret after the y at 4.
    input.SetSel(1, 0);
    test::SendKey(input, Qt::Key_V, QString(), Qt::ControlModifier);
    EXPECT_EQ(input.TextLength(), 5);
    ASSERT_EQ(input.PictureCount(), 1);
    EXPECT_EQ(input.Picture(0).position, 2);
    EXPECT_EQ(input.Picture(0).userValue, 5);
    EXPECT_EQ(input.SelStart(), 4);

    // Past the limit the pasted text is cut.
    input.clear();
    // Leaves room for two characters, so of the six pasted just "ab" gets in and the text ends in
    // "xab".
    input.InsertText(QString(TfrmChat::kMaxInput - 2, u'x'));
    QGuiApplication::clipboard()->setText(u"abcdef"_s);
    window->Paste2->trigger();
    EXPECT_EQ(input.TextLength(), TfrmChat::kMaxInput);
    EXPECT_TRUE(input.Text().endsWith(u"xab"_s));
}

// ---- texts ----

TEST_F(ChatFrameTest, TextsAndHintsComeFromTheLanguageTable)
{
    const std::pair<QLabel*, QString> labels[] = { { frame->labFile, u"文件"_s },
        { frame->labLook, u"查看"_s }, { frame->labOption, u"选项"_s }, { frame->labHelp, u"帮助"_s },
        { frame->labWith, u"与"_s }, { frame->labAddRoster, u"添加联系人"_s } };
    // The loops share one check line, so the object name is printed to tell which control failed.
    for (const auto& [label, text] : labels)
        EXPECT_EQ(label->text(), text) << label->objectName().toStdString();
    const std::pair<QAction*, QString> items[] = { { window->RiloS1, u"Rilo首页"_s },
        { window->H3, u"帮助主题"_s }, { window->RiloAbout, u"关于Rilo"_s },
        { window->popFriendInfo, u"个人资料"_s }, { window->popShowMyInfo, u"个人资料"_s },
        { window->popLookRecord, u"历史记录"_s }, { window->MenuItem5, u"更换头像"_s },
        { window->CopyAll1, u"复制全部"_s }, { window->Copy2, u"剪切"_s }, { window->Paste2, u"粘贴"_s },
        { window->mnuRosterAdd, u"添加为联系人"_s }, { window->mnuUpdataDispImg, u"更新形象"_s },
        { window->Clear1, u"清除"_s } };
    for (const auto& [item, text] : items)
        EXPECT_EQ(item->text(), text) << item->objectName().toStdString();
    // The hints of btnRestore and btnFormMaximum name what a click does in the state where each is
    // shown: maximise for the first, restore for the second.
    const std::pair<QWidget*, QString> hints[] = { { frame->btnFormMinimum, u"最小化"_s },
        { frame->btnRestore, u"最大化"_s }, { frame->btnFormMaximum, u"还原"_s },
        { frame->btnFormClose, u"关闭"_s }, { frame->pmenToImgButton, u"对方形象"_s },
        { frame->pmenOwnerImgButton, u"我的形象"_s }, { window->ImageDisp, u"形象显示"_s },
        { window->btnSend, u"发送"_s }, { frame->labAddRoster, u"添加当前联系人"_s } };
    for (const auto& [control, text] : hints)
        EXPECT_EQ(control->toolTip(), text) << control->objectName().toStdString();
}

} // namespace
} // namespace rilo
