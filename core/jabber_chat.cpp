#include "core/jabber_chat.h"

#include "core/event_names.h"
#include "core/jabber_id.h"
#include "core/jabber_message.h"
#include "core/jabber_session.h"
#include "core/pref_controller_defaults.h"
#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "core/xpath_lite.h"

#include "platform/system_text.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

const QString PathXData = uR"(/message/x[@xmlns="jabber:x:data"])"_s;
const QString PathMsgEvent = uR"(/message/*[@xmlns="jabber:x:event"])"_s;

// Bounds of a pushed web page whose attribute is missing or not a number.
constexpr int DefaultPageHeight = 300;
constexpr int DefaultPageWidth = 400;
constexpr int DefaultPageLeft = 100;
constexpr int DefaultPageTop = 100;

bool Matches(const TXMLTag& tag, const QString& path)
{
    return TXPLite(path).Matches(tag);
}

// A user-interface text, with its built-in form when the table has none.
QString UiText(const TJabberSession& session, const char* section, const char* key, const QString& builtIn)
{
    const QString text = session.Context().PrefEnvironment.LangStr(section, key);
    return text.isEmpty() ? builtIn : text;
}

int PageBound(const TXMLTag& tag, const QString& name, int fallback, bool mustBePositive)
{
    int value = 0;
    if (!TryStrToInt(tag.GetAttr(name), value) || (mustBePositive && value <= 0))
        return fallback;
    return value;
}

bool SameDomain(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- TChatController ----

TChatController::TChatController(TJabberSession& session, const QString& jid, const QString& resource)
    : session_(session)
    , jid_(jid)
    , resource_(resource)
    , idleTimer_(session.MakeTimer())
{
    Listen(resource.isEmpty() ? jid : jid + u'/' + resource);
    if (TPluginServices* plugins = session_.Context().Plugins) {
        chatObject_ = plugins->CreateVexaChat();
        if (chatObject_)
            chatObject_->SetController(this);
    }
}

TChatController::~TChatController()
{
    idleTimer_.reset();
    listener_.Reset();
    queue_.clear();
    // Plug-ins may hold the object longer: it must not point at a freed controller.
    if (chatObject_)
        chatObject_->SetController(nullptr);
    chatObject_.reset();
}

void TChatController::SetJID(const QString& jid)
{
    jid_ = jid;
    Listen(jid);
}

void TChatController::Listen(const QString& jid)
{
    listener_.Reset();
    contact_ = TJabberChatList::BareJidOf(jid).toLower();
    // The path narrows the candidates by prefix; TakesSender keeps only the contact's own.
    const QString path = u"/packet/message[@from=\""_s + DoubleQuoteChars(contact_) + u"*\"]"_s;
    listener_ = session_.Listen(path, [this](const QString& event, TXMLTag* tag) {
        if (tag && TakesSender(tag->GetAttr(u"from"_s)))
            MsgCallback(event, tag);
    });
}

bool TChatController::TakesSender(const QString& from) const
{
    if (contact_.isEmpty())
        return false;
    const QString sender = from.toLower();
    return sender == contact_ || sender.startsWith(contact_ + u'/');
}

void TChatController::SetWindow(TChatWindow* window)
{
    window_ = window;
    if (window_ && chatObject_)
        chatObject_->NotifyNewWindow(window_->Handle());
}

void TChatController::MsgCallback(const QString& event, TXMLTag* tag)
{
    if (!tag)
        return;
    if (IsFormOrRoomMessage(*tag))
        return;

    const TXMLTag* msgEvent = tag->SelectFirstByPath(PathMsgEvent);
    const bool composing =
        msgEvent && msgEvent->HasChild(u"composing"_s) && msgEvent->HasChild(u"id"_s);
    if (composing ? !windowCallback_ : !tag->HasChild(u"body"_s))
        return;

    const QString type = tag->GetAttr(u"type"_s);
    // Headlines belong to the message list; taking them here would show them twice.
    if (type == u"groupchat"_s || type == u"headline"_s)
        return;
    if (type != u"chat"_s && session_.Prefs().GetInt(u"msg_treatment"_s) == 0 && !composing)
        return;

    if (session_.Paused()) {
        // The queued copy carries the moment of arrival; the fired element stays as it came.
        auto stamped = CopyWithDelayStamp(*tag);
        // Played again from the start; a delivery request is answered then, once.
        session_.QueueEvent(
            event, stamped.get(), [this, life = life_.Watch()](const QString& queuedEvent, TXMLTag* queued) {
                if (life)
                    MsgCallback(queuedEvent, queued);
            });
        return;
    }

    // A contact the user blocked learns nothing, not even that the message arrived.
    if (session_.IsDeniedJid(TJabberID(tag->GetAttr(u"from"_s))))
        return;

    if (IsDeliveryRequest(*tag) && session_.Active())
        session_.SendTag(MakeMessageEvent(*tag, u"delivered"_s));

    if (windowCallback_) {
        // Called through a copy: the window may detach itself while it handles the message.
        const TChatWindowCallback callback = windowCallback_;
        callback(*tag);
        return;
    }
    queue_.push_back(TXMLTag::CreateCopy(*tag));
    session_.FireEvent(EventSessionGuiChat, tag);
}

QString TChatController::TakeSavedInput()
{
    return std::exchange(savedInput_, QString());
}

void TChatController::StopIdleTimer()
{
    if (idleTimer_)
        idleTimer_->Stop();
}

bool TChatController::IdleTimerEnabled() const
{
    return idleTimer_ && idleTimer_->IsActive();
}

// ---- TJabberChatList ----

TJabberChatList::TJabberChatList(TJabberSession& session)
    : session_(session)
    , listener_(session.Listen(
          u"/packet/message"_s, [this](const QString& event, TXMLTag* tag) { MsgCallback(event, tag); }))
{
}

TJabberChatList::~TJabberChatList()
{
    listener_.Reset();
    Clear();
}

void TJabberChatList::MsgCallback(const QString& event, TXMLTag* tag)
{
    if (!tag)
        return;
    const QString type = tag->GetAttr(u"type"_s);
    if (type == u"groupchat"_s || type == u"headline"_s || type == u"audio"_s)
        return;
    if (type == u"broadcastmessage"_s) {
        TConversationServices* conversations = session_.Context().Conversations;
        if (conversations && !session_.IsDenied(tag->GetAttr(u"from"_s)))
            conversations->ShowReceivedBroadcast(*tag);
    } else if (type == u"broadcast"_s) {
        HandleBroadcastPage(*tag);
    } else if (type == u"tip"_s) {
        HandleTip(*tag);
    } else if (type == u"sms"_s) {
        HandleSms(*tag);
    } else if (type == u"error"_s) {
        HandleError(*tag);
    } else {
        HandleChat(event, *tag);
    }
}

void TJabberChatList::HandleBroadcastPage(const TXMLTag& tag)
{
    // A page pushed into a web window: the service's own server only, never a user.
    const TJabberID from(tag.GetAttr(u"from"_s));
    if (!from.User().isEmpty() || !SameDomain(Trim(session_.GetServer()), from.Domain()))
        return;
    const TXMLTag* body = tag.FirstChild(u"body"_s);
    if (!body || Trim(body->Text()).isEmpty())
        return;

    if (TShellServices* shell = session_.Context().Shell) {
        shell->OpenPage(UiText(session_, "BROADCAST", "1021_fac", u"RILO系统广播"_s), body->Text(), true,
            PageBound(tag, u"height"_s, DefaultPageHeight, true),
            PageBound(tag, u"width"_s, DefaultPageWidth, true),
            PageBound(tag, u"x"_s, DefaultPageLeft, false), PageBound(tag, u"y"_s, DefaultPageTop, false));
    }
    if (TSessionUi* ui = session_.Context().Ui)
        ui->PlayNotifySound(1);
}

void TJabberChatList::HandleTip(const TXMLTag& tag)
{
    TChatController* chat = FindChat(tag.GetAttr(u"from"_s));
    if (!chat || !chat->Window())
        return;
    if (tag.GetAttr(u"state"_s) == u"0"_s)
        chat->Window()->SetStatusHint(UiText(session_, "ChatWin", "014_hit", u"对方正在输入聊天信息..."_s));
    else
        chat->Window()->SetStatusHint(
            UiText(session_, "ChatWin", "013_hit", u"按回车键发送信息，Ctrl/Shift+回车键换行"_s));
}

void TJabberChatList::HandleSms(const TXMLTag& tag)
{
    // From the server itself or from the gateway (whose users are telephone numbers).
    const TJabberID from(tag.GetAttr(u"from"_s));
    const bool fromServer = from.User().isEmpty() && SameDomain(Trim(session_.GetServer()), from.Domain());
    if (!fromServer && !SameDomain(SmsGatewayDomain(), from.Domain()))
        return;
    TConversationServices* conversations = session_.Context().Conversations;
    if (!recSms_ && conversations)
        recSms_ = conversations->CreateRecSMS();
    if (!recSms_)
        return;
    recSms_->AddMessage(tag);
    recSms_->Show();
}

void TJabberChatList::HandleError(const TXMLTag& tag)
{
    const TJabberID from(tag.GetAttr(u"from"_s));
    if (!SameDomain(SmsGatewayDomain(), from.Domain()))
        return;
    const TXMLTag* error = tag.FirstChild(u"error"_s);
    if (TConversationServices* conversations = session_.Context().Conversations)
        conversations->ShowSmsError(from.User(), error ? error->GetAttr(u"code"_s) : QString());
}

void TJabberChatList::HandleChat(const QString& event, TXMLTag& tag)
{
    if (!tag.HasChild(u"body"_s) || Matches(tag, PathXData))
        return;
    const QString type = tag.GetAttr(u"type"_s);
    const QString from = tag.GetAttr(u"from"_s);
    const int treatment = session_.Prefs().GetInt(u"msg_treatment"_s);
    // Any resource of a contact belongs to the contact's one controller.
    TChatController* existing = FindChat(from);
    if (!(type == u"chat"_s || (treatment != 0 && treatment != 2) || (treatment == 2 && existing)))
        return;
    // An existing controller takes the message through its own listener.
    if (existing || BareJidOf(from).isEmpty())
        return;
    if (session_.IsDeniedJid(TJabberID(from)))
        return;
    // The new controller's listener counts only from the next packet on.
    if (TChatController* chat = AddChat(from))
        chat->MsgCallback(event, &tag);
}

int TJabberChatList::IndexOfKey(const QString& key) const
{
    for (int i = 0; i < Count(); ++i) {
        if (Strings(i).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

TChatController* TJabberChatList::FindChat(const QString& jid) const
{
    const QString bare = BareJidOf(jid);
    if (bare.isEmpty())
        return nullptr;
    int index = IndexOfKey(bare + ChatKeyResource);
    if (index < 0)
        index = IndexOfKey(bare);
    // A controller keyed by the very JID asked for.
    if (index < 0 && jid != bare)
        index = IndexOfKey(jid);
    if (index >= 0)
        return Objects(index);
    const TJabberPPDB& ppdb = session_.PPDB();
    for (const TJabberPres* presence = ppdb.FindPres(bare, QString()); presence; presence = ppdb.NextPres(presence)) {
        index = IndexOfKey(presence->FromJid().FullJid());
        if (index >= 0)
            return Objects(index);
    }
    // Whatever its key, a controller that listens for the contact takes its messages.
    for (int i = 0; i < Count(); ++i) {
        if (Objects(i)->TakesSender(jid))
            return Objects(i);
    }
    return nullptr;
}

TChatController* TJabberChatList::AddChat(const QString& jid)
{
    const QString bare = BareJidOf(jid);
    if (bare.isEmpty())
        return nullptr;
    const QString key = bare + ChatKeyResource;
    // A second controller under one key would deliver every message twice.
    const int existing = IndexOfKey(key);
    if (existing >= 0)
        return Objects(existing);
    const int index = chats_.Add(key, std::make_unique<TChatController>(session_, key, QString()));
    return chats_.Objects(index);
}

QString TJabberChatList::BareJidOf(const QString& text)
{
    return text.section(u'/', 0, 0);
}

void TJabberChatList::Clear()
{
    chats_.Clear();
}

QString TJabberChatList::SmsGatewayDomain() const
{
    const QString setting = Trim(session_.Prefs().GetString(u"sms_gateway"_s));
    if (setting.isEmpty())
        return u"sms."_s + session_.GetServer();
    // A full JID written there names its domain.
    return TJabberID(setting).Domain();
}

} // namespace rilo
