/*
 * Gives the chat window a frame drawn from pictures in place of the system's: resize borders, a
 * title band, a menu row and the portrait column. The constructor builds the frame, title and menu
 * row, while BuildPortraits adds the portrait column in a separate call. LoadBuiltInLook and
 * LoadSkinPictures fill the same labels and the three image lists, and FitFrame then sizes the
 * panels from what was loaded. Mouse events on the pictures arrive in eventFilter, which turns
 * them into move, resize, maximise or menu actions. maxState_ (0 or 2) and restoreBounds_ carry
 * the window's own maximised state, which is kept apart from Qt's window state.
 */
#include "conversations/chat_frame.h"

#include "conversations/chat_form.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/public_function.h"
#include "ui/public_function_skin.h"
#include "ui/window_frame.h"

#include <QAction>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Colours of the built-in look.
const QString kTitleBand = u"qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e6f0fd, stop:1 #b3cff2)"_s;
const QString kMenuBand = u"qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f7fafe, stop:1 #dce8f8)"_s;
const QString kBody = u"#e6effb"_s;
// Ends in the colour of kBody, so the foot of the portrait column meets the content area without a
// visible step.
const QString kSideBody = u"qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e6effb)"_s;

// The object name is needed for more than lookup: Paint builds its style selector from it, so a
// widget that gets painted must have one.
template <class T> T* New(QWidget* parent, const QString& name)
{
    auto* widget = new T(parent);
    widget->setObjectName(name);
    return widget;
}

// For pictures that stretch with the window. The Ignored policy keeps a large pixmap from forcing
// a minimum size on the layout. Both look loaders test hasScaledContents to tell these labels from
// the ones that keep their picture's size.
QLabel* Picture(QWidget* parent, const QString& name)
{
    auto* label = New<QLabel>(parent, name);
    label->setScaledContents(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return label;
}

// A panel whose backdrop picture fills it under the children that Overlay lays out.
QWidget* Layered(QWidget* parent, const QString& name, QLabel*& backdrop, const QString& backdropName)
{
    auto* panel = New<QWidget>(parent, name);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The backdrop is created before the panel's other children, and Qt stacks later siblings on
    // top, so it stays behind them while sharing their grid cell.
    backdrop = Picture(panel, backdropName);
    grid->addWidget(backdrop, 0, 0);
    return panel;
}

void Overlay(QWidget* panel, QLayout* children)
{
    // The cast holds only for panels made by Layered, whose layout is a grid. Cell 0,0 already
    // holds the backdrop, so the children lie over it.
    static_cast<QGridLayout*>(panel->layout())->addLayout(children, 0, 0);
}

void Paint(QWidget* widget, const QString& background)
{
    widget->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, as in "#imgTopBgLeft { background: ... }", so the
    // background does not cascade to child widgets.
    widget->setStyleSheet(u"#%1 { background: %2; }"_s.arg(widget->objectName(), background));
}

template <class TLayout> TLayout* Flat(QWidget* widget)
{
    auto* layout = new TLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// A layout for another's cell, with its margins and the spacing of its items.
template <class TLayout> TLayout* Spaced(const QMargins& margins, int spacing)
{
    // Created without a parent; the layout it is later added to takes ownership.
    auto* layout = new TLayout;
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

// An image button showing four pictures of the list from the first (leave, disabled, down,
// enter).
TImageButton* Button(QWidget* parent, const QString& name, TImageList& list, int first)
{
    auto* button = New<TImageButton>(parent, name);
    button->UseStrip(list, first);
    return button;
}

// A label lying on a menu button: the button takes the label's mouse.
QLabel* ButtonLabel(TImageButton* button, const QString& name)
{
    QLabel* label = New<QLabel>(button, name);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setGeometry(button->rect());
    return label;
}

// Replaces all pictures of a list, so the new ones count from 0 again and the buttons' first
// indexes stay right. The list's width must be above 0 or the cutting loop would not advance.
void Refill(TImageList& list, const QString& file)
{
    while (list.Count() > 0)
        list.Delete(0);
    const QImage strip(file);
    // Cuts whole cells only: a strip 70 wide with cells of 16 gives pictures at 0, 16, 32 and 48,
    // and the last 6 columns are dropped. A file that fails to load has width 0 and leaves the
    // list empty.
    for (int x = 0; x + list.Width() <= strip.width(); x += list.Width())
        list.Add(strip.copy(x, 0, list.Width(), list.Height()));
}

void PopupBelow(QMenu* menu, const QWidget* button, bool right)
{
    // popup takes screen coordinates, hence the mapping. The menu's corner goes to the button's
    // lower left, or to its lower right when `right` is set.
    menu->popup(button->mapToGlobal(QPoint(right ? button->width() : 0, button->height())));
}

// A picture that keeps its own size (corners, caps) shows only when it has one.
void SetFixedPicture(QLabel* label, const QPixmap& picture)
{
    label->setPixmap(picture);
    // A null picture shrinks the label to nothing, so its neighbours close up. LoadBuiltInLook
    // relies on this to remove the caps and decorations a skin brought.
    label->setFixedSize(picture.isNull() ? QSize(0, 0) : picture.size());
    label->setVisible(!picture.isNull());
}

} // namespace

// The form must already own its four menu-bar menus, because BuildMenuRow copies their pointers
// into the click handlers. The form is the QObject parent and so frees this object.
TChatFrame::TChatFrame(TfrmChat& form)
    : QObject(&form)
    , form_(form)
{
    OnFrameCommand = [this](int command) { RunFrameCommand(form_, command); };
    // Changing window flags hides a window that is already shown, so this belongs before the first
    // show.
    form_.setWindowFlag(Qt::FramelessWindowHint);
    form_.setMinimumSize(370, 373);
    form_.resize(422, 373);

    auto* outer = Flat<QVBoxLayout>(&form_);
    // Builds a horizontal border: the corners keep their pictures' size and the middle takes the
    // remaining width. The label parameters are references, so the calls below fill the member
    // pointers in the order left, middle, right.
    auto strip = [this](const QString& name, QLabel*& left, QLabel*& middle, QLabel*& right,
                     const std::array<QString, 3>& names) {
        QWidget* panel = New<QWidget>(&form_, name);
        auto* row = Flat<QHBoxLayout>(panel);
        left = New<QLabel>(panel, names[0]);
        middle = Picture(panel, names[1]);
        right = New<QLabel>(panel, names[2]);
        row->addWidget(left);
        row->addWidget(middle, 1);
        row->addWidget(right);
        return panel;
    };
    panFramTop = strip(u"panFramTop"_s, imgFramLeftTopCorner, imgFramTopCenter, imgFramRightTopCorner,
        { u"imgFramLeftTopCorner"_s, u"imgFramTopCenter"_s, u"imgFramRightTopCorner"_s });
    panFramBottom
        = strip(u"panFramBottom"_s, imgFramLeftBottomCorner, imgFramBottomCenter, imgFramRightBottomCorner,
            { u"imgFramLeftBottomCorner"_s, u"imgFramBottomCenter"_s, u"imgFramRightBottomCorner"_s });

    // Builds a vertical border in two parts. FitFrame gives the upper part the title's height, and
    // the lower one takes the rest.
    auto side = [this](const QString& name, QLabel*& upper, QLabel*& lower, const QString& upperName,
                    const QString& lowerName) {
        QWidget* panel = New<QWidget>(&form_, name);
        auto* column = Flat<QVBoxLayout>(panel);
        upper = Picture(panel, upperName);
        lower = Picture(panel, lowerName);
        column->addWidget(upper);
        column->addWidget(lower, 1);
        return panel;
    };
    panLeftCenter = side(u"panLeftCenter"_s, imgFramLeftCenterTop, imgFramLeftCenter,
        u"imgFramLeftCenterTop"_s, u"imgFramLeftCenter"_s);
    panRightCenter = side(u"panRightCenter"_s, imgFramRightCenterTop, imgFramRightCenter,
        u"imgFramRightCenterTop"_s, u"imgFramRightCenter"_s);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(BuildTitle());
    column->addWidget(BuildMenuRow());
    panContent = Layered(&form_, u"panContent"_s, imgContentColor, u"imgContentColor"_s);
    auto* contentRow = new QHBoxLayout;
    contentRow->setSpacing(0);
    auto* inner = New<QWidget>(panContent, u"panContentInner"_s);
    contentRow->addWidget(inner, 1);
    imgContentCenterRight = New<QLabel>(panContent, u"imgContentCenterRight"_s);
    contentRow->addWidget(imgContentCenterRight);
    // Must run while panContent is still the layered panel, since Overlay needs its grid.
    Overlay(panContent, contentRow);
    column->addWidget(panContent, 1);
    // From here on panContent means the inner widget beside the right cap, which has no layout
    // yet. The layered panel stays alive as its parent.
    panContent = inner;
    middle->addWidget(panLeftCenter);
    middle->addLayout(column, 1);
    middle->addWidget(panRightCenter);

    outer->addWidget(panFramTop);
    outer->addLayout(middle, 1);
    outer->addWidget(panFramBottom);

    // A child of the form and created before LoadBuiltInLook, because StyleMenus finds the menus
    // through the form's children.
    SystemMenu = New<QMenu>(&form_, u"SystemMenu"_s);
    SysMinimize = SystemMenu->addAction(LangStr("ChatWin", "009_hit"));
    SysMaximize = SystemMenu->addAction(LangStr("RiloMain", "068_msg"));
    SystemMenu->addSeparator();
    SysClose = SystemMenu->addAction(LangStr("ChatWin", "012_hit"));
    connect(SysMinimize, &QAction::triggered, this, [this] { SysCommand(SC_MINIMIZE); });
    // While the window is minimised the item brings it back with SC_RESTORE. Otherwise SC_MAXIMIZE
    // runs ToggleMaximized, which also leaves the maximised state, so one item serves both
    // directions.
    connect(SysMaximize, &QAction::triggered, this,
        [this] { SysCommand(maximizeItemRestores_ ? SC_RESTORE : SC_MAXIMIZE); });
    connect(SysClose, &QAction::triggered, this, [this] { SysCommand(SC_CLOSE); });

    for (QLabel* picture : { imgFramLeftTopCorner, imgFramRightTopCorner, imgFramLeftBottomCorner,
             imgFramRightBottomCorner, imgFramTopCenter, imgFramBottomCenter, imgFramLeftCenter,
             imgFramLeftCenterTop, imgFramRightCenter, imgFramRightCenterTop })
        picture->installEventFilter(this);
    // Watches the form itself for resize, show and state changes; eventFilter passes all of these
    // on.
    form_.installEventFilter(this);
    // Comes last: the buttons were made on lists that are filled only here, and every label it
    // touches must exist, apart from those of the portrait column.
    LoadBuiltInLook();
}

// Lays the title out as icon, labWith, nick, right cap and system buttons over one backdrop. The
// button panel has a backdrop of its own, so a skin can draw it differently from the rest of the
// band.
QWidget* TChatFrame::BuildTitle()
{
    panTitle = Layered(&form_, u"panTitle"_s, imgTopBgLeft, u"imgTopBgLeft"_s);
    auto* row = Spaced<QHBoxLayout>(QMargins(0, 0, 0, 0), 0);
    imgTopCenterLeft = New<QLabel>(panTitle, u"imgTopCenterLeft"_s);
    labWith = New<QLabel>(panTitle, u"labWith"_s);
    form_.lblNick = New<QLabel>(panTitle, u"lblNick"_s);
    imgTopCenterRight = New<QLabel>(panTitle, u"imgTopCenterRight"_s);
    for (QLabel* text : { labWith, form_.lblNick }) {
        // Plain text keeps a nick such as "<b>x</b>" as typed; QLabel would otherwise detect the
        // tags and render them.
        text->setTextFormat(Qt::PlainText);
        text->setAttribute(Qt::WA_TranslucentBackground);
    }
    labWith->setContentsMargins(4, 0, 0, 0);
    // Ignoring the text's width keeps a long nick from widening the window. The label takes the
    // space left over through its stretch of 1.
    form_.lblNick->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(imgTopCenterLeft);
    row->addWidget(labWith);
    row->addWidget(form_.lblNick, 1);
    row->addWidget(imgTopCenterRight);

    panSystemButton = Layered(panTitle, u"panSystemButton"_s, imgTopBgRight, u"imgTopBgRight"_s);
    // Stays hidden and only holds the pixmap of a skin's button background; the visible background
    // is drawn by imgTopBgRight.
    imgTopBgImage = New<QLabel>(panSystemButton, u"imgTopBgImage"_s);
    imgTopBgImage->hide();
    auto* buttons = Spaced<QHBoxLayout>(QMargins(4, 4, 3, 5), 0);
    // The list holds sixteen pictures, four to a button: close from 0, restore from 4, minimise
    // from 8, maximise from 12. LoadSkinPictures writes its strips to the same positions, so the
    // numbers must change together.
    btnFormMinimum = Button(panSystemButton, u"btnFormMinimum"_s, ilsSystemButtons, 8);
    btnRestore = Button(panSystemButton, u"btnRestore"_s, ilsSystemButtons, 4);
    btnFormMaximum = Button(panSystemButton, u"btnFormMaximum"_s, ilsSystemButtons, 12);
    btnFormClose = Button(panSystemButton, u"btnFormClose"_s, ilsSystemButtons, 0);
    for (TImageButton* button : { btnFormMinimum, btnRestore, btnFormMaximum, btnFormClose })
        buttons->addWidget(button);
    Overlay(panSystemButton, buttons);
    row->addWidget(panSystemButton);
    Overlay(panTitle, row);

    btnFormMinimum->OnClick = [this] { SysCommand(SC_MINIMIZE); };
    btnRestore->OnClick = [this] { ToggleMaximized(); };
    btnFormMaximum->OnClick = [this] { ToggleMaximized(); };
    btnFormClose->OnClick = [this] { form_.close(); };
    // This list and IsTitlePicture must agree: a widget without the filter never reports its
    // mouse, and one missing there does not act as title. The last title picture,
    // imgContentTop2Left, gets its filter in BuildMenuRow.
    for (QWidget* picture : std::initializer_list<QWidget*> { panTitle, imgTopBgLeft, imgTopCenterLeft,
             labWith, form_.lblNick, imgTopCenterRight, panSystemButton, imgTopBgRight })
        picture->installEventFilter(this);
    return panTitle;
}

QWidget* TChatFrame::BuildMenuRow()
{
    QWidget* panel = Layered(&form_, u"panMenu"_s, imgContentTopCenter, u"imgContentTopCenter"_s);
    auto* row = Spaced<QHBoxLayout>(QMargins(2, 2, 4, 2), 2);
    imgContentTop2Left = New<QLabel>(panel, u"imgContentTop2Left"_s);
    imgContentTop2Right = New<QLabel>(panel, u"imgContentTop2Right"_s);
    row->addWidget(imgContentTop2Left);
    const std::pair<TImageButton**, QLabel**> pairs[] = { { &menuFile, &labFile }, { &menuLook, &labLook },
        { &menuOption, &labOption }, { &menuHelp, &labHelp } };
    const QString names[] = { u"File"_s, u"Look"_s, u"Option"_s, u"Help"_s };
    QMenu* menus[] = { form_.advpopFile, form_.advpopLook, form_.advpopOption, form_.advpopHelp };
    for (int i = 0; i < 4; ++i) {
        // All four buttons show the same pictures 0 to 3 and differ only by the label on top,
        // which is why a skin's new strip has to redraw each of them.
        TImageButton* button = Button(panel, u"menu"_s + names[i], ilsMenus, 0);
        *pairs[i].first = button;
        *pairs[i].second = ButtonLabel(button, u"lab"_s + names[i]);
        button->setCursor(Qt::PointingHandCursor);
        QMenu* menu = menus[i];
        // Captures the two pointers by value, because the loop's variables are gone by the time of
        // a click.
        button->OnClick = [button, menu] { PopupBelow(menu, button, false); };
        row->addWidget(button);
    }
    row->addStretch(1);
    form_.btnAddRoster = New<QPushButton>(panel, u"btnAddRoster"_s);
    form_.btnAddRoster->setFlat(true);
    form_.btnAddRoster->setFixedSize(24, 24);
    form_.btnAddRoster->setIconSize(QSize(24, 24));
    form_.btnAddRoster->setCursor(Qt::PointingHandCursor);
    labAddRoster = New<QLabel>(panel, u"labAddRoster"_s);
    labAddRoster->setCursor(Qt::PointingHandCursor);
    labAddRoster->installEventFilter(this);
    row->addWidget(form_.btnAddRoster);
    row->addWidget(labAddRoster);
    row->addWidget(imgContentTop2Right);
    Overlay(panel, row);
    // Lies in the menu row but counts as part of the title, so it can drag the window too.
    imgContentTop2Left->installEventFilter(this);
    return panel;
}

// Builds the column with the peer's portrait at the top and the own one at the bottom, each with
// an arrow that opens its menu. Both portrait menus of the form must exist before the call, and
// LoadSkinPictures must wait until after it, since it uses these labels and buttons.
QWidget* TChatFrame::BuildPortraits()
{
    QWidget* panel = Layered(&form_, u"panPortraits"_s, imgContentColor2, u"imgContentColor2"_s);
    auto* column = Spaced<QVBoxLayout>(QMargins(4, 4, 4, 4), 0);
    const auto portrait = [this, panel, column](QLabel*& image, TImageButton*& arrow, const QString& name,
                              const QString& arrowName, QMenu* menu) {
        image = New<QLabel>(panel, name);
        image->setFixedSize(96, 96);
        image->setFrameShape(QFrame::Box);
        image->setAlignment(Qt::AlignCenter);
        image->setScaledContents(true);
        image->setCursor(Qt::PointingHandCursor);
        image->installEventFilter(this);
        arrow = Button(panel, arrowName, ilsPopButtons, 0);
        // `arrow` refers to the member, so it has to be assigned before this line; the handler
        // keeps a copy of the pointer.
        arrow->OnClick = [arrow, menu] { PopupBelow(menu, arrow, true); };
        auto* row = new QHBoxLayout;
        row->setSpacing(1);
        row->addWidget(image);
        row->addWidget(arrow, 0, Qt::AlignBottom);
        column->addLayout(row);
    };
    imgImageTitle = New<QLabel>(panel, u"imgImageTitle"_s);
    imgImageFramTop = New<QLabel>(panel, u"imgImageFramTop"_s);
    imgImageFramBottom = New<QLabel>(panel, u"imgImageFramBottom"_s);
    column->addWidget(imgImageTitle);
    column->addWidget(imgImageFramTop);
    portrait(form_.ImageDisp, pmenToImgButton, u"ImageDisp"_s, u"pmenToImgButton"_s, form_.pmunToImage);
    column->addStretch(1);
    portrait(
        form_.ImageCap, pmenOwnerImgButton, u"ImageCap"_s, u"pmenOwnerImgButton"_s, form_.pmunOwnerImage);
    column->addWidget(imgImageFramBottom);
    Overlay(panel, column);
    // The constructor's run came before these widgets existed, so the look is loaded again to fill
    // the arrow list's buttons and paint the column. It also resets any skin loaded earlier.
    LoadBuiltInLook();
    return panel;
}

// ---- look ----

void TChatFrame::RedrawButtons()
{
    // The two portrait buttons are null until BuildPortraits has run.
    for (TImageButton* button : { btnFormMinimum, btnRestore, btnFormMaximum, btnFormClose, menuFile,
             menuLook, menuOption, menuHelp, pmenToImgButton, pmenOwnerImgButton })
        if (button)
            button->RedrawImage();
}

// Doubles as the way back from a skin: it refills the lists, replaces or clears each picture and
// paints the gradients again. It runs both before and after the portrait column exists.
void TChatFrame::LoadBuiltInLook()
{
    Refill(ilsSystemButtons, u":/pictures/main/ilsSystemButtons.png"_s);
    Refill(ilsMenus, u":/pictures/chat/MemuButton.png"_s);
    Refill(ilsPopButtons, u":/pictures/chat/Arrow.png"_s);
    const std::pair<QLabel*, const char16_t*> frame[]
        = { { imgFramLeftTopCorner, u"FramLeftTopCorner" }, { imgFramRightTopCorner, u"FramRightTopCorner" },
              { imgFramLeftBottomCorner, u"FramLeftBottomCorner" },
              { imgFramRightBottomCorner, u"FramRightBottomCorner" }, { imgFramTopCenter, u"FramTopCenter" },
              { imgFramBottomCenter, u"FramBottomCenter" }, { imgFramLeftCenter, u"FramLeftCenter" },
              { imgFramLeftCenterTop, u"FramLeftCenter" }, { imgFramRightCenter, u"FramRightCenter" },
              { imgFramRightCenterTop, u"FramRightCenter" } };
    for (const auto& [label, file] : frame) {
        const QPixmap picture(u":/pictures/frame/%1.png"_s.arg(QString::fromUtf16(file)));
        if (label->hasScaledContents())
            label->setPixmap(picture);
        else
            SetFixedPicture(label, picture);
    }
    const std::pair<QLabel*, const QString&> painted[] = { { imgTopBgLeft, kTitleBand },
        { imgTopBgRight, kTitleBand }, { imgContentTopCenter, kMenuBand }, { imgContentColor, kBody } };
    for (const auto& [label, background] : painted) {
        label->clear();
        // Undoes the palette brush that LoadSkinPictures may have put on imgTopBgRight, so the
        // gradient is the only background.
        label->setAutoFillBackground(false);
        Paint(label, background);
    }
    if (imgContentColor2) {
        imgContentColor2->clear();
        Paint(imgContentColor2, kSideBody);
        for (QLabel* decoration : { imgImageTitle, imgImageFramTop, imgImageFramBottom })
            SetFixedPicture(decoration, QPixmap());
    }
    SetFixedPicture(imgTopCenterLeft, QPixmap(u":/pictures/app/rilo16.png"_s));
    imgTopCenterLeft->setContentsMargins(0, 0, 0, 0);
    for (QLabel* cap : { imgTopCenterRight, imgContentTop2Left, imgContentTop2Right, imgContentCenterRight })
        SetFixedPicture(cap, QPixmap());
    imgTopBgImage->clear();
    // The lists were refilled above, so the buttons must be drawn anew. FitFrame follows because
    // it measures the pictures now in the labels; imgTopBgLeft has just been cleared, so the title
    // falls back to kTitleHeight.
    RedrawButtons();
    FitFrame();
    MenuColors = { QColor(0xe6f0fd), QColor(0xb3cff2), QColor(0xffffff), QColor(0xf3f7fd), QColor(0xd6e5f9),
        QColor(0xaecbf1), QColor(0x8fb2e0) };
    CheckColors = { QColor(0xffffff), QColor(0x7aa6e0), QColor(0x1d56b5) };
    // Needs MenuColors and CheckColors set first, as it builds the sheet from them.
    StyleMenus();
}

// Builds one style sheet from MenuColors and CheckColors and sets it on each menu below the form.
// A menu created later stays unstyled until this runs again, and changed colours show only after
// another call.
void TChatFrame::StyleMenus()
{
    const QColor line = MenuColors.separator.isValid() ? MenuColors.separator : QColor(0x8fb2e0);
    // arg applies to the literal alone, not to the text of MenuStyleSheet, and one argument fills
    // both places of %1.
    QString sheet = MenuStyleSheet(MenuColors)
        + u"QMenu { border: 1px solid %1; padding: 2px; }\n"
          u"QMenu::item { padding: 4px 22px 4px 24px; color: #000000; }\n"
          u"QMenu::item:disabled { color: #8a96a8; }\n"
          u"QMenu::separator { height: 1px; background: %1; margin: 3px 4px 3px 24px; }\n"
          u"QMenu::indicator { width: 11px; height: 11px; left: 6px; }\n"_s.arg(line.name());
    sheet += u"QMenu::indicator:checked { image: url(:/pictures/chat/check.png); }\n"_s;
    const auto& [start, end, border] = CheckColors;
    // One valid colour is enough: with no start and an end of #7aa6e0, both stops become #7aa6e0
    // and the fill is flat. With neither, the check mark keeps a plain background.
    if (start.isValid() || end.isValid())
        sheet += u"QMenu::indicator:checked { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, "
                 u"stop:1 %2); border: 1px solid %3; }\n"_s.arg((start.isValid() ? start : end).name(),
                     (end.isValid() ? end : start).name(), (border.isValid() ? border : line).name());
    for (QMenu* menu : form_.findChildren<QMenu*>())
        menu->setStyleSheet(sheet);
}

// Lays a skin's pictures over the current look; a file that is absent or unreadable leaves its
// label or button as it was. BuildPortraits must have run before.
void TChatFrame::LoadSkinPictures(const QString& folder)
{
    const auto file = [&folder](const QString& name) {
        const QString path = ResolveNoCase(folder, name);
        // An empty path makes QPixmap null, which the loops below take as "not in this skin".
        return QFileInfo(path).isFile() ? path : QString();
    };
    const std::pair<QLabel*, const char16_t*> pictures[] = { { imgFramLeftTopCorner,
                                                                 u"FramLeftTopCorner.bmp" },
        { imgFramRightTopCorner, u"FramRightTopCorner.bmp" },
        { imgFramLeftBottomCorner, u"FramLeftBottomCorner.bmp" },
        { imgFramRightBottomCorner, u"FramRightBottomCorner.bmp" },
        { imgFramTopCenter, u"FramTopCenter.bmp" }, { imgFramBottomCenter, u"FramBottomCenter.bmp" },
        { imgFramLeftCenter, u"FramLeftCenter.bmp" }, { imgFramRightCenter, u"FramRightCenter.bmp" },
        { imgFramLeftCenterTop, u"FramLeftCenterTop.bmp" },
        { imgFramRightCenterTop, u"FramRightCenterTop.bmp" }, { imgTopCenterLeft, u"TopCenterLeft.bmp" },
        { imgTopCenterRight, u"TopCenterRight.bmp" }, { imgTopBgLeft, u"TopCenter.bmp" },
        { imgContentTopCenter, u"ContentTopCenter.bmp" }, { imgImageTitle, u"ImageTitle.bmp" },
        { imgContentColor, u"ContentColor.bmp" }, { imgContentTop2Right, u"ContentTop2Right.bmp" },
        { imgContentColor2, u"ContentColor2.bmp" }, { imgContentCenterRight, u"ContentCenterRight.bmp" },
        { imgImageFramTop, u"ImageFramTop.bmp" }, { imgImageFramBottom, u"ImageFramBottom.bmp" },
        { imgContentTop2Left, u"ContentTop2Left.bmp" } };
    for (const auto& [label, name] : pictures) {
        const QString path = file(QString::fromUtf16(name));
        const QPixmap picture(path);
        if (picture.isNull())
            continue;
        // Drops the gradient set by Paint, so it cannot show behind the skin's picture. This
        // happens only once a picture has loaded, so the other labels keep theirs.
        label->setStyleSheet(QString());
        if (label->hasScaledContents())
            label->setPixmap(picture);
        else
            SetFixedPicture(label, picture);
    }
    // This background is tiled as a brush instead of stretched. The style sheet has to go first
    // because it would override the palette, and autoFillBackground is what makes the label paint
    // the brush.
    if (const QPixmap brush(file(u"TopBgRight.bmp"_s)); !brush.isNull()) {
        imgTopBgImage->setPixmap(brush);
        imgTopBgRight->setStyleSheet(QString());
        imgTopBgRight->clear();
        QPalette palette = imgTopBgRight->palette();
        palette.setBrush(QPalette::Window, QBrush(brush));
        imgTopBgRight->setPalette(palette);
        imgTopBgRight->setAutoFillBackground(true);
    }

    // Loads four pictures into the list at `index` and tells whether that worked, so callers
    // redraw the other buttons that share them only when something changed.
    const auto strip = [&file](TImageList& list, const QString& name, TImageButton* button, int index) {
        const QString path = file(name);
        return !path.isEmpty() && LoadImageListStrip(list, path, button, 4, index);
    };
    // Only menuFile is handed to the loader; the other three menu buttons show the same pictures
    // and need their own redraw. The second portrait arrow below is in the same position.
    if (strip(ilsMenus, u"MemuButton.bmp"_s, menuFile, 0))
        for (TImageButton* button : { menuLook, menuOption, menuHelp })
            button->RedrawImage();
    if (strip(ilsPopButtons, u"Arrow.bmp"_s, pmenToImgButton, 0))
        pmenOwnerImgButton->RedrawImage();
    strip(ilsSystemButtons, u"FormClose.bmp"_s, btnFormClose, 0);
    strip(ilsSystemButtons, u"FormRestore.bmp"_s, btnRestore, 4);
    strip(ilsSystemButtons, u"FormMinimum.bmp"_s, btnFormMinimum, 8);
    strip(ilsSystemButtons, u"FormMaximum.bmp"_s, btnFormMaximum, 12);
    btnFormMinimum->RedrawImage(btnFormMinimum->MouseLeaveImageIndex());
    btnRestore->RedrawImage(btnRestore->MouseLeaveImageIndex());
    // Comes after all pictures, since the panel sizes and the corner region follow from them.
    FitFrame();
}

// Sizes the borders and the title by their pictures, with a constant where a label has none. Left
// and right corners of 5 and 8 pixels make the strip 8 high, so neither is cut off.
void TChatFrame::FitFrame()
{
    const auto height = [](const QLabel* label, int fallback) {
        const int own = label->pixmap().height();
        return own > 0 ? own : fallback;
    };
    const auto width = [](const QLabel* label, int fallback) {
        const int own = label->pixmap().width();
        return own > 0 ? own : fallback;
    };
    panFramTop->setFixedHeight(
        std::max(height(imgFramLeftTopCorner, kEdge), height(imgFramRightTopCorner, kEdge)));
    panFramBottom->setFixedHeight(std::max(
        height(imgFramLeftBottomCorner, kBottomEdge), height(imgFramRightBottomCorner, kBottomEdge)));
    panLeftCenter->setFixedWidth(width(imgFramLeftCenter, kEdge));
    panRightCenter->setFixedWidth(width(imgFramRightCenter, kEdge));
    const int title = height(imgTopBgLeft, kTitleHeight);
    panTitle->setFixedHeight(title);
    // The upper side parts take the title's height, so that they end level with the band between
    // them.
    imgFramLeftCenterTop->setFixedHeight(title);
    imgFramRightCenterTop->setFixedHeight(title);
    ApplyCornerRegion();
}

// ---- frame ----

void TChatFrame::ApplyCornerRegion()
{
    // The qualifier is required: inside the class the member of the same name hides the free
    // function. The call is repeated after each resize, show and change of pictures.
    rilo::ApplyCornerRegion(form_, imgFramLeftTopCorner, imgFramRightTopCorner, imgFramLeftBottomCorner,
        imgFramRightBottomCorner, kFrameKeyColour);
}

// Opposite corners share a diagonal cursor. With `sizing` false all borders show the arrow,
// matching FrameCommandFor, which gives no command while maximised.
void TChatFrame::SetFrameCursors(bool sizing)
{
    const std::pair<QLabel*, Qt::CursorShape> cursors[] = { { imgFramLeftCenter, Qt::SizeHorCursor },
        { imgFramLeftCenterTop, Qt::SizeHorCursor }, { imgFramRightCenter, Qt::SizeHorCursor },
        { imgFramRightCenterTop, Qt::SizeHorCursor }, { imgFramTopCenter, Qt::SizeVerCursor },
        { imgFramBottomCenter, Qt::SizeVerCursor }, { imgFramLeftTopCorner, Qt::SizeFDiagCursor },
        { imgFramRightBottomCorner, Qt::SizeFDiagCursor }, { imgFramRightTopCorner, Qt::SizeBDiagCursor },
        { imgFramLeftBottomCorner, Qt::SizeBDiagCursor } };
    for (const auto& [picture, shape] : cursors)
        picture->setCursor(sizing ? shape : Qt::ArrowCursor);
}

// Returns the command for a press on a picture, or 0 for none. While maximised the answer is 0
// throughout, so the window can be neither moved nor resized.
int TChatFrame::FrameCommandFor(const QWidget* picture) const
{
    if (maxState_ == 2)
        return 0;
    if (IsTitlePicture(picture))
        return SC_MOVE_CAPTION;
    const std::pair<const QWidget*, int> commands[] = { { imgFramLeftCenter, SC_SIZE_LEFT },
        { imgFramLeftCenterTop, SC_SIZE_LEFT }, { imgFramRightCenter, SC_SIZE_RIGHT },
        { imgFramRightCenterTop, SC_SIZE_RIGHT }, { imgFramTopCenter, SC_SIZE_TOP },
        { imgFramLeftTopCorner, SC_SIZE_TOPLEFT }, { imgFramRightTopCorner, SC_SIZE_TOPRIGHT },
        { imgFramBottomCenter, SC_SIZE_BOTTOM }, { imgFramLeftBottomCorner, SC_SIZE_BOTTOMLEFT },
        { imgFramRightBottomCorner, SC_SIZE_BOTTOMRIGHT } };
    for (const auto& [control, command] : commands)
        if (picture == control)
            return command;
    return 0;
}

// Decides which widgets act as title bar: they drag the window, maximise it on a double click and
// open the system menu on a right click.
bool TChatFrame::IsTitlePicture(const QObject* watched) const
{
    return watched == panTitle || watched == imgTopBgLeft || watched == imgTopCenterLeft || watched == labWith
        || watched == form_.lblNick || watched == imgTopCenterRight || watched == panSystemButton
        || watched == imgTopBgRight || watched == imgContentTop2Left;
}

void TChatFrame::ToggleMaximized()
{
    SetMaximized(maxState_ == 0 ? 2 : 0);
}

// Fills the screen's work area by geometry, without Qt's maximised state, so maxState_ is the only
// record of it. State 2 maximises and any other value restores. The form's MsgOut2 must exist
// before the call.
void TChatFrame::SetMaximized(int state)
{
    if (state == 2) {
        // Saves the bounds only on entering the state; a second call with 2 would otherwise store
        // the maximised geometry and lose the way back.
        if (maxState_ != 2)
            restoreBounds_ = form_.geometry();
        if (const QScreen* screen = form_.screen())
            form_.setGeometry(screen->availableGeometry());
        SetFrameCursors(false);
        SetMaximizeItem(false, LangStr("RiloMain", "069_msg"));
        form_.MsgOut2->setMaximumHeight(QWIDGETSIZE_MAX);
        maxState_ = 2;
    } else {
        maxState_ = 0;
        // The saved bounds are invalid if the window was never maximised; the form then keeps its
        // present geometry.
        if (restoreBounds_.isValid())
            form_.setGeometry(restoreBounds_);
        SetFrameCursors(true);
        SetMaximizeItem(false, LangStr("RiloMain", "068_msg"));
        // The input box has a height limit only outside the maximised state; the branch above
        // lifts it.
        form_.MsgOut2->setMaximumHeight(kMaxInputHeight);
    }
    // Exactly one of the two toggle buttons is visible: btnRestore while not maximised,
    // btnFormMaximum while maximised. Both run ToggleMaximized.
    btnRestore->setVisible(maxState_ != 2);
    btnFormMaximum->setVisible(maxState_ == 2);
}

void TChatFrame::SetMaximizeItem(bool restores, const QString& text)
{
    maximizeItemRestores_ = restores;
    SysMaximize->setText(text);
}

void TChatFrame::SysCommand(int command)
{
    switch (command) {
    case SC_MAXIMIZE:
        ToggleMaximized();
        break;
    case SC_MINIMIZE:
        form_.showMinimized();
        // Updates the menu item at once. The state event may bring a second call through
        // eventFilter, which finds the item already right and leaves it the same.
        WindowStateChanged();
        break;
    case SC_RESTORE:
        form_.showNormal();
        WindowStateChanged();
        break;
    case SC_CLOSE:
        form_.close();
        break;
    default:
        break;
    }
}

void TChatFrame::WindowStateChanged()
{
    const Qt::WindowStates state = form_.windowState();
    // The window manager's maximise becomes the window's own.
    if (state.testFlag(Qt::WindowMaximized)) {
        // The flag is cleared before toggling, because the state change this causes re-enters here
        // through eventFilter and would toggle again if it still saw the flag. A window already in
        // state 2 goes back to its old bounds.
        form_.setWindowState(state & ~Qt::WindowMaximized);
        ToggleMaximized();
        return;
    }
    const bool maximised = maxState_ == 2;
    // While minimised the item restores, and its text is the opposite of the usual one: 068_msg
    // for a window that was maximised, 069_msg otherwise. The branch below swaps it back once,
    // when the window has returned.
    if (state.testFlag(Qt::WindowMinimized))
        SetMaximizeItem(true, LangStr("RiloMain", maximised ? "068_msg" : "069_msg"));
    else if (maximizeItemRestores_)
        SetMaximizeItem(false, LangStr("RiloMain", maximised ? "069_msg" : "068_msg"));
}

// Returning true consumes an event and false lets it continue. The order of the tests matters: the
// add label and the portraits are settled before the title and border rules, whose last branch
// takes any left press.
bool TChatFrame::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == &form_) {
        if (type == QEvent::Resize || type == QEvent::Show)
            ApplyCornerRegion();
        else if (type == QEvent::WindowStateChange)
            WindowStateChanged();
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only these three types get past, which is what makes the cast to QMouseEvent below valid.
    if (!widget
        || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
            && type != QEvent::MouseButtonRelease))
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (widget == labAddRoster) {
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            form_.btnAddRoster->click();
        return false;
    }
    if (widget == form_.ImageCap || widget == form_.ImageDisp) {
        // Acts on release and only inside the picture, so a press can be cancelled by moving off
        // before letting go.
        if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton
            && widget->rect().contains(mouse->position().toPoint())) {
            if (widget == form_.ImageCap)
                form_.ChangeOwnPortrait();
            else
                form_.mnuUpdataDispImgClick();
        }
        return false;
    }
    if (type == QEvent::MouseButtonDblClick && IsTitlePicture(widget)) {
        ToggleMaximized();
        return true;
    }
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton && IsTitlePicture(widget)) {
        SystemMenu->popup(mouse->globalPosition().toPoint());
        return true;
    }
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        // 0 means no command, as when maximised. The press is consumed all the same and does not
        // travel on to the parent widgets.
        if (const int command = FrameCommandFor(widget))
            OnFrameCommand(command);
        return true;
    }
    return false;
}

} // namespace rilo
