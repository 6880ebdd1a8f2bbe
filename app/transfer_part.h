#pragma once

// File transfers in the running client: the transfer windows on the peer media the start-up
// creates, file offers shown in the chat windows, files pushed in-band, and the contact list's
// send-file commands.

#include "conversations/chat_transfers.h"
#include "media/file_transfer.h"

#include <memory>

namespace rilo {

class TClientMedia;
class TJabberIBBController;
class TModalFormManager;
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

    // The start-up's peer media (its controller, and the in-band bytestream requests, which
    // are answered while it is attached) and the voice chat whose relay requests of kind "file"
    // come here; nullptr detaches.
    void Attach(TClientMedia* media, TVoiceChat* voice);
    TFileTransfers& Transfers() { return transfers_; }
    // nullptr while no peer media is attached.
    TJabberIBBController* Ibb() const { return ibb_.get(); }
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
    TClientMedia* media_ = nullptr;
    std::unique_ptr<TJabberIBBController> ibb_;
    TVoiceChat* voice_ = nullptr;
};

} // namespace rilo
