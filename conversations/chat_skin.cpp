// The chat window's look from the active skin: the button strips and the label colours of the
// skin's "ChatForm" folder.

#include "conversations/chat_form.h"

#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "shell/image_list.h"
#include "shell/public_function_skin.h"
#include "shell/public_function_xml.h"
#include "text/language_strings.h"

#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Pictures of a strip: mouse leave, mouse enter, mouse down, disabled.
constexpr int kStripImages = 4;

// A strip of four pictures becomes the button's look; false when the file is missing or not
// four pictures wide.
bool LoadButtonStrip(QPushButton& button, const QString& folder, const QString& name)
{
    const QString file = ResolveNoCase(folder, name);
    const QImage strip(file);
    if (strip.isNull() || strip.width() % kStripImages != 0)
        return false;
    TImageList list(strip.width() / kStripImages, strip.height());
    if (!LoadImageListStrip(list, file, nullptr, kStripImages, 0))
        return false;
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(list.Image(0)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(list.Image(1)), QIcon::Active);
    icon.addPixmap(QPixmap::fromImage(list.Image(3)), QIcon::Disabled);
    button.setIcon(icon);
    button.setIconSize(QSize(list.Width(), list.Height()));
    button.setText(QString());
    button.setFlat(true);
    return true;
}

} // namespace

void TfrmChat::LoadSkinFromPrefs()
{
    const QString path = session_.Prefs().GetString(u"activeskin_path"_s).toLower();
    if (path.contains(u"default"_s))
        return;
    LoadSkin(ActiveSkin(environment_.Context->PrefEnvironment.ProgramFolder(), path));
}

void TfrmChat::LoadSkin(const TSkin& skin)
{
    if (skin.folder.isEmpty())
        return;
    const QString resolved = ResolveNoCase(skin.folder, u"ChatForm"_s);
    if (!QFileInfo(resolved).isDir())
        return;
    const QString folder = resolved + u'/';
    LoadButtonStrip(*btnSend, folder, u"ButSend.bmp"_s);
    LoadButtonStrip(*btnFace, folder, u"ButFace.bmp"_s);
    LoadButtonStrip(*btnFont, folder, u"ButFont.bmp"_s);

    const std::unique_ptr<TXMLTag> style = LoadXmlFile(ResolveNoCase(folder, u"StyleSet.xml"_s));
    if (!style)
        return;
    SetPanelColorFromXml(*QePageFile, style.get(), u"QePageFile"_s, u"fncolor"_s);
    SetLabelColorFromXml(*lblNick, style.get(), u"lblNick"_s, u"fncolor"_s);
    SetLabelColorFromXml(*labSend, style.get(), u"labSend"_s, u"fncolor"_s);
}

} // namespace rilo
