// The base form of the tool windows: its place in the preferences, docking and floating,
// and showing without taking the focus.

#include "ui/dockable_form.h"

#include "core/xml_tag.h"
#include "core/xml_utils.h"

#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/log_capture.h"
#include "support/test_files.h"
#include "support/pref_fixture.h"
#include "support/recording_shell_services.h"
#include "support/session_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// A chat window as the base form sees it: keeps its place by caption.
class TfrmChatProbe : public TfrmDockable {
public:
    using TfrmDockable::TfrmDockable;
    // The name doubles as the key of the stored place, so it decides which entry the tests look
    // up.
    QString ClassName() const override { return u"TfrmChat"_s; }
    bool IsChatWindow() const override { return true; }
};

// A tool window that notes the calls of PrepareUndockedShow.
class TfrmToolProbe : public TfrmDockable {
public:
    using TfrmDockable::TfrmDockable;
    QString ClassName() const override { return u"TfrmBrowse"_s; }
    // Counts the call and does nothing else; the base version is not run.
    void PrepareUndockedShow() override { ++prepared; }
    int prepared = 0;
};

// Whether the window went to the window system as one to show without activation (the
// offscreen platform activates every window it shows, so the request is what can be seen).
bool ShownWithoutActivating(QWidget& form)
{
    // There is no window handle until the native window is made, and then the answer is false. Qt
    // sets the property on the handle when the window is shown, so it can still be read after the
    // widget attribute has been cleared.
    return form.windowHandle() && form.windowHandle()->property("_q_showWithoutActivating").toBool();
}

class DockableFormTest : public test::SessionFixture {
protected:
    // Before the fixture's widgets are made.
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    void SetUp() override
    {
        test::SessionFixture::SetUp();
        MakeSession();
        page.setLayout(new QVBoxLayout);
        windows.dockPages.insert(u"pagTemp"_s, &page);
    }
    void TearDown() override
    {
        // The forms go first, while the session still stands. A docked form is also a child of the
        // page, and deleting it here takes it out of the page before the page itself is destroyed.
        forms.clear();
        test::SessionFixture::TearDown();
    }

    // The fixture owns the new form, so the reference stays good until TearDown, even after the
    // form is closed.
    template <class TForm = TfrmDockable> TForm& Create()
    {
        auto* form = CreateDockable<TForm>(context, &windows);
        forms.emplace_back(form);
        return *form;
    }

    // The stored place of a key: "left,top,width,height", empty when none is stored.
    QString Stored(const QString& key) const
    {
        // The key "TfrmChat", for example, is looked up at "/Rilo/positions/Rilo_TfrmChat".
        const TXMLTag* tag = session->Prefs().Root().SelectFirstByPath(u"/Rilo/positions/Rilo_"_s + key);
        if (!tag)
            return QString();
        return QStringList { tag->GetAttr(u"left"_s), tag->GetAttr(u"top"_s), tag->GetAttr(u"width"_s),
            tag->GetAttr(u"height"_s) }
            .join(u',');
    }

    // Uses the same layout as Stored, so that the two can be compared as strings.
    static QString Text(QRect bounds)
    {
        return QStringList { QString::number(bounds.left()), QString::number(bounds.top()),
            QString::number(bounds.width()), QString::number(bounds.height()) }
            .join(u',');
    }

    // Writes a place straight into the preferences, as if a window with this key had been closed
    // there earlier.
    void Store(const QString& key, QRect bounds)
    {
        test::FakePrefForm place;
        place.className = key;
        place.bounds = bounds;
        session->Prefs().SavePositionAs(place, key);
    }

    test::RecordingShellWindow windows;
    QWidget page;
    std::vector<std::unique_ptr<TfrmDockable>> forms;
};

TEST_F(DockableFormTest, IsATopLevelWindowOfItsOwnThatTakesItsBoundsAsFloatRect)
{
    TfrmDockable& form = Create();
    EXPECT_TRUE(form.isWindow());
    EXPECT_EQ(form.parentWidget(), nullptr);
    EXPECT_FALSE(form.Docked);
    EXPECT_EQ(form.FloatRect, form.Bounds());
    EXPECT_EQ(form.size(), QSize(257, 243));
}

TEST_F(DockableFormTest, CreationCentresOnTheMainWindowThenRestoresTheStoredPlace)
{
    QWidget mainWindow;
    mainWindow.setGeometry(300, 200, 400, 500);
    windows.mainWindow = &mainWindow;

    TfrmDockable& centred = Create();
    // Allows for rounding: the new form is 257 wide, so centring it in 400 leaves 71.5 on either
    // side.
    EXPECT_LE((centred.Bounds().center() - mainWindow.frameGeometry().center()).manhattanLength(), 2);

    // Must come before Create, because the place is restored during creation. TfrmToolProbe
    // reports the name "TfrmBrowse", hence the key.
    Store(u"TfrmBrowse"_s, QRect(40, 50, 320, 260));
    TfrmToolProbe& restored = Create<TfrmToolProbe>();
    EXPECT_EQ(restored.Bounds(), QRect(40, 50, 320, 260));
    EXPECT_EQ(restored.FloatRect, QRect(40, 50, 320, 260));
}

TEST_F(DockableFormTest, ChatWindowsDoNotRestoreByClassName)
{
    Store(u"TfrmChat"_s, QRect(40, 50, 320, 260));
    TfrmChatProbe& chat = Create<TfrmChatProbe>();
    // The entry exists under the class name, yet a chat window must not take it up at creation.
    EXPECT_NE(chat.Bounds(), QRect(40, 50, 320, 260));
}

TEST_F(DockableFormTest, DocksIntoANamedPageAndFloatsBackToTheLastRectangleWidened)
{
    TfrmDockable& form = Create();
    // The width of 80 is chosen to lie below the 150 that floating enforces, while the height of
    // 300 lies above it.
    form.SetBounds(40, 60, 80, 300);
    QStringList events;
    // The handlers note the docked state at the moment they run, which fixes when the state
    // changes relative to the two calls.
    form.OnDockStartChange = [&] { events.append(u"start"_s + (form.Docked ? u" docked"_s : u""_s)); };
    form.OnDockEndChange = [&] { events.append(u"end"_s + (form.Docked ? u" docked"_s : u""_s)); };

    // The page was registered as "pagTemp"; the name is matched without regard to case.
    ASSERT_TRUE(form.DockIntoPage(u"PAGTEMP"_s));
    EXPECT_TRUE(form.Docked);
    EXPECT_EQ(form.DockHost, &page);
    EXPECT_EQ(form.parentWidget(), &page);
    EXPECT_FALSE(form.isWindow());
    EXPECT_EQ(page.layout()->indexOf(&form), 0);

    form.FloatToSavedRect();

    // Docking fired neither handler. Floating fires the first while the form is still docked and
    // the second once it is free.
    EXPECT_EQ(events, (QStringList { u"start docked"_s, u"end"_s }));
    EXPECT_FALSE(form.Docked);
    EXPECT_EQ(form.DockHost, nullptr);
    EXPECT_TRUE(form.isWindow());
    EXPECT_EQ(page.layout()->indexOf(&form), -1);
    // The position and the height come back as they were; the width rises from 80 to 150.
    EXPECT_EQ(form.Bounds(), QRect(40, 60, 150, 300));
    EXPECT_EQ(form.FloatRect, QRect(40, 60, 150, 300));
}

TEST_F(DockableFormTest, UnknownPageDocksNothing)
{
    TfrmDockable& form = Create();
    EXPECT_FALSE(form.DockIntoPage(u"pagnothing"_s));
    EXPECT_FALSE(form.Docked);
    EXPECT_TRUE(form.isWindow());
}

TEST_F(DockableFormTest, FloatingAVisibleDockedWindowShowsItOnItsOwn)
{
    TfrmDockable& form = Create();
    // A child is visible only if its parent is, so the page has to be shown for the docked form to
    // count as visible.
    page.show();
    form.ManualDock(&page);
    form.show();
    // Set after docking, so it replaces the remembered rectangle. The height of 90 becomes 150
    // below, as the minimum holds for both sides.
    form.FloatRect = QRect(30, 40, 300, 90);

    form.FloatToSavedRect();

    EXPECT_TRUE(form.isWindow());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Bounds().size(), QSize(300, 150));
}

TEST_F(DockableFormTest, ClosingWhileDockedStoresNothingAndWhileFloatingStoresThePlace)
{
    TfrmDockable& form = Create();
    form.SetBounds(20, 30, 240, 200);
    form.ManualDock(&page);
    // Qt sends the close event to a hidden widget as well, so the form need not be shown first.
    form.close();
    EXPECT_EQ(Stored(u"TfrmDockable"_s), QString());

    // Both sides exceed 150, so the form returns to exactly the rectangle it had before docking.
    form.FloatToSavedRect();
    form.close();
    EXPECT_EQ(Stored(u"TfrmDockable"_s), u"20,30,240,200"_s);
}

TEST_F(DockableFormTest, ClosingAChatWindowStoresItsPlaceUnderItsCaptionMadeFileSafe)
{
    TfrmChatProbe& chat = Create<TfrmChatProbe>();
    chat.setWindowTitle(u"bob@example.net/home"_s);
    chat.SetBounds(20, 30, 240, 200);

    chat.close();

    // The address holds a slash, which would split the lookup path, so the key is passed through
    // SafeFileName here too.
    EXPECT_EQ(Stored(SafeFileName(u"bob@example.net/home"_s)), u"20,30,240,200"_s);
    // The delayed store uses the class name, but the clock is not advanced in this test, so that
    // entry must stay empty.
    EXPECT_EQ(Stored(u"TfrmChat"_s), QString());
}

TEST_F(DockableFormTest, ResizingStoresUnderTheClassNameEvenForAChatWindow)
{
    TfrmChatProbe& chat = Create<TfrmChatProbe>();
    chat.show();
    chat.SetBounds(20, 30, 240, 200);
    // Lets the move and resize events arrive and start the delay; advancing the clock then brings
    // the store due.
    QCoreApplication::processEvents();
    clock.Advance(TfrmDockable::kPlaceSaveDelayMs);
    EXPECT_FALSE(Stored(u"TfrmChat"_s).isEmpty());

    chat.resize(300, 220);
    QCoreApplication::processEvents();
    clock.Advance(TfrmDockable::kPlaceSaveDelayMs);
    const QRect bounds = chat.Bounds();
    // The bounds may come out larger than the size asked for, so the stored text is compared with
    // what the form reports.
    EXPECT_GE(bounds.width(), 300);
    EXPECT_EQ(Stored(u"TfrmChat"_s), Text(bounds));
}

TEST_F(DockableFormTest, AMoveOrResizeIsWrittenOnceWhenItComesToRest)
{
    TfrmToolProbe& tool = Create<TfrmToolProbe>();
    tool.show();
    QCoreApplication::processEvents();
    // Lets the store caused by showing the window happen first, so that the drag below starts from
    // rest.
    clock.Advance(TfrmDockable::kPlaceSaveDelayMs);
    const QFileInfo file(dir.filePath(u"RILO.xml"_s));

    // Steps of a drag, each sooner than the delay after the last.
    for (int step = 1; step <= 5; ++step) {
        tool.SetBounds(20 + step, 30 + step, 240 + step, 200);
        QCoreApplication::processEvents();
        // Five steps of half a delay add up to two and a half delays. Nothing is stored in that
        // time because each move starts the wait again.
        clock.Advance(TfrmDockable::kPlaceSaveDelayMs / 2);
        EXPECT_NE(Stored(u"TfrmBrowse"_s), Text(tool.Bounds())) << step;
    }
    // The last step put the left edge at 20 + 5 = 25, and the file must not hold that yet.
    EXPECT_FALSE(test::ReadBytes(file.filePath()).contains("Rilo_TfrmBrowse left=\"25\""));

    clock.Advance(TfrmDockable::kPlaceSaveDelayMs);
    EXPECT_EQ(Stored(u"TfrmBrowse"_s), Text(tool.Bounds()));
    EXPECT_TRUE(test::ReadBytes(file.filePath()).contains("left=\"25\"")) << test::ReadBytes(file.filePath()).toStdString();

    // A close stores at once, and nothing is left to fire afterwards.
    tool.SetBounds(60, 70, 250, 210);
    tool.close();
    EXPECT_EQ(Stored(u"TfrmBrowse"_s), u"60,70,250,210"_s);
}

TEST_F(DockableFormTest, APreferencesFileThatCannotBeWrittenIsReportedAndTheWindowGoesOn)
{
    ASSERT_TRUE(test::BlockFileWrites(dir.filePath(u"RILO.xml"_s)));
    test::LogCapture log;
    TfrmToolProbe& tool = Create<TfrmToolProbe>();
    tool.show();
    tool.SetBounds(20, 30, 240, 200);
    QCoreApplication::processEvents();
    // The store runs from the clock here, with no caller to handle an error, so the failure has to
    // end in the log.
    EXPECT_NO_THROW(clock.Advance(TfrmDockable::kPlaceSaveDelayMs));
    EXPECT_NO_THROW(tool.close());
    EXPECT_FALSE(tool.isVisible());
    EXPECT_TRUE(log.Contains(u"preferences not saved"_s));

    bool ran = false;
    // An action that writes nothing succeeds even while the file is blocked. SetInt below does
    // need the file, and its failure comes back as false.
    EXPECT_TRUE(SavePrefsOrReport(&tool, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(SavePrefsOrReport(&tool, [&] { session->Prefs().SetInt(u"browse_view"_s, 1); }));
}

TEST_F(DockableFormTest, NothingIsStoredWithoutASession)
{
    // The session is dropped before the form is created, so the form has no preferences at any
    // point of its life.
    session.reset();
    TfrmDockable& form = Create();
    form.show();
    form.resize(300, 220);
    form.close();
    QCoreApplication::processEvents();

    QFile prefs(dir.filePath(u"RILO.xml"_s));
    QByteArray written;
    // The file may not exist at all; the text then stays empty and the check still holds.
    if (prefs.open(QIODevice::ReadOnly))
        written = prefs.readAll();
    EXPECT_FALSE(written.contains("TfrmDockable"));
}

TEST_F(DockableFormTest, CollapsedShowWhileTheMainWindowIsHiddenLeavesItMinimisedAndInactive)
{
    windows.mainWindowMinimized = true;
    TfrmToolProbe& form = Create<TfrmToolProbe>();

    ShowDockable(form);
    QCoreApplication::processEvents();

    EXPECT_TRUE(form.isVisible());
    // Qt counts a minimised window as visible, so both checks can hold together.
    EXPECT_TRUE(form.isMinimized());
    EXPECT_TRUE(ShownWithoutActivating(form));
    EXPECT_EQ(form.prepared, 0);
    // The attribute must serve this one show; left set, it would keep later shows from activating
    // the window as well.
    EXPECT_FALSE(form.testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(DockableFormTest, CollapsedShowBesideAVisibleMainWindowShowsItNormalWithoutActivating)
{
    TfrmDockable& form = Create();

    ShowDockable(form);
    QCoreApplication::processEvents();

    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(ShownWithoutActivating(form));
}

TEST_F(DockableFormTest, ExpandedShowPreparesAnUndockedWindowAndShowsItInFront)
{
    // The collapsed tests leave this preference unset; it has to be set before ShowDockable
    // chooses how to show the form.
    session->Prefs().SetBool(u"expanded"_s, true);
    TfrmToolProbe& form = Create<TfrmToolProbe>();

    ShowDockable(form);

    EXPECT_EQ(form.prepared, 1);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(ShownWithoutActivating(form));
    EXPECT_FALSE(form.isMinimized());

    TfrmToolProbe& docked = Create<TfrmToolProbe>();
    docked.ManualDock(&page);
    ShowDockable(docked);
    EXPECT_EQ(docked.prepared, 0);
    // The page itself is not shown, so isVisible would be false here. isHidden tells whether the
    // form was asked to show.
    EXPECT_FALSE(docked.isHidden());
}

TEST_F(DockableFormTest, ActivationAndPaintingStopTheTrayAlert)
{
    TfrmDockable& form = Create();
    windows.calls.Clear();
    // Renders the form into a pixmap, which makes it paint without being shown.
    form.grab();
    EXPECT_TRUE(windows.calls.Names().contains(u"StopTrayAlert"_s));

    // Cleared again so that the call made by painting cannot pass for one made by activation.
    windows.calls.Clear();
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&form, &activate);
    EXPECT_TRUE(windows.calls.Names().contains(u"StopTrayAlert"_s));
}

} // namespace
} // namespace rilo
