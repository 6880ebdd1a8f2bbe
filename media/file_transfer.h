#pragma once

// File transfers with one contact each ("TfrmTransfer"): an outgoing file offered over the peer
// UDP transport, or an incoming one whose offer the user accepted in the chat window. The data
// travels as deflated blocks of the UDP task, or as raw bytes through a relay when no UDP path
// is found (relay_file.cpp). While a transfer runs, its progress shows on a numbered tab in the
// chat window's file pages; its outcome becomes toasts, chat notices and event records.

#include "core/life_token.h"
#include "media/file_transfer_codec.h"
#include "media/ibb_controller.h"
#include "media/ibb_receive.h"
#include "media/qe_vts_session.h"
#include "ui/dockable_form.h"

#include <QFile>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTextEdit;
class QToolButton;

namespace rilo {

class TJabberSession;
class TSendFileDataThread;
class TTimer;
class TVexaBaseUDPTask;
class TVexaUDPController;
class TFileTransfers;

// The chat window as a transfer sees it; it goes with its window (ChatWidget).
class TTransferChat {
public:
    virtual ~TTransferChat() = default;
    virtual QWidget* ChatWidget() = 0;
    virtual QTabWidget* FilePages() = 0;
    // Before a transfer writes its notes; changes nothing.
    virtual void CheckFilePanel() = 0;
    // Takes the first file page with the caption out of the pages (the page is not freed).
    virtual void RemoveFilePage(const QString& caption) = 0;
    virtual void LogTransferEvent(const QString& text, const QString& jid) = 0;
    virtual void AppendStatusLine(const QString& text) = 0;
    virtual void AppendLinkLine(const QString& text) = 0;
    virtual void AlertIncoming(bool quiet, const QString& text) = 0;
};

// The dialogs, toasts and desktop calls of the transfers; tests replace them.
class TTransferUi {
public:
    virtual ~TTransferUi() = default;
    virtual void Toast(QWidget* owner, const QString& text) = 0;
    // 0 message, 1 system.
    virtual void PlayNotifySound(int kind) = 0;
    // The file to send (open dialog); nothing when cancelled.
    virtual std::optional<QString> ChooseSendFile(QWidget* owner, const QString& start) = 0;
    // The chat window's pick of files to send (several may be chosen); empty when cancelled.
    virtual QStringList ChooseSendFiles(QWidget* owner) = 0;
    // Where to save an offered file: title, folder and proposed name; an existing file is
    // confirmed (Transfer/064_msg) before the dialog closes. Nothing when cancelled.
    virtual std::optional<QString> ChooseSaveFile(
        QWidget* owner, const QString& title, const QString& folder, const QString& name)
        = 0;
    // Transfer/020_msg as an OK/Cancel box; true for OK (choose again).
    virtual bool AskChooseAgain() = 0;
    virtual bool HasFreeDiskSpace(const QString& path, qint64 bytes) = 0;
    // The "notify_oob" notice of an incoming file.
    virtual void Notify(QWidget* window, const QString& text) = 0;
    // Opens a received file with the desktop.
    virtual void OpenFile(const QString& path) = 0;
};

class TModalFormManager;

// The desktop's dialogs, toasts and notices; the save dialog is among the modal forms a
// shut-down closes (modals gives the manager, nullptr for none).
std::unique_ptr<TTransferUi> MakeDesktopTransferUi(
    TSessionContext& context, std::function<TModalFormManager*()> modals = {});

// The name without its folder: what an offer names is shown and proposed as a base name.
QString TransferBaseName(const QString& path);
// The tab's size text: size / 1024 with two decimals and "KB".
QString TransferSizeText(qint64 bytes);
// Percent of done in total, 0 for an empty or unknown total.
int TransferPercent(qint64 done, qint64 total);

class TfrmTransfer : public TfrmDockable, public TRelayOwner, public TIbbTransferWindow {
public:
    // -1 closing, 0 receive accepted, 1 send not yet offered, 2 receive finished, 3 offered or
    // sending, 5 receiving over the relay.
    enum {
        ModeClosing = -1,
        ModeReceive = 0,
        ModeSendNew = 1,
        ModeReceived = 2,
        ModeSending = 3,
        ModeRelayReceive = 5
    };
    static constexpr int BlockPiece = 4096;
    static constexpr int RelayOutMs = 8000;
    static constexpr int RelayDisconnectMs = 1000;
    // A receiver that waits for its sender (over UDP after its own candidates, or over the
    // relay) gives up after this much silence, as the UDP path does.
    static constexpr int SenderSilenceMs = 30000;

    TfrmTransfer(TFileTransfers& transfers, TTransferChat* chat);
    ~TfrmTransfer() override;

    QString ClassName() const override { return QStringLiteral("TfrmTransfer"); }

    // ---- entries (file_transfer.cpp) ----
    // Resolves the peer, sizes the file and offers it at once when a path is given; false when
    // nothing was started (no presence, empty file, dialog cancelled).
    bool PrepareSend(const QString& peer, const QString& path);
    void StartReceive(TVexaBaseUDPTask& task, const QString& peer, const QString& desc,
        const QStringList& hosts, qint64 size, const QString& name);

    void btnOKClick();
    void btnCancelClick();
    void btnBrowsSendClick();
    void btnBrowsRCVClick();
    void edtSendFileNameChange();
    void PeerCancelled();

    // ---- in-band receives (file_transfer_ibb.cpp) ----
    void ReceiveInBand(const TIbbPushRequest& request, TJITRcvFile& task, bool reused) override;
    // Whether a push with that id from that peer continues this window's accepted UDP receive.
    bool ContinuesInBand(const QUuid& guid, const QString& peerJid) const;
    bool InBand() const { return ibbReceiver_ != nullptr; }
    TIbbFileReceiver* IbbReceiver() const { return ibbReceiver_.get(); }

    // ---- the relay (relay_file.cpp) ----
    void StartRelay();
    void AdoptRelay(std::unique_ptr<TQeVTSSession> negotiation);
    void AttachRelayLink(TVTSSession& link, const QString& kind) override;
    void RelayReady();
    void RelayData(const QByteArray& bytes);
    void RelayError();
    void RelaySent();
    void RelayDisconnected();
    void RelayThreadDone();
    void VTSOutTimerTimer();
    void VTSDisconnectTimerTimer();
    void SenderSilenceTimer();
    void StopSenderThread();
    void FreeRelay();
    TQeVTSSession* RelaySession() const { return relay_.get(); }
    bool SenderRunning() const { return sender_ != nullptr; }

    int Mode = ModeSendNew;
    QString Peer;
    QString FilePath;
    qint64 FileSize = 0;
    qint64 OfferedSize = 0;
    QUuid TaskGuid;
    QStringList Hosts;
    QString TabCaption;
    QPointer<QProgressBar> TabProgress;
    bool NotifyCancel = true;
    bool DeleteOnDestroy = false;
    bool DialogOpen = false;
    bool CloseAfterDialog = false;
    bool SenderStarted = false;
    bool DataSent = false;
    qint64 RelayWritten = 0;
    QByteArray RelayBuffer;
    QString IbbSid;
    QString IbbRequestId;

    // The controls.
    QStackedWidget* Notebook1;
    QLabel* txtFrom;
    QTextEdit* txtRCVMsg;
    QLineEdit* edtRCVFileName;
    QPushButton* btnBrowsRCV;
    QLabel* txtTO;
    QLineEdit* edtSendFileName;
    QPushButton* btnBrowsSend;
    QTextEdit* txtSendMsg;
    QLabel* lblStatus;
    QProgressBar* bar1;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QWidget* TabSheet() const { return tabSheet_; }

    TVexaBaseUDPTask* Task() const;
    TTransferChat* Chat() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    QString DisplayName(const QString& jid, bool bareFallback) const;
    QString Name() const { return TransferBaseName(FilePath); }
    void BindTask(TVexaBaseUDPTask& task);
    void UnbindTask();
    void FreeTask();
    void TaskStatus(TVexaBaseUDPTask& task);
    void TaskFailed(TVexaBaseUDPTask& task);
    void BlockReceived(const QByteArray& block);
    void OpenReceiveFile();
    void SendFirstBlock();
    void SendNextBlock();
    void SendOffer();
    void SendOwnCandidates();
    void SendUdpClose();
    void AddTransferTab(bool sending);
    void SetProgress(qint64 done, qint64 total);
    // The notes of a refusal to send the file: toast, event record and notice, then the close
    // without the user's cancel notes.
    void FailSendNotes(const QString& text);
    void ReceiveWriteFailed();
    void ReceiveFinished();
    // The relay receive has every announced byte: the file is kept and the window closes.
    void RelayReceiveComplete();
    void WatchSender();
    // Notice, event record and not-quiet alert of one text in the chat window, when there is one.
    void ChatNotes(const QString& text, bool alert);
    // The success notes of a received file.
    void ReceivedNotes(const QString& alertText);
    bool RunSaveDialog();
    void RestoreChat();
    TJabberSession& Session() const;
    TVexaUDPController* Udp() const;
    // The in-band side: the user's OK answers the request; the close goes to a stream still open.
    bool AcceptInBand();
    void CloseInBand();

    // The window as its in-band receive sees it.
    class TIbbView : public TIbbReceiveView {
    public:
        explicit TIbbView(TfrmTransfer& window)
            : window_(window)
        {
        }
        QString ReceiveTarget() override;
        void ShowProgress(int bar, int tab) override;
        void ShowStatus(const QString& text) override;
        void Toast(const QString& text) override;
        void LogTransferEvent(const QString& text) override;
        void ReceiveComplete() override;
        void CloseWindow() override;

    private:
        TfrmTransfer& window_;
    };

    TFileTransfers& transfers_;
    QPointer<QWidget> chatWidget_;
    TTransferChat* chat_;
    std::weak_ptr<TVexaBaseUDPTask> task_;
    QString offeredName_;
    QString description_;
    std::optional<TFileDeflater> deflater_;
    std::optional<TFileInflater> inflater_;
    QFile file_;
    QPointer<QWidget> tabSheet_;
    std::unique_ptr<TQeVTSSession> relay_;
    std::unique_ptr<TSendFileDataThread> sender_;
    std::unique_ptr<TTimer> vtsOutTimer_;
    std::unique_ptr<TTimer> vtsDisconnectTimer_;
    // Watches the sender while this side waits for it; a sign of it sets the flag.
    std::unique_ptr<TTimer> senderWatch_;
    bool senderHeard_ = false;
    std::unique_ptr<TIbbView> ibbView_;
    std::unique_ptr<TIbbFileReceiver> ibbReceiver_;
    TLifeToken life_;
};

// The program's file transfers: the entries of the chat window and the contact list, the open
// transfer windows, and the relay's and the in-band answers' view of them.
class TFileTransfers : public TRelayWindows, public TIbbTransferWindows {
public:
    TFileTransfers(TSessionContext& context, TTransferUi& ui, TShellWindowServices* windows = nullptr);
    ~TFileTransfers() override;
    TFileTransfers(const TFileTransfers&) = delete;
    TFileTransfers& operator=(const TFileTransfers&) = delete;

    // The peer datagram controller (nullptr: none, nothing is sent or accepted).
    void SetController(TVexaUDPController* controller) { controller_ = controller; }
    TVexaUDPController* Controller() const { return controller_; }
    TSessionContext& Context() const { return context_; }
    TTransferUi& Ui() const { return ui_; }
    TShellWindowServices* Windows() const { return windows_; }

    // A send to the peer (full JID, or bare: the presence's resource); an empty path asks for
    // the file. nullptr when nothing was started.
    TfrmTransfer* StartFileSend(const QString& peer, const QString& path, TTransferChat* chat);
    // An accepted "file" offer.
    TfrmTransfer* StartFileReceive(TVexaBaseUDPTask& task, const QString& peer, const QString& desc,
        TTransferChat* chat, const QStringList& hosts, qint64 size, const QString& name);
    // The open transfer windows.
    QList<TfrmTransfer*> OpenWindows() const { return open_; }
    TfrmTransfer* FindByGuid(const QUuid& guid) const;
    // Whether a transfer offered, sending or receiving runs without a chat window's page, as
    // a file dropped on the main window does.
    bool AnyRunningOutsideChats() const;

    // TRelayWindows: the file half (voice requests find no window here).
    TRelayOwner* VoiceWindow(QString&) override { return nullptr; }
    TRelayOwner* FindTaskOwnerWindow(const QString& guid, QString& peerJid) override;
    void AdoptRelaySession(TRelayOwner& owner, std::unique_ptr<TQeVTSSession> negotiation) override;
    void CloseAudio() override { }

    // The in-band answers whose pushed files the windows receive (nullptr: none).
    void SetIbb(TJabberIBBController* ibb) { ibb_ = ibb; }
    TJabberIBBController* Ibb() const { return ibb_; }
    // TIbbTransferWindows.
    TIbbTransferWindow* FindTransferWindow(const QUuid& taskGuid, const QString& peerJid) override;
    TIbbTransferWindow* CreateInBandWindow() override;

    // Called by a window as it is made and as it goes.
    void Register(TfrmTransfer* window) { open_.append(window); }
    void Unregister(TfrmTransfer* window) { open_.removeAll(window); }

private:
    TSessionContext& context_;
    TTransferUi& ui_;
    TShellWindowServices* windows_;
    TVexaUDPController* controller_ = nullptr;
    TJabberIBBController* ibb_ = nullptr;
    QList<TfrmTransfer*> open_;
};

} // namespace rilo
