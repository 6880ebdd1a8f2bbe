/*
 * Builds the main window in code: its frame, left content column, web pane, menus and built-in
 * pictures. The constructor fills the image lists first, since the controls take their images from
 * them, then makes the control tree and the menus, sets the size and draws the image buttons.
 * Controls belong to their Qt parents, and the window's members are plain pointers to them for
 * other code to fill, show and connect. Small helpers hide the repeated set-up, and two event
 * filters paint backgrounds and keep pictures stretched behind a panel. At run time the window
 * only places its own buttons and passes closing, showing and resizing on to optional callbacks.
 */
#include "shell/main_window/main_form.h"

#include "ui/image_button.h"
#include "ui/picture_file.h"
#include "ui/qe_utils.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Shared by the left title, the web pane's title and the panel of window buttons, so the three
// meet as one band across the window. Changing one of them alone would break the line.
constexpr int kTitleHeight = 24;
// The window's minimum width of 211 is this plus the two side borders of 5 pixels. At that width
// nothing is left for the web pane, so the three numbers must change together.
constexpr int kContentWidth = 201;

// Colours of the built-in look: bands that shade from top to bottom over the control's height.
QBrush Shade(QRgb top, QRgb bottom)
{
    // In this mode 0 and 1 are fractions of the painted shape's box, not pixels, so one brush
    // shades a 22-pixel strip and a 72-pixel panel alike from edge to edge. QColor made from a
    // QRgb ignores the alpha byte, so the six-digit colours are opaque.
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, QColor(top));
    gradient.setColorAt(1, QColor(bottom));
    return QBrush(gradient);
}
QBrush TitleBand()
{
    return Shade(0xe6f0fd, 0xb3cff2);
}
QBrush Body()
{
    return Shade(0xffffff, 0xe6effb);
}

QWidget* Panel(QWidget* parent, const QString& name)
{
    return Named(new QWidget(parent), name);
}

// A picture control; stretched pictures fill the control whatever its size.
QLabel* Picture(QWidget* parent, const QString& name, bool stretched = true)
{
    // With stretched off, the pixmap keeps its own size inside the label. The frame corners and
    // the fold glyphs use that, as scaling would distort them.
    auto* label = Named(new QLabel(parent), name);
    label->setScaledContents(stretched);
    return label;
}

// Fills the control's background before it draws itself. Neither a style sheet (which puts the
// control and all it holds under the style-sheet style, whose polish is a large part of the
// first show) nor the palette (which hands the colour down to the controls it holds, whose
// frames are drawn from it).
class TBackgroundFill : public QObject {
public:
    // Being the control's child, the filter lives exactly as long as the control needs it and no
    // one has to keep a pointer to it.
    TBackgroundFill(QWidget* control, const QBrush& background)
        : QObject(control)
        , background_(background)
    {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter runs before the control's own paint handler, so the fill ends up under the
        // pixmap, text or frame. The painter is a temporary that ends with the statement: it must
        // be finished before the control opens its own painter on the same device.
        if (event->type() == QEvent::Paint) {
            auto* control = static_cast<QWidget*>(watched);
            QPainter(control).fillRect(control->rect(), background_);
        }
        // Returning false lets the event go on to the control; true would swallow the paint and
        // leave just the background.
        return false;
    }

private:
    QBrush background_;
};

void Paint(QWidget* widget, const QBrush& background)
{
    // The new object is owned by the widget. A second call adds a filter rather than replacing the
    // first, and since Qt runs the latest filter first, the older fill would cover the newer one.
    // Call it once per widget.
    new TBackgroundFill(widget, background);
}

QLabel* Text(QWidget* parent, const QString& name, const QString& text = {})
{
    auto* label = Named(new QLabel(text, parent), name);
    // Plain text keeps Qt from guessing at rich text: a nickname or signature holding tags appears
    // as typed instead of being laid out as HTML.
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// An image button of the list showing the four images from the first index on (leave,
// disabled, pressed, enter).
TImageButton* Button(
    QWidget* parent, const QString& name, TImageList& list, int first, const QString& hint = {})
{
    auto* button = Named(new TImageButton(parent), name);
    button->UseStrip(list, first);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(hint);
    return button;
}

// A box layout without margins on the widget.
template <class TLayout> TLayout* Box(QWidget* widget, int spacing)
{
    // Constructing the layout with the widget also installs it there. Qt allows one layout per
    // widget and refuses a second, so call this once for a widget and fetch the layout later
    // through layout().
    auto* layout = new TLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* Row(QWidget* widget, int spacing = 0)
{
    return Box<QHBoxLayout>(widget, spacing);
}

QVBoxLayout* Column(QWidget* widget, int spacing = 0)
{
    return Box<QVBoxLayout>(widget, spacing);
}

// A frame strip: a corner picture at each end and a stretched picture between them.
QWidget* Strip(QWidget* parent, const QString& name, int height, const std::array<QLabel**, 3>& pictures,
    const std::array<QString, 3>& names)
{
    // The pictures come as addresses of the window's members, which this function fills in; they
    // hold no usable label before it runs. Both arrays go left corner, centre, right corner.
    QWidget* strip = Panel(parent, name);
    strip->setFixedHeight(height);
    auto* row = Row(strip);
    for (int i = 0; i < 3; ++i) {
        *pictures[i] = Picture(strip, names[i], i == 1);
        // The centre has stretch 1 and scaled contents, so it takes up the spare width. The
        // corners get stretch 0 here and their fixed size in BuildFrame, once their pixmaps are
        // loaded.
        row->addWidget(*pictures[i], i == 1 ? 1 : 0);
    }
    return strip;
}

// Lays the picture under every other child of its panel, filling it.
class TFillBehind : public QObject {
public:
    TFillBehind(QWidget* panel, QLabel* picture)
        : QObject(panel)
        , picture_(picture)
    {
        // The picture must be a child of this panel, because its geometry is set in the panel's
        // coordinates. Lowering it puts it under the siblings there now, and children made later
        // are stacked on top anyway, so a backdrop may come before or after the controls.
        panel->installEventFilter(this);
        picture->lower();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The picture is in no layout, so this is what sizes it. By the time a resize event
        // arrives the panel already has its new size, and a hidden panel receives its pending
        // resize when it is first shown.
        if (event->type() == QEvent::Resize)
            picture_->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QLabel* picture_;
};

QLabel* Backdrop(QWidget* panel, const QString& name)
{
    auto* picture = Picture(panel, name);
    picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    new TFillBehind(panel, picture);
    return picture;
}

void FillList(TImageList& list, const QString& file)
{
    // Cuts the strip from left to right into cells of the list's size. With cells 16 wide, a strip
    // of 70 gives images at 0, 16, 32 and 48; the cell at 64 would end at 80, so the last 6 pixels
    // are dropped. A null image or one lower than the cell adds nothing. The cell width is the
    // step and must be above zero.
    const QImage strip = ReadPictureFile(file);
    for (int x = 0; !strip.isNull() && strip.height() >= list.Height() && x + list.Width() <= strip.width();
         x += list.Width())
        list.Add(strip.copy(x, 0, list.Width(), list.Height()));
}

void SetPicture(QLabel* label, const QString& file)
{
    label->setPixmap(ReadPixmapFile(file));
}

QAction* Item(QMenu* menu, const QString& name, const QString& text, int tag = 0)
{
    auto* action = Named(menu->addAction(text), name);
    // The tag travels as the action's data, so one handler can serve several entries and tell them
    // apart. Entries that need no tag carry 0, which is also the tag of the online entry.
    action->setData(tag);
    return action;
}

QAction* SubMenu(QMenu* menu, const QString& name, const QString& text)
{
    // The menu and the action that opens it share one name, and it is the action that is returned.
    // Callers show, hide or caption the sub-menu through it and reach the menu itself with menu().
    auto* sub = Named(menu->addMenu(text), name);
    return Named(sub->menuAction(), name);
}

QAction* Radio(QMenu* menu, const QString& name, const QString& text, int tag)
{
    auto* action = Item(menu, name, text, tag);
    // The entry can be checked but joins no action group here, so checking one does not make Qt
    // clear its neighbours.
    action->setCheckable(true);
    return action;
}

// Presence entries of the three presence menus: online, busy, lunch, away, invisible.
struct TPresenceItems {
    QAction* online;
    QAction* busy;
    QAction* lunch;
    QAction* away;
    QAction* invisible;
};

// Taking the names as a reference to an array of five makes the compiler reject a list of another
// length. They must come in the order online, busy, lunch, away, invisible. The entries are
// created inside a braced list, which C++ evaluates left to right, so that is also their order in
// the menu.
TPresenceItems PresenceItems(QMenu* menu, const QString (&names)[5])
{
    // The invisible entry carries tag -1: it is no show value.
    return { Radio(menu, names[0], u"在线"_s, 0), Radio(menu, names[1], u"忙碌"_s, 4),
        Radio(menu, names[2], u"就餐"_s, 2), Radio(menu, names[3], u" 离开"_s, 3),
        Radio(menu, names[4], u"隐身"_s, -1) };
}

} // namespace

// Qt::Window keeps this a top-level window even when it has a parent. The frameless hint removes
// the system's border and title bar, which is why borders, title and window buttons are built as
// ordinary controls. The five timers come from one source, so the caller decides what drives them.
TfrmRiloMain::TfrmRiloMain(const TTimerSource& timers, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , timAutoAway(MakeTimer(timers))
    , timTrayAlert(MakeTimer(timers))
    , timReconnect(MakeTimer(timers))
    , timFlasher(MakeTimer(timers))
    , timPres(MakeTimer(timers))
{
    setObjectName(u"frmRiloMain"_s);
    setWindowTitle(u"RILO"_s);
    setMinimumWidth(211);
    // Must precede BuildFrame: BuildContactPage takes two glyphs out of ImgLst24b while it builds,
    // and every image button is given its list there.
    LoadBuiltInLook();
    BuildFrame();
    BuildMenus();
    // Comes after the frame is built because a resize event ends in PlaceSystemButtons, which
    // reads three of its panels. At 740 wide the web pane gets 740 - 10 - 201 = 529 pixels.
    resize(740, 658);
    for (TImageButton* button : ImageButtons())
        button->RedrawImage();
}

TfrmRiloMain::~TfrmRiloMain()
{
    // The controllers the window owns go first: their event filters must not see the controls
    // going.
    const QObjectList children = this->children();
    // Works on a copy of the child list, since each delete takes the child out of the live one.
    // Widgets, menus among them, and the layout are skipped and go later in QWidget's own
    // destructor. An object meant to be gone before the controls must therefore be a direct child
    // of the window.
    for (QObject* child : children)
        if (!child->isWidgetType() && !qobject_cast<QLayout*>(child))
            delete child;
}

namespace {

// The image lists of the built-in look and their strips.
constexpr std::pair<TImageList TfrmRiloMain::*, const char16_t*> kBuiltInLists[] = {
    { &TfrmRiloMain::ilsSystemButtons, u":/pictures/main/ilsSystemButtons.png" },
    { &TfrmRiloMain::ilsMode, u":/pictures/main/ilsMode.png" },
    { &TfrmRiloMain::ilsMenus, u":/pictures/main/ilsMenus.png" },
    { &TfrmRiloMain::ilsCallRelator, u":/pictures/main/ilsCallRelator.png" },
    { &TfrmRiloMain::ilsPersonSet, u":/pictures/main/ilsPersonSet.png" },
    { &TfrmRiloMain::ilsCalledRecord, u":/pictures/main/ilsCalledRecord.png" },
    { &TfrmRiloMain::ilsRecentCalled, u":/pictures/main/ilsRecentCalled.png" },
    { &TfrmRiloMain::ilsRecentCalledClose, u":/pictures/main/ilsRecentCalledClose.png" },
    { &TfrmRiloMain::ilsWebPageTitle, u":/pictures/buttons/web_page_title.png" },
    { &TfrmRiloMain::ilsWebPageClose, u":/pictures/main/ilsWebPageClose.png" },
    { &TfrmRiloMain::ilsWebBack, u":/pictures/main/ilsWebBack.png" },
    { &TfrmRiloMain::ilsWebButtons1, u":/pictures/main/ilsWebButtons1.png" },
    { &TfrmRiloMain::ilsWebButtons2, u":/pictures/main/ilsWebButtons2.png" },
    { &TfrmRiloMain::ilsWebMoves, u":/pictures/main/ilsWebMoves.png" },
    { &TfrmRiloMain::imglst16, u":/pictures/lists/imglst16.png" },
    { &TfrmRiloMain::ImgLst24b, u":/pictures/lists/ImgLst24b.png" },
};

// The frame pictures, in the order of FramePicture.
constexpr const char16_t* kFramePictures[] = { u":/pictures/frame/FramLeftTopCorner.png",
    u":/pictures/frame/FramRightTopCorner.png", u":/pictures/frame/FramLeftBottomCorner.png",
    u":/pictures/frame/FramRightBottomCorner.png", u":/pictures/frame/FramTopCenter.png",
    u":/pictures/frame/FramBottomCenter.png", u":/pictures/frame/FramLeftCenter.png",
    u":/pictures/frame/FramRightCenter.png" };

} // namespace

QStringList TfrmRiloMain::BuiltInPictureFiles()
{
    // Names the files without reading them: the 16 image-list strips first, then the 8 frame
    // pictures. The same two tables drive the loading, so a picture added to either appears here
    // too.
    QStringList files;
    for (const auto& [list, file] : kBuiltInLists)
        files.append(QString::fromUtf16(file));
    for (const char16_t* file : kFramePictures)
        files.append(QString::fromUtf16(file));
    return files;
}

void TfrmRiloMain::LoadBuiltInLook()
{
    // FillList adds to a list without emptying it, so this is meant to run once on fresh lists.
    // The buttons address their images by position, and those positions count from the first image
    // of a strip.
    for (const auto& [list, file] : kBuiltInLists)
        FillList(this->*list, QString::fromUtf16(file));
}

void TfrmRiloMain::BuildFrame()
{
    // Three rows: the top strip of 5 pixels, the middle row taking all spare height, and the
    // bottom strip of 7. The middle row is a layout nested in this one, and Qt gives nested
    // layouts no margins of their own, so just its spacing is cleared.
    auto* form = Column(this);

    AdvPanel7
        = Strip(this, u"AdvPanel7"_s, 5, { &imgFramLeftTopCorner, &imgFramTopCenter, &imgFramRightTopCorner },
            { u"imgFramLeftTopCorner"_s, u"imgFramTopCenter"_s, u"imgFramRightTopCorner"_s });

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    panLeftCenter = Panel(this, u"panLeftCenter"_s);
    panLeftCenter->setFixedWidth(5);
    imgFramLeftCenter = Backdrop(panLeftCenter, u"imgFramLeftCenter"_s);
    panRightCenter = Panel(this, u"panRightCenter"_s);
    panRightCenter->setFixedWidth(5);
    imgFramRightCenter = Backdrop(panRightCenter, u"imgFramRightCenter"_s);

    // These two calls create panContentFram and AdvPanel8, so they must run before the panels are
    // put into the row below.
    BuildContentColumn();
    BuildWebPane();
    middle->addWidget(panLeftCenter);
    middle->addWidget(panContentFram);
    // The web pane alone has a stretch factor, so widening the window widens this pane and leaves
    // the left column and the borders as they are.
    middle->addWidget(AdvPanel8, 1);
    middle->addWidget(panRightCenter);

    AdvPanel6 = Strip(this, u"AdvPanel6"_s, 7,
        { &imgFramLeftBottomCorner, &imgFramBottomCenter, &imgFramRightBottomCorner },
        { u"imgFramLeftBottomCorner"_s, u"imgFramBottomCenter"_s, u"imgFramRightBottomCorner"_s });

    form->addWidget(AdvPanel7);
    form->addLayout(middle, 1);
    form->addWidget(AdvPanel6);

    for (int i = 0; i < 8; ++i) {
        QLabel* picture = FramePicture(i);
        SetPicture(picture, QString::fromUtf16(kFramePictures[i]));
        // Indices 0 to 3 are the corners, which are pinned to the size of their pixmap and so need
        // it loaded first. Indices 4 to 7 are the edges and stay free to stretch. The strips and
        // side panels must exist by now, as FramePicture returns their labels.
        if (i < 4)
            picture->setFixedSize(picture->pixmap().size());
    }

    // The window buttons lie over the title, at the right end of the window.
    panSystemButton = Panel(this, u"panSystemButton"_s);
    // The x of 0 is provisional: PlaceSystemButtons moves the panel to the right end on each
    // resize. The y of 5 is the height of the top strip.
    panSystemButton->setGeometry(0, 5, 56, kTitleHeight);
    imgSystemButtonBak = Backdrop(panSystemButton, u"imgSystemButtonBak"_s);
    Paint(imgSystemButtonBak, TitleBand());
    // The last number is the first of four images: close uses 0 to 3, btnRestore 4 to 7, minimise
    // 8 to 11 and btnFormMaximum 12 to 15. The order in the strip differs from the order on
    // screen.
    btnFormMinimum = Button(panSystemButton, u"btnFormMinimum"_s, ilsSystemButtons, 8, u"最小化"_s);
    btnRestore = Button(panSystemButton, u"btnRestore"_s, ilsSystemButtons, 4, u"最大化"_s);
    btnFormMaximum = Button(panSystemButton, u"btnFormMaximum"_s, ilsSystemButtons, 12, u"还原"_s);
    btnFormClose = Button(panSystemButton, u"btnFormClose"_s, ilsSystemButtons, 0, u"关闭"_s);
    auto* buttons = Row(panSystemButton, 0);
    buttons->setContentsMargins(2, 4, 3, 5);
    buttons->addStretch(1);
    buttons->addWidget(btnFormMinimum);
    buttons->addWidget(btnRestore);
    buttons->addWidget(btnFormMaximum);
    buttons->addWidget(btnFormClose);
    // By their tooltips, btnRestore offers to maximise and btnFormMaximum to restore. The window
    // starts unmaximised, so the second is hidden; both sit in the layout, and a hidden one takes
    // no room.
    btnFormMaximum->hide();
    // The panel belongs to no layout and overlaps the web pane's title, so it has to be on top of
    // its siblings to be seen and clicked.
    panSystemButton->raise();
}

void TfrmRiloMain::BuildContentColumn()
{
    panContentFram = Panel(this, u"panContentFram"_s);
    panContentFram->setFixedWidth(kContentWidth);
    auto* column = Column(panContentFram);

    AdvPanel21 = Panel(panContentFram, u"AdvPanel21"_s);
    AdvPanel21->setFixedHeight(kTitleHeight);
    imgContentTop1 = Backdrop(AdvPanel21, u"imgContentTop1"_s);
    Paint(imgContentTop1, TitleBand());
    labVersion = Text(AdvPanel21, u"labVersion"_s, u"RILO"_s);
    SetTextColour(*labVersion, QColor(0x1d56b5), true);
    auto* title = Row(AdvPanel21);
    title->setContentsMargins(8, 0, 0, 0);
    title->addWidget(labVersion);
    title->addStretch(1);

    // Own identity: portrait, nickname and presence, account, signature, status button.
    panMainTop = Panel(panContentFram, u"panMainTop"_s);
    // The children here have fixed positions instead of a layout. That works because the column's
    // width never changes: the rightmost labels end at 150 + 48 = 198 and 62 + 136 = 198, inside
    // the 201 pixels. A wider text is cut off rather than pushing its neighbours.
    panMainTop->setFixedHeight(72);
    imgContentTop3 = Backdrop(panMainTop, u"imgContentTop3"_s);
    Paint(imgContentTop3, Body());
    imgMainFace = Picture(panMainTop, u"imgMainFace"_s);
    imgMainFace->setGeometry(6, 6, 48, 48);
    // A plain box is drawn in the text colour.
    imgMainFace->setFrameShape(QFrame::Box);
    SetTextColour(*imgMainFace, QColor(0x8fb2e0));
    Paint(imgMainFace, Qt::white);
    panFind = Panel(panMainTop, u"panFind"_s);
    panFind->setGeometry(60, 4, 22, 22);
    btnFind = Named(new QToolButton(panFind), u"btnFind"_s);
    btnFind->setGeometry(1, 1, 20, 20);
    btnFind->setAutoRaise(true);
    btnFind->setIconSize(QSize(16, 16));
    btnFind->setToolTip(u"更改状态"_s);
    lblSelfNickName = Text(panMainTop, u"lblSelfNickName"_s);
    lblSelfNickName->setGeometry(84, 6, 66, 18);
    SetTextColour(*lblSelfNickName, QColor(0x3d5f8c), true);
    lblStatus = Text(panMainTop, u"lblStatus"_s);
    lblStatus->setGeometry(150, 6, 48, 18);
    SetTextColour(*lblStatus, QColor(0x3d5f8c));
    lblRiloID = Text(panMainTop, u"lblRiloID"_s);
    lblRiloID->setGeometry(62, 28, 136, 16);
    SetTextColour(*lblRiloID, QColor(0x3d5f8c));
    lblSign = Text(panMainTop, u"lblSign"_s);
    lblSign->setGeometry(62, 48, 136, 18);
    SetTextColour(*lblSign, QColor(0x6b7f99));

    // The menu buttons.
    imgContentTop2 = Picture(panContentFram, u"imgContentTop2"_s);
    // This label is both the band and the parent of the buttons, so it needs no backdrop. The
    // bottom strip is made in the same way.
    imgContentTop2->setFixedHeight(30);
    Paint(imgContentTop2, TitleBand());
    btnMenu1 = Button(imgContentTop2, u"btnMenu1"_s, ilsMenus, 0, u"菜单"_s);
    btnMenu2 = Button(imgContentTop2, u"btnMenu2"_s, ilsMenus, 4, u"联系人"_s);
    btnMenu3 = Button(imgContentTop2, u"btnMenu3"_s, ilsMenus, 8, u"帮助"_s);
    auto* menus = Row(imgContentTop2, 6);
    menus->setContentsMargins(8, 3, 8, 3);
    menus->addWidget(btnMenu1);
    menus->addWidget(btnMenu2);
    menus->addWidget(btnMenu3);
    menus->addStretch(1);

    // The centre pages between their two edge pictures.
    auto* centre = new QHBoxLayout;
    centre->setSpacing(0);
    imgContentCenterLeft = Picture(panContentFram, u"imgContentCenterLeft"_s);
    imgContentCenterLeft->setFixedWidth(1);
    Paint(imgContentCenterLeft, QColor(0x8fb2e0));
    imgContentCenterRight = Picture(panContentFram, u"imgContentCenterRight"_s);
    imgContentCenterRight->setFixedWidth(1);
    Paint(imgContentCenterRight, QColor(0x8fb2e0));
    panPageControl = Panel(panContentFram, u"panPageControl"_s);
    Paint(panPageControl, Qt::white);
    auto* pages = Column(panPageControl);
    panMainRoster = Panel(panPageControl, u"panMainRoster"_s);
    panTemp = Panel(panPageControl, u"panTemp"_s);
    panVoip = Panel(panPageControl, u"panVoip"_s);
    panAudio = Panel(panPageControl, u"panAudio"_s);
    panVideo = Panel(panPageControl, u"panVideo"_s);
    // The five pages share one column and one is visible at the start. Hidden widgets take no
    // space in a layout, so changing pages means hiding one and showing another. Each page gets an
    // empty column layout ready for its content.
    for (QWidget* page : { panMainRoster, panTemp, panVoip, panAudio, panVideo }) {
        pages->addWidget(page);
        Column(page);
        if (page != panMainRoster)
            page->hide();
    }
    // Has to follow the loop, because it fetches the layout that the loop gave to panMainRoster.
    BuildContactPage();
    AdvPanel22 = Panel(panPageControl, u"AdvPanel22"_s);
    // This panel is in no layout, so showing it would not move or shrink the pages; whoever shows
    // it must also place it.
    AdvPanel22->hide();
    centre->addWidget(imgContentCenterLeft);
    centre->addWidget(panPageControl, 1);
    centre->addWidget(imgContentCenterRight);

    // The bottom strip with the mode buttons.
    imgContentBottom = Picture(panContentFram, u"imgContentBottom"_s);
    imgContentBottom->setFixedHeight(22);
    Paint(imgContentBottom, TitleBand());
    btnSimpleMode = Button(imgContentBottom, u"btnSimpleMode"_s, ilsMode, 0, u"简便模式"_s);
    btnDoneMode = Button(imgContentBottom, u"btnDoneMode"_s, ilsMode, 4, u"完全模式"_s);
    auto* modes = Row(imgContentBottom);
    modes->setContentsMargins(0, 3, 6, 4);
    modes->addStretch(1);
    modes->addWidget(btnSimpleMode);
    modes->addWidget(btnDoneMode);
    // The window starts in full mode, so the button that leads to simple mode is the visible one.
    // popSetMode starts with the matching caption.
    btnDoneMode->hide();

    column->addWidget(AdvPanel21);
    column->addWidget(panMainTop);
    column->addWidget(imgContentTop2);
    column->addLayout(centre, 1);
    column->addWidget(imgContentBottom);
}

void TfrmRiloMain::BuildContactPage()
{
    // The cast is unchecked and relies on BuildContentColumn having installed a QVBoxLayout on
    // this page. Another kind of layout there would make it invalid.
    auto* page = static_cast<QVBoxLayout*>(panMainRoster->layout());
    Splitter1 = Named(new QSplitter(Qt::Vertical, panMainRoster), u"Splitter1"_s);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setHandleWidth(3);

    // The contact list with the call buttons under it.
    auto* upper = new QWidget(Splitter1);
    auto* upperColumn = Column(upper);
    panRoster = Panel(upper, u"panRoster"_s);
    Column(panRoster);
    auto* callRow = new QWidget(upper);
    callRow->setFixedHeight(30);
    imgMusic = Backdrop(callRow, u"imgMusic"_s);
    Paint(imgMusic, Body());
    btnCallRelator = Button(callRow, u"btnCallRelator"_s, ilsCallRelator, 0, u"呼叫联系人"_s);
    // Go by this binding rather than by the names when changing pictures: btnAddRoster shows the
    // images of ilsRecentCalled, and btnRecentCalled those of ilsPersonSet.
    btnAddRoster = Button(callRow, u"btnAddRoster"_s, ilsRecentCalled, 0, u"添加联系人"_s);
    btnRecentCalled = Button(callRow, u"btnRecentCalled"_s, ilsPersonSet, 0, u"最近拨打"_s);
    btnCalledRecord = Button(callRow, u"btnCalledRecord"_s, ilsCalledRecord, 0, u"通话记录"_s);
    auto* calls = Row(callRow, 10);
    calls->setContentsMargins(8, 3, 8, 3);
    for (TImageButton* button : { btnCallRelator, btnAddRoster, btnRecentCalled, btnCalledRecord })
        calls->addWidget(button);
    calls->addStretch(1);
    upperColumn->addWidget(panRoster, 1);
    upperColumn->addWidget(callRow);

    // The bottom panel: its title bar over the add-contact and recent-calls views.
    Panel24 = Panel(Splitter1, u"Panel24"_s);
    auto* bottom = Column(Panel24);
    panContentBottomPan = Panel(Panel24, u"panContentBottomPan"_s);
    panContentBottomPan->setFixedHeight(22);
    imgContentBottomPan = Backdrop(panContentBottomPan, u"imgContentBottomPan"_s);
    Paint(imgContentBottomPan, TitleBand());
    ContentRelatorButton = Named(new QToolButton(panContentBottomPan), u"ContentRelatorButton"_s);
    ContentRelatorButton->setAutoRaise(true);
    ContentRelatorButton->setFixedSize(20, 20);
    ContentRelatorButton->setIconSize(QSize(16, 16));
    labTitle = Text(panContentBottomPan, u"labTitle"_s, u"最近拨打"_s);
    SetTextColour(*labTitle, QColor(0x1d56b5));
    labTitle->setCursor(Qt::PointingHandCursor);
    btnRecentCalledClose = Button(panContentBottomPan, u"btnRecentCalledClose"_s, ilsRecentCalledClose, 0);
    labClose = Text(panContentBottomPan, u"labClose"_s, u"关闭"_s);
    SetTextColour(*labClose, QColor(0x3d5f8c));
    labClose->setCursor(Qt::PointingHandCursor);
    auto* titleBar = Row(panContentBottomPan, 2);
    titleBar->setContentsMargins(2, 1, 4, 1);
    titleBar->addWidget(ContentRelatorButton);
    titleBar->addWidget(labTitle, 1);
    titleBar->addWidget(btnRecentCalledClose);
    titleBar->addWidget(labClose);
    panRelator = Panel(Panel24, u"panRelator"_s);
    Column(panRelator);
    panCalled = Panel(Panel24, u"panCalled"_s);
    Column(panCalled);
    // panRelator and panCalled share the space under the title bar. Both have stretch 1, so if
    // both were visible they would split it in halves.
    panCalled->hide();
    bottom->addWidget(panContentBottomPan);
    bottom->addWidget(panRelator, 1);
    bottom->addWidget(panCalled, 1);

    // The fold glyphs: chevron down while open, right while folded.
    imgContentRelatorAdd = Picture(panMainRoster, u"imgContentRelatorAdd"_s, false);
    imgContentRelatorSub = Picture(panMainRoster, u"imgContentRelatorSub"_s, false);
    // These two labels are never laid out; they hold the glyphs, scaled down to the button's
    // 16-pixel icon size, so that the icon can be switched by taking a pixmap from one or the
    // other.
    imgContentRelatorAdd->setPixmap(QPixmap::fromImage(ImgLst24b.Image(37)).scaled(16, 16));
    imgContentRelatorSub->setPixmap(QPixmap::fromImage(ImgLst24b.Image(36)).scaled(16, 16));
    imgContentRelatorAdd->hide();
    imgContentRelatorSub->hide();
    // The panel starts open, so the button starts with the glyph for that state.
    ContentRelatorButton->setIcon(imgContentRelatorSub->pixmap());

    // The order fixes the indices used below: 0 is the contact list with its call buttons, 1 the
    // bottom panel. Stretch factors and sizes go by these indices, so they are set after both
    // widgets are in.
    Splitter1->addWidget(upper);
    Splitter1->addWidget(Panel24);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    // Starting heights. If the splitter is not exactly that tall, Qt shares the difference out by
    // their proportion. Later resizing goes to the contact list, which alone has a stretch factor.
    Splitter1->setSizes({ 400, 170 });
    page->addWidget(Splitter1);
}

void TfrmRiloMain::BuildWebPane()
{
    AdvPanel8 = Panel(this, u"AdvPanel8"_s);
    // The pane only takes the width the left column leaves: none in simple mode.
    AdvPanel8->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Paint(AdvPanel8, Qt::white);
    auto* pane = Column(AdvPanel8);

    panWebTop1 = Panel(AdvPanel8, u"panWebTop1"_s);
    panWebTop1->setFixedHeight(kTitleHeight);
    imgWebTop1 = Backdrop(panWebTop1, u"imgWebTop1"_s);
    Paint(imgWebTop1, TitleBand());
    imgWebTopBack = Picture(panWebTop1, u"imgWebTopBack"_s);
    imgWebTopBack->hide();
    panIeTopCorner1 = Panel(panWebTop1, u"panIeTopCorner1"_s);
    panIeTopCorner1->setGeometry(0, 0, 5, 5);
    imgWebTopCorner1 = Backdrop(panIeTopCorner1, u"imgWebTopCorner1"_s);
    panIeTopCorner2 = Panel(panWebTop1, u"panIeTopCorner2"_s);
    panIeTopCorner2->setGeometry(0, 0, 5, 5);
    imgWebTopCorner2 = Backdrop(panIeTopCorner2, u"imgWebTopCorner2"_s);
    panIeTopCorner1->hide();
    panIeTopCorner2->hide();
    imgWebTop2 = Picture(panWebTop1, u"imgWebTop2"_s);
    imgWebTop3 = Picture(panWebTop1, u"imgWebTop3"_s);
    imgWebTop4 = Picture(panWebTop1, u"imgWebTop4"_s);
    imgWebTop5 = Picture(panWebTop1, u"imgWebTop5"_s);
    // The four labels have neither a picture nor a place in a layout yet, so they stay hidden
    // instead of showing as small empty boxes at the title's corner.
    for (QLabel* picture : { imgWebTop2, imgWebTop3, imgWebTop4, imgWebTop5 })
        picture->hide();

    Panel2 = Panel(AdvPanel8, u"Panel2"_s);
    Panel2->setFixedHeight(26);
    Paint(Panel2, Body());
    AdvPanel15 = Panel(Panel2, u"AdvPanel15"_s);
    btnWebPageClose = Button(AdvPanel15, u"btnWebPageClose"_s, ilsWebPageClose, 0);
    Row(AdvPanel15)->addWidget(btnWebPageClose);
    auto* tabs = Row(Panel2);
    tabs->addStretch(1);
    tabs->addWidget(AdvPanel15);
    // Hiding the panel hides the close button in it too, so one call shows or removes both. The
    // stretch before it keeps it at the right end.
    AdvPanel15->hide();

    AdvPanel11 = Panel(AdvPanel8, u"AdvPanel11"_s);
    AdvPanel11->setFixedHeight(30);
    imgWebButtonsBack = Backdrop(AdvPanel11, u"imgWebButtonsBack"_s);
    Paint(imgWebButtonsBack, TitleBand());
    panIeButtonList = Panel(AdvPanel11, u"panIeButtonList"_s);
    btnWebBack = Button(panIeButtonList, u"btnWebBack"_s, ilsWebBack, 0);
    // Each strip holds four buttons of four images, in an order of its own. In ilsWebButtons1
    // forward starts at 0, home at 4, refresh at 8 and stop at 12; in ilsWebButtons2 message
    // starts at 0, leave-word at 4, phone book at 8 and help at 12.
    btnWebForward = Button(panIeButtonList, u"btnWebForward"_s, ilsWebButtons1, 0);
    btnWebStop = Button(panIeButtonList, u"btnWebStop"_s, ilsWebButtons1, 12);
    btnWebRefresh = Button(panIeButtonList, u"btnWebRefresh"_s, ilsWebButtons1, 8);
    btnWebHome = Button(panIeButtonList, u"btnWebHome"_s, ilsWebButtons1, 4);
    btnWebTelBook = Button(panIeButtonList, u"btnWebTelBook"_s, ilsWebButtons2, 8);
    btnWebMessage = Button(panIeButtonList, u"btnWebMessage"_s, ilsWebButtons2, 0);
    btnWebLeaveWord = Button(panIeButtonList, u"btnWebLeaveWord"_s, ilsWebButtons2, 4);
    btnWebHelp = Button(panIeButtonList, u"btnWebHelp"_s, ilsWebButtons2, 12);
    auto* tools = Row(panIeButtonList, 8);
    tools->setContentsMargins(6, 3, 6, 3);
    for (TImageButton* button : { btnWebBack, btnWebForward, btnWebStop, btnWebRefresh, btnWebHome,
             btnWebTelBook, btnWebMessage, btnWebLeaveWord, btnWebHelp })
        tools->addWidget(button);
    // It keeps its slot in the row while hidden, so showing it later puts it back between home and
    // message.
    btnWebTelBook->hide();
    btnWebLeftMove = Button(AdvPanel11, u"btnWebLeftMove"_s, ilsWebMoves, 0);
    btnWebRightMove = Button(AdvPanel11, u"btnWebRightMove"_s, ilsWebMoves, 4);
    btnWebLeftMove->hide();
    btnWebRightMove->hide();
    auto* toolbar = Row(AdvPanel11);
    toolbar->addWidget(btnWebLeftMove);
    toolbar->addWidget(panIeButtonList);
    toolbar->addStretch(1);
    toolbar->addWidget(btnWebRightMove);

    panWebAddress = Panel(AdvPanel8, u"panWebAddress"_s);
    panWebAddress->setFixedHeight(26);
    imgWebAddressBack = Backdrop(panWebAddress, u"imgWebAddressBack"_s);
    Paint(imgWebAddressBack, Body());

    // Starts without pages and takes all height the four bars above it leave.
    nbweb = Named(new QStackedWidget(AdvPanel8), u"nbweb"_s);

    pane->addWidget(panWebTop1);
    pane->addWidget(Panel2);
    pane->addWidget(AdvPanel11);
    pane->addWidget(panWebAddress);
    pane->addWidget(nbweb, 1);
}

void TfrmRiloMain::BuildMenus()
{
    MainMenu1 = Named(new QMenu(this), u"MainMenu1"_s);
    mnuConference = Item(MainMenu1, u"mnuConference"_s, u"会议"_s);
    mnuPassword = Item(MainMenu1, u"mnuPassword"_s, u"修改密码"_s);
    mnuContacts = Item(MainMenu1, u"mnuContacts"_s, u"联系人"_s);
    mnuPresence = Item(MainMenu1, u"mnuPresence"_s, u"状态"_s);
    presCustom = SubMenu(MainMenu1, u"presCustom"_s, u"自定义状态"_s);
    mnuRegistration = Item(MainMenu1, u"mnuRegistration"_s, u"注册"_s);
    mnuMyVCard = Item(MainMenu1, u"mnuMyVCard"_s, u"我的名片"_s);
    mnuVCard = Item(MainMenu1, u"mnuVCard"_s, u"名片"_s);
    mnuBrowser = Item(MainMenu1, u"mnuBrowser"_s, u"服务浏览"_s);
    mnuNewAccount = Item(MainMenu1, u"mnuNewAccount"_s, u"新建帐号"_s);
    ShowXML1 = Item(MainMenu1, u"ShowXML1"_s, u"XML"_s);
    // Hidden but still in the menu, so setVisible(true) brings it back. The entries in the loop
    // below are taken out altogether and would have to be added again; their actions live on,
    // since removeAction does not delete them.
    mnuNewAccount->setVisible(false);
    // Entries with no command of their own are not offered (they keep their enabling rules); the
    // custom presences show once there are some.
    for (QAction* idle : { mnuConference, mnuPassword, mnuContacts, mnuPresence, mnuRegistration, mnuVCard })
        MainMenu1->removeAction(idle);
    presCustom->setVisible(false);

    static const QString mainPresence[]
        = { u"dd1"_s, u"MenuItem7"_s, u"MenuItem8"_s, u"MenuItem9"_s, u"MenuItem10"_s };
    static const QString statusPresence[] = { u"N3"_s, u"N24"_s, u"N26"_s, u"N30"_s, u"N33"_s };
    static const QString trayPresenceNames[]
        = { u"Online1"_s, u"Busy2"_s, u"Lunch1"_s, u"ExtendedAway2"_s, u"trayInvisible"_s };

    popMenu = Named(new QMenu(this), u"popMenu"_s);
    menMyStatus = SubMenu(popMenu, u"menMyStatus"_s, u"我的状态"_s);
    // Three menus offer the same five presences, each with its own set of actions. A change of the
    // checked or enabled state has to be made in all three to keep them alike.
    const TPresenceItems own = PresenceItems(menMyStatus->menu(), mainPresence);
    dd1 = own.online;
    MenuItem7 = own.busy;
    MenuItem8 = own.lunch;
    MenuItem9 = own.away;
    MenuItem10 = own.invisible;
    popMenu->addSeparator();
    menLogin = Item(popMenu, u"menLogin"_s, u"登陆"_s);
    menCancel = Item(popMenu, u"menCancel"_s, u"注销"_s);
    menSet = Item(popMenu, u"menSet"_s, u"设置"_s);
    // The borderless window has no menu bar: the main menu (own card, service browser, console,
    // the plug-ins' items) is reached as a sub-menu of this one.
    Named(popMenu->addMenu(MainMenu1), u"MainMenu1"_s)->setText(u"工具"_s);
    popMenu->addSeparator();
    popSetMode = Item(popMenu, u"popSetMode"_s, u"简便模式"_s);
    popMenu->addSeparator();
    menExit = Item(popMenu, u"menExit"_s, u"退出"_s);

    popRelator = Named(new QMenu(this), u"popRelator"_s);
    // Several names in this menu do not match their captions: menShowToImage reads "add contact",
    // munShowNumber "create new group" and menAutoPop "message to a group". Go by the caption when
    // connecting them.
    menShowToImage = Item(popRelator, u"menShowToImage"_s, u"添加联系人"_s);
    popRelator->addSeparator();
    munShowNumber = Item(popRelator, u"munShowNumber"_s, u"创建新组"_s);
    mnuRenameGrp = Item(popRelator, u"mnuRenameGrp"_s, u"重命名组"_s);
    mnuChangeGrp = SubMenu(popRelator, u"mnuChangeGrp"_s, u"移动联系人"_s);
    menAutoPop = Item(popRelator, u"menAutoPop"_s, u"群发消息"_s);
    menTextChat = Item(popRelator, u"menTextChat"_s, u"文本聊天"_s);
    popRelator->addSeparator();
    MenuItem17 = Item(popRelator, u"MenuItem17"_s, u"查找用户"_s);
    mnuAudioChat = Item(popRelator, u"mnuAudioChat"_s, u"语音聊天"_s);
    menCallRelator = Item(popRelator, u"menCallRelator"_s, u"呼叫电话"_s);
    mnuVideoChat = Item(popRelator, u"mnuVideoChat"_s, u"视频聊天"_s);
    mnuVideoChat->setVisible(false);
    popRelator->addSeparator();
    mnuCallerRecord = Item(popRelator, u"mnuCallerRecord"_s, u"通话记录"_s);
    mnuHistory = Item(popRelator, u"mnuHistory"_s, u"历史记录"_s);

    popHelp = Named(new QMenu(this), u"popHelp"_s);
    // The caption, not the name, tells what the entry offers: the welcome page.
    mnuSendFile = Item(popHelp, u"mnuSendFile"_s, u"Rilo欢迎页"_s);
    meuHelpSubject = Item(popHelp, u"meuHelpSubject"_s, u"帮助主题"_s);
    mnuAbout = Item(popHelp, u"mnuAbout"_s, u"关于Rilo"_s);

    popStatus = Named(new QMenu(this), u"popStatus"_s);
    const TPresenceItems status = PresenceItems(popStatus, statusPresence);
    N3 = status.online;
    N24 = status.busy;
    N26 = status.lunch;
    N30 = status.away;
    N33 = status.invisible;
    popStatus->addSeparator();
    N35 = Item(popStatus, u"N35"_s, u"设置"_s);

    popTray = Named(new QMenu(this), u"popTray"_s);
    trayShow = Item(popTray, u"trayShow"_s, u"打开Rilo"_s);
    trayPresence = SubMenu(popTray, u"trayPresence"_s, u"我的状态"_s);
    const TPresenceItems tray = PresenceItems(trayPresence->menu(), trayPresenceNames);
    Online1 = tray.online;
    Busy2 = tray.busy;
    Lunch1 = tray.lunch;
    ExtendedAway2 = tray.away;
    trayInvisible = tray.invisible;
    trayMessage = Item(popTray, u"trayMessage"_s, u"发送消息"_s);
    popTray->addSeparator();
    trayConnect = Item(popTray, u"trayConnect"_s, u"登陆"_s);
    trayLogout = Item(popTray, u"trayLogout"_s, u"注销"_s);
    popTray->addSeparator();
    trayHelp = Item(popTray, u"trayHelp"_s, u"帮助"_s);
    trayAbout = Item(popTray, u"trayAbout"_s, u"关于"_s);
    popTray->addSeparator();
    trayExit = Item(popTray, u"trayExit"_s, u"退出"_s);
}

QLabel* TfrmRiloMain::FramePicture(int index) const
{
    // The order must equal that of kFramePictures, with the four corners first, since BuildFrame
    // pairs both by index. An index outside 0 to 7 gives a null pointer.
    QLabel* const pictures[]
        = { imgFramLeftTopCorner, imgFramRightTopCorner, imgFramLeftBottomCorner, imgFramRightBottomCorner,
              imgFramTopCenter, imgFramBottomCenter, imgFramLeftCenter, imgFramRightCenter };
    return index >= 0 && index < 8 ? pictures[index] : nullptr;
}

std::vector<TImageButton*> TfrmRiloMain::ImageButtons() const
{
    // Holds the 26 image buttons this window creates. The constructor draws its buttons from this
    // list, so a new one must be entered here to get that first drawing. Valid once BuildFrame has
    // run.
    return { btnFormMinimum, btnRestore, btnFormMaximum, btnFormClose, btnMenu1, btnMenu2, btnMenu3,
        btnCallRelator, btnAddRoster, btnRecentCalled, btnCalledRecord, btnRecentCalledClose, btnSimpleMode,
        btnDoneMode, btnWebPageClose, btnWebBack, btnWebForward, btnWebStop, btnWebRefresh, btnWebHome,
        btnWebTelBook, btnWebMessage, btnWebLeaveWord, btnWebHelp, btnWebLeftMove, btnWebRightMove };
}

void TfrmRiloMain::PlaceSystemButtons()
{
    // Right-aligns the panel inside the right border and under the top strip: in a window 740
    // wide, 740 - 56 - 5 gives x = 679, and y is 5.
    panSystemButton->move(width() - panSystemButton->width() - panRightCenter->width(), AdvPanel7->height());
    panSystemButton->raise();
}

void TfrmRiloMain::closeEvent(QCloseEvent* event)
{
    // An unset query counts as consent. A false answer keeps the window open, and OnClose is then
    // not called, so clean-up placed in OnClose runs just for a close that goes ahead.
    if (OnCloseQuery && !OnCloseQuery()) {
        event->ignore();
        return;
    }
    if (OnClose)
        OnClose();
    event->accept();
}

void TfrmRiloMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored, and is not reported. A show by the program is reported each time, not just the
    // first, so the handler must bear being called again.
    if (OnShow && !event->spontaneous())
        OnShow();
}

void TfrmRiloMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The buttons are placed before the callback, so a handler that reads or adjusts the layout
    // finds them in their final position.
    PlaceSystemButtons();
    if (OnResize)
        OnResize();
}

} // namespace rilo
