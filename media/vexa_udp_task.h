#pragma once

// One transfer between two peers over the controller's socket: connects to one of the peer's
// candidate endpoints, sends blocks cut into datagrams one acknowledgement at a time, resends,
// and gathers incoming blocks. Tasks are owned by the controller's registry; everyone else
// holds a weak handle.

#include "core/life_token.h"
#include "core/timer.h"
#include "media/udp_datagram.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace rilo {

class TVexaUDPController;

class TVexaBaseUDPTask : public std::enable_shared_from_this<TVexaBaseUDPTask> {
public:
    using TBlockEvent = std::function<void(TVexaBaseUDPTask& task, const QByteArray& block)>;
    using TTaskEvent = std::function<void(TVexaBaseUDPTask& task)>;

    // Made by the controller only (TVexaUDPController::CreateTask).
    TVexaBaseUDPTask(TVexaUDPController& controller, QObject* owner, const QUuid& guid);
    virtual ~TVexaBaseUDPTask();
    TVexaBaseUDPTask(const TVexaBaseUDPTask&) = delete;
    TVexaBaseUDPTask& operator=(const TVexaBaseUDPTask&) = delete;

    // Copies the candidates ("address:port") and connects, starting at CandidateIndex.
    void Connect(const QStringList& candidates);
    // Sends or queues one block (an empty block is not sent: it would read as the end).
    void SendBlock(const QByteArray& block);
    void SendEnd();
    // Starts or stops the expiry of an unanswered offer.
    void SetOfferTimeout(bool on, bool notify);
    // Leaves the registry; the task is freed once nobody is inside it or holds it. A destroyed
    // task (also every task of a controller that went) does nothing more.
    void Destroy();
    bool Destroyed() const { return destroyed_; }

    // A datagram of this task (its header already checked) from the endpoint.
    virtual void DatagramReceived(
        const QByteArray& datagram, const TUdpHeader& header, const QHostAddress& from, quint16 port);

    const QUuid& Guid() const { return guid_; }
    QString GuidText() const { return rilo::GuidText(guid_); }
    TVexaUDPController& Controller() const { return controller_; }
    bool OfferTimerActive() const { return offerTimer_ && offerTimer_->IsActive(); }

    // Connection.
    QStringList Candidates;
    int CandidateIndex = 0;
    QString PeerIp;
    quint16 PeerPort = 0;
    bool Connected = false;
    QString State;

    // Sending.
    std::uint32_t OutSeq = 0;
    bool Sending = false;
    int CurrentBlockLength = 0;
    // Receiving.
    std::uint32_t InSeq = 0;
    bool Receiving = false;
    qint64 InTotal = 0;

    // Timing.
    int ResendCount = 0;
    bool AckSent = false;
    int DatagramSize = UdpDatagramSize;
    bool RealTime = false;
    // The largest block total taken from the peer; 0: by the task's kind, files for a task
    // that is not real-time, video for one that is (a voice chat sets its own).
    std::uint32_t BlockLimit = 0;
    std::uint32_t MaxBlockTotal() const;

    TBlockEvent OnBlock;
    TTaskEvent OnStatus;
    TTaskEvent OnFail;
    // Set by a transfer window that runs the task: the peer's close goes to it instead of
    // ending the task.
    TTaskEvent OnPeerClose;

    // Offer bookkeeping.
    QString TaskType;
    QString PeerJid;
    // Where answers go: the full JID the peer's query came from (empty: PeerJid).
    QString PeerAddress;
    QString RequestId;
    QString Desc;
    QString FileName;
    qint64 FileSize = 0;
    QStringList OfferHosts;
    QString StopKind = QStringLiteral("none");
    // 0 none, 1 shown or answered here, 2 closed by the peer.
    int OfferState = 0;
    bool NotifyOnFree = true;
    // The file-transfer window running the task, if any.
    QPointer<QObject> Owner;

private:
    void ConnectNext();
    void SetPeer(const QHostAddress& address, quint16 port);
    void SendRaw(const QByteArray& datagram);
    void Resend();
    void SendData();
    void SendNext();
    void AppendBlockData(const TUdpHeader& header, QByteArrayView payload);
    void Acknowledge(std::uint32_t seq, const QHostAddress& to, quint16 port);
    // A connected file task that sends nothing waits for the peer's next block.
    bool AwaitingBlock() const;
    // Keeps the timer running while a block is awaited, so that a silent peer ends the task.
    void WatchSilence();
    void RaiseStatus();
    void Raise(const TTaskEvent& event);
    void TimerTick();
    void OfferExpired();
    // The source may speak for the task: a connect from one of the peer's endpoints, anything
    // else from the connected peer only.
    bool FromPeer(const TUdpHeader& header, const QHostAddress& from, quint16 port) const;

    TVexaUDPController& controller_;
    // A destroyed task touches its controller no more, except to leave the registry while
    // this holds.
    TLifeToken::TWatch controllerLife_;
    const QUuid guid_;
    std::unique_ptr<TTimer> timer_;
    std::unique_ptr<TTimer> offerTimer_;
    bool destroyed_ = false;
    QHostAddress peerAddress_;

    QByteArray outStream_;
    qsizetype outPos_ = 0;
    std::deque<int> outQueue_;
    QByteArray inStream_;
    QByteArray lastDatagram_;
    qint64 lastSendTick_ = 0;
    qint64 lastReceiveTick_ = 0;
};

} // namespace rilo
