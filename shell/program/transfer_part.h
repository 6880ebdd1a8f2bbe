#pragma once

// File transfers in the running client: the transfer windows on the peer media the start-up
// creates, file offers shown in the chat windows, and the contact list's send-file commands.

#include "conversations/chat_transfers.h"
#include "media/file_transfer.h"

#include <memory>

namespace rilo {

class TModalFormManager;
class TVexaUDPController;
class TVoiceChat;
struct TSessionContext;

class TTransferPart {
public:
    // The program's transfers; also the one Current gives while it lives. ui: the dialogs and
    // toasts (nullptr: the desktop's).
    explicit TTransferPart(TSessionContext& context, std::unique_ptr<TTransferUi> ui = nullptr);
    ~TTransferPart();
    TTransferPart(const TTransferPart&) = delete;
    TTransferPart& operator=(const TTransferPart&) = delete;

    static TTransferPart* Current();

    // The peer media's controller and the voice chat whose relay requests of kind "file" come
    // here; nullptr detaches.
    void Attach(TVexaUDPController* controller, TVoiceChat* voice);
    TFileTransfers& Transfers() { return transfers_; }
    // The main window's modal forms, which a shut-down closes (nullptr: none).
    void SetModalForms(TModalFormManager* modals) { modals_ = modals; }
    TChatOfferView& OfferView() { return offerView_; }

    // The contact list's commands: whether the contact's chat window takes another transfer
    // page (with its page count), a send shown in that window, and a send without a window.
    bool CanAddFilePage(const QString& bareJid, int& pages);
    void StartFileSendInChat(const QString& bareJid, const QString& fileName);
    void StartFileSend(const QString& fullJid, const QString& fileName);

private:
    TSessionContext& context_;
    TModalFormManager* modals_ = nullptr;
    std::unique_ptr<TTransferUi> ui_;
    TFileTransfers transfers_;
    TChatOfferView offerView_;
    TVexaUDPController* controller_ = nullptr;
    TVoiceChat* voice_ = nullptr;
};

} // namespace rilo
