/*
 * Ties file transfers to the peer media, the voice chat and the chat windows. Attach hooks the
 * transfer list, the offer view and the in-band stream controller into the media, and undoes the
 * hooks of the previous attachment first. Offers that arrive look up or open the contact's chat
 * window through the same helper as the contact list's commands. Media and voice are borrowed, so
 * they must be detached while they still exist.
 */
#include "app/transfer_part.h"

#include "conversations/chat_form.h"
#include "conversations/chat_windows.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "media/audio_chat.h"
#include "media/ibb_controller.h"
#include "media/media_services.h"
#include "media/vexa_udp_controller.h"
#include "app/chat_part.h"
#include "text/language_strings.h"

#include <QTabWidget>

namespace rilo {

namespace {

TTransferPart* transferPart = nullptr;

// The contact's chat window on the active session, found or opened (shown as the chat
// preferences allow when popUp is set, else not shown).
TfrmChat* ChatWindow(TSessionContext& context, const QString& bareJid, const QString& resource, bool popUp)
{
    if (!context.ActiveSession)
        return nullptr;
    if (TfrmChat* window = ChatWindowOf(*context.ActiveSession, bareJid))
        return window;
    TChatPart* chats = TChatPart::Current();
    // An offer passes popUp as true, yet with the auto-pop preference off the result is false and
    // the window opens unshown.
    return chats ? chats->OpenChatWindow(bareJid, resource, popUp && chats->ChatAutoPopEnabled(), QString())
                 : nullptr;
}

} // namespace

TTransferPart* TTransferPart::Current()
{
    return transferPart;
}

// The default dialogs read modals_ through the lambda when they need it, so SetModalForms may be
// called after construction. ui_ has to be initialised before transfers_, which takes a reference
// to it.
TTransferPart::TTransferPart(TSessionContext& context, std::unique_ptr<TTransferUi> ui)
    : context_(context)
    , ui_(ui ? std::move(ui) : MakeDesktopTransferUi(context, [this] { return modals_; }))
    , transfers_(context, *ui_)
    , offerView_([&context](const QString& jid, const QString& resource) {
        return ChatWindow(context, jid, resource, true);
    })
{
    transferPart = this;
}

TTransferPart::~TTransferPart()
{
    // Detaching comes first, while the members are whole: the media and the voice chat hold
    // pointers to offerView_ and transfers_, and a handler that captures this.
    Attach(nullptr, nullptr);
    if (transferPart == this)
        transferPart = nullptr;
}

void TTransferPart::Attach(TClientMedia* media, TVoiceChat* voice)
{
    if (media_) {
        media_->Controller().SetOfferView(nullptr);
        // Cleared before ibb_ is freed below, because the handler uses ibb_ without testing it.
        static_cast<TClientMediaServices&>(media_->Services()).OnIbbPacket = nullptr;
    }
    if (voice_)
        voice_->FileWindows = nullptr;
    // The in-band streams end with the media; their windows stay, with nothing to answer.
    transfers_.SetIbb(nullptr);
    ibb_.reset();
    media_ = media;
    voice_ = voice;
    transfers_.SetController(media_ ? &media_->Controller() : nullptr);
    if (media_) {
        media_->Controller().SetOfferView(&offerView_);
        ibb_ = std::make_unique<TJabberIBBController>(context_, &media_->Controller(), &transfers_);
        transfers_.SetIbb(ibb_.get());
        // Set last, once ibb_ exists, so that a packet finds a controller to handle it.
        static_cast<TClientMediaServices&>(media_->Services()).OnIbbPacket
            = [this](TXMLTag& iq) { ibb_->HandleIbbPacket(iq); };
    }
    if (voice_)
        voice_->FileWindows = &transfers_;
}

bool TTransferPart::CanAddFilePage(const QString& bareJid, int& pages)
{
    // Asking has a side effect: a missing chat window is opened, though not shown. If none can be
    // had, pages is 0 and the answer is false.
    TfrmChat* window = ChatWindow(context_, bareJid, QString(), false);
    pages = window ? window->QePageFile->count() : 0;
    return window && window->Transfers()->CanAddFilePage();
}

void TTransferPart::StartFileSendInChat(const QString& bareJid, const QString& fileName)
{
    TfrmChat* window = ChatWindow(context_, bareJid, QString(), false);
    if (!window)
        return;
    // The address comes from the window's peer, not from bareJid, and the window's own transfers
    // are passed along so the send appears there. StartFileSend below passes nullptr instead.
    transfers_.StartFileSend(window->PeerJid(), fileName, window->Transfers());
    window->Transfers()->AppendStatusLine(LangStr("Roster", "360") + fileName);
}

void TTransferPart::StartFileSend(const QString& fullJid, const QString& fileName)
{
    transfers_.StartFileSend(fullJid, fileName, nullptr);
}

} // namespace rilo
