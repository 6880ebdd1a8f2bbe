/*
 * Exercises a real skins page against skin folders on disk, a preference store and a window that
 * records its skins. The visible tree, the five parallel preference lists and the folders must
 * agree after a listing, an install or a delete, because an entry is found by its position in
 * those lists. A test prepares folders or lists first and then calls LoadSkins, which scans the
 * disk when no lists are stored and otherwise trusts the lists. Clicks are made by calling the
 * page's handlers directly, and messages to the user are read back from ui.calls. Picking a skin
 * changes the page alone; ApplySkin stores it as activeskin_path and runs the callback that
 * dresses the window.
 */
#include "shell/preferences/options_skin_page.h"

#include "core/session_context.h"
#include "shell/main_window/main_skins.h"
#include "shell/preferences/skin_package_fixture.h"
#include "support/gui_application.h"
#include "support/log_capture.h"
#include "ui/modal_form_manager.h"
#include "ui/skins.h"

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace rilo::test {
namespace {

// A skinnable window that records the skins it is dressed with.
class RecordingSkinWindow : public ISkinnableWindow {
public:
    void LoadSkin(const TSkin& skin) override { skins.push_back(skin); }
    std::vector<TSkin> skins;
};

// Members are destroyed in reverse order, so the registration goes before the window and the
// registry it was made from. Pages are locals of the tests and so end before the store, context
// and dialog manager they were built on.
class OptionsSkinPageTest : public SkinPackageFixture {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is created, so this comes ahead
        // of everything else.
        EnsureGuiApplication();
        SkinPackageFixture::SetUp();
        // The save callback reads this folder back through the context, so it must be set before a
        // page applies a skin.
        context.SetProgramFolder(programFolder);
        context.Ui = &ui;
        prefs = Open();
        registration = windows.Register(mainWindow);
    }

    // A page whose save runs the main window's skin routine over the registered windows.
    std::unique_ptr<TSkinsPage> MakePage()
    {
        // The callback reads activeskin_path when it runs, not when the page is made. ApplySkin
        // therefore has to store the new choice before calling it, or the window would be dressed
        // in the previous skin.
        auto page = std::make_unique<TSkinsPage>(
            *prefs, context,
            [this] {
                windows.ApplyActiveSkin(ActiveSkin(
                    context.PrefEnvironment.ProgramFolder(), prefs->GetString(u"activeskin_path"_s)));
            },
            &modals);
        // Replaces the file dialog, which would block the test. The path is read at click time, so
        // a test may set chosenFile after making its page.
        page->ChooseSkinFile = [this] { return chosenFile; };
        return page;
    }

    // An installed skin folder with its description and preview.
    void InstallFolder(const QString& folder, const QStringList& lines)
    {
        // The lines are, in order, the simplified name, the preview's file name, the system flag
        // and the traditional name. Blue with blue.bmp thus gives Blue/SkinName.txt and
        // Blue/blue.bmp.
        const QString path = skinsRoot + folder + u'/';
        QString text;
        for (const QString& line : lines)
            text += line + u"\r\n"_s;
        // A failed ASSERT leaves this helper only; the calling test carries on and fails later on
        // what is missing.
        ASSERT_TRUE(WriteBytes(path + u"SkinName.txt"_s, WideToAnsi(text)));
        // The green here differs from the blue of the package preview, so a pixel check can tell
        // which of the two pictures is shown.
        ASSERT_TRUE(WriteBytes(path + lines.value(1, u"none"_s), PreviewBytes(qRgb(10, 200, 10))));
    }

    // Column 0 holds the shown name, 1 the folder, 2 the preview path and 3 the system flag, in
    // the order of the tree's top-level items.
    static QStringList Column(const TSkinsPage& page, int column)
    {
        QStringList texts;
        for (int i = 0; i < page.lvSkin->topLevelItemCount(); ++i)
            texts += page.lvSkin->topLevelItem(i)->text(column);
        return texts;
    }

    // Finds the item by folder, since display names depend on the language. The handler is called
    // after the current item is set because it works on that item. An unknown folder is reported
    // as a failure without ending the test.
    static void Select(TSkinsPage& page, const QString& folder)
    {
        for (int i = 0; i < page.lvSkin->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = page.lvSkin->topLevelItem(i);
            if (item->text(1) == folder) {
                page.lvSkin->setCurrentItem(item);
                page.lvSkinClick();
                return;
            }
        }
        ADD_FAILURE() << "no item " << folder.toStdString();
    }

    // Reads the store in memory, so it shows the lists even when the preferences file itself could
    // not be written.
    QStringList Prefs(const char* key) const
    {
        QStringList list;
        prefs->GetStringList(QString::fromLatin1(key), list);
        return list;
    }

    TSessionContext context;
    std::unique_ptr<TPrefController> prefs;
    TModalFormManager modals;
    TSkinnableWindows windows;
    RecordingSkinWindow mainWindow;
    TSkinnableWindows::TRegistration registration;
    QString chosenFile;
};

TEST_F(OptionsSkinPageTest, PageCarriesItsControlsAndCaptions)
{
    auto page = MakePage();
    EXPECT_EQ(page->Label40->text(), u"皮肤选择"_s);
    EXPECT_EQ(page->btnAddSkinFile->text(), u"添加皮肤"_s);
    EXPECT_EQ(page->btnDelSkinFile->text(), u"删除皮肤"_s);
    EXPECT_EQ(page->btnDownloadSkinFile->text(), u"下载皮肤"_s);
    EXPECT_FALSE(page->btnDownloadSkinFile->isEnabled());
    EXPECT_EQ(page->imgSkin->size(), QSize(233, 273));
    // Looks the parts up by object name, which a valid member pointer alone would not prove to be
    // set.
    for (const char* name :
        { "lvSkin", "imgSkin", "btnAddSkinFile", "btnDelSkinFile", "btnDownloadSkinFile", "dlgSkin" })
        EXPECT_NE(page->findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;

    // Download starts disabled and follows the account state, while the list and the add button
    // are usable until the account controls are switched off.
    page->EnableAccountControls(true, Qt::white);
    EXPECT_TRUE(page->btnDownloadSkinFile->isEnabled());
    page->EnableAccountControls(false, Qt::gray);
    EXPECT_FALSE(page->lvSkin->isEnabled());
    EXPECT_FALSE(page->btnAddSkinFile->isEnabled());
}

// Five folders give three entries. Odd is dropped because its flag is neither true nor false, and
// NoDescription because it has no SkinName.txt. Default comes first through its true flag,
// although Blue precedes it by name.
TEST_F(OptionsSkinPageTest, FirstListingScansTheFoldersSystemSkinsFirstAndWritesTheLists)
{
    InstallFolder(u"Blue"_s, { u"蓝色"_s, u"blue.bmp"_s, u"false"_s, u"藍色"_s });
    InstallFolder(u"Default"_s, { u"默认"_s, u"Default.bmp"_s, u"true"_s, u"默認"_s });
    InstallFolder(u"Old"_s, { u"旧皮肤"_s, u"old.bmp"_s });
    InstallFolder(u"Odd"_s, { u"奇怪"_s, u"odd.bmp"_s, u"maybe"_s, u"奇怪"_s });
    ASSERT_TRUE(QDir().mkpath(skinsRoot + u"NoDescription"_s));
    auto page = MakePage();

    page->LoadSkins();

    EXPECT_EQ(Column(*page, 0), (QStringList { u"默认"_s, u"蓝色"_s, u"旧皮肤"_s }));
    // The stored preview path joins folder and file with a backslash, independent of the slashes
    // used to reach the disk.
    EXPECT_EQ(Column(*page, 2),
        (QStringList { u"Default\\Default.bmp"_s, u"Blue\\blue.bmp"_s, u"Old\\old.bmp"_s }));
    EXPECT_EQ(Prefs("allskin_path"), (QStringList { u"Default"_s, u"Blue"_s, u"Old"_s }));
    EXPECT_EQ(Prefs("sysorcustom_list"), (QStringList { u"true"_s, u"false"_s, u"false"_s }));
    // Old has no fourth line, so its first line also serves as its traditional name, which keeps
    // this list as long as the others.
    EXPECT_EQ(Prefs("skin_big5_names"), (QStringList { u"默認"_s, u"藍色"_s, u"旧皮肤"_s }));
    // No skin was active before, so the first listing itself stores Default as the active one.
    EXPECT_EQ(prefs->GetString(u"activeskin_path"_s), u"Default"_s);
    EXPECT_EQ(page->ChosenSkin(), u"Default"_s);
    // The two-line description is completed for good.
    EXPECT_EQ(ReadBytes(skinsRoot + u"Old/SkinName.txt"_s), WideToAnsi(u"旧皮肤\r\nold.bmp\r\nfalse\r\n"_s));
    EXPECT_FALSE(page->imgSkin->pixmap().isNull());

    // Later openings list from the preferences, no longer from the folders.
    InstallFolder(u"Late"_s, { u"后来"_s, u"late.bmp"_s, u"false"_s, u"後來"_s });
    // Changed between the two pages, so the second page can only have got Blue from the
    // preferences. Late stays out because the stored lists are no longer empty.
    prefs->SetString(u"activeskin_path"_s, u"Blue"_s);
    auto again = MakePage();
    again->LoadSkins();
    EXPECT_EQ(Column(*again, 1), (QStringList { u"Default"_s, u"Blue"_s, u"Old"_s }));
    EXPECT_EQ(Column(*again, 3), (QStringList { u"true"_s, u"false"_s, u"false"_s }));
    EXPECT_EQ(again->ChosenSkin(), u"Blue"_s);
    EXPECT_EQ(again->LastAppliedSkin(), u"Blue"_s);
}

TEST_F(OptionsSkinPageTest, TwoLineDescriptionIsNotWrittenBackWithoutDiskSpace)
{
    InstallFolder(u"Old"_s, { u"旧皮肤"_s, u"old.bmp"_s });
    const QByteArray before = ReadBytes(skinsRoot + u"Old/SkinName.txt"_s);

    // The last argument answers whether a path has room for a number of bytes. Answering false
    // plays a full disk without filling one.
    const auto entries = ScanSkinFolders(skinsRoot, &ui, [](const QString&, qint64) { return false; });

    ASSERT_EQ(entries.size(), 1u);
    // The missing flag is still completed in the returned entry; only the write to SkinName.txt is
    // left out.
    EXPECT_EQ(entries[0].flag, u"false"_s);
    EXPECT_EQ(ReadBytes(skinsRoot + u"Old/SkinName.txt"_s), before);
    EXPECT_EQ(ui.calls.Of(u"ShowRiser"_s), QList<QStringList> { { u"您的磁盘空间不足，请释放磁盘空间!"_s } });
}

TEST_F(OptionsSkinPageTest, GoodPackageInstallsListsAndShowsItsPreviewAtOnce)
{
    InstallFolder(u"Default"_s, { u"默认"_s, u"Default.bmp"_s, u"true"_s, u"默認"_s });
    auto page = MakePage();
    page->LoadSkins();
    chosenFile = MakeBluePackage();

    page->btnAddSkinFileClick();

    // A successful install is silent, so any recorded call here would be an error message.
    EXPECT_TRUE(ui.calls.IsEmpty());
    EXPECT_EQ(Column(*page, 0), (QStringList { u"默认"_s, u"蓝色"_s }));
    // The new skin becomes the current item and the page's choice without a click on it.
    EXPECT_EQ(page->lvSkin->currentItem()->text(1), u"Blue"_s);
    EXPECT_EQ(page->ChosenSkin(), u"Blue"_s);
    EXPECT_EQ(Prefs("allskin_path"), (QStringList { u"Default"_s, u"Blue"_s }));
    EXPECT_EQ(
        Prefs("allskinimage_path"), (QStringList { u"Default\\Default.bmp"_s, u"Blue\\preview.bmp"_s }));
    EXPECT_EQ(Prefs("skin_big5_names"), (QStringList { u"默認"_s, u"藍色"_s }));
    EXPECT_TRUE(QFileInfo(skinsRoot + u"Blue/MainForm/Menu1.bmp"_s).isFile());
    // This colour belongs to the package's preview; the folders made by InstallFolder have a green
    // one. It shows that the picture was replaced and not left over from Default.
    EXPECT_EQ(page->imgSkin->pixmap().toImage().pixelColor(200, 1), QColor(40, 90, 200));
    // Nothing is made active before the dialog saves.
    EXPECT_EQ(prefs->GetString(u"activeskin_path"_s), u"Default"_s);

    // The same package again unpacks over the folder and adds no second entry.
    page->btnAddSkinFileClick();
    // The skin is already listed, so the second install must add to none of the lists. A duplicate
    // in one of them would shift the positions of later entries against the others.
    EXPECT_EQ(Column(*page, 1), (QStringList { u"Default"_s, u"Blue"_s }));
    EXPECT_EQ(Prefs("skin_names"), (QStringList { u"默认"_s, u"蓝色"_s }));
    EXPECT_TRUE(ui.calls.IsEmpty());
}

TEST_F(OptionsSkinPageTest, RefusedPackagesLeaveTheListAndTellTheUser)
{
    auto page = MakePage();
    page->LoadSkins();
    const auto source
        = [this](const QString& folder, const QStringList& lines) { return MakeSkinSource(folder, lines); };
    // The description names a preview the package lacks.
    const QString noPreview = sources + u"NoPreview/"_s;
    ASSERT_TRUE(WriteBytes(noPreview + u"SkinName.txt"_s, "x\r\nmissing.bmp\r\nfalse\r\nx\r\n"));
    ASSERT_TRUE(WriteBytes(sources + u"Empty.qsk"_s));
    ASSERT_TRUE(WriteBytes(sources + u"Magic.qsk"_s, "\x03qvg\x01\x01\x00\x00\x00x"));
    // A good package under a bad name, so the name alone can cause the refusal. Without its
    // extension, "..qsk" leaves a single dot, which means the current folder and cannot name a new
    // one.
    ASSERT_TRUE(QFile::copy(MakeBluePackage(u"Blue2.qsk"_s), sources + u"..qsk"_s));
    const QString bad = BadPackageText();
    struct Case {
        const char* what;
        QString file;
        QStringList toasts;
    };
    // Each row breaks one rule. A package needs all four description lines, unlike an installed
    // folder, where a two-line description is completed. The flag must be true or false, the named
    // preview must be in the package, and no entry may climb out of the target with "..".
    const Case cases[] = {
        { "empty file", sources + u"Empty.qsk"_s, { u"皮肤文件为空：\"Empty.qsk\""_s } },
        { "wrong magic", sources + u"Magic.qsk"_s, { bad, bad } },
        { "three lines", MakePackage(u"Three.qsk"_s, source(u"Three"_s, { u"三"_s, u"p.bmp"_s, u"false"_s })),
            { bad } },
        { "unknown flag",
            MakePackage(u"Flag.qsk"_s, source(u"Flag"_s, { u"旗"_s, u"p.bmp"_s, u"yes"_s, u"旗"_s })),
            { bad } },
        { "preview missing", MakePackage(u"NoPreview.qsk"_s, noPreview), { bad } },
        { "escaping entry",
            MakePackage(u"Escape.qsk"_s, QString(), { u"..\\..\\x.txt="_s + noPreview + u"SkinName.txt"_s }),
            { bad } },
        { "file name that is no folder name", sources + u"..qsk"_s, { bad } },
    };
    // Taken after the table is built, because making the packages writes files that would
    // otherwise count as changes.
    const QSet<QString> before = Snapshot();

    for (const Case& c : cases) {
        // The recorded calls pile up over the loop, so each case starts with none and sees its own
        // messages only.
        ui.calls.Clear();
        chosenFile = c.file;
        page->btnAddSkinFileClick();
        QStringList toasts;
        for (const QStringList& args : ui.calls.Of(u"ShowRiser"_s))
            toasts += args;
        EXPECT_EQ(toasts, c.toasts) << c.what;
        // No folder was installed before LoadSkins, so the list starts empty and has to stay so
        // after each refusal.
        EXPECT_EQ(page->lvSkin->topLevelItemCount(), 0) << c.what;
        EXPECT_TRUE(Prefs("allskin_path").isEmpty()) << c.what;
    }
    // Refused descriptions took their folders with them; nothing else was written.
    QSet<QString> after = Snapshot();
    // A removed folder may turn up in the trash below the data folder instead of vanishing, so
    // paths there are left out of the comparison.
    after.removeIf([this](const QString& path) { return path.startsWith(dir.filePath(u"data/Trash"_s)); });
    EXPECT_EQ(after, before);
}

TEST_F(OptionsSkinPageTest, DeletingTheThirdOfFourKeepsTheOthersWithTheirFlags)
{
    InstallFolder(u"Default"_s, { u"默认"_s, u"d.bmp"_s, u"true"_s, u"默認"_s });
    InstallFolder(u"Sys"_s, { u"系统"_s, u"s.bmp"_s, u"true"_s, u"系統"_s });
    InstallFolder(u"Blue"_s, { u"蓝色"_s, u"b.bmp"_s, u"false"_s, u"藍色"_s });
    InstallFolder(u"Red"_s, { u"红色"_s, u"r.bmp"_s, u"false"_s, u"紅色"_s });
    // Red listed before Blue: the third item is Blue.
    TSkinLists lists;
    // Writing the lists directly fixes the order that LoadSkins takes over: Default at 0, Sys at
    // 1, Blue at 2 and Red at 3.
    for (const QString& folder : { u"Default"_s, u"Sys"_s, u"Blue"_s, u"Red"_s })
        lists.Append(SkinEntryOf(folder, *ReadSkinNameLines(skinsRoot + folder + u"/SkinName.txt"_s)));
    // Makes Red's stored flag differ from its description, so the flags read true, true, false,
    // true. Removing position 2 leaves three times true; removing position 3 by mistake, or
    // reading the flags again from disk, would leave a false.
    lists.flags[3] = u"true"_s;
    lists.Write(*prefs);
    prefs->SetString(u"activeskin_path"_s, u"Blue"_s);
    auto page = MakePage();
    page->LoadSkins();

    Select(*page, u"Blue"_s);
    page->btnDelSkinFileClick();

    EXPECT_EQ(Prefs("allskin_path"), (QStringList { u"Default"_s, u"Sys"_s, u"Red"_s }));
    EXPECT_EQ(Prefs("sysorcustom_list"), (QStringList { u"true"_s, u"true"_s, u"true"_s }));
    EXPECT_EQ(Prefs("skin_names"), (QStringList { u"默认"_s, u"系统"_s, u"红色"_s }));
    EXPECT_EQ(Prefs("skin_big5_names"), (QStringList { u"默認"_s, u"系統"_s, u"紅色"_s }));
    EXPECT_EQ(
        Prefs("allskinimage_path"), (QStringList { u"Default\\d.bmp"_s, u"Sys\\s.bmp"_s, u"Red\\r.bmp"_s }));
    EXPECT_FALSE(QFileInfo::exists(skinsRoot + u"Blue"_s));
    EXPECT_EQ(Column(*page, 1), (QStringList { u"Default"_s, u"Sys"_s, u"Red"_s }));

    // The deleted skin was the active one: the first item is chosen, and saving makes it
    // active through the main window's skin routine.
    EXPECT_EQ(page->ChosenSkin(), u"Default"_s);
    // Checks the selection as well as the choice, so that the user sees which skin took the
    // deleted one's place.
    EXPECT_EQ(page->lvSkin->selectedItems().value(0), page->lvSkin->topLevelItem(0));
    // Default differs from the skin that was active when the page loaded, so this save has
    // something to apply and dresses the window once.
    page->ApplySkin();
    EXPECT_EQ(prefs->GetString(u"activeskin_path"_s), u"Default"_s);
    ASSERT_EQ(mainWindow.skins.size(), 1u);
    EXPECT_TRUE(mainWindow.skins[0].builtIn);
}

// A program folder whose skins root takes no files: packages go into the per-user data
// folder, where the list, the preview, the active skin and deleting find them; the program's
// own skins stay listed and untouched.
TEST_F(OptionsSkinPageTest, WithoutAWritableProgramFolderSkinsAreInstalledInTheDataFolder)
{
    InstallFolder(u"Default"_s, { u"默认"_s, u"Default.bmp"_s, u"true"_s, u"默認"_s });
    InstallFolder(u"Green"_s, { u"绿色"_s, u"g.bmp"_s, u"false"_s, u"綠色"_s });
    // A folder in the probe's place makes every write probe fail, as a read-only folder would.
    ASSERT_TRUE(QDir().mkpath(skinsRoot + u"test.xml"_s));
    // The per-user root ends in a slash, as skinsRoot does, because folder names are appended to
    // both without a separator.
    const QString userRoot = dir.filePath(u"data/rilo/Skins/"_s);
    EXPECT_EQ(InstalledSkinsRoot(programFolder), userRoot);

    auto page = MakePage();
    page->LoadSkins();
    chosenFile = MakeBluePackage();
    page->btnAddSkinFileClick();
    EXPECT_TRUE(ui.calls.IsEmpty());
    EXPECT_TRUE(QFileInfo(userRoot + u"Blue/MainForm/Menu1.bmp"_s).isFile());
    EXPECT_FALSE(QFileInfo::exists(skinsRoot + u"Blue"_s));
    EXPECT_EQ(page->imgSkin->pixmap().toImage().pixelColor(200, 1), QColor(40, 90, 200));
    // The active skin is looked up in both roots: Blue exists only in the data folder and Green
    // only in the program folder.
    EXPECT_EQ(ActiveSkin(programFolder, u"Blue"_s).folder, userRoot + u"Blue/"_s);
    EXPECT_EQ(ActiveSkin(programFolder, u"Green"_s).folder, skinsRoot + u"Green/"_s);

    // A first listing finds the skins of both folders.
    TSkinLists {}.Write(*prefs);
    // The stored lists have just been emptied, so this page scans the disk again instead of
    // reading back what the install had stored.
    auto fresh = MakePage();
    fresh->LoadSkins();
    // The program's skins come before the user's, which is why Green precedes Blue here although
    // both carry a false flag.
    EXPECT_EQ(Column(*fresh, 1), (QStringList { u"Default"_s, u"Green"_s, u"Blue"_s }));
    Select(*fresh, u"Blue"_s);
    EXPECT_EQ(fresh->imgSkin->pixmap().toImage().pixelColor(200, 1), QColor(40, 90, 200));
    // Deleting has to find Blue below the user's root. The checks after it show that the program's
    // own Green keeps both its files and its list entry.
    fresh->btnDelSkinFileClick();
    EXPECT_FALSE(QFileInfo::exists(userRoot + u"Blue"_s));
    EXPECT_TRUE(QFileInfo(skinsRoot + u"Green/SkinName.txt"_s).isFile());
    EXPECT_EQ(Prefs("allskin_path"), (QStringList { u"Default"_s, u"Green"_s }));
}

TEST_F(OptionsSkinPageTest, DefaultSkinIsNeverDeleted)
{
    InstallFolder(u"Default"_s, { u"默认"_s, u"d.bmp"_s, u"true"_s, u"默認"_s });
    auto page = MakePage();
    page->LoadSkins();
    // Taken after LoadSkins, because the first listing writes to the preferences and would
    // otherwise appear as a change made by the refused delete.
    const QSet<QString> before = Snapshot();

    Select(*page, u"Default"_s);
    page->btnDelSkinFileClick();

    EXPECT_EQ(ui.calls.Of(u"ShowRiser"_s), QList<QStringList> { { u"默认皮肤不能删除，谢谢！"_s } });
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Prefs("allskin_path"), QStringList { u"Default"_s });
}

TEST_F(OptionsSkinPageTest, FolderNamedInThePreferencesIsDeletedOnlyBelowTheSkinsRoot)
{
    const QString outside = dir.filePath(u"outside/keep.txt"_s);
    ASSERT_TRUE(WriteBytes(outside, "keep"));
    TSkinLists lists;
    // The fields are the simplified name, traditional name, folder, preview path and flag. Both
    // the folder and the preview climb out of the skins root, so showing and deleting are each put
    // to the test.
    lists.Append({ u"坏"_s, u"壞"_s, u"../../../outside"_s, u"..\\..\\..\\outside\\keep.txt"_s, u"false"_s });
    // Blue has no folder on disk. It stays listed all the same, because LoadSkins takes stored
    // entries without comparing them with the folders.
    lists.Append({ u"蓝色"_s, u"藍色"_s, u"Blue"_s, u"Blue\\b.bmp"_s, u"false"_s });
    lists.Write(*prefs);
    auto page = MakePage();
    page->LoadSkins();

    Select(*page, u"../../../outside"_s);
    // Its preview is no picture from outside the skins root.
    EXPECT_TRUE(page->imgSkin->pixmap().isNull());
    page->btnDelSkinFileClick();

    EXPECT_EQ(ReadBytes(outside), "keep");
    // The entry leaves the list although the folder it names is kept, so the user can still get
    // rid of it.
    EXPECT_EQ(Prefs("allskin_path"), QStringList { u"Blue"_s });
}

TEST_F(OptionsSkinPageTest, ApplyingAChosenSkinReachesTheMainWindowsSkinRoutineOnce)
{
    InstallFolder(u"Default"_s, { u"默认"_s, u"d.bmp"_s, u"true"_s, u"默認"_s });
    InstallFolder(u"Blue"_s, { u"蓝色"_s, u"b.bmp"_s, u"false"_s, u"藍色"_s });
    auto page = MakePage();
    int applyEnabled = 0;
    int otherChanged = 0;
    // Set before LoadSkins on purpose: a count of one after the click also proves that filling the
    // list did not enable Apply.
    page->OnApplyEnabled = [&] { ++applyEnabled; };
    page->OnOtherSettingsChanged = [&] { ++otherChanged; };
    page->LoadSkins();

    Select(*page, u"Blue"_s);
    EXPECT_EQ(applyEnabled, 1);
    // Only a lower bound, since how often this notice comes is not part of what the test fixes.
    EXPECT_GE(otherChanged, 1);
    page->ApplySkin();

    EXPECT_EQ(prefs->GetString(u"activeskin_path"_s), u"Blue"_s);
    ASSERT_EQ(mainWindow.skins.size(), 1u);
    EXPECT_EQ(mainWindow.skins[0].folder, skinsRoot + u"Blue/"_s);
    EXPECT_FALSE(mainWindow.skins[0].builtIn);

    // Saving again without another choice changes nothing.
    page->ApplySkin();
    // The first save made Blue the applied skin, so the second finds no difference and does not
    // call the skin routine.
    EXPECT_EQ(mainWindow.skins.size(), 1u);
}

TEST_F(OptionsSkinPageTest, SelectingThePageFocusesAndPreviewsTheChosenSkin)
{
    InstallFolder(u"Default"_s, { u"默认"_s, u"d.bmp"_s, u"true"_s, u"默認"_s });
    InstallFolder(u"Blue"_s, { u"蓝色"_s, u"b.bmp"_s, u"false"_s, u"藍色"_s });
    auto page = MakePage();
    page->LoadSkins();
    // The first page's listing stored Default as active. Changing it here makes the second page
    // start with a choice that is not the first item.
    prefs->SetString(u"activeskin_path"_s, u"Blue"_s);
    auto reopened = MakePage();
    reopened->LoadSkins();

    reopened->ShowChosenSkin();

    EXPECT_EQ(reopened->lvSkin->currentItem()->text(1), u"Blue"_s);
    EXPECT_FALSE(reopened->imgSkin->pixmap().isNull());
}

TEST_F(OptionsSkinPageTest, UnderCodePage950TheListShowsAndJudgesLineFour)
{
    ASSERT_TRUE(WriteBytes(dir.filePath(u"lang/Language/lanchs1.ini"_s), LanguageFileBytes(950)));
    // Must come before the page lists anything, because the language decides which of the two
    // names is shown and compared.
    LoadLanguageStrings(dir.filePath(u"lang"_s) + u'/', 950);
    ASSERT_TRUE(TraditionalChinese());
    // A listed skin with the same traditional name as the package's but another simplified one.
    TSkinLists lists;
    // Only the traditional name matches the package, whose simplified one is 蓝色. Were the
    // simplified names compared, 别的 would differ, the package would be installed and the list
    // would grow to two.
    lists.Append({ u"别的"_s, u"藍色"_s, u"Other"_s, u"Other\\o.bmp"_s, u"false"_s });
    lists.Write(*prefs);
    auto page = MakePage();
    page->LoadSkins();
    EXPECT_EQ(Column(*page, 0), QStringList { u"藍色"_s });

    chosenFile = MakeBluePackage();
    page->btnAddSkinFileClick();

    EXPECT_EQ(page->lvSkin->topLevelItemCount(), 1);
    EXPECT_EQ(Prefs("allskin_path"), QStringList { u"Other"_s });
}

// A preferences file that cannot be written: the page's writes are reported, and the page
// and the lists in memory stay in step.
TEST_F(OptionsSkinPageTest, APreferencesFileThatCannotBeWrittenKeepsTheListsInMemory)
{
    InstallFolder(u"Default"_s, { u"默认"_s, u"d.bmp"_s, u"true"_s, u"默認"_s });
    InstallFolder(u"Green"_s, { u"绿色"_s, u"g.bmp"_s, u"false"_s, u"綠色"_s });
    const QString package = MakeBluePackage();
    // The order of the rows matters: the delete case removes Green's folder for good, and no later
    // round puts it back, so it has to be last.
    const struct {
        const char* path;
        bool listedBefore; // the lists were written while the file could be
        std::function<void(TSkinsPage&)> act;
        QStringList folders; // listed afterwards, by the page and the lists in memory
    } cases[] = {
        { "first listing", false, [](TSkinsPage& page) { page.LoadSkins(); },
            { u"Default"_s, u"Green"_s } },
        { "install", true,
            [&](TSkinsPage& page) {
                chosenFile = package;
                page.btnAddSkinFileClick();
            },
            { u"Default"_s, u"Green"_s, u"Blue"_s } },
        { "delete", true,
            [](TSkinsPage& page) {
                Select(page, u"Green"_s);
                page.btnDelSkinFileClick();
            },
            { u"Default"_s } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // BlockFileWrites leaves a folder in the file's place, as the last check of the loop
        // shows. It has to go before the next round can open a fresh store.
        QDir(prefsFile).removeRecursively();
        // The install case leaves Blue behind. The delete case scans the folders anew and would
        // then end with Default and Blue instead of Default alone.
        QDir(skinsRoot + u"Blue"_s).removeRecursively();
        // The previous round's page was destroyed at the end of its loop body, so no page is left
        // that was built on the store replaced here.
        prefs = Open();
        auto page = MakePage();
        if (c.listedBefore)
            page->LoadSkins();
        // Comes after the optional listing, so that the install and delete cases start from lists
        // that did reach the file.
        ASSERT_TRUE(BlockFileWrites(prefsFile));
        // Starts listening once the file is blocked, so a message found below stems from the
        // action under test.
        LogCapture log;

        EXPECT_NO_THROW(c.act(*page));

        EXPECT_TRUE(log.Contains(u"preferences not saved"_s));
        EXPECT_EQ(Column(*page, 1), c.folders);
        EXPECT_EQ(Prefs("allskin_path"), c.folders);
        for (const char* key : { "skin_names", "skin_big5_names", "allskinimage_path", "sysorcustom_list" })
            EXPECT_EQ(Prefs(key).size(), c.folders.size()) << key;
        EXPECT_EQ(prefs->GetString(u"activeskin_path"_s), u"Default"_s);
        EXPECT_TRUE(QFileInfo(prefsFile).isDir());
    }
}

// A skin without a display name shows, and is stored, under its other name or its folder;
// deleting it in the same session keeps the five lists in step.
TEST_F(OptionsSkinPageTest, ASkinWithoutADisplayNameIsDeletedWithTheListsInStep)
{
    InstallFolder(u"Default"_s, { u"默认"_s, u"d.bmp"_s, u"true"_s, u"默認"_s });
    // Both names are empty, so the folder name Plain is what gets shown and stored.
    InstallFolder(u"Plain"_s, { QString(), u"p.bmp"_s, u"false"_s, QString() });
    InstallFolder(u"Red"_s, { u"红色"_s, u"r.bmp"_s, u"false"_s, u"紅色"_s });
    auto page = MakePage();
    page->LoadSkins();
    // Only the simplified name is empty here, so the traditional one, 光, takes its place before
    // the folder name is considered.
    chosenFile = MakePackage(u"Bare.qsk"_s,
        MakeSkinSource(u"Bare"_s, { QString(), u"preview.bmp"_s, u"false"_s, u"光"_s }));
    page->btnAddSkinFileClick();
    EXPECT_EQ(Column(*page, 0), (QStringList { u"默认"_s, u"Plain"_s, u"红色"_s, u"光"_s }));
    // The name as shown is what is stored, so no list holds an empty text for these skins.
    EXPECT_EQ(Prefs("skin_names"), Column(*page, 0));

    // Plain sits at 1 and Bare at 3. Once Plain is gone, Red moves to 1 and Bare to 2, so the
    // second delete works on shifted positions in all five lists.
    for (const QString& folder : { u"Plain"_s, u"Bare"_s }) {
        Select(*page, folder);
        page->btnDelSkinFileClick();
    }

    EXPECT_EQ(Column(*page, 1), (QStringList { u"Default"_s, u"Red"_s }));
    EXPECT_EQ(Prefs("allskin_path"), (QStringList { u"Default"_s, u"Red"_s }));
    EXPECT_EQ(Prefs("skin_names"), (QStringList { u"默认"_s, u"红色"_s }));
    EXPECT_EQ(Prefs("skin_big5_names"), (QStringList { u"默認"_s, u"紅色"_s }));
    EXPECT_EQ(Prefs("allskinimage_path"), (QStringList { u"Default\\d.bmp"_s, u"Red\\r.bmp"_s }));
    EXPECT_EQ(Prefs("sysorcustom_list"), (QStringList { u"true"_s, u"false"_s }));
}

// With neither the program's nor the user's skins folder taking files, an install tells the
// user and changes nothing.
TEST_F(OptionsSkinPageTest, AnInstallWithoutAWritableSkinsFolderTellsTheUser)
{
    InstallFolder(u"Default"_s, { u"默认"_s, u"d.bmp"_s, u"true"_s, u"默認"_s });
    chosenFile = MakeBluePackage();
    ASSERT_TRUE(QDir().mkpath(skinsRoot + u"test.xml"_s));
    const QString userRoot = dir.filePath(u"data/rilo/Skins/"_s);
    // Blocks the write probe in the data folder in the same way, which leaves no root to fall back
    // on.
    ASSERT_TRUE(QDir().mkpath(userRoot + u"test.xml"_s));
    // An empty root is how the lookup reports that neither folder takes files.
    ASSERT_EQ(InstalledSkinsRoot(programFolder), QString());
    auto page = MakePage();
    page->LoadSkins();
    const QSet<QString> before = Snapshot();

    page->btnAddSkinFileClick();

    EXPECT_EQ(ui.calls.Of(u"ShowRiser"_s), QList<QStringList> { { u"无法安装皮肤：没有可写入的皮肤文件夹。"_s } });
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Column(*page, 1), QStringList { u"Default"_s });
    EXPECT_EQ(Prefs("allskin_path"), QStringList { u"Default"_s });
}

TEST_F(OptionsSkinPageTest, PackageDialogIsRegisteredWhileOpen)
{
    auto page = MakePage();
    // Calls the dialog's show and close handlers directly, so the registration is tested without
    // opening a file dialog.
    page->dlgSkinShow();
    EXPECT_TRUE(modals.IsRegistered(page->dlgSkin));
    page->dlgSkinClose();
    EXPECT_FALSE(modals.IsRegistered(page->dlgSkin));
}

} // namespace
} // namespace rilo::test
