/*
 * Opens the broadcast and SMS windows for the session's conversation services and the two
 * composers for the main window. The composers and the SMS error get an environment that
 * Environment() assembles from the session context, the host given to SetHost, the message display
 * and the plug-ins; the received broadcasts and SMS windows get a callback that builds a current
 * one when asked. A file-wide pointer to the current part lets the environment's commands find the
 * host at the moment they run. Before SetHost the host is empty, so those commands do nothing.
 */
#include "app/messages_part.h"

#include "app/chat_part.h"
#include "app/contact_dialogs_part.h"
#include "app/plugins_part.h"
#include "app/program_main_window.h"
#include "app/voip_part.h"
#include "conversations/broadcast_msg_form.h"
#include "conversations/broadcast_rev_form.h"
#include "conversations/chat_form.h"
#include "conversations/message_display.h"
#include "conversations/received_broadcasts.h"
#include "conversations/sms_compose_form.h"
#include "conversations/sms_rec_form.h"
#include "core/session_context.h"
#include "shell/main_window/main_form.h"

namespace rilo {

namespace {

// Set by the constructor and cleared by the destructor; the part constructed last wins.
TMessagesPart* currentMessages = nullptr;

} // namespace

TMessagesPart::TMessagesPart(TSessionContext& context)
    : context_(context)
    , receivedBroadcasts_(std::make_unique<TReceivedBroadcasts>([this] { return Environment(); }))
{
    currentMessages = this;
    context_.Conversations = this;
}

TMessagesPart::~TMessagesPart()
{
    // A part takes back only its own registration: where a later part has already replaced it, the
    // pointer must stay.
    if (context_.Conversations == this)
        context_.Conversations = nullptr;
    if (currentMessages == this)
        currentMessages = nullptr;
}

TMessagesPart* TMessagesPart::Current()
{
    return currentMessages;
}

void TMessagesPart::SetHost(TMessagesPartHost host)
{
    host_ = std::move(host);
}

const TMessageDisplay* TMessagesPart::Display()
{
    // The chat windows' display: the emoticon switch and "color_bg" the program sets there
    // reach the broadcast and SMS windows too.
    if (TChatPart* chats = TChatPart::Current())
        return &chats->MessageDisplay();
    // Made once and kept for the part's life, since environments hold its bare address. If a chat
    // part appears later, new environments take that one's display instead.
    if (!display_)
        display_ = std::make_unique<TMessageDisplay>();
    return display_.get();
}

TBroadcastEnvironment TMessagesPart::Environment()
{
    TBroadcastEnvironment environment;
    // The pointers are copied as they stand now: an environment built before a SetHost keeps the
    // old ones, unlike the host commands below.
    environment.Context = &context_;
    environment.Windows = host_.Windows;
    environment.Display = Display();
    environment.StatusImages = host_.StatusImages;
    environment.ModalForms = host_.Modals;
    // The composers' own chat objects hear the plug-ins' before-send notification.
    environment.Plugins = TPluginsPart::ChatPlugins();
    environment.OpenChat = [](const QString& bareJid, const QString& resource) {
        TChatPart* chats = TChatPart::Current();
        TfrmChat* window = chats ? chats->OpenChatWindow(bareJid, resource, true, QString()) : nullptr;
        return window ? window->PeerNick() : QString();
    };
    // Through the part at call time: the windows outlive a main window that goes.
    environment.ShowProfile = [](const QString& bareJid) {
        if (currentMessages && currentMessages->host_.ShowProfile)
            currentMessages->host_.ShowProfile(bareJid);
    };
    environment.StartPhoneCall = [](const QString& number, const QString& name, const QString& jid) {
        if (currentMessages && currentMessages->host_.StartPhoneCall)
            currentMessages->host_.StartPhoneCall(number, name, jid);
    };
    environment.OwnNick
        = [] { return currentMessages && currentMessages->host_.OwnNick ? currentMessages->host_.OwnNick() : QString(); };
    return environment;
}

void TMessagesPart::ShowBroadcastComposer()
{
    TfrmBroadcastMsg::Show(Environment(), {});
}

void TMessagesPart::ShowSmsComposer()
{
    TfrmBroadcastSMS::ShowSmsComposer(Environment());
}

void TMessagesPart::ShowReceivedBroadcast(const TXMLTag& message)
{
    receivedBroadcasts_->Show(message);
}

std::unique_ptr<TRecSmsWindow> TMessagesPart::CreateRecSMS()
{
    // The callback holds this part, so it may run only while the part lives.
    return MakeRecSmsWindow([this] { return Environment(); });
}

void TMessagesPart::ShowSmsError(const QString& user, const QString& code)
{
    // Qualified because the member of the same name hides the free function here.
    rilo::ShowSmsError(Environment(), user, code);
}

TMessagesPartHost MakeMessagesPartHost(TProgramMainWindow& window, TModalFormManager* modals)
{
    TMessagesPartHost host;
    host.Windows = &window;
    host.Modals = modals;
    // Read once, here: if the form does not exist yet, this host has no pictures even after it
    // appears, whereas OwnNick checks for the form at each call.
    host.StatusImages = window.Form() ? &window.Form()->ImgLst24b : nullptr;
    // The commands hold the window by reference, so the host must be replaced before the window
    // goes.
    host.ShowProfile = [&window](const QString& bareJid) { window.ShowProfile(bareJid); };
    host.StartPhoneCall = [&window](const QString& number, const QString& name, const QString& jid) {
        if (TVoipPart* voip = window.Voip())
            voip->StartPhoneCall(number, name, jid);
    };
    host.OwnNick = [&window] { return window.Form() ? window.Form()->State.FOwnNick : QString(); };
    return host;
}

} // namespace rilo
