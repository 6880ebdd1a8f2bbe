// Broadcasts and SMS: the broadcast composer, a received broadcast (reading and replying), the
// SMS composer, its picker and the received-SMS viewer.

#include "render_registry.h"

#include "conversations/broadcast_msg_form.h"
#include "conversations/broadcast_rev_form.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "conversations/sms_compose_form.h"
#include "conversations/sms_rec_form.h"
#include "core/event_names.h"
#include "core/jabber_pres.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "text/language_strings.h"
#include "ui/image_list.h"

#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using rilo::render::ParseXml;

// A session with a small roster in two groups, the contact pictures and the views' emoticons.
struct TRenderMessages {
    // Fills the session by handing parsed stanzas straight to the roster and presence callbacks,
    // as if a server had sent them, so no connection is needed.
    TRenderMessages()
        : context(dir.path())
    {
        rilo::LoadLanguageStrings(QString(), 936);
        session = std::make_unique<rilo::TJabberSession>(dir.filePath(u"RILO.xml"_s), context);
        rilo::render::ActivateAccount(*session, u"100000000"_s, u"127.0.0.5"_s, u"Vexa"_s);
        const auto roster = ParseXml(uR"(<iq type="result" id="r"><query xmlns="jabber:iq:roster">
            <item jid="100000001@127.0.0.5" name="张三" subscription="both"><group>同事</group></item>
            <item jid="100000002@127.0.0.5" name="李四" subscription="both"><group>同事</group></item>
            <item jid="100000003@127.0.0.5" name="王五" subscription="both"><group>同事</group></item>
            <item jid="100000005@127.0.0.5" name="小红" subscription="both"><group>同学</group></item>
            <item jid="100000008@127.0.0.5" name="一个名字很长的联系人" subscription="both"><group>同学</group></item>
            </query></iq>)"_s);
        session->Roster().FetchCallback(rilo::EventXml, roster.get());
        // Only the first contact gets a presence; the other four stay without one, so the windows
        // have both kinds to show.
        const auto presence = ParseXml(u"<presence from=\"100000001@127.0.0.5/Vexa\"/>"_s);
        session->PPDB().Callback(rilo::EventXml, presence.get());

        const QImage all(u":/pictures/lists/ImgLst24b.png"_s);
        // Cuts the wide picture into cells of 24 pixels and leaves out an incomplete last one: a
        // width of 60 would give cells at 0 and 24, since 48 + 24 is past the end. A picture that
        // failed to load has width 0 and adds nothing.
        for (int x = 0; x + 24 <= all.width(); x += 24)
            strip.Add(all.copy(x, 0, 24, 24));
        // The environment holds addresses of members of this same object, so it is valid only
        // while the object lives and stays where it is.
        environment.Context = &context;
        environment.Display = &display;
        environment.StatusImages = &strip;
        environment.SmsFolder = dir.filePath(u"SMS"_s);
        environment.Toast = [](QWidget*, const QString&) {};
        environment.ImsDomain = [](const QString&) { return u"127.0.0.5"_s; };
    }

    // The order of these members matters. The folder must exist before the context is built from
    // its path, and the session, which is given the context, is destroyed before it; the folder
    // goes last.
    QTemporaryDir dir;
    rilo::TSessionContext context;
    std::unique_ptr<rilo::TJabberSession> session;
    rilo::TImageList strip { 24, 24 };
    rilo::TMessageDisplay display;
    rilo::TBroadcastEnvironment environment;
};

// Closes and frees a window that deletes itself on close.
template <class TWindow> void Done(TWindow* window)
{
    // With the attribute cleared, close only closes, and the delete below frees the window at
    // once. Otherwise the freeing would wait for the event loop, when the scene whose environment
    // the window was given may already be gone.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->close();
    delete window;
}

} // namespace

// The composer opens with one recipient; a click on the first roster row is then imitated through
// RowClicked, after the text and an emoticon have gone in.
RILO_RENDER("broadcast-composer")
{
    TRenderMessages messages;
    auto* composer = rilo::TfrmBroadcastMsg::Show(messages.environment, { u"100000002@127.0.0.5"_s });
    shots.Shot(u"empty"_s, *composer);
    composer->txtSendSubject->setPlainText(u"周末聚会"_s);
    composer->txtMsg->SetText(u"大家好，周六晚上七点在老地方见！"_s);
    composer->EmoticonChosen(true, 1);
    composer->Recipients->RowClicked(composer->livRoster->item(0), false);
    shots.Shot(u"filled"_s, *composer);
    Done(composer);
}

RILO_RENDER("received-broadcast")
{
    TRenderMessages messages;
    // The preference is set before the window is made, so that it already holds when the message
    // is displayed.
    messages.session->Prefs().SetBool(u"timestamp"_s, true);
    const auto stanza = ParseXml(uR"(<message type="broadcastmessage" from="100000001@127.0.0.5/Vexa">
        <subject>周末聚会</subject><body>大家好，周六晚上七点在老地方见！</body><reply>no</reply>
        <x xmlns="jabber:x:event"><el c="1"><e i="1" p="5" t="1"/></el><ft ftn="SimSun" fts="10" ftc="128"/></x>
        </message>)"_s);
    rilo::TfrmRevBroadcast* window = rilo::ShowReceivedBroadcast(messages.environment, *stanza);
    shots.Shot(u"reading"_s, *window);
    window->btnAnswerClick();
    // The reply field is used only after the answer click. The empty selection at position 0 makes
    // the text go in at the start without replacing anything.
    window->MsgOut->SetSel(0, 0);
    window->MsgOut->InsertText(u"好的，一定到。"_s);
    shots.Shot(u"replying"_s, *window);
    Done(window);
}

RILO_RENDER("sms-composer")
{
    TRenderMessages messages;
    rilo::TfrmBroadcastSMS* composer = rilo::TfrmBroadcastSMS::ShowSmsComposer(messages.environment);
    shots.Shot(u"empty"_s, *composer);
    // The recipients are put into the box as ready text, number and name for each, ended by a
    // semicolon, so the picker need not be opened.
    composer->cbSelContract->addItem(u"100000001(张三);100000005(小红);"_s);
    composer->cbSelContract->setCurrentIndex(0);
    composer->cboPersonalSign->setEditText(u"小明"_s);
    composer->txtMsg->SetText(u"晚上七点老地方见，不见不散。"_s);
    shots.Shot(u"filled"_s, *composer);
    Done(composer);
}

RILO_RENDER("sms-picker")
{
    TRenderMessages messages;
    // The picker lives on the stack and is freed at the end of the block, so Done must not be used
    // on it. The two addresses come from different roster groups, so ticks appear in both.
    rilo::TfrmSelSMSRoster picker(
        messages.environment, { u"100000001@127.0.0.5"_s, u"100000005@127.0.0.5"_s });
    shots.Shot(u"ticked"_s, picker);
}

RILO_RENDER("sms-viewer")
{
    TRenderMessages messages;
    rilo::TfrmRecSMS* viewer = rilo::TfrmRecSMS::Instance(messages.environment);
    // Both messages go to the same viewer and the picture is taken after the second. The bodies
    // are pasted into the XML unescaped, so they must not contain characters such as < or &.
    for (const QString& body : { u"明天的会议改到下午三点。"_s, u"收到请回复，谢谢！"_s }) {
        const auto sms = ParseXml(u"<message type=\"sms\" from=\"100000001@sms.127.0.0.5\"><body>"_s + body
            + u"</body></message>"_s);
        viewer->AddMessage(*sms);
    }
    shots.Shot(u"second"_s, *viewer);
    Done(viewer);
}
