// The chat window: empty, a conversation with every kind of line, and the peer typing.

#include "conversations/chat_form.h"
#include "conversations/chat_frame.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_profile.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "render_chat_session.h"
#include "render_registry.h"
#include "text/language_strings.h"

#include <QLabel>
#include <QMenu>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

using rilo::render::ParseXml;

// A chat window of alice with bob on a session that never connects.
struct TChatScene : rilo::render::TChatSession {
    TChatScene()
    {
        // The chat has to be opened first, because the portraits are set on the window it creates.
        OpenChat(u"bob@example.net"_s);
        window->ImageDisp->setPixmap(QPixmap(QStringLiteral(RILO_FACE_PICTURES) + u"/03.jpg"_s));
        window->ImageCap->setPixmap(QPixmap(QStringLiteral(RILO_FACE_PICTURES) + u"/01.jpg"_s));
    }
    // This body runs before the base class and its members are destroyed, so the window goes while
    // the session it works on still exists.
    ~TChatScene() { delete window; }

    // Takes the inside of a message as markup, not as plain text, so that a caller can add a
    // subject or font data beside the body. The text is not escaped here.
    void Receive(const QString& inner)
    {
        window->DisplayChatMessage(*ParseXml(
            u"<message from=\"bob@example.net/pc\" type=\"chat\" id=\"r\">"_s + inner + u"</message>"_s));
    }
};

} // namespace

// One window passes through all the states, so each picture builds on the one before: the typing
// picture still shows the conversation, and the menus come from the same window.
RILO_RENDER("chat")
{
    TChatScene scene;
    rilo::TfrmChat& window = *scene.window;
    shots.Shot(u"empty"_s, window);

    // The font is set before any text is inserted, so that the line about to be sent is written in
    // it.
    QFont font(u"宋体"_s, 10);
    font.setBold(true);
    window.SetInputFont(font, QColor(0, 0, 192));
    window.MsgOut2->InsertText(u"下午好"_s);
    window.InsertEmoticonPicture(*window.MsgOut2, scene.display.MsnImages.Image(1), 1);
    window.MsgOut2->InsertText(u"，会议资料见 http://www.example.com/a"_s);
    window.SendInput();
    // Three received forms follow: plain text with a typed smiley, a body with emoticon and font
    // data in an extension, and a message with a subject. The presence line is then added to the
    // list directly, without a presence stanza.
    scene.Receive(u"<body>好的 :) 收到了</body>"_s);
    scene.Receive(u"<body>字体和表情</body><x xmlns=\"jabber:x:event\"><el c=\"1\"><e t=\"0\" i=\"4\" p=\"2\"/></el>"
                  "<ft ftn=\"宋体\" fts=\"12\" ftc=\"32768\" ftsi=\"true\"/></x>"_s);
    scene.Receive(u"<subject>周报</subject><body>本周进度</body>"_s);
    rilo::AddPresenceLine(scene.session.Prefs(), rilo::LangStr("ChatWin", "011_msg"), *window.MsgList);
    shots.Shot(u"conversation"_s, window);

    // This text is left unsent in the input field, and the hint is set by hand, so no typing
    // notice from the peer is needed.
    window.MsgOut2->InsertText(u"正在输入的文字"_s);
    window.SetStatusHint(rilo::LangStr("ChatWin", "014_hit"));
    shots.Shot(u"typing"_s, window);

    // The menus as their buttons open them.
    rilo::TChatFrame& frame = *window.Frame;
    // The entry is checked beforehand so that the view menu shows a check mark.
    window.menAutoPop->setChecked(true);
    const std::pair<QMenu*, QString> menus[] = { { window.advpopFile, u"menu-file"_s },
        { window.advpopLook, u"menu-view"_s }, { window.advpopOption, u"menu-options"_s },
        { window.advpopHelp, u"menu-help"_s }, { window.pmunToImage, u"menu-peer-portrait"_s },
        { window.pmunOwnerImage, u"menu-own-portrait"_s }, { window.popMsgList, u"menu-view-text"_s },
        { window.popOut, u"menu-input"_s }, { frame.SystemMenu, u"menu-system"_s } };
    for (const auto& [menu, state] : menus)
        shots.Shot(state, *menu);

    window.SetMaximized(2);
    shots.Shot(u"maximised"_s, window);
    // The maximised state is left before resizing, so that the minimum size applies to a normal
    // window.
    window.SetMaximized(0);
    window.resize(window.minimumSize());
    shots.Shot(u"smallest"_s, window);
}

// A window dressed by a skin of its own: title pictures, a brush, label and menu colours.
RILO_RENDER("chat-skinned")
{
    TChatScene scene;
    rilo::TfrmChat& window = *scene.window;
    const QString folder = scene.folder.filePath(u"Skins/Green/ChatForm/"_s);
    QDir().mkpath(folder);
    // The colour changes only from top to bottom, so all columns are alike and the picture can be
    // repeated sideways without a seam.
    const auto band = [](int width, int height, QColor top, QColor bottom) {
        QImage image(width, height, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 0, height);
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        painter.fillRect(image.rect(), gradient);
        return image;
    };
    band(16, 26, QColor(0x6f, 0xb8, 0x5a), QColor(0x2f, 0x7d, 0x32)).save(folder + u"TopCenter.bmp"_s, "BMP");
    band(8, 26, QColor(0x6f, 0xb8, 0x5a), QColor(0x2f, 0x7d, 0x32)).save(folder + u"TopBgRight.bmp"_s, "BMP");
    band(16, 28, QColor(0xf4, 0xfb, 0xf0), QColor(0xd4, 0xec, 0xcb)).save(folder + u"ContentTopCenter.bmp"_s, "BMP");
    // As an example of the colour values, 2129920 is 0x208000: blue 0x20, green 0x80 and red 0, a
    // dark green. 16777215 is 0xFFFFFF, white.
    QFile style(folder + u"StyleSet.xml"_s);
    style.open(QIODevice::WriteOnly);
    // Colours are Windows colour values: blue in the high byte.
    style.write(R"(<StyleSet><labWith fncolor="16777215"/><lblNick fncolor="16777215"/><labFile fncolor="2129920"/>)"
                R"(<labLook fncolor="2129920"/><labOption fncolor="2129920"/><labHelp fncolor="2129920"/>)"
                R"(<memright startcolor="16777215" endcolor="15792880"/><memmove startcolor="13430476" )"
                R"(endcolor="10082666"/><memseparator color="8439922"/></StyleSet>)");
    // Closing writes out what is still buffered; the skin is loaded next and has to find the
    // complete file.
    style.close();
    // The skin is given by its root folder, one level above the ChatForm folder filled here. All
    // files must be in place before this call.
    window.LoadSkin(rilo::TSkin { scene.folder.filePath(u"Skins/Green/"_s), false });
    shots.Shot(u"window"_s, window);
    window.menAutoPop->setChecked(true);
    shots.Shot(u"menu-view"_s, *window.advpopLook);
}
