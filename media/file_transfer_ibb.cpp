// Files pushed in-band into transfer windows: a push that continues an accepted UDP receive
// goes on in its window and is accepted at once; any other opens a window of its own that
// waits for the user's OK.

#include "media/file_transfer.h"

#include "core/jabber_id.h"
#include "core/session_context.h"
#include "text/language_strings.h"
#include "ui/public_function.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

namespace rilo {

// ---- the window's side ----

void TfrmTransfer::ReceiveInBand(const TIbbPushRequest& request, TJITRcvFile& task, bool reused)
{
    // The sender gave the UDP path up: its task goes quietly (no close, which would end the push).
    if (reused)
        FreeTask();
    Peer = request.From;
    Mode = ModeReceive;
    Notebook1->setCurrentIndex(0);
    txtFrom->setText(request.DisplayName);
    txtFrom->setToolTip(PlainToolTip(request.From));
    IbbSid = request.Sid;
    IbbRequestId = request.RequestId;
    // The peer's name is only shown: the file goes where the user said.
    const QString name = TransferBaseName(request.FileName);
    if (offeredName_.isEmpty())
        offeredName_ = name;
    ibbView_ = std::make_unique<TIbbView>(*this);
    ibbReceiver_ = std::make_unique<TIbbFileReceiver>(*ibbView_, name);
    const TLifeToken::TWatch alive = life_.Watch();
    task.OnPacket = [this, alive](TXMLTag& iq) {
        if (alive && ibbReceiver_)
            ibbReceiver_->IbbPacketReceived(iq);
    };
    if (reused)
        AcceptInBand();
    ShowDockable(*this);
    activateWindow();
    raise();
    transfers_.Ui().Notify(this, LangStr("Transfer", "019_msg") + request.DisplayName);
}

bool TfrmTransfer::ContinuesInBand(const QUuid& guid, const QString& peerJid) const
{
    // Only an accepted UDP receive from that very peer whose data has not started.
    return TaskGuid == guid && Mode == ModeReceive && Task() && !InBand() && !file_.isOpen() && !DialogOpen
        && edtRCVFileName->isReadOnly()
        && TJabberID(Peer).BareJid().compare(TJabberID(peerJid).BareJid(), Qt::CaseInsensitive) == 0;
}

bool TfrmTransfer::AcceptInBand()
{
    TJabberIBBController* ibb = transfers_.Ibb();
    TJabberIBBTask* task = ibb && ibbReceiver_ ? ibb->Find(IbbSid) : nullptr;
    if (!task)
        return false;
    ibbReceiver_->Accept();
    ibb->SendIbbAccept(*task, IbbRequestId);
    lblStatus->setText(LangStr("Transfer", "025_msg"));
    return true;
}

void TfrmTransfer::CloseInBand()
{
    TJabberIBBController* ibb = transfers_.Ibb();
    if (TJabberIBBTask* task = ibb && !IbbSid.isEmpty() ? ibb->Find(IbbSid) : nullptr) {
        task->OnPacket = nullptr;
        task->Close();
    }
}

// ---- what the receive shows ----

QString TfrmTransfer::TIbbView::ReceiveTarget()
{
    return window_.edtRCVFileName->text();
}

void TfrmTransfer::TIbbView::ShowProgress(int bar, int tab)
{
    window_.bar1->setMaximum(100);
    window_.bar1->setValue(bar);
    if (window_.TabProgress)
        window_.TabProgress->setValue(tab);
}

void TfrmTransfer::TIbbView::ShowStatus(const QString& text)
{
    window_.lblStatus->setText(text);
}

void TfrmTransfer::TIbbView::Toast(const QString& text)
{
    window_.transfers_.Ui().Toast(&window_, text);
}

void TfrmTransfer::TIbbView::LogTransferEvent(const QString& text)
{
    if (TTransferChat* chat = window_.Chat())
        chat->LogTransferEvent(text, window_.Peer);
}

void TfrmTransfer::TIbbView::ReceiveComplete()
{
    window_.FilePath = ReceiveTarget();
    window_.DeleteOnDestroy = false;
    window_.Mode = ModeReceived;
    window_.btnOK->setText(LangStr("Transfer", "004_msg"));
    window_.btnOK->setEnabled(true);
}

void TfrmTransfer::TIbbView::CloseWindow()
{
    window_.close();
}

// ---- the program's transfers ----

TIbbTransferWindow* TFileTransfers::FindTransferWindow(const QUuid& taskGuid, const QString& peerJid)
{
    for (TfrmTransfer* window : open_) {
        if (window->ContinuesInBand(taskGuid, peerJid))
            return window;
    }
    return nullptr;
}

TIbbTransferWindow* TFileTransfers::CreateInBandWindow()
{
    if (!context_.ActiveSession)
        return nullptr;
    return CreateDockable<TfrmTransfer>(*this, nullptr);
}

} // namespace rilo
