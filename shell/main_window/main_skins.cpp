/*
 * Dresses the main window from a skin folder: pictures go into labels, strips of button images
 * into image lists, and the colours of "StyleSet.xml" into a panel, labels and menus. Constant
 * tables tie each file or style entry to a control, which is looked up by object name at the time
 * of use. A picture that is missing or unreadable leaves the one already shown, so skins lie on
 * top of each other until the built-in look is restored. That look is copied when TMainSkins is
 * constructed. TMainSkins reaches the window through a view, which TMainWindowSkinView implements
 * for the real form.
 */
#include "shell/main_window/main_skins.h"

#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_frame.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/public_function_skin.h"
#include "ui/public_function_xml.h"
#include "ui/qe_utils.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// What a single picture also dresses once it is loaded.
enum class TAfter { Nothing, RelatorGlyph, WebTitle, WebCorner1, WebCorner2 };

// One picture file, the label that shows it, and the extra step AfterPicture takes once it is
// loaded.
struct TPictureFile {
    const char* file;
    const char* control;
    TAfter after;
};

// Control names must stay unique here: AfterPicture finds its entry by that name, and the built-in
// pictures are stored under it.
constexpr std::array kPictures {
    TPictureFile { "FramLeftTopCorner.bmp", "imgFramLeftTopCorner", TAfter::Nothing },
    TPictureFile { "FramRightTopCorner.bmp", "imgFramRightTopCorner", TAfter::Nothing },
    TPictureFile { "FramLeftBottomCorner.bmp", "imgFramLeftBottomCorner", TAfter::Nothing },
    TPictureFile { "FramRightBottomCorner.bmp", "imgFramRightBottomCorner", TAfter::Nothing },
    TPictureFile { "FramTopCenter.bmp", "imgFramTopCenter", TAfter::Nothing },
    TPictureFile { "FramBottomCenter.bmp", "imgFramBottomCenter", TAfter::Nothing },
    TPictureFile { "FramLeftCenter.bmp", "imgFramLeftCenter", TAfter::Nothing },
    TPictureFile { "FramRightCenter.bmp", "imgFramRightCenter", TAfter::Nothing },
    TPictureFile { "ContentTop1.bmp", "imgContentTop1", TAfter::Nothing },
    TPictureFile { "ContentTop2.bmp", "imgContentTop2", TAfter::Nothing },
    TPictureFile { "ContentTop3.bmp", "imgContentTop3", TAfter::Nothing },
    TPictureFile { "ContentCenterLeft.bmp", "imgContentCenterLeft", TAfter::Nothing },
    TPictureFile { "ContentCenterRight.bmp", "imgContentCenterRight", TAfter::Nothing },
    TPictureFile { "ContentBottomPan.bmp", "imgContentBottomPan", TAfter::Nothing },
    TPictureFile { "ContentBottom.bmp", "imgContentBottom", TAfter::Nothing },
    TPictureFile { "ContentRelatorAdd.bmp", "imgContentRelatorAdd", TAfter::RelatorGlyph },
    TPictureFile { "ContentRelatorSub.bmp", "imgContentRelatorSub", TAfter::RelatorGlyph },
    TPictureFile { "WebTopBack.bmp", "imgWebTopBack", TAfter::WebTitle },
    TPictureFile { "WebTop2.bmp", "imgWebTop2", TAfter::Nothing },
    TPictureFile { "WebTop3.bmp", "imgWebTop3", TAfter::Nothing },
    TPictureFile { "WebTop4.bmp", "imgWebTop4", TAfter::Nothing },
    TPictureFile { "WebButtonsBack.bmp", "imgWebButtonsBack", TAfter::Nothing },
    TPictureFile { "WebAddressBack.bmp", "imgWebAddressBack", TAfter::Nothing },
    TPictureFile { "SystemButtonBak.bmp", "imgSystemButtonBak", TAfter::Nothing },
    TPictureFile { "Music.bmp", "imgMusic", TAfter::Nothing },
    TPictureFile { "WebTopCorner1.bmp", "imgWebTopCorner1", TAfter::WebCorner1 },
    TPictureFile { "WebTopCorner2.bmp", "imgWebTopCorner2", TAfter::WebCorner2 },
    TPictureFile { "WebTop5.bmp", "imgWebTop5", TAfter::Nothing },
};

// One strip of button images. "index" is the position in the list where the strip starts, so
// several strips can share a list: "Menu2.bmp" starts at 4, behind images 0 to 3 of "Menu1.bmp".
struct TStripFile {
    const char* file;
    const char* list;
    int index;
    const char* button; // nullptr: none
};

// "FormRestore.bmp" dresses the maximise button and "FormMaximum.bmp" the restore button, as
// the skins were drawn for them.
constexpr std::array kStrips {
    TStripFile { "CallRelator.bmp", "ilsCallRelator", 0, "btnCallRelator" },
    TStripFile { "Menu1.bmp", "ilsMenus", 0, "btnMenu1" },
    TStripFile { "Menu2.bmp", "ilsMenus", 4, "btnMenu2" },
    TStripFile { "Menu3.bmp", "ilsMenus", 8, "btnMenu3" },
    TStripFile { "PersonSet.bmp", "ilsPersonSet", 0, "btnRecentCalled" },
    TStripFile { "CalledRecord.bmp", "ilsCalledRecord", 0, "btnCalledRecord" },
    TStripFile { "RecentCalled.bmp", "ilsRecentCalled", 0, "btnAddRoster" },
    TStripFile { "RecentCalledClose.bmp", "ilsRecentCalledClose", 0, "btnRecentCalledClose" },
    TStripFile { "SimpleMode.bmp", "ilsMode", 0, "btnSimpleMode" },
    TStripFile { "DoneMode.bmp", "ilsMode", 4, "btnDoneMode" },
    TStripFile { "WebPageTitle.bmp", "ilsWebPageTitle", 0, nullptr },
    TStripFile { "WebPageClose.bmp", "ilsWebPageClose", 0, "btnWebPageClose" },
    TStripFile { "FormClose.bmp", "ilsSystemButtons", 0, "btnFormClose" },
    TStripFile { "FormRestore.bmp", "ilsSystemButtons", 4, "btnRestore" },
    TStripFile { "FormMinimum.bmp", "ilsSystemButtons", 8, "btnFormMinimum" },
    TStripFile { "FormMaximum.bmp", "ilsSystemButtons", 12, "btnFormMaximum" },
    TStripFile { "WebBack.bmp", "ilsWebBack", 0, "btnWebBack" },
    TStripFile { "WebForward.bmp", "ilsWebButtons1", 0, "btnWebForward" },
    TStripFile { "WebHome.bmp", "ilsWebButtons1", 4, "btnWebHome" },
    TStripFile { "WebFefresh.bmp", "ilsWebButtons1", 8, "btnWebRefresh" },
    TStripFile { "WebStop.bmp", "ilsWebButtons1", 12, "btnWebStop" },
    TStripFile { "WebMessage.bmp", "ilsWebButtons2", 0, "btnWebMessage" },
    TStripFile { "WebLeaveWord.bmp", "ilsWebButtons2", 4, "btnWebLeaveWord" },
    TStripFile { "WebTelBook.bmp", "ilsWebButtons2", 8, "btnWebTelBook" },
    TStripFile { "WebHelp.bmp", "ilsWebButtons2", 12, "btnWebHelp" },
    TStripFile { "WebLeftMove.bmp", "ilsWebMoves", 0, "btnWebLeftMove" },
    TStripFile { "WebRightMove.bmp", "ilsWebMoves", 4, "btnWebRightMove" },
};
// The indexes in kStrips advance by this number within a shared list, so the two have to change
// together.
constexpr int kStripImages = 4;
// The other three strips of "ilsSystemButtons" stand before this one in kStrips, so the list has
// been gone through completely when LoadSkinFolder reaches it. The text must match the table's
// entry.
constexpr const char* kLastWindowButtonStrip = "FormMaximum.bmp";

// The tab bar of the web pane, whose page tabs take "WebPageTitle.bmp".
constexpr char kWebTabBar[] = "Panel2";

// Where a colour stands in the style file and which control takes it. "panel" chooses between the
// panel and the label setter in ApplyStyle.
struct TStyleColor {
    const char* child;
    const char* attribute;
    const char* control;
    bool panel;
};

constexpr std::array kStyleColors {
    TStyleColor { "panfind", "bkcolor", "panFind", true },
    TStyleColor { "lblriloid", "fncolor", "lblRiloID", false },
    TStyleColor { "lblstatus", "fncolor", "lblStatus", false },
    TStyleColor { "labTitle", "fncolor", "labTitle", false },
    TStyleColor { "lblselfnickname", "fncolor", "lblSelfNickName", false },
    TStyleColor { "lblsign", "fncolor", "lblSign", false },
};

// The title image of the web pane, tiled with the picture of "imgWebTopBack".
constexpr char kWebTitle[] = "imgWebTop1";

// Not every control class has a meta-object of its own (to findChild an image button is any
// label): the type is checked here.
template <typename T> T* Control(QWidget& form, const char* name)
{
    // Several objects may share a name; the first one that really is a T is taken, and the form
    // itself is not among the candidates.
    for (QObject* found : form.findChildren<QObject*>(QString::fromLatin1(name))) {
        if (auto* control = dynamic_cast<T*>(found))
            return control;
    }
    return nullptr;
}

// The web tabs' buttons drawn again.
void RedrawTabButtons(QWidget& form)
{
    QWidget* tabBar = Control<QWidget>(form, kWebTabBar);
    if (!tabBar)
        return;
    // The children are gathered as plain QObjects and cast one by one, for the same reason as in
    // Control.
    for (QObject* child : tabBar->findChildren<QObject*>()) {
        if (auto* tab = dynamic_cast<TImageButton*>(child))
            tab->RedrawImage();
    }
}

QPixmap PixmapOf(const QLabel* label)
{
    // A missing label counts as one without a picture; SetRegionFrom then removes the panel's
    // mask.
    return label ? label->pixmap() : QPixmap();
}

void SetGlyph(QWidget* button, const QPixmap& glyph)
{
    // Works for both kinds of button the form may use: a real button takes an icon, a label a
    // pixmap. Any other widget is left as it is.
    if (auto* pushButton = qobject_cast<QAbstractButton*>(button))
        pushButton->setIcon(QIcon(glyph));
    else if (auto* label = qobject_cast<QLabel*>(button))
        label->setPixmap(glyph);
}

void SetRegionFrom(QWidget* panel, const QPixmap& picture)
{
    if (!panel)
        return;
    // Without a picture the panel becomes a full rectangle again, so the outline cut for an
    // earlier skin does not linger.
    if (picture.isNull())
        panel->clearMask();
    else
        ApplyPanelRegion(*panel, picture.toImage(), kFrameKeyColour);
}

} // namespace

// ---------------------------------------------------------------------------------------
// The main window's skin

TMainSkins::TMainSkins(IMainSkinView& view)
    : view_(view)
{
    // What the form shows at this moment becomes the built-in look, so the controls must have
    // their original pictures, lists and colours before this object is created.
    QWidget& form = view_.SkinForm();
    for (const TPictureFile& picture : kPictures) {
        if (const QLabel* label = Picture(picture.control))
            builtIn_.pictures[QString::fromLatin1(picture.control)] = PixmapOf(label);
    }
    for (const TStripFile& strip : kStrips) {
        const QString name = QString::fromLatin1(strip.list);
        // Strips that share a list copy it more than once; "ilsMenus" comes up three times, and
        // each copy replaces an equal one.
        if (const TImageList* list = view_.SkinImageList(name))
            builtIn_.lists.insert_or_assign(name, *list);
    }
    for (const TStyleColor& colour : kStyleColors) {
        if (const QWidget* widget = Control<QWidget>(form, colour.control)) {
            const QString name = QString::fromLatin1(colour.control);
            // The fill flag is kept with the palette because Qt fills a child widget's background
            // from its palette only while the flag is on.
            builtIn_.palettes[name] = { widget->palette(), widget->autoFillBackground() };
        }
    }
    builtIn_.menuColors = view_.MenuColors();
}

QLabel* TMainSkins::Picture(const char* name) const
{
    return Control<QLabel>(view_.SkinForm(), name);
}

void TMainSkins::LoadSkin(const TSkin& skin)
{
    // Both steps may run for one skin: a built-in skin with a folder first resets the window and
    // then lays the folder over it. A skin that is not built in skips the reset and keeps whatever
    // it does not replace.
    if (skin.builtIn)
        RestoreBuiltInLook();
    if (!skin.folder.isEmpty())
        LoadSkinFolder(skin.folder);
}

void TMainSkins::LoadSkinFolder(const QString& skinFolder)
{
    // A skin folder without a "MainForm" directory leaves the main window as it is.
    const QString resolved = ResolveNoCase(skinFolder, u"MainForm"_s);
    if (!QFileInfo(resolved).isDir())
        return;
    const QString folder = resolved + u'/';
    QWidget& form = view_.SkinForm();

    for (const TPictureFile& picture : kPictures)
        LoadPicture(folder, picture.file, picture.control);

    for (const TStripFile& strip : kStrips) {
        TImageList* list = view_.SkinImageList(QString::fromLatin1(strip.list));
        TImageButton* button = strip.button ? Control<TImageButton>(form, strip.button) : nullptr;
        const QString file = ResolveNoCase(folder, QString::fromLatin1(strip.file));
        // Only "WebPageTitle.bmp" has no button of its own. Its images belong to the page tabs,
        // which are redrawn here instead.
        if (list && LoadImageListStrip(*list, file, button, kStripImages, strip.index) && !strip.button)
            RedrawTabButtons(form);
        // The name decides, not the outcome of the load, so the two buttons are redrawn even if
        // the skin brings no such file.
        if (qstrcmp(strip.file, kLastWindowButtonStrip) == 0) {
            for (const char* name : { "btnFormMinimum", "btnRestore" }) {
                if (TImageButton* windowButton = Control<TImageButton>(form, name))
                    windowButton->RedrawImage(windowButton->MouseLeaveImageIndex());
            }
        }
    }

    // The window's outline is cut from the four corner labels, so this has to follow the picture
    // loop.
    view_.ApplyCornerRegion();

    // Without a readable style file the colours stay as they were.
    if (const auto style = LoadXmlFile(ResolveNoCase(folder, u"StyleSet.xml"_s)))
        ApplyStyle(*style);
}

void TMainSkins::LoadPicture(const QString& folder, const char* file, const char* control)
{
    QLabel* label = Picture(control);
    const QString path = ResolveNoCase(folder, QString::fromLatin1(file));
    if (!label || !QFileInfo(path).isFile())
        return;
    // A file that is no picture is skipped; the pictures before and after it still load.
    const QPixmap picture(path);
    if (picture.isNull())
        return;
    label->setPixmap(picture);
    // The follow-up reads the picture back from the label, so it must already be set there.
    AfterPicture(control);
}

void TMainSkins::AfterPicture(const char* control)
{
    QWidget& form = view_.SkinForm();
    // The names are compared by content, since equal literals need not share an address.
    // "imgWebTopCorner1", for example, leads to WebCorner1, which cuts the outline of
    // "panIeTopCorner1".
    const auto it = std::find_if(kPictures.begin(), kPictures.end(),
        [control](const TPictureFile& picture) { return qstrcmp(picture.control, control) == 0; });
    switch (it == kPictures.end() ? TAfter::Nothing : it->after) {
    case TAfter::RelatorGlyph:
        ShowRelatorGlyph();
        break;
    case TAfter::WebTitle:
        SetWebTitleTile(PixmapOf(Picture(control)));
        break;
    case TAfter::WebCorner1:
        SetRegionFrom(Control<QWidget>(form, "panIeTopCorner1"), PixmapOf(Picture(control)));
        break;
    case TAfter::WebCorner2:
        SetRegionFrom(Control<QWidget>(form, "panIeTopCorner2"), PixmapOf(Picture(control)));
        break;
    case TAfter::Nothing:
        break;
    }
}

void TMainSkins::SetWebTitleTile(const QPixmap& tile)
{
    QWidget* title = Control<QWidget>(view_.SkinForm(), kWebTitle);
    if (!title)
        return;
    // The filter goes in when a first tile replaces none. It is not taken out when the tile is
    // cleared; eventFilter then lets the events pass. After a restore the next tile installs it
    // again, which in Qt only moves the same filter to the front and causes no second call.
    if (webTitleTile_.isNull() && !tile.isNull())
        title->installEventFilter(this);
    webTitleTile_ = tile;
    title->update();
}

bool TMainSkins::eventFilter(QObject* watched, QEvent* event)
{
    // False hands the event on, so without a tile the title paints itself as usual.
    if (event->type() != QEvent::Paint || webTitleTile_.isNull()
        || watched->objectName() != QLatin1String(kWebTitle))
        return false;
    // SetWebTitleTile installs the filter on a QWidget of this name, so the cast needs no further
    // test.
    auto* title = static_cast<QWidget*>(watched);
    QPainter painter(title);
    painter.fillRect(title->rect(), QBrush(webTitleTile_));
    // True ends the event here; otherwise the title's own painting would follow and cover the
    // tiles.
    return true;
}

void TMainSkins::ShowRelatorGlyph()
{
    QWidget& form = view_.SkinForm();
    const QWidget* header = Control<QWidget>(form, "panContentBottomPan");
    const QWidget* panel = Control<QWidget>(form, "Panel24");
    QWidget* button = Control<QWidget>(form, "ContentRelatorButton");
    if (!header || !panel || !button)
        return;
    // The bottom panel counts as folded when it is just as high as "Panel24". With both at 24
    // pixels the "Add" glyph shows; with the bottom panel at 120 the "Sub" glyph does.
    const bool folded = header->height() == panel->height();
    // While a skin loads, this runs after each of the two glyph pictures. The first run may still
    // pick the former "Sub" picture, which the second run puts right.
    SetGlyph(button, PixmapOf(Picture(folded ? "imgContentRelatorAdd" : "imgContentRelatorSub")));
}

void TMainSkins::ApplyStyle(const TXMLTag& style)
{
    QWidget& form = view_.SkinForm();
    for (const TStyleColor& colour : kStyleColors) {
        const QString child = QString::fromLatin1(colour.child);
        const QString attribute = QString::fromLatin1(colour.attribute);
        if (colour.panel) {
            if (QWidget* panel = Control<QWidget>(form, colour.control))
                SetPanelColorFromXml(*panel, &style, child, attribute);
        } else if (QLabel* label = Control<QLabel>(form, colour.control)) {
            SetLabelColorFromXml(*label, &style, child, attribute);
        }
    }
    // The colours are read straight into the view's own set; the menus show them only after the
    // notification that follows.
    ReadMenuStyleColors(style, view_.MenuColors());
    view_.MenuColorsChanged();
}

// Draws the buttons again from their current images. Strips without a button are covered by the
// tab buttons at the end.
void TMainSkins::RedrawButtons()
{
    QWidget& form = view_.SkinForm();
    for (const TStripFile& strip : kStrips) {
        if (TImageButton* button = strip.button ? Control<TImageButton>(form, strip.button) : nullptr)
            button->RedrawImage();
    }
    RedrawTabButtons(form);
}

// Puts back what the constructor copied. Everything derived from pictures or lists comes after
// them, because setting a pixmap here does not run AfterPicture.
void TMainSkins::RestoreBuiltInLook()
{
    QWidget& form = view_.SkinForm();
    for (const auto& [name, picture] : builtIn_.pictures) {
        if (QLabel* label = form.findChild<QLabel*>(name))
            label->setPixmap(picture);
    }
    for (const auto& [name, list] : builtIn_.lists) {
        if (TImageList* target = view_.SkinImageList(name))
            *target = list;
    }
    for (const auto& [name, palette] : builtIn_.palettes) {
        if (QWidget* widget = form.findChild<QWidget*>(name)) {
            widget->setPalette(palette.first);
            widget->setAutoFillBackground(palette.second);
        }
    }
    // A null tile ends the tiling, and the title shows the pixmap of its own again.
    SetWebTitleTile(QPixmap());
    view_.MenuColors() = builtIn_.menuColors;
    view_.MenuColorsChanged();
    // The buttons draw from the image lists, so these must have been restored by now.
    RedrawButtons();
    ShowRelatorGlyph();
    // The corner panels take their outlines from the restored pictures; a corner without one loses
    // its mask.
    SetRegionFrom(Control<QWidget>(form, "panIeTopCorner1"), PixmapOf(Picture("imgWebTopCorner1")));
    SetRegionFrom(Control<QWidget>(form, "panIeTopCorner2"), PixmapOf(Picture("imgWebTopCorner2")));
    // Comes after the corner labels have their pictures back, as it does in LoadSkinFolder.
    view_.ApplyCornerRegion();
}

// ---------------------------------------------------------------------------------------
// The main window's skin on its view

TMainWindowSkinView::TMainWindowSkinView(TfrmRiloMain& form)
    : form_(form)
{
}

QWidget& TMainWindowSkinView::SkinForm()
{
    return form_;
}

TImageList* TMainWindowSkinView::SkinImageList(const QString& name)
{
    // Every list named in kStrips needs an entry here. A name that is not found gives nullptr, and
    // the callers then pass over that list without a message.
    const std::pair<const char*, TImageList*> lists[] = {
        { "ilsCallRelator", &form_.ilsCallRelator },
        { "ilsMenus", &form_.ilsMenus },
        { "ilsPersonSet", &form_.ilsPersonSet },
        { "ilsCalledRecord", &form_.ilsCalledRecord },
        { "ilsRecentCalled", &form_.ilsRecentCalled },
        { "ilsRecentCalledClose", &form_.ilsRecentCalledClose },
        { "ilsMode", &form_.ilsMode },
        { "ilsWebPageTitle", &form_.ilsWebPageTitle },
        { "ilsWebPageClose", &form_.ilsWebPageClose },
        { "ilsSystemButtons", &form_.ilsSystemButtons },
        { "ilsWebBack", &form_.ilsWebBack },
        { "ilsWebButtons1", &form_.ilsWebButtons1 },
        { "ilsWebButtons2", &form_.ilsWebButtons2 },
        { "ilsWebMoves", &form_.ilsWebMoves },
    };
    for (const auto& [listName, list] : lists) {
        if (name == QLatin1String(listName))
            return list;
    }
    return nullptr;
}

void TMainWindowSkinView::MenuColorsChanged()
{
    // The styled pop-up menus; the tray's menu stays plain.
    const QString sheet = MenuStyleSheet(menuColors_);
    // The five menus are used without a null check, so they must exist before colours are applied.
    // Each sheet replaces the menu's former one, so no rules of an earlier skin add up.
    for (QMenu* menu : { form_.popMenu, form_.MainMenu1, form_.popRelator, form_.popHelp, form_.popStatus })
        menu->setStyleSheet(sheet);
}

void TMainWindowSkinView::ApplyCornerRegion()
{
    // The qualified name reaches the free function; the member of the same name would hide it
    // otherwise.
    rilo::ApplyCornerRegion(form_, form_.imgFramLeftTopCorner, form_.imgFramRightTopCorner,
        form_.imgFramLeftBottomCorner, form_.imgFramRightBottomCorner, kFrameKeyColour);
}

// The constructor of skins_ already reads the form through view_, so view_ has to be declared
// before it in the class, and the form's controls must be complete. Registration comes last and
// hands over skins_ fully built.
TMainWindowSkins::TMainWindowSkins(TfrmRiloMain& form, TSkinnableWindows& windows)
    : view_(form)
    , skins_(view_)
    , registration_(windows.Register(skins_))
{
}

} // namespace rilo
