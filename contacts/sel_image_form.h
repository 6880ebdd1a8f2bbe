#pragma once

// The portrait picker: the built-in pictures of "Face" and the custom pictures the user added,
// a large view of the selected one, adding pictures from disk as 100 x 100 JPEG copies under
// generated names, and deleting custom ones.

#include "contacts/face_names.h"
#include "contacts/image_grid.h"
#include "ui/image_list.h"
#include "ui/public_function.h"

#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <vector>

namespace rilo {

class TModalFormManager;
class TPelkFaceImagMgr;

struct TImageRecord {
    QString FileName;
    bool Custom = false;
};

class TSelImageForm : public QDialog {
public:
    // The modal results.
    static constexpr int mrYes = 6;
    static constexpr int mrNo = 7;

    // The manager holds the custom list of the portrait file (may be null: nothing is listed or
    // recorded); the registry of modal windows may be null.
    TSelImageForm(const QString& programFolder, TPelkFaceImagMgr* manager, TModalFormManager* modals,
        QWidget* parent = nullptr);
    ~TSelImageForm() override;

    // The account whose custom pictures are listed (set by the opener).
    QString AccountJid;
    // The result: a custom picture, and its path.
    bool ResultCustom = false;
    QString ResultPath;

    // The open dialog (tests replace it): the chosen files, none when cancelled.
    std::function<QStringList()> ChooseFiles;
    // Toasts (default: the manager's).
    std::function<void(const QString& text)> Toast;
    // The disk probe of the room test.
    TFreeSpaceProbe FreeSpace = FreeDiskSpace;

    // FormShow: the built-in pictures, then the custom ones.
    void LoadImages();
    void ScanFolder(const QString& folder);
    void LoadCustomImages();
    bool AddImageFile(const QString& fileName, bool custom);
    // Both thumbnails (100 x 100 and 48 x 48) of a picture, centred on a square.
    static void MakeThumbnails(const QImage& picture, QImage& large, QImage& small);
    // The add command after the open dialog: converts and records each file.
    void AddFiles(const QStringList& files);
    void ShowLarge(int index);
    void DeleteImage(int index);
    // The entry of the current cell; -1 when the cell holds none.
    int CurrentIndex() const;

    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void ImageGrid1SelectCell(int col, int row, bool& canSelect);

    const std::vector<TImageRecord>& Entries() const { return entries_; }
    const QString& FaceFolder() const { return faceFolder_; }
    const QString& CustomFolder() const { return customFolder_; }

    TImageGrid* ImageGrid1;
    QFrame* Panel3;
    QLabel* Panel3Caption;
    QLabel* MaxImage;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    QPushButton* BitBtn4;
    TImageList MaxImageList { 100, 100 };
    TImageList MinImageList { 48, 48 };

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowToast(const QString& text) const;
    void RemoveCustomEntry(const QString& name);
    void AppendEntry(const QImage& large, const QImage& small, const QString& fileName, bool custom);
    void SelectIndex(int index);

    TPelkFaceImagMgr* manager_;
    TModalFormManager* modals_;
    std::vector<TImageRecord> entries_;
    QString faceFolder_;
    QString customFolder_;
};

} // namespace rilo
