/*
 * Lets the user pick a portrait in a modal dialog. Each show event rebuilds three lists that run
 * in parallel: the large thumbnails, the small thumbnails and entries_, which holds the path and
 * origin of each picture. One index serves all three and equals row times column count plus column
 * in the grid, so whatever adds or removes a picture must change them together. Built-in pictures
 * come first and custom ones after them; the account's tag list, reached through the manager,
 * records the custom names between sessions. The choice leaves through ResultCustom and
 * ResultPath, which are set just before the dialog ends with mrYes.
 */
#include "contacts/sel_image_form.h"

#include "contacts/face_image_mgr.h"
#include "core/xml_tag.h"
#include "text/language_strings.h"
#include "ui/exec_owned.h"
#include "ui/modal_form_manager.h"
#include "ui/qe_utils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Names the account's child tag that holds the custom pictures. Loading, adding and removing look
// it up by this one name, so they have to share it.
const QString kCustomFaceList = u"customfacelist"_s;
// Room asked on the custom folder's drive before pictures are added.
constexpr qint64 kAddRoomBytes = 10485760;

// The buttons differ in caption and top edge alone. The tops used, 114 to 183 in steps of 23,
// leave 2 pixels between buttons 21 high, and the last ends at 204 in a window of 205.
QPushButton* Button(QWidget* parent, const QString& name, const QString& caption, int top)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(232, top, 104, 21);
    return button;
}

// Compares without regard to case, so "A.JPG" passes. "a.jpeg" does not, although the add dialog
// offers such files: their copies are stored as .jpg.
bool IsListedExtension(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == u"jpg"_s || suffix == u"bmp"_s || suffix == u"gif"_s;
}

// The thumbnails' sides.
constexpr int kLargeThumbnail = 100;
// Both sides have to agree with the dimensions MaxImageList and MinImageList are declared with.
constexpr int kSmallThumbnail = 48;

// The picture on a white square of the side, its longer side filling the square. Scaled
// first and then centred: a square as large as the picture would cost the square of its
// longer side in memory (256 MB for 8000 x 100).
QImage Thumbnail(const QImage& picture, int side)
{
    QImage square(side, side, QImage::Format_RGB32);
    square.fill(Qt::white);
    const int longer = std::max(picture.width(), picture.height());
    // A null picture has sides of 0. It yields the blank square, and the division below is not
    // reached.
    if (longer <= 0)
        return square;
    // Rounds to the nearest pixel by adding half the divisor, and keeps at least 1 pixel. For 8000
    // x 10 on a side of 100 the height is (1000 + 4000) / 8000 = 0, raised to 1. The product is
    // formed in 64 bits so that a long side cannot overflow an int.
    const auto scaledSide = [&](int length) {
        return std::max(1, static_cast<int>((static_cast<qint64>(length) * side + longer / 2) / longer));
    };
    // Both sides are already in proportion, so the aspect ratio is ignored here; keeping it would
    // let Qt round the sides again and undo the minimum of 1.
    const QImage scaled = picture.scaled(
        scaledSide(picture.width()), scaledSide(picture.height()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&square);
    painter.drawImage((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    return square;
}

// A picture to make thumbnails of: one larger than the large thumbnail is read at that size
// already, so a large photograph never lies whole in memory.
QImage LoadPicture(const QString& fileName)
{
    QImageReader reader(fileName);
    // The size is asked for before any pixels are decoded. It is invalid when the format cannot
    // tell, and the picture is then read at full size and left to Thumbnail to shrink.
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > kLargeThumbnail) {
        // Fitting truncates, so 8000 x 10 becomes 100 x 0. The next step lifts that to 100 x 1,
        // because an empty size would leave nothing to read.
        QSize fitted = size.scaled(kLargeThumbnail, kLargeThumbnail, Qt::KeepAspectRatio);
        fitted = fitted.expandedTo(QSize(1, 1));
        reader.setScaledSize(fitted);
    }
    return reader.read();
}

} // namespace

TSelImageForm::TSelImageForm(
    const QString& programFolder, TPelkFaceImagMgr* manager, TModalFormManager* modals, QWidget* parent)
    : QDialog(parent)
    , manager_(manager)
    , modals_(modals)
{
    setObjectName(u"SelImageForm"_s);
    setWindowTitle(LangStr("SelImageUnit", "001_fac"));
    setFixedSize(354, 205);

    ImageGrid1 = new TImageGrid(this);
    ImageGrid1->setObjectName(u"ImageGrid1"_s);
    ImageGrid1->setGeometry(8, 8, 213, 189);
    ImageGrid1->SetColCount(3);
    ImageGrid1->SetRowCount(3);
    ImageGrid1->SetCellSize(52, 52);
    ImageGrid1->SetGridLineWidth(12);
    // The grid draws from the dialog's own small list. Its 48 pixel pictures leave 4 pixels to
    // spare in a 52 pixel cell.
    ImageGrid1->SetImageList(&MinImageList);
    ImageGrid1->OnSelectCell
        = [this](int col, int row, bool& canSelect) { ImageGrid1SelectCell(col, row, canSelect); };

    Panel3 = new QFrame(this);
    Panel3->setObjectName(u"Panel3"_s);
    Panel3->setFrameShape(QFrame::Panel);
    Panel3->setFrameShadow(QFrame::Sunken);
    Panel3->setGeometry(232, 8, 104, 104);
    Panel3Caption = new QLabel(LangStr("SelImageUnit", "002_fac"), Panel3);
    Panel3Caption->setAlignment(Qt::AlignCenter);
    Panel3Caption->setGeometry(2, 2, 100, 100);
    // Lies exactly over the caption and above it, being created later. Hiding the picture
    // therefore uncovers the caption, which is how an empty selection is shown.
    MaxImage = new QLabel(Panel3);
    MaxImage->setObjectName(u"MaxImage"_s);
    MaxImage->setGeometry(2, 2, 100, 100);
    MaxImage->setScaledContents(true);
    MaxImage->hide();

    BitBtn1 = Button(this, u"BitBtn1"_s, LangStr("SelImageUnit", "003_fac"), 114);
    BitBtn2 = Button(this, u"BitBtn2"_s, LangStr("SelImageUnit", "004_fac"), 137);
    BitBtn3 = Button(this, u"BitBtn3"_s, LangStr("SelImageUnit", "005_fac"), 160);
    BitBtn4 = Button(this, u"BitBtn4"_s, LangStr("SelImageUnit", "006_fac"), 183);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });

    faceFolder_ = QDir(programFolder).filePath(u"Face"_s) + u'/';
    // File names are appended to customFolder_ by plain concatenation, so the value must end with
    // a separator, as faceFolder_ does.
    customFolder_
        = manager_ ? manager_->CustomFaceFolder() : TPortraitFolders::Of(programFolder).CustomFaceFolder;
    QDir().mkpath(faceFolder_);
    if (modals_)
        modals_->RegisterForm(this, 0);
}

TSelImageForm::~TSelImageForm()
{
    if (modals_)
        modals_->UnregisterForm(this);
}

// A callback set in Toast takes precedence over the manager. With neither, the message is dropped.
void TSelImageForm::ShowToast(const QString& text) const
{
    if (Toast)
        Toast(text);
    else if (manager_)
        manager_->Toast(text);
}

// Loading happens here and not in the constructor, so the opener can set AccountJid between
// creating and showing the dialog.
void TSelImageForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    LoadImages();
}

void TSelImageForm::LoadImages()
{
    entries_.clear();
    while (MaxImageList.Count() > 0)
        MaxImageList.Delete(0);
    while (MinImageList.Count() > 0)
        MinImageList.Delete(0);
    ScanFolder(faceFolder_);
    LoadCustomImages();
    ImageGrid1->UpdateRows();
    // The grid may still stand on a cell from an earlier show. If that cell now holds no entry,
    // the index is -1 and the large view is hidden.
    ShowLarge(CurrentIndex());
}

// Collects the paths first and sorts them afterwards. Whole paths are compared, so a file
// "a/z.jpg" in a subfolder comes before "b.jpg" in the folder itself.
void TSelImageForm::ScanFolder(const QString& folder)
{
    if (!QFileInfo(folder).isDir()) {
        ShowToast(LangStr("SelImageUnit", "007_msg") + folder + LangStr("SelImageUnit", "008_msg"));
        return;
    }
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Listed as the system's file system did: by name.
    std::sort(files.begin(), files.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        // Names that pass IsGuidFileName are left out of the built-in pictures, whatever their
        // extension.
        if (IsListedExtension(name) && !IsGuidFileName(name))
            AddImageFile(file, false);
    }
}

void TSelImageForm::LoadCustomImages()
{
    // Returning here leaves the account's list untouched, so names are not dropped merely because
    // the whole folder cannot be reached.
    if (customFolder_.isEmpty() || !QFileInfo(customFolder_).isDir()) {
        ShowToast(LangStr("SelImageUnit", "007_msg") + customFolder_ + LangStr("SelImageUnit", "008_msg"));
        return;
    }
    TXMLTag* list
        = manager_ ? manager_->AccountChild(TextBefore(AccountJid, u"/"_s), kCustomFaceList, false) : nullptr;
    if (!list)
        return;
    const TXMLTagList images = list->ChildTagsNamed(u"img"_s);
    // Walks from the last tag to the first: with three tags, the third takes the first custom
    // cell.
    for (int i = images.Count() - 1; i >= 0; --i) {
        TXMLTag* image = images.GetTag(i);
        const QString name = PlainPortraitName(image->Text());
        // A tag whose name comes out empty or whose file is gone is removed from the account's
        // list. A file that exists but cannot be decoded keeps its tag and just gets no cell.
        if (!name.isEmpty() && QFileInfo(customFolder_ + name).isFile())
            AddImageFile(customFolder_ + name, true);
        else
            list->RemoveNode(image);
    }
}

// Both squares are made from the same source, so the small one is not a shrunken copy of the large
// one. A 4000 x 3000 photograph arrives from LoadPicture as 100 x 75: the large square has 12
// white rows above it, and the small one holds it at 48 x 36.
void TSelImageForm::MakeThumbnails(const QImage& picture, QImage& large, QImage& small)
{
    large = Thumbnail(picture, kLargeThumbnail);
    small = Thumbnail(picture, kSmallThumbnail);
}

// The single place where the three lists grow, which keeps their indexes in step.
void TSelImageForm::AppendEntry(
    const QImage& large, const QImage& small, const QString& fileName, bool custom)
{
    MaxImageList.Add(large);
    MinImageList.Add(small);
    entries_.push_back({ fileName, custom });
}

// Returns false for a picture that cannot be read, after a message and before any list has
// changed.
bool TSelImageForm::AddImageFile(const QString& fileName, bool custom)
{
    const QImage picture = LoadPicture(fileName);
    if (picture.isNull()) {
        ShowToast(LangStr("SelImageUnit", "009_msg") + fileName + LangStr("SelImageUnit", "010_msg"));
        return false;
    }
    QImage large;
    QImage small;
    MakeThumbnails(picture, large, small);
    AppendEntry(large, small, fileName, custom);
    return true;
}

void TSelImageForm::AddFiles(const QStringList& files)
{
    if (files.isEmpty())
        return;
    TXMLTag* list
        = manager_ ? manager_->AccountChild(TextBefore(AccountJid, u"/"_s), kCustomFaceList, true) : nullptr;
    // The room is tested once for the whole batch and not again for each file.
    if (customFolder_.isEmpty() || !HasFreeDiskSpace(customFolder_, kAddRoomBytes, FreeSpace)) {
        ShowToast(LangStr("RiloMain", "103_msg"));
    } else {
        for (const QString& file : files) {
            const QImage picture = LoadPicture(file);
            if (picture.isNull()) {
                ShowToast(QFileInfo(file).fileName() + LangStr("SelImageUnit", "003_msg"));
                // A file that fails, here or while being written, is reported and skipped; the
                // rest of the batch goes on.
                continue;
            }
            QImage large;
            QImage small;
            MakeThumbnails(picture, large, small);
            const QString name = NewGuidName(u".jpg"_s);
            // QSaveFile writes to a temporary file and puts it in place on commit, so a failed
            // write leaves no half-finished picture under the final name.
            QSaveFile copy(customFolder_ + name);
            QImageWriter writer(&copy, "jpeg");
            writer.setQuality(50);
            if (!copy.open(QIODevice::WriteOnly) || !writer.write(large) || !copy.commit()) {
                ShowToast(LangStr("SelImageUnit", "004_msg") + file + LangStr("SelImageUnit", "003_msg"));
                continue;
            }
            // The entry names the copy and not the chosen file, so a result stays valid when the
            // original is moved, and deleting it spares the original.
            AppendEntry(large, small, customFolder_ + name, true);
            if (list)
                list->AddChildWithText(u"img"_s, name);
        }
    }
    ImageGrid1->UpdateRows();
    if (!entries_.empty())
        ShowLarge(CurrentIndex());
}

// With 3 columns, row 2 and column 1 give 2 * 3 + 1 = 7. That is an entry when there are at least
// 8, and -1 otherwise.
int TSelImageForm::CurrentIndex() const
{
    const int index = ImageGrid1->Row() * ImageGrid1->ColCount() + ImageGrid1->Col();
    return index >= 0 && index < static_cast<int>(entries_.size()) ? index : -1;
}

void TSelImageForm::ShowLarge(int index)
{
    if (index >= 0 && index < MaxImageList.Count()) {
        MaxImage->setPixmap(QPixmap::fromImage(MaxImageList.Image(index)));
        MaxImage->show();
    } else {
        MaxImage->hide();
    }
}

void TSelImageForm::RemoveCustomEntry(const QString& name)
{
    TXMLTag* list
        = manager_ ? manager_->AccountChild(TextBefore(AccountJid, u"/"_s), kCustomFaceList, false) : nullptr;
    if (list)
        list->RemoveLastWithText(name);
}

// The inverse of CurrentIndex: with 3 columns, index 7 becomes column 1, row 2.
void TSelImageForm::SelectIndex(int index)
{
    const int cols = ImageGrid1->ColCount();
    ImageGrid1->SelectCell(index % cols, index / cols);
}

void TSelImageForm::DeleteImage(int index)
{
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return;
    const TImageRecord entry = entries_[static_cast<size_t>(index)];
    if (!entry.Custom) {
        ShowToast(LangStr("SelImageUnit", "006_msg"));
        return;
    }
    MaxImageList.Delete(index);
    MinImageList.Delete(index);
    // Custom entries are the picker's copies in the custom folder: only those are deleted, and
    // none that another account of the computer keeps.
    const QString name = PlainPortraitName(QFileInfo(entry.FileName).fileName());
    // When another account keeps the picture, the file stays on disk, but the entry still leaves
    // this account's list.
    const bool kept = manager_ && manager_->IsOtherAccountsPicture(TextBefore(AccountJid, u"/"_s), name);
    if (!name.isEmpty() && !kept)
        QFile::remove(customFolder_ + name);
    RemoveCustomEntry(name);
    ImageGrid1->UpdateRows();
    entries_.erase(entries_.begin() + index);
    // The selection stays on the same index, which now holds the following picture. After the last
    // of five is deleted, index 4 is lowered to 3.
    if (!entries_.empty())
        SelectIndex(std::min(index, static_cast<int>(entries_.size()) - 1));
    ShowLarge(CurrentIndex());
}

void TSelImageForm::BitBtn1Click()
{
    QStringList files;
    if (ChooseFiles) {
        files = ChooseFiles();
    } else {
        // On the heap: it goes with the window if the window goes while it runs.
        auto* dialog = new QFileDialog(this, LangStr("SelImageUnit", "003_fac"));
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setDefaultSuffix(u"jpg"_s);
        dialog->setNameFilters({ u"All (*.gif *.jpg *.jpeg *.bmp)"_s, u"CompuServe GIF Image (*.gif)"_s,
            u"JPEG Image File (*.jpg)"_s, u"JPEG Image File (*.jpeg)"_s, u"Bitmaps (*.bmp)"_s });
        int result = QDialog::Rejected;
        std::unique_ptr<QFileDialog> ran;
        {
            // The registration lasts just as long as the inner block, so it has ended before the
            // result is looked at. If ran comes back null, this form is gone too and no member may
            // be touched.
            const TModalRegistration registered(modals_, dialog, TModalFormManager::CloseModeCancel);
            ran = ExecOwned(dialog, result);
        }
        if (!ran)
            return; // the window went with it
        if (result == QDialog::Accepted)
            files = ran->selectedFiles();
    }
    AddFiles(files);
}

void TSelImageForm::BitBtn2Click()
{
    DeleteImage(CurrentIndex());
}

// With no pictures at all the dialog ends as if cancelled; with an empty cell selected it stays
// open and asks for a choice.
void TSelImageForm::BitBtn3Click()
{
    if (entries_.empty()) {
        done(mrNo);
        return;
    }
    const int index = CurrentIndex();
    if (index < 0) {
        ShowToast(LangStr("SelImageUnit", "001_msg"));
        return;
    }
    ResultCustom = entries_[static_cast<size_t>(index)].Custom;
    ResultPath = entries_[static_cast<size_t>(index)].FileName;
    done(mrYes);
}

// The result fields keep their earlier values here, so the opener has to look at the modal result
// before reading them.
void TSelImageForm::BitBtn4Click()
{
    done(mrNo);
}

void TSelImageForm::ImageGrid1SelectCell(int col, int row, bool& canSelect)
{
    canSelect = true;
    // The index comes from the arguments and not from CurrentIndex, which reads the grid's own row
    // and column. An empty cell may be selected too; it hides the large view.
    ShowLarge(row * ImageGrid1->ColCount() + col);
}

} // namespace rilo
