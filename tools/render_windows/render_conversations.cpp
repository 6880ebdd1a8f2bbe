// The message view with every kind of line, the history viewer and its delete dialog.

#include "conversations/del_his_dlg.h"
#include "conversations/history_file.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "conversations/msg_history_form.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_message.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "render_registry.h"
#include "text/language_strings.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

using rilo::render::ParseXml;

// The time is fixed at 08:05 on one day, so the lines look the same in every run. An empty nick is
// allowed: the line about the changed subject below has none.
std::unique_ptr<rilo::TJabberMessage> Message(const QString& nick, const QString& body, bool outgoing)
{
    auto message = std::make_unique<rilo::TJabberMessage>();
    message->nick = nick;
    message->SetBody(body);
    message->outgoing = outgoing;
    message->time = QDateTime(QDate(2026, 12, 17), QTime(8, 5));
    return message;
}

} // namespace

RILO_RENDER("message_view")
{
    rilo::LoadLanguageStrings(QString(), 936);
    QTemporaryDir dir;
    rilo::TSessionContext context(dir.path());
    rilo::TPrefController prefs(dir.filePath(u"prefs.xml"_s), context.PrefEnvironment);
    const rilo::TMessageDisplay display;
    rilo::TQeRichEdit view;
    rilo::TQeRichEdit scratch;
    view.resize(460, 420);
    view.SetDefAttributes(rilo::TCharAttributes(u"宋体"_s, 9, Qt::black));
    // Switched on before the first message is added, whose body contains a web address.
    view.SetAutoUrlDetect(true);
    view.setReadOnly(true);

    // FirstChild gives pointers into the parsed tree, so the tree is kept in a variable for as
    // long as the display call uses them. The two trees below are kept for the same reason.
    const auto plainX = ParseXml(u"<x><el c=\"0\"/><ft ftc=\"0\" ftn=\"宋体\" fts=\"9\"/></x>"_s);
    rilo::DisplayFormattedMessage(display, prefs, *Message(u"我"_s, u"你好！资料在 http://www.example.com/meeting"_s, true),
        view, plainX->FirstChild(u"ft"_s), plainX->FirstChild(u"el"_s));
    // A font with another name, size and colour, bold and italic, together with two e entries.
    // Their p values are 2 and 7, while the body has only six characters, so the second one
    // exceeds the length of the text alone.
    const auto formatted
        = ParseXml(u"<x><el c=\"2\"><e i=\"0\" p=\"2\" t=\"1\"/><e i=\"33\" p=\"7\" t=\"0\"/></el>"
                   "<ft ftc=\"32768\" ftn=\"黑体\" fts=\"12\" ftsb=\"true\" ftsi=\"true\"/></x>"_s);
    rilo::DisplayFormattedMessage(display, prefs, *Message(u"张三"_s, u"收到马上就到"_s, false), view,
        formatted->FirstChild(u"ft"_s), formatted->FirstChild(u"el"_s));
    // The font size of 900 is far beyond the usual and the font name is left out, so this line
    // shows how the view copes with both.
    const auto huge = ParseXml(u"<x><el c=\"0\"/><ft ftc=\"255\" fts=\"900\"/></x>"_s);
    rilo::DisplayFormattedMessage(display, prefs, *Message(u"张三"_s, u"大字"_s, false), view,
        huge->FirstChild(u"ft"_s), huge->FirstChild(u"el"_s));
    // A message of a standard client: no formatting extension.
    rilo::DisplayReceivedChatMessage(display, prefs,
        *ParseXml(
            u"<message type=\"chat\" from=\"bob@example.net/slixmpp\"><body>hello from a standard client :)</body></message>"_s),
        u"bob"_s, view);
    rilo::DisplayMessage(prefs, *Message(QString(), u"主题被更改为:周会"_s, false), view, true);
    auto action = Message(u"王五"_s, u"/me 挥手 :) (brb) :-/"_s, false);
    // Message takes no subject, so it is set here, before the message is displayed.
    action->subject = u"通知"_s;
    rilo::DisplayBroadcastMessage(display, prefs, *action, view, scratch, true);
    // This broadcast has no subject and no /me, and puts two bracketed codes, (L) and (zz),
    // between ordinary words.
    rilo::DisplayBroadcastMessage(
        display, prefs, *Message(u"王五"_s, u"大家好 (L) 不是表情 (zz)"_s, false), view, scratch, true);
    rilo::AddPresenceLine(prefs, u"张三 现在的状态是：离开"_s, view);
    // Adding lines may leave the view scrolled down; the picture has to start at the first line.
    view.verticalScrollBar()->setValue(0);
    shots.Shot("every_line", view);
}

RILO_RENDER("history_viewer")
{
    rilo::LoadLanguageStrings(QString(), 936);
    QTemporaryDir dir;
    rilo::TSessionContext context(dir.path());
    // Set before the entries are written, as the loop takes the folder from here, and the viewer
    // gets the same context.
    context.RecentCall.PathRecentCall = dir.filePath(u"history"_s);
    const auto x = ParseXml(u"<x><el c=\"1\"><e i=\"14\" p=\"4\" t=\"0\"/></el>"
                            "<ft ftc=\"16711680\" ftn=\"宋体\" fts=\"11\" ftsb=\"true\"/></x>"_s);
    // The entries are 61 seconds apart, so both minutes and seconds change. The last one, i = 56,
    // comes 3416 seconds after 08:00, at 08:56:56, so all of them stay within one day.
    for (int i = 0; i < 57; ++i) {
        rilo::TJabberMessage message;
        // Every third body carries its number and the even entries are one's own: i = 6 is 我
        // writing the long text with 第6条, i = 7 is 张三 with the short answer.
        message.SetBody(i % 3 == 0 ? u"明天下午开会 第"_s + QString::number(i) + u"条"_s : u"收到，谢谢"_s);
        message.time = QDateTime(QDate(2026, 12, 17), QTime(8, 0).addSecs(i * 61));
        const bool own = i % 2 == 0;
        // The entries are filed under zhangsan, the part before the @ in the jid that the viewer
        // is asked for below; the two have to agree.
        rilo::AppendHistoryEntry(context.RecentCall.PathRecentCall, u"zhangsan"_s,
            *rilo::BuildHistoryEntry(own ? u"我"_s : u"张三"_s, own ? u"张三"_s : u"我"_s, message,
                x->FirstChild(u"ft"_s), x->FirstChild(u"el"_s)));
    }
    rilo::THistoryManager histories;
    const rilo::TMessageDisplay display;
    // The environment holds plain pointers, so the objects behind them must outlive the viewer. It
    // is deleted by hand further down, while they still exist.
    rilo::THistoryViewerEnvironment environment { &context, nullptr, &histories, &display, nullptr, nullptr };
    auto* viewer = rilo::CreateDockable<rilo::TfmMsgHistory>(environment);
    viewer->RequestedJid = u"zhangsan@example.net"_s;
    viewer->setAttribute(Qt::WA_DeleteOnClose, false);
    // Called directly and only after RequestedJid is set, so that the jid is known by the time the
    // form is prepared.
    viewer->FormShow();
    viewer->SelectRow(2);
    shots.Shot("page_one", *viewer);
    // click() runs the connected slots before it returns, so the new page can be pictured at once.
    viewer->btnNextPage->click();
    shots.Shot("last_page", *viewer);
    delete viewer;

    rilo::TfrmDelHisDlg dialog(nullptr, nullptr);
    shots.Shot("delete_dialog", dialog);
}
