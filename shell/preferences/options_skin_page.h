#pragma once

// Page "6" of the preferences dialog: the installed skins with a preview, the choice of the
// active skin, installing a skin package and deleting a skin.
//
// How the dialog drives it (all only while logged in):
// - LoadSettings calls LoadSkins once; EnableAccountControls follows the dialog's own.
// - SaveSettings calls ApplySkin between SaveSounds and SaveHistory, inside the dialog's
//   BeginUpdate/EndUpdate; a changed choice writes "activeskin_path" and runs the hook given
//   to the constructor, which is the main window's skin routine (TSkinnableWindows::
//   ApplyActiveSkin with ActiveSkin(program folder, "activeskin_path")).
// - Selecting the page from the system tree calls ShowChosenSkin.
// - OnApplyEnabled enables btnApply; OnOtherSettingsChanged sets the other-settings-changed
//   flag. Installing and deleting write the five skin lists at once, not at OK.

#include <QString>
#include <QWidget>

#include <functional>

class QFileDialog;
class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace rilo {

class TModalFormManager;
class TPrefController;
struct TSessionContext;
struct TSkinEntry;

class TSkinsPage : public QWidget {
public:
    // applyActiveSkin: the main window's skin routine, which reads "activeskin_path".
    // modals: where the package dialog registers while it is open (nullptr: nowhere).
    TSkinsPage(TPrefController& prefs, TSessionContext& context, std::function<void()> applyActiveSkin,
        TModalFormManager* modals = nullptr, QWidget* parent = nullptr);
    ~TSkinsPage() override;

    void LoadCaptions();
    // Fills the list from the five lists, or at the first listing from the skin folders.
    void LoadSkins();
    // On save: makes the chosen skin active when it is not the skin applied last.
    void ApplySkin();
    // The page was selected: the chosen skin's item is focused and previewed.
    void ShowChosenSkin();
    void EnableAccountControls(bool enabled, const QColor& colour);

    void btnAddSkinFileClick();
    void btnDelSkinFileClick();
    void btnDownloadSkinFileClick() { }
    void lvSkinClick();
    void lvSkinChange();
    void dlgSkinShow();
    void dlgSkinClose();

    const QString& ChosenSkin() const { return chosenSkin_; }
    const QString& LastAppliedSkin() const { return lastAppliedSkin_; }
    // The skins root this page lists: "<program folder>Rilo/Skins/".
    QString SkinsRoot() const;
    // The root holding the skin folder: the per-user one for a skin installed there.
    QString RootOf(const QString& folder) const;

    std::function<void()> OnApplyEnabled;
    std::function<void()> OnOtherSettingsChanged;
    // The package the user picks (empty: cancelled); by default dlgSkin asks. Tests replace it.
    std::function<QString()> ChooseSkinFile;

    QLabel* Label40;
    // Column 0 the caption; columns 1 to 3 the sub-items: folder, folder "\" preview, flag.
    QTreeWidget* lvSkin;
    QFrame* panSkin;
    QLabel* imgSkin;
    QPushButton* btnAddSkinFile;
    QPushButton* btnDelSkinFile;
    QPushButton* btnDownloadSkinFile;
    QFileDialog* dlgSkin;

private:
    void BuildPage();
    QString AskSkinFile();
    QTreeWidgetItem* AddItem(const TSkinEntry& entry);
    void FocusItem(QTreeWidgetItem* item);
    void ShowPreview(const QString& image);
    void Toast(const QString& text);
    bool Traditional() const;

    TPrefController& prefs_;
    TSessionContext& context_;
    std::function<void()> applyActiveSkin_;
    TModalFormManager* modals_;
    QString chosenSkin_;
    QString lastAppliedSkin_;
};

} // namespace rilo
