// The chat window's look from the active skin: the pictures and button strips of the skin's
// "ChatForm" folder, the colours of its "StyleSet.xml", and the window's texts.

#include "conversations/chat_form.h"

#include "conversations/chat_frame.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/image_list.h"
#include "ui/public_function_skin.h"
#include "ui/public_function_xml.h"
#include "ui/qe_utils.h"

#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include <array>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Pictures of a strip: mouse leave, mouse enter, mouse down, disabled.
constexpr int kStripImages = 4;

// Four pictures of a strip from the first become the button's look: leave, disabled, down,
// enter (the order of the built-in strips and of the skins' "*.bmp" strips alike).
void SetButtonFaces(QPushButton& button, const QImage& strip, int cellWidth, int first)
{
    // Cells are counted from the given first one: with a width of 24 and first 4, index 3 starts
    // at x = 168. Each cell takes the strip's full height.
    const auto cell = [&](int index) {
        return QPixmap::fromImage(strip.copy((first + index) * cellWidth, 0, cellWidth, strip.height()));
    };
    QIcon icon;
    // Cell 2, the picture for mouse down, is passed over, because QIcon has no mode for a pressed
    // button.
    icon.addPixmap(cell(0), QIcon::Normal);
    icon.addPixmap(cell(1), QIcon::Disabled);
    icon.addPixmap(cell(3), QIcon::Active);
    button.setIcon(icon);
    button.setIconSize(QSize(cellWidth, strip.height()));
    button.setFlat(true);
}

// A skin strip of four pictures becomes the button's look; false when the file is missing or
// not four pictures wide.
bool LoadButtonStrip(QPushButton& button, const QString& folder, const QString& name)
{
    const QString file = ResolveNoCase(folder, name);
    const QImage strip(file);
    // All tests come before the button is touched, so on false it keeps its earlier look. A strip
    // 96 wide gives cells of 24; one 90 wide is refused, since 90 leaves a remainder of 2.
    if (!QFileInfo(file).isFile() || strip.isNull() || strip.width() % kStripImages != 0)
        return false;
    SetButtonFaces(button, strip, strip.width() / kStripImages, 0);
    // The picture takes the place of the caption.
    button.setText(QString());
    return true;
}

// The labels and panels whose colours the style set gives, found by name: some of them
// belong to the window's transfer pages.
constexpr std::array kLabelColours { "labFile", "labLook", "labOption", "labHelp", "labWith", "lblNick",
    "labSend", "labEmoticon", "labFontSet", "labFileTrnasfer" };

} // namespace

void TfrmChat::LoadSkinFromPrefs()
{
    // The built-in look stays for the skin "Default", as in every skinnable window.
    const TSkin skin = ActiveSkin(
        environment_.Context->PrefEnvironment.ProgramFolder(), session_.Prefs().GetString(u"activeskin_path"_s));
    // LoadSkin would set the built-in look again; this path relies on it being in place already.
    if (!skin.builtIn)
        LoadSkin(skin);
}

void TfrmChat::LoadBuiltInLook()
{
    Frame->LoadBuiltInLook();
    // One strip serves three buttons with four square cells each, so its height is also the cell
    // width. At a height of 20 the font button's cells start at x = 80 and the transfer button's
    // at x = 160.
    const QImage tools(u":/pictures/chat/buttons.png"_s);
    SetButtonFaces(*btnFace, tools, tools.height(), 0);
    SetButtonFaces(*btnFont, tools, tools.height(), 4);
    if (auto* transfer = findChild<QPushButton*>(u"btnTransfile"_s))
        SetButtonFaces(*transfer, tools, tools.height(), 8);
    // Only the first 24 by 24 picture of this strip is used.
    btnAddRoster->setIcon(QIcon(QPixmap(u":/pictures/main/ilsRecentCalled.png"_s).copy(0, 0, 24, 24)));
}

// Lays a skin over the look the window has now. Each missing file leaves its part as it was, and a
// skin other than the built-in one does not reset the window first, so parts of an earlier look
// can remain.
void TfrmChat::LoadSkin(const TSkin& skin)
{
    if (skin.builtIn)
        LoadBuiltInLook();
    if (skin.folder.isEmpty())
        return;
    // The folder's name is matched without regard to case, which matters on file systems that tell
    // "chatform" from "ChatForm". Without the folder the style set is not read either.
    const QString resolved = ResolveNoCase(skin.folder, u"ChatForm"_s);
    if (!QFileInfo(resolved).isDir())
        return;
    // LoadSkinPictures expects the trailing slash.
    const QString folder = resolved + u'/';
    Frame->LoadSkinPictures(folder);
    LoadButtonStrip(*btnSend, folder, u"ButSend.bmp"_s);
    LoadButtonStrip(*btnFace, folder, u"ButFace.bmp"_s);
    LoadButtonStrip(*btnFont, folder, u"ButFont.bmp"_s);
    // The transfer button comes with the window's transfer pages.
    if (auto* transfer = findChild<QPushButton*>(u"btnTransfile"_s))
        LoadButtonStrip(*transfer, folder, u"ButTransfile.bmp"_s);
    ApplyStyleSet(ResolveNoCase(folder, u"StyleSet.xml"_s));
}

// Colours whose widget is not in the window are passed over, and a file that gives no XML leaves
// all colours as they are.
void TfrmChat::ApplyStyleSet(const QString& file)
{
    const std::unique_ptr<TXMLTag> style = LoadXmlFile(file);
    if (!style)
        return;
    if (auto* panel = findChild<QWidget*>(u"zoomFilePanel"_s))
        SetPanelColorFromXml(*panel, style.get(), u"zoomFilePanel"_s, u"bkcolor"_s);
    // This label has no entry of its own in the file: it shares the QePageFile entry with the tab
    // widget below.
    if (auto* label = findChild<QLabel*>(u"labTemp"_s))
        SetLabelColorFromXml(*label, style.get(), u"QePageFile"_s, u"fncolor"_s);
    SetPanelColorFromXml(*QePageFile, style.get(), u"QePageFile"_s, u"fncolor"_s);
    // Each name is both the widget's object name and the entry looked up in the file. Renaming a
    // label's object would silently cut it off from its colour.
    for (const char* name : kLabelColours) {
        const QString control = QString::fromLatin1(name);
        if (auto* label = findChild<QLabel*>(control))
            SetLabelColorFromXml(*label, style.get(), control, u"fncolor"_s);
    }
    ReadMenuStyleColors(*style, Frame->MenuColors);
    // The three attributes fill CheckColors in the order gradient start, gradient end, border.
    // Each is read on its own: if only bordercolor holds a number, entry 2 changes while 0 and 1
    // keep their colours.
    if (const TXMLTag* check = style->FirstChild(u"memcheck"_s)) {
        const QString attributes[] = { u"startcolor"_s, u"endcolor"_s, u"bordercolor"_s };
        for (int i = 0; i < 3; ++i) {
            int value = 0;
            if (TryStrToInt(check->GetAttr(attributes[i]), value))
                Frame->CheckColors[static_cast<size_t>(i)] = ColorFromValue(value);
        }
    }
    // Comes last, because it puts the menu and check mark colours read above onto the menus.
    Frame->StyleMenus();
}

// Writes the window's texts from the language strings. Frame, menus, input box and portrait column
// must exist by now, as their pointers are used without a test.
void TfrmChat::ApplyLanguage()
{
    const auto text
        = [](QLabel* label, const char* section, const char* key) { label->setText(LangStr(section, key)); };
    const auto hint = [](QWidget* control, const char* key) { control->setToolTip(LangStr("ChatWin", key)); };
    TChatFrame& frame = *Frame;
    text(frame.labFile, "ChatWin", "001_men");
    text(frame.labLook, "ChatWin", "006_men");
    text(frame.labOption, "ChatWin", "010_men");
    text(frame.labHelp, "ChatWin", "015_men");
    text(frame.labWith, "ChatWin", "005_fac");
    text(labSend, "ChatWin", "004_fac");
    const std::pair<QAction*, const char*> items[] = { { S1, "002_men" }, { menLookRecord, "003_men" },
        { C1, "004_men" }, { N8, "005_men" }, { munShowNumber, "007_men" }, { menAutoClose, "008_men" },
        { menAutoPop, "009_men" }, { menModifyImage, "013_men" }, { menFriendInfo, "014_men" },
        { RiloS1, "016_men" }, { H3, "017_men" }, { RiloAbout, "018_men" }, { Clear1, "008_fac" },
        { mnuUpdataDispImg, "010_fac" }, { mnuRosterAdd, "067_fac" } };
    // Each row ties a menu item to its key in the "ChatWin" section. The items after this loop
    // take their texts from other sections and so are set one by one.
    for (const auto& [item, key] : items)
        item->setText(LangStr("ChatWin", key));
    popFriendInfo->setText(LangStr("Options", "1089_fac"));
    popShowMyInfo->setText(LangStr("Options", "1089_fac"));
    popLookRecord->setText(LangStr("Roster", "309_popRoster"));
    MenuItem5->setText(LangStr("Options", "1015_fac"));
    // This text is put together from two strings, the first of which is also the whole text of
    // Copy1 and Copy3.
    CopyAll1->setText(LangStr("BROADCAST", "1023_fac") + LangStr("SMS", "1718_msg"));
    Copy1->setText(LangStr("BROADCAST", "1023_fac"));
    Copy3->setText(LangStr("BROADCAST", "1023_fac"));
    Copy2->setText(LangStr("BROADCAST", "1024_fac"));
    Paste2->setText(LangStr("BROADCAST", "1025_fac"));

    const std::pair<QWidget*, const char*> hints[] = { { btnFont, "001_hit" }, { btnFace, "002_hit" },
        { btnSend, "004_hit" }, { MsgOut2, "005_hit" }, { ImageCap, "006_hit" },
        { frame.pmenToImgButton, "007_hit" }, { frame.pmenOwnerImgButton, "008_hit" },
        { frame.btnFormMinimum, "009_hit" }, { frame.btnRestore, "010_hit" },
        { frame.btnFormMaximum, "011_hit" }, { frame.btnFormClose, "012_hit" }, { ImageDisp, "009_fac" } };
    // The frame's two portrait menu buttons are null until BuildPortraits has made the column, so
    // that call has to come before this loop.
    for (const auto& [control, key] : hints)
        hint(control, key);
    btnAddRoster->setToolTip(LangStr("RiloMain", "012_men"));
    frame.labAddRoster->setToolTip(LangStr("RiloMain", "012_men"));
    frame.labAddRoster->setText(LangStr("RiloMain", "012_men"));
    // Without a peer there is no nick to show, and the label gets a general text instead.
    if (peerId_)
        lblNick->setText(NickLabelText());
    else
        lblNick->setText(LangStr("ChatWin", "006_fac"));
    UpdateAddButton();
}

} // namespace rilo
