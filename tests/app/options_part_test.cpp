// The preferences dialog in the running client: the main window's ShowOptions and FreeOptions,
// the skin routine the dialog runs and the silence level it sets, the portrait page over the
// portrait manager and its picker, and the audio/video set-up wizard.

#include "app/options_part.h"

#include "contacts/face_image_mgr.h"
#include "contacts/sel_image_form.h"
#include "core/jabber_session.h"
#include "shell/main_window/main_skins.h"
#include "shell/preferences/options_form.h"
#include "shell/preferences/options_personal_page.h"
#include "shell/preferences/options_sound_page.h"
#include "support/fake_wave_devices.h"
#include "support/gui_session_fixture.h"
#include "support/widget_events.h"
#include "text/language_strings.h"

#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QSlider>

using namespace Qt::StringLiterals;

namespace rilo::test {
namespace {

// Covers the preferences dialog as the options part runs it: one dialog at a time, the skin
// routine, the silence level, the portrait page and the audio/video wizard. The base fixture makes
// a session and the part; the portrait and wizard fixtures build on it with picture files and a
// portrait module, or with a fake device list. A modal dialog holds up the code that opens it, so
// its answer is arranged with WhenModal before the click that shows it. RecordingSkinnable plays
// an open window and keeps the folder of each skin it is given.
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
        // The second callback hands out the fixture's own skins member, which is declared before
        // the part and so outlives it.
        part = std::make_unique<TOptionsPart>(context, nullptr, nullptr,
            TOptionsPart::TMainWindowParts { [] { return nullptr; }, [this] { return &skins; } });
    }
    void TearDown() override
    {
        // The part takes an open dialog with it, so it goes while the session still exists; the
        // language strings are freed last.
        part.reset();
        GuiSessionFixture::TearDown();
        FreeLanguageStrings();
    }

    // Logged in, so that the dialog's account pages are usable.
    void LogIn()
    {
        UseRecordingAuth();
        session->Connect();
        // The authenticated state is set by hand after connecting, so the test does not wait for a
        // login to be answered.
        session->SetAuthenticated(true, nullptr);
    }

    TSkinnableWindows skins;
    std::unique_ptr<TOptionsPart> part;
};

TEST_F(OptionsPartTest, ShowsOneDialogAndFreesIt)
{
    part->ShowOptions();
    TfmOptions* form = OptionsInstance();
    ASSERT_NE(form, nullptr);
    // Showing it again keeps the dialog that is open, as the same pointer below proves.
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
    // The dialog is found through a free function and not through the part, so its absence can
    // still be checked afterwards.
    part.reset();
    EXPECT_EQ(OptionsInstance(), nullptr);
}

TEST_F(OptionsPartTest, TheSkinRoutineDressesTheOpenWindowsWithTheActiveSkin)
{
    QDir(dir.path()).mkpath(u"Rilo/Skins/Blue"_s);
    RecordingSkinnable window;
    // The registration is declared after the window, so it ends before the window does.
    const TSkinnableWindows::TRegistration registration = skins.Register(window);
    // Drops anything recorded during registration, so the single entry below comes from
    // ApplyActiveSkin.
    window.folders.clear();
    // The preference holds only the folder's name. The part turns Blue into a full path ending in
    // Rilo/Skins/Blue/.
    session->Prefs().SetString(u"activeskin_path"_s, u"Blue"_s);
    part->ApplyActiveSkin();
    ASSERT_EQ(window.folders.size(), 1);
    EXPECT_TRUE(window.folders[0].endsWith(u"Rilo/Skins/Blue/"_s)) << window.folders[0].toStdString();
}

TEST_F(OptionsPartTest, TheSilenceLevelIsZeroUntilTheDialogSavesWhileLoggedIn)
{
    EXPECT_EQ(part->SilenceLevel(), 0);
    part->ShowOptions();
    // The slider's lowest position does not stand for level 0: the same setting gives 1638 once it
    // is saved while logged in. This tells a saved level from the initial one.
    OptionsInstance()->SoundPage->TrackBar1->setValue(0);
    OptionsInstance()->SaveSettings();
    EXPECT_EQ(part->SilenceLevel(), 0); // not logged in
    LogIn();
    // The dialog and the slider are unchanged since the first save; only the login is new.
    OptionsInstance()->SaveSettings();
    EXPECT_EQ(part->SilenceLevel(), 1638);
}

// ---- portraits ----

class OptionsPortraitTest : public OptionsPartTest {
protected:
    void SetUp() override
    {
        OptionsPartTest::SetUp();
        const QString face = context.PrefEnvironment.ProgramFolder() + u"Face/"_s;
        ASSERT_TRUE(QDir().mkpath(face));
        // Each picture has one plain colour, so a single pixel tells which is shown. The tests see
        // 06.jpg as the default portrait and choose 01.jpg.
        for (const auto& [name, colour] : { std::pair { "01.jpg", Qt::red }, { "06.jpg", Qt::blue } }) {
            QImage picture(40, 40, QImage::Format_RGB32);
            picture.fill(colour);
            ASSERT_TRUE(picture.save(face + QString::fromLatin1(name), "JPEG"));
        }
        LogIn();
        TPelkFaceImagMgr::TEnvironment environment;
        environment.ProgramFolder = context.PrefEnvironment.ProgramFolder();
        module.emplace(*session, environment);
        SetProcessPortraits(&*module);
        module->CreatePortraitManager();
        ASSERT_NE(module->Manager(), nullptr);
        part->ShowOptions();
        // Logging in and opening the dialog may have sent stanzas; from here on PortraitUploads
        // counts only what the test causes.
        sent.clear();
    }
    void TearDown() override
    {
        // The part and its open dialog go before the portrait module whose pictures the dialog
        // shows. The base class's reset then finds the part already gone.
        part.reset();
        module.reset();
        OptionsPartTest::TearDown();
    }

    // Usable only while the dialog is open, since the page is reached through the dialog's
    // instance. The same holds for the wizard fixture's Page.
    TOptionsPersonalPage& Page() { return *OptionsInstance()->PersonalPage; }

    // The picker chooses the built-in picture of that name, or is cancelled without a name.
    static void AnswerPicker(const QString& name)
    {
        // This only arranges the answer and returns, so it must be called before the click that
        // opens the picker. The name is captured by value because the caller's string may be gone
        // by the time the picker shows.
        test::WhenModal<TSelImageForm>([name](TSelImageForm& picker) {
            if (name.isEmpty()) {
                picker.BitBtn4->click();
                return;
            }
            const auto& entries = picker.Entries();
            const auto chosen = std::find_if(entries.begin(), entries.end(),
                [&](const TImageRecord& entry) { return QFileInfo(entry.FileName).fileName() == name; });
            ASSERT_NE(chosen, entries.end());
            // The grid has three columns and is filled row by row: index 4 is column 1, row 1.
            const int index = static_cast<int>(chosen - entries.begin());
            picker.ImageGrid1->SelectCell(index % 3, index / 3);
            picker.BitBtn3->click();
        });
    }

    // Counts the sent stanzas that mention portraitid, whatever else they contain.
    int PortraitUploads() const
    {
        return static_cast<int>(
            std::count_if(sent.begin(), sent.end(), [](const QString& t) { return t.contains(u"portraitid"_s); }));
    }

    // Optional because the module can be made only once the session exists, and has to be
    // destroyed at a chosen point in TearDown.
    std::optional<TPortraitModule> module;
};

TEST_F(OptionsPortraitTest, ThePickersChoiceIsPreviewedAndBecomesTheOwnPortraitWhenTheSettingsAreSaved)
{
    // The preview follows the own portrait: the default one to begin with.
    EXPECT_EQ(module->Manager()->OwnImages().size(), 1u);
    const QString before = module->GetOwnPortraitFile(session->GetBareJid());
    EXPECT_TRUE(before.endsWith(u"06.jpg"_s)) << before.toStdString();

    AnswerPicker(u"01.jpg"_s);
    Page().btnPortraitsClick();
    // The test looks at a pixel away from the edges and allows a margin, because JPEG does not
    // keep pure red exactly.
    const QColor shown = Page().ImgPortraitPrev->pixmap().toImage().pixelColor(20, 20);
    EXPECT_TRUE(shown.red() > 200 && shown.blue() < 60) << shown.name().toStdString();
    // Chosen, not yet applied.
    EXPECT_EQ(module->GetOwnPortraitFile(session->GetBareJid()), before);
    EXPECT_EQ(PortraitUploads(), 0);

    OptionsInstance()->SaveSettings();
    EXPECT_TRUE(module->GetOwnPortraitFile(session->GetBareJid()).endsWith(u"Face/01.jpg"_s));
    ASSERT_EQ(PortraitUploads(), 1);
    // The upload names the picture by its bare file name, without the Face folder.
    EXPECT_TRUE(sent.filter(u"portraitid"_s).first().contains(u"<portraitid>01.jpg</portraitid>"_s));
}

TEST_F(OptionsPortraitTest, ACancelledPickerChangesNothing)
{
    const QString before = module->GetOwnPortraitFile(session->GetBareJid());
    // The preview is kept as an image, so the comparison after cancelling is made on the pixels
    // and not on the label's pixmap object.
    const QImage preview = Page().ImgPortraitPrev->pixmap().toImage();
    AnswerPicker(QString());
    Page().btnPortraitsClick();
    EXPECT_EQ(Page().ImgPortraitPrev->pixmap().toImage(), preview);
    // Saving after the cancel shows that no choice is left waiting to be applied.
    OptionsInstance()->SaveSettings();
    EXPECT_EQ(module->GetOwnPortraitFile(session->GetBareJid()), before);
    EXPECT_EQ(PortraitUploads(), 0);
}

TEST_F(OptionsPortraitTest, ThePickerGoingWithTheDialogEndsTheChoiceWithoutOne)
{
    // The whole dialog is freed while its picker is still running, so SelectPortrait comes back
    // when the dialog is already gone. It has to report no choice and leave the file name empty.
    test::WhenModal<TSelImageForm>([](TSelImageForm&) { FreeOptions(); });
    ASSERT_NE(OptionsInstance(), nullptr);
    bool custom = false;
    QString file;
    EXPECT_FALSE(part->Portraits->SelectPortrait(session->GetBareJid(), custom, file));
    EXPECT_EQ(OptionsInstance(), nullptr);
    EXPECT_TRUE(file.isEmpty());
}

// ---- the audio/video set-up wizard ----

class OptionsWizardTest : public OptionsPartTest {
protected:
    void SetUp() override
    {
        OptionsPartTest::SetUp();
        // The part calls this for the wizard's devices. Both wave lists are emptied, so the
        // wizard's path does not depend on the machine's sound hardware.
        part->WizardDevices = [] {
            auto devices = std::make_unique<test::FakeWizardDevices>();
            devices->waveIns.clear();
            devices->waveOuts.clear();
            return devices;
        };
        LogIn();
        part->ShowOptions();
        // A starting value different from the -1 that the wizard stores without devices, so that
        // storing and leaving alone can be told apart.
        session->Prefs().SetInt(u"WavInDriver"_s, 3);
    }
    TOptionsSoundPage& Page() { return *OptionsInstance()->SoundPage; }
};

TEST_F(OptionsWizardTest, FinishingTheWizardStoresItsChoicesAndEnablesApply)
{
    // Apply is disabled before the wizard runs, so its later state is the wizard's doing.
    EXPECT_FALSE(OptionsInstance()->btnApply->isEnabled());
    test::WhenModal<TAVWizardForm>([](TAVWizardForm& wizard) {
        EXPECT_EQ(wizard.parentWidget(), OptionsInstance()->SoundPage);
        // Without devices the test pages are skipped: welcome, devices, finish.
        wizard.btnNext->click();
        wizard.btnNext->click();
        EXPECT_EQ(wizard.PageIndex(), TAVWizardForm::pgFinish);
        wizard.btnNext->click();
    });
    // The click returns only when the wizard has closed; the steps arranged above run inside it.
    Page().Button9Click();
    EXPECT_TRUE(OptionsInstance()->btnApply->isEnabled());
    // With no recording device to choose from, -1 replaces the 3 set by the fixture.
    EXPECT_EQ(session->Prefs().GetInt(u"WavInDriver"_s), -1);
}

TEST_F(OptionsWizardTest, ACancelledWizardStoresNothingAndLeavesApplyAlone)
{
    test::WhenModal<TAVWizardForm>([](TAVWizardForm& wizard) { wizard.btnCancle->click(); });
    Page().Button9Click();
    // The cancelled wizard does not mark the page as changed, and the preference keeps the
    // fixture's 3.
    EXPECT_FALSE(OptionsInstance()->btnApply->isEnabled());
    EXPECT_EQ(session->Prefs().GetInt(u"WavInDriver"_s), 3);
}

} // namespace
} // namespace rilo::test
