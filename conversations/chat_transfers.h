#pragma once

// The chat window's side of file transfers: its send-file button and menu item, files dropped
// on it, the transfer pages in its file page control, the status and link lines the transfer
// code writes, the offer links of incoming file offers with accept and refuse, and the
// bookkeeping of the contact's pending transfer tasks.

#include "conversations/chat_services.h"
#include "media/file_transfer.h"
#include "media/vexa_udp_controller.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QPushButton;

namespace rilo {

class TfrmChat;
class TJabberSession;
class TQeRichEdit;
class TVexaBaseUDPTask;
class TXMLTag;

// A local notice: grey time stamp, the own user name in blue, then the text indented in grey.
void AppendStatusLine(TJabberSession& session, const QString& text, TQeRichEdit& view);
// A bold link line at the caret.
void AppendLinkLine(TQeRichEdit& view, const QString& text);

// One stop entry that offer rendering registered.
struct TUdpStopTask {
    QString Kind;
    int Start = 0;
    int Length = 0;
};

class TChatTransfers : public QObject, public TTransferChat {
public:
    static constexpr int MaxFilePages = 5;
    // The window message of a clicked offer link, as a queued call.
    static constexpr int WM_CHAT_OFFERCLICK = 6441;

    // Adds the send-file button and menu item to the window, takes its drops and its view's
    // link clicks.
    TChatTransfers(TfrmChat& form, const TChatEnvironment& environment);
    ~TChatTransfers() override;

    // TTransferChat
    QWidget* ChatWidget() override;
    QTabWidget* FilePages() override;
    void CheckFilePanel() override { }
    void RemoveFilePage(const QString& caption) override;
    void LogTransferEvent(const QString& text, const QString& jid) override;
    void AppendStatusLine(const QString& text) override;
    void AppendLinkLine(const QString& text) override;
    void AlertIncoming(bool quiet, const QString& text) override;

    bool CanAddFilePage();
    void AddUdpTask(const QString& id, TVexaBaseUDPTask& task);
    void RemoveUdpTask(const QString& id, bool sendClose);
    void RemoveUdpTaskByObject(TVexaBaseUDPTask& task, bool sendClose);
    int UdpTaskCount() const { return static_cast<int>(udpTasks_.size()); }
    void CloseAllUdpTasks();
    void AddStopTask(const QString& kind, int start, int length);
    const QList<TUdpStopTask>& StopTasks() const { return stopTasks_; }
    // The transfer events of the window's lifetime ("text" and the JID).
    const QStringList& TransferEvents() const { return events_; }

    void btnTransfileClick();
    // Paths dropped on the window.
    void DropFiles(const QStringList& paths);
    void MsgListURLClick(const QString& text);
    // WM_CHAT_OFFERCLICK: the offer's task id and the button (1 accept, 2 refuse).
    void OfferClick(const QString& taskId, int button);
    // The clear command: false (with its toast) while a task is pending.
    bool MayClearView();
    // Closing: the running transfers stop through their pages' stop buttons, pending offers are
    // withdrawn.
    void FormCloseQuery();

    // Shows a file offer in the view (the offer markup's content children).
    void ShowTransferOffer(TVexaBaseUDPTask& task, const QString& stopKind, const TXMLTag& offer);
    // The offer's links lose their link effect; with notify the task is forgotten and a notice
    // says who cancelled.
    void WithdrawOffer(TVexaBaseUDPTask& task, bool notify);

    QPushButton* btnTransfile;
    QAction* mnuSendFile;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TJabberSession& Session() const;
    TVexaUDPController* Udp() const;
    void Toast(const QString& text);
    void PlaySystemSound();
    // The toast of a block either way; false when the contact is not blocked.
    bool WarnBlocked();
    bool PeerHasPresence() const;
    void SendFile(const QString& path);
    void SetLinkEffect(int start, int length, bool on);

    TfrmChat& form_;
    TChatEnvironment environment_;
    QList<QPair<QString, std::weak_ptr<TVexaBaseUDPTask>>> udpTasks_;
    QList<TUdpStopTask> stopTasks_;
    QStringList events_;
    // The received files' link lines.
    QSet<QString> savedFiles_;
    // The offers' spans by task id, kept for the links' withdrawal.
    QHash<QString, QPair<int, int>> offerSpans_;
};

// Shows the file offers of the datagram controller in the peer's chat window (opened or found).
class TChatOfferView : public TUdpOfferView {
public:
    // Finds or opens the chat window of a contact (bare JID, resource); nullptr when none.
    using TOpenChat = std::function<TfrmChat*(const QString& jid, const QString& resource)>;
    explicit TChatOfferView(TOpenChat open)
        : open_(std::move(open))
    {
    }
    bool ShowTransferOffer(TVexaBaseUDPTask& task, const QString& stopKind, const QString& peerJid,
        const TXMLTag& offer) override;
    void WithdrawOffer(TVexaBaseUDPTask& task, bool notify) override;

private:
    TOpenChat open_;
    // The window each shown offer is in, by task id.
    QHash<QString, QPointer<TfrmChat>> windows_;
};

} // namespace rilo
