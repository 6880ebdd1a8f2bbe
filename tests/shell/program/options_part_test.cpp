// The preferences dialog in the running client: the main window's ShowOptions and FreeOptions,
// the skin routine the dialog runs and the silence level it sets.

#include "shell/program/options_part.h"

#include "core/jabber_session.h"
#include "shell/main_skins.h"
#include "shell/options_form.h"
#include "shell/options_sound_page.h"
#include "support/gui_session_fixture.h"
#include "text/language_strings.h"

#include <QSlider>

using namespace Qt::StringLiterals;

namespace rilo::test {
namespace {

// Notes the folder of each skin it is told to load, in order.
class RecordingSkinnable : public ISkinnableWindow {
public:
    void LoadSkin(const TSkin& skin) override { folders.append(skin.folder); }
    QStringList folders;
};

class OptionsPartTest : public GuiSessionFixture {
protected:
    void SetUp() override
    {
        GuiSessionFixture::SetUp();
        MakeSession();
        // There is no main window here, so the first function returns null; the second hands out
        // the fixture's own list of windows.
        part = std::make_unique<TOptionsPart>(context, nullptr, nullptr,
            TOptionsPart::TMainWindowParts { [] { return nullptr; }, [this] { return &skins; } });
    }
    void TearDown() override
    {
        // The part was built on the session's context, so it is destroyed before the base class
        // takes that down.
        part.reset();
        GuiSessionFixture::TearDown();
        FreeLanguageStrings();
    }

    // Declared before part and so destroyed after it, because part reaches this list through a
    // function.
    TSkinnableWindows skins;
    std::unique_ptr<TOptionsPart> part;
};

TEST_F(OptionsPartTest, ShowsOneDialogAndFreesIt)
{
    part->ShowOptions();
    TfmOptions* form = OptionsInstance();
    ASSERT_NE(form, nullptr);
    part->ShowOptions();
    EXPECT_EQ(OptionsInstance(), form);
    part->FreeOptions();
    EXPECT_EQ(OptionsInstance(), nullptr);
    part->FreeOptions(); // none open: nothing happens
}

TEST_F(OptionsPartTest, TheDialogGoesWithThePart)
{
    part->ShowOptions();
    ASSERT_NE(OptionsInstance(), nullptr);
    // TearDown resets the part again, which does nothing on an empty pointer.
    part.reset();
    EXPECT_EQ(OptionsInstance(), nullptr);
}

TEST_F(OptionsPartTest, TheSkinRoutineDressesTheOpenWindowsWithTheActiveSkin)
{
    QDir(dir.path()).mkpath(u"Rilo/Skins/Blue"_s);
    RecordingSkinnable window;
    const TSkinnableWindows::TRegistration registration = skins.Register(window);
    // Drops whatever registering may have loaded, so the one entry expected below stands for
    // ApplyActiveSkin alone.
    window.folders.clear();
    session->Prefs().SetString(u"activeskin_path"_s, u"Blue"_s);
    part->ApplyActiveSkin();
    ASSERT_EQ(window.folders.size(), 1);
    EXPECT_TRUE(window.folders[0].endsWith(u"Rilo/Skins/Blue/"_s)) << window.folders[0].toStdString();
}

TEST_F(OptionsPartTest, TheSilenceLevelIsZeroUntilTheDialogSavesWhileLoggedIn)
{
    EXPECT_EQ(part->SilenceLevel(), 0);
    part->ShowOptions();
    OptionsInstance()->SoundPage->TrackBar1->setValue(0);
    OptionsInstance()->SaveSettings();
    EXPECT_EQ(part->SilenceLevel(), 0); // not logged in
    UseRecordingAuth();
    session->Connect();
    session->SetAuthenticated(true, nullptr);
    // The slider has not moved since the first save. Only the login lies between the two, so it is
    // what lets the level change.
    OptionsInstance()->SaveSettings();
    EXPECT_EQ(part->SilenceLevel(), 1638);
}

} // namespace
} // namespace rilo::test
