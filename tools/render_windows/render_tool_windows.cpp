// The tool windows: the service browser with a result list and the XML console with some
// traffic.

#include "render_registry.h"

#include "core/event_names.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "shell/tool_windows/browse_form.h"
#include "shell/tool_windows/debug_form.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A conference service's browse reply with a few rooms and services below it.
std::unique_ptr<rilo::TXMLTag> DirectoryReply()
{
    auto iq = std::make_unique<rilo::TXMLTag>(u"iq"_s);
    iq->SetAttr(u"type"_s, u"result"_s);
    // The reply has one element below the iq. Its ns children name what the service supports, and
    // its other children are the entries to be listed.
    rilo::TXMLTag* entity = iq->AddChild(u"service"_s);
    entity->SetAttr(u"jid"_s, u"127.0.0.5"_s);
    entity->SetAttr(u"name"_s, u"本地服务"_s);
    for (const QString& ns : { u"jabber:iq:register"_s, u"jabber:iq:search"_s, u"jabber:iq:version"_s,
             u"http://jabber.org/protocol/muc"_s })
        entity->AddChildWithText(u"ns"_s, ns);
    // The entries differ in element and type, so that the different kinds can be seen side by
    // side. The last one has no name, which shows how an entry with only an address is listed.
    const struct {
        QString element, jid, name, type;
    } children[] = { { u"conference"_s, u"conference.127.0.0.5"_s, u"聊天室"_s, u"public"_s },
        { u"user"_s, u"123456789@127.0.0.5"_s, u"张三"_s, u"client"_s },
        { u"service"_s, u"search.127.0.0.5"_s, u"用户查找"_s, u"jud"_s },
        { u"headline"_s, u"news.127.0.0.5"_s, u"新闻"_s, u"rss"_s },
        { u"item"_s, u"files.127.0.0.5"_s, QString(), u"store"_s } };
    for (const auto& c : children) {
        rilo::TXMLTag* child = entity->AddChild(c.element);
        child->SetAttr(u"jid"_s, c.jid);
        child->SetAttr(u"name"_s, c.name);
        child->SetAttr(u"type"_s, c.type);
    }
    return iq;
}

} // namespace

RILO_RENDER("browser")
{
    rilo::TSessionContext context;
    // CreateDockable hands out a plain pointer, which is owned here. The form is declared after
    // the context and so goes before it.
    std::unique_ptr<rilo::TfrmBrowse> form(rilo::CreateDockable<rilo::TfrmBrowse>(context, nullptr, nullptr));
    shots.Shot(u"empty"_s, *form);
    // Address and history are filled in by hand, and the reply is passed in directly below, so no
    // request has to be sent.
    form->cboJID->setEditText(u"127.0.0.5"_s);
    form->AddHistory(u"127.0.0.5"_s);
    const auto reply = DirectoryReply();
    form->HandleReply(u"xml"_s, reply.get(), true);
    form->SetViewStyle(rilo::TBrowseListView::vsReport);
    shots.Shot(u"report"_s, *form);
    // Only the style changes: the entries from the one HandleReply call above are shown again, so
    // the two pictures can be compared.
    form->SetViewStyle(rilo::TBrowseListView::vsIcon);
    shots.Shot(u"large-icons"_s, *form);

    // A fresh window whose address answered with an error.
    std::unique_ptr<rilo::TfrmBrowse> failed(
        rilo::CreateDockable<rilo::TfrmBrowse>(context, nullptr, nullptr));
    failed->cboJID->setEditText(u"nobody.127.0.0.5"_s);
    failed->AddHistory(u"nobody.127.0.0.5"_s);
    rilo::TXMLTag error(u"iq"_s);
    error.SetAttr(u"type"_s, u"error"_s);
    // The reply is handed over with the same arguments as the good one. Only the type attribute
    // and this child with its code make it an error.
    error.AddChild(u"error"_s)->SetAttr(u"code"_s, u"503"_s);
    failed->HandleReply(u"xml"_s, &error, true);
    shots.Shot(u"error"_s, *failed);
}

RILO_RENDER("xml-console")
{
    rilo::TSessionContext context;
    std::unique_ptr<rilo::TfrmDebug> form(rilo::CreateDockable<rilo::TfrmDebug>(context, nullptr));
    form->show();
    // The traffic follows the order of a login: stream headers both ways, the authentication
    // request, its result under the same id jcl_2, then a chat message. The event name marks each
    // piece as sent or received.
    form->DataCallback(rilo::EventDataSend,
        uR"(<stream:stream to="127.0.0.5" xmlns="jabber:client" xmlns:stream="http://etherx.jabber.org/streams" version="1.0" >)"_s);
    // A stream header is an element that stays open, here even with an XML declaration before it.
    // The console therefore gets text that is not a complete document by itself.
    form->DataCallback(rilo::EventDataRecv,
        uR"(<?xml version='1.0'?><stream:stream id='5f1c' from='127.0.0.5' version='1.0' xmlns='jabber:client'>)"_s);
    form->DataCallback(rilo::EventDataSend,
        uR"(<iq id="jcl_2" type="set"><query xmlns="jabber:iq:auth"><username>123456789</username><resource>Rilo</resource><digest>3f0a9c</digest></query></iq>)"_s);
    form->DataCallback(rilo::EventDataRecv, uR"(<iq type='result' id='jcl_2'/>)"_s);
    form->DataCallback(rilo::EventDataRecv,
        uR"(<message from='张三@127.0.0.5/Rilo' type='chat'><body>你好</body></message>)"_s);
    form->DebugLog(u"Dispatcher listener count: 42"_s);
    // Comes after the traffic, so that the picture shows the log and a filled-in template
    // together.
    form->FillTemplate(u"IQ Get"_s);
    shots.Shot(u"traffic"_s, *form);
}
