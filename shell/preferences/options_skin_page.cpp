/*
 * Lists the skins, previews the selected one, installs and deletes skin packages and makes the
 * chosen skin active. The preferences hold the skins as parallel lists; LoadSkins turns them into
 * rows, or scans the skin folders and writes the lists when they are empty. Each row carries its
 * folder, image and flag in hidden columns, from which the click, delete and apply steps read. A
 * choice is only noted in chosenSkin_ until ApplySkin stores it and runs the skin routine.
 * LoadSkins has to run before ShowChosenSkin, which searches the rows.
 */
#include "shell/preferences/options_skin_page.h"

#include "core/pref_controller.h"
#include "core/session_context.h"
#include "shell/main_window/main_skins.h"
#include "shell/preferences/options_controls.h"
#include "shell/preferences/skin_package.h"
#include "text/language_strings.h"
#include "ui/dockable_form.h"
#include "ui/modal_form_manager.h"
#include "ui/public_function.h"
#include "ui/skins.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The order fixes the column numbers of lvSkin, whose column count of 4 has to match. Only
// ColCaption is visible.
enum TSkinColumn { ColCaption = 0, ColFolder = 1, ColImage = 2, ColFlag = 3 };

// Removes the first entry equal to the text; its position, or -1.
int RemoveFirst(QStringList& list, const QString& text)
{
    const int at = static_cast<int>(list.indexOf(text));
    if (at >= 0)
        list.removeAt(at);
    return at;
}

// A position of -1 is ignored, so the result of RemoveFirst can be passed on unchecked.
void RemoveAt(QStringList& list, int at)
{
    if (at >= 0 && at < list.size())
        list.removeAt(at);
}

} // namespace

// Builds the controls but leaves the list empty until LoadSkins. applyActiveSkin and modals may be
// empty or null; both are tested before use.
TSkinsPage::TSkinsPage(TPrefController& prefs, TSessionContext& context,
    std::function<void()> applyActiveSkin, TModalFormManager* modals, QWidget* parent)
    : QWidget(parent)
    , prefs_(prefs)
    , context_(context)
    , applyActiveSkin_(std::move(applyActiveSkin))
    , modals_(modals)
{
    setObjectName(u"TabSheet6"_s);
    BuildPage();
    LoadCaptions();
}

TSkinsPage::~TSkinsPage() = default;

void TSkinsPage::BuildPage()
{
    resize(380, 360);
    Label40 = Named(new QLabel(this), u"Label40"_s, QRect(12, 10, 200, 16));
    Label40->setStyleSheet(u"font-weight: bold;"_s);

    lvSkin = Named(new QTreeWidget(this), u"lvSkin"_s, QRect(12, 34, 110, 277));
    lvSkin->setColumnCount(4);
    lvSkin->setHeaderHidden(true);
    lvSkin->setRootIsDecorated(false);
    lvSkin->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvSkin->setSelectionMode(QAbstractItemView::SingleSelection);
    lvSkin->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The captions fill the list's width, as a list of names does.
    lvSkin->header()->setSectionResizeMode(ColCaption, QHeaderView::Stretch);
    lvSkin->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvSkin->setColumnWidth(ColFolder, 120);
    lvSkin->setColumnWidth(ColImage, 200);
    // A list of captions: the sub-items are the page's own data.
    for (int column : { ColFolder, ColImage, ColFlag })
        lvSkin->setColumnHidden(column, true);

    panSkin = Named(new QFrame(this), u"panSkin"_s, QRect(130, 34, 237, 277));
    panSkin->setFrameShape(QFrame::StyledPanel);
    panSkin->setAutoFillBackground(true);
    QPalette white = panSkin->palette();
    white.setColor(QPalette::Window, Qt::white);
    panSkin->setPalette(white);
    // The label leaves a 2 pixel edge inside the frame: 237 - 4 = 233 wide and 277 - 4 = 273 high.
    // Scaled contents stretch a picture to that size without keeping its proportions.
    imgSkin = Named(new QLabel(panSkin), u"imgSkin"_s, QRect(2, 2, 233, 273));
    imgSkin->setScaledContents(true);

    btnAddSkinFile = Named(new QPushButton(this), u"btnAddSkinFile"_s, QRect(130, 320, 75, 24));
    btnDelSkinFile = Named(new QPushButton(this), u"btnDelSkinFile"_s, QRect(211, 320, 75, 24));
    btnDownloadSkinFile = Named(new QPushButton(this), u"btnDownloadSkinFile"_s, QRect(292, 320, 75, 24));
    // Stays off until EnableAccountControls switches all three buttons together.
    btnDownloadSkinFile->setEnabled(false);

    dlgSkin = new QFileDialog(this);
    dlgSkin->setObjectName(u"dlgSkin"_s);
    dlgSkin->setNameFilter(u"qsk (*.qsk)"_s);
    dlgSkin->setFileMode(QFileDialog::ExistingFile);
    dlgSkin->setAcceptMode(QFileDialog::AcceptOpen);

    // itemClicked comes only from the user's mouse, while currentItemChanged also follows
    // setCurrentItem. Rows selected by code therefore reach lvSkinChange but not lvSkinClick.
    connect(lvSkin, &QTreeWidget::itemClicked, this, [this] { lvSkinClick(); });
    connect(lvSkin, &QTreeWidget::currentItemChanged, this, [this] { lvSkinChange(); });
    connect(btnAddSkinFile, &QPushButton::clicked, this, [this] { btnAddSkinFileClick(); });
    connect(btnDelSkinFile, &QPushButton::clicked, this, [this] { btnDelSkinFileClick(); });
    connect(btnDownloadSkinFile, &QPushButton::clicked, this, [this] { btnDownloadSkinFileClick(); });
}

// The rows of lvSkin are not renamed here; their captions are chosen in AddItem when a row is
// made.
void TSkinsPage::LoadCaptions()
{
    Label40->setText(LangStr("Options", "1059_fac"));
    btnAddSkinFile->setText(LangStr("Options", "1062_fac"));
    btnDelSkinFile->setText(LangStr("Options", "1063_fac"));
    btnDownloadSkinFile->setText(LangStr("Options", "1064_fac"));
}

void TSkinsPage::EnableAccountControls(bool enabled, const QColor& colour)
{
    lvSkin->setEnabled(enabled);
    QPalette palette = lvSkin->palette();
    palette.setColor(QPalette::Base, colour);
    lvSkin->setPalette(palette);
    for (QPushButton* button : { btnAddSkinFile, btnDelSkinFile, btnDownloadSkinFile })
        button->setEnabled(enabled);
}

// The rilo:: is needed: inside the class the plain name would find this member instead of the free
// function.
QString TSkinsPage::SkinsRoot() const
{
    return rilo::SkinsRoot(context_.PrefEnvironment.ProgramFolder());
}

QString TSkinsPage::RootOf(const QString& folder) const
{
    return SkinRootOf(context_.PrefEnvironment.ProgramFolder(), folder);
}

bool TSkinsPage::Traditional() const
{
    return TraditionalChinese();
}

void TSkinsPage::Toast(const QString& text)
{
    if (context_.Ui)
        context_.Ui->ShowRiser(text);
}

// The constructor given lvSkin appends the row at the end and hands it to the list. Folder, image
// and flag are kept as in the entry, because deleting compares them with the stored lists.
QTreeWidgetItem* TSkinsPage::AddItem(const TSkinEntry& entry)
{
    auto* item = new QTreeWidgetItem(lvSkin);
    // The caption is the name the lists hold, so that deleting finds it there.
    const TSkinEntry shown = ShownSkinEntry(entry);
    item->setText(ColCaption, Traditional() ? shown.big5Name : shown.name);
    item->setText(ColFolder, entry.folder);
    item->setText(ColImage, entry.image);
    item->setText(ColFlag, entry.flag);
    return item;
}

// Accepts null, which only moves the keyboard focus. Making a row current also selects it and
// triggers lvSkinChange.
void TSkinsPage::FocusItem(QTreeWidgetItem* item)
{
    lvSkin->setFocus();
    if (item)
        lvSkin->setCurrentItem(item);
}

// The image path begins with its skin folder, so "Blue\a.bmp" looks up the root of "Blue". When no
// file is found, an empty pixmap clears the preview.
void TSkinsPage::ShowPreview(const QString& image)
{
    const QString file = SkinImageFile(RootOf(image.section(u'\\', 0, 0)), image);
    imgSkin->setPixmap(file.isEmpty() ? QPixmap() : QPixmap(file));
}

// Stored lists win over the disk: the folders are scanned only while the preferences hold no skin
// names.
void TSkinsPage::LoadSkins()
{
    lvSkin->clear();
    const TSkinLists lists = TSkinLists::Read(prefs_);
    if (!lists.names.isEmpty()) {
        for (int i = 0; i < lists.Count(); ++i)
            AddItem(lists.At(i));
        // With both values equal, ApplySkin does nothing until another skin is chosen.
        chosenSkin_ = lastAppliedSkin_ = prefs_.GetString(u"activeskin_path"_s);
        return;
    }

    TSkinLists found;
    const auto hasSpace = [](const QString& path, qint64 size) { return HasFreeDiskSpace(path, size); };
    // The program's skins, then those installed in the per-user folder when the program folder
    // took none.
    QStringList roots { SkinsRoot() };
    const QString installed = InstalledSkinsRoot(context_.PrefEnvironment.ProgramFolder());
    // Canonical paths show when both names lead to the same folder, which would otherwise list its
    // skins twice. A folder that does not exist gives an empty path.
    if (!installed.isEmpty() && QFileInfo(installed).canonicalFilePath() != QFileInfo(SkinsRoot()).canonicalFilePath())
        roots.append(installed);
    // Each entry replaces the preview of the one before, so the last found skin stays visible
    // until ShowChosenSkin or a click.
    for (const TSkinEntry& entry : ScanSkinFolders(roots, context_.Ui, hasSpace)) {
        AddItem(entry);
        ShowPreview(entry.image);
        found.Append(entry);
    }
    // Once names are stored, the next LoadSkins takes the short way above.
    found.Write(prefs_);
    SavePrefsOrReport(this, [this] { prefs_.SetString(u"activeskin_path"_s, QString::fromUtf16(kBuiltInSkinName)); });
    chosenSkin_ = QString::fromUtf16(kBuiltInSkinName);
}

// Rows are matched by folder with exact case. Without a match the selection and the preview stay
// as they are.
void TSkinsPage::ShowChosenSkin()
{
    for (int i = 0; i < lvSkin->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvSkin->topLevelItem(i);
        if (item->text(ColFolder) == chosenSkin_) {
            ShowPreview(item->text(ColImage));
            FocusItem(item);
            return;
        }
    }
}

// The click is reported even when it leaves no row selected; chosenSkin_ and the preview then keep
// their values.
void TSkinsPage::lvSkinClick()
{
    if (OnApplyEnabled)
        OnApplyEnabled();
    const QList<QTreeWidgetItem*> selected = lvSkin->selectedItems();
    if (selected.isEmpty())
        return;
    chosenSkin_ = selected.first()->text(ColFolder);
    ShowPreview(selected.first()->text(ColImage));
}

void TSkinsPage::lvSkinChange()
{
    if (OnOtherSettingsChanged)
        OnOtherSettingsChanged();
}

// ChooseSkinFile, when set, replaces the dialog completely. An empty result means that nothing was
// chosen.
QString TSkinsPage::AskSkinFile()
{
    if (ChooseSkinFile)
        return ChooseSkinFile();
    dlgSkin->setWindowTitle(LangStr("SelImageUnit", "003_fac"));
    dlgSkinShow();
    // An accepted dialog without a file counts as cancelled, which keeps first() below from being
    // called on an empty list.
    const bool chosen = dlgSkin->exec() == QDialog::Accepted && !dlgSkin->selectedFiles().isEmpty();
    dlgSkinClose();
    return chosen ? dlgSkin->selectedFiles().first() : QString();
}

// Has to be paired with dlgSkinClose around exec(), since the one dialog is reused for every call.
void TSkinsPage::dlgSkinShow()
{
    if (modals_)
        modals_->RegisterForm(dlgSkin, TModalFormManager::CloseModeClose);
}

void TSkinsPage::dlgSkinClose()
{
    if (modals_)
        modals_->UnregisterForm(dlgSkin);
}

void TSkinsPage::btnAddSkinFileClick()
{
    const QString file = AskSkinFile();
    if (file.isEmpty())
        return;
    // Only a size of exactly 0 ends here; a result of -1 goes on to InstallSkinPackage.
    if (GetFileSizeOrMinusOne(file) == 0) {
        Toast(LangStr("Options", "1331_fac") + QFileInfo(file).fileName() + u'"');
        return;
    }
    const TSkinInstall install = InstallSkinPackage(
        InstalledSkinsRoot(context_.PrefEnvironment.ProgramFolder()), file, Traditional(), prefs_, context_.Ui);
    // folder can be set while added is empty: the skin then becomes the chosen one without a new
    // row.
    if (!install.folder.isEmpty())
        chosenSkin_ = install.folder;
    if (!install.added)
        return;
    // Selecting a row by code does not run lvSkinClick, so the preview is set by hand.
    FocusItem(AddItem(*install.added));
    ShowPreview(install.added->image);
}

void TSkinsPage::btnDelSkinFileClick()
{
    const QList<QTreeWidgetItem*> selected = lvSkin->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.first();
    const QString folder = item->text(ColFolder);
    // The built-in skin has to stay, as LoadSkins and ApplySkin fall back to it. The comparison
    // ignores case, so a differently written name is protected too.
    if (folder.compare(QStringView(kBuiltInSkinName), Qt::CaseInsensitive) == 0) {
        Toast(LangStr("Options", "1330_fac"));
        return;
    }
    DeleteSkinFolder(RootOf(folder), folder);

    TSkinLists lists = TSkinLists::Read(prefs_);
    // The position is kept because flags repeat and cannot be found by value: with folders A, B,
    // C, deleting B gives 1, and flag 1 goes as well.
    const int position = RemoveFirst(lists.folders, folder);
    // The row's caption is in one of the two name lists only; it is looked up there, and the other
    // list loses the entry at the same position.
    QStringList& shown = Traditional() ? lists.big5Names : lists.names;
    QStringList& other = Traditional() ? lists.names : lists.big5Names;
    RemoveAt(other, RemoveFirst(shown, item->text(ColCaption)));
    RemoveFirst(lists.images, item->text(ColImage));
    RemoveAt(lists.flags, position);
    lists.Write(prefs_);

    // Deleting the item also takes it out of lvSkin. It comes after the lists are written because
    // its texts are needed until then.
    delete item;
    QTreeWidgetItem* first = lvSkin->topLevelItem(0);
    FocusItem(first);
    if (!first)
        return;
    first->setSelected(true);
    // The first row becomes the choice, but the skin in use changes only with ApplySkin.
    chosenSkin_ = first->text(ColFolder);
    ShowPreview(first->text(ColImage));
}

// chosenSkin_ decides whether anything is applied, while the selected row decides what; without a
// selection it is the built-in skin.
void TSkinsPage::ApplySkin()
{
    if (chosenSkin_ == lastAppliedSkin_)
        return;
    const QList<QTreeWidgetItem*> selected = lvSkin->selectedItems();
    chosenSkin_
        = selected.isEmpty() ? QString::fromUtf16(kBuiltInSkinName) : selected.first()->text(ColFolder);
    lastAppliedSkin_ = chosenSkin_;
    // The preference has to be set before the call below, because the skin routine reads
    // "activeskin_path".
    prefs_.SetString(u"activeskin_path"_s, chosenSkin_);
    if (applyActiveSkin_)
        applyActiveSkin_();
}

} // namespace rilo
