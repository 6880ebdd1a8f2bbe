#include "media/vexa_udp_task.h"

#include "media/vexa_udp_controller.h"

#include <QDebug>

#include <exception>

namespace rilo {

namespace {

constexpr int TickMs = 1000;
constexpr qint64 ConnectWaitMs = 5000;
constexpr qint64 ReceiveStallMs = 30000;
constexpr qint64 RealTimeReceiveStallMs = 60000;
constexpr qint64 ResendMs = 3000;
constexpr int ResendLimit = 7;
constexpr qint64 ResendAfterAckMs = 10000;
constexpr int ResendAfterAckLimit = 3;
constexpr int OfferExpiryMs = 270000;

const QString StateConnecting = QStringLiteral("connecting");

} // namespace

TVexaBaseUDPTask::TVexaBaseUDPTask(TVexaUDPController& controller, QObject* owner, const QUuid& guid)
    : Owner(owner)
    , controller_(controller)
    , controllerLife_(controller.Life().Watch())
    , guid_(guid)
    , timer_(controller.MakeTimer())
{
    // The timer lives in the task, so its handler never outlives it.
    timer_->SetHandler([this] {
        const auto self = shared_from_this();
        TimerTick();
    });
}

TVexaBaseUDPTask::~TVexaBaseUDPTask()
{
    timer_->Stop();
    SetOfferTimeout(false, NotifyOnFree);
}

void TVexaBaseUDPTask::Destroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    timer_->Stop();
    if (offerTimer_)
        offerTimer_->Stop();
    controller_.RemoveTask(*this);
}

void TVexaBaseUDPTask::Connect(const QStringList& candidates)
{
    if (destroyed_)
        return;
    Candidates = candidates;
    ConnectNext();
}

void TVexaBaseUDPTask::ConnectNext()
{
    State = StateConnecting;
    if (CandidateIndex < Candidates.size()) {
        const QString& candidate = Candidates.at(CandidateIndex);
        const qsizetype colon = candidate.indexOf(u':');
        SetPeer(QHostAddress(colon < 0 ? candidate : candidate.left(colon)),
            colon < 0 ? 0 : static_cast<quint16>(candidate.mid(colon + 1).toUInt()));
        SendRaw(EncodeUdpDatagram({ guid_, 0, 0, 0, UdpKindData }));
        return;
    }
    timer_->Stop();
    Raise(OnFail);
}

void TVexaBaseUDPTask::SetPeer(const QHostAddress& address, quint16 port)
{
    peerAddress_ = address;
    PeerIp = address.toString();
    PeerPort = port;
}

void TVexaBaseUDPTask::SendRaw(const QByteArray& datagram)
{
    lastDatagram_ = datagram;
    controller_.SendDatagram(peerAddress_, PeerPort, datagram);
    lastSendTick_ = controller_.Now();
    timer_->Start(TickMs);
}

void TVexaBaseUDPTask::Resend()
{
    controller_.SendDatagram(peerAddress_, PeerPort, lastDatagram_);
    lastSendTick_ = controller_.Now();
}

void TVexaBaseUDPTask::SendBlock(const QByteArray& block)
{
    if (block.isEmpty() || destroyed_)
        return;
    if (RealTime) {
        // A block still in flight is dropped.
        outStream_ = block;
        outPos_ = 0;
        CurrentBlockLength = static_cast<int>(block.size());
        outQueue_.clear();
    } else {
        outStream_.append(block);
        outQueue_.push_back(static_cast<int>(block.size()));
        if (Sending)
            return;
        if (CurrentBlockLength == 0) {
            CurrentBlockLength = outQueue_.front();
            outQueue_.pop_front();
        }
    }
    State = QStringLiteral("sending");
    Sending = true;
    OutSeq = NextUdpSeq(OutSeq);
    SendData();
}

void TVexaBaseUDPTask::SendData()
{
    const qsizetype payload
        = std::min<qsizetype>(CurrentBlockLength - outPos_ + UdpHeaderSize, DatagramSize) - UdpHeaderSize;
    const QByteArrayView bytes = QByteArrayView(outStream_).sliced(outPos_, payload);
    outPos_ += payload;
    SendRaw(EncodeUdpDatagram(
        { guid_, OutSeq, static_cast<std::uint32_t>(CurrentBlockLength), 0, UdpKindData }, bytes));
}

void TVexaBaseUDPTask::SendNext()
{
    for (;;) {
        if (outPos_ >= outStream_.size()) {
            State = QStringLiteral("sended");
            Sending = false;
            outStream_.clear();
            outPos_ = 0;
            CurrentBlockLength = 0;
            lastSendTick_ = controller_.Now();
            return;
        }
        if (outPos_ < CurrentBlockLength) {
            State = QStringLiteral("sending");
            Sending = true;
            OutSeq = NextUdpSeq(OutSeq);
            SendData();
            return;
        }
        // The current block is through: the next queued one moves to the front.
        outStream_.remove(0, CurrentBlockLength);
        CurrentBlockLength = 0;
        if (!outQueue_.empty()) {
            CurrentBlockLength = outQueue_.front();
            outQueue_.pop_front();
        }
        outPos_ = 0;
        lastSendTick_ = controller_.Now();
    }
}

void TVexaBaseUDPTask::SendEnd()
{
    if (destroyed_)
        return;
    State = QStringLiteral("ending");
    OutSeq = NextUdpSeq(OutSeq);
    SendRaw(EncodeUdpDatagram({ guid_, OutSeq, 0, 0, UdpKindData }));
}

bool TVexaBaseUDPTask::FromPeer(const TUdpHeader& header, const QHostAddress& from, quint16 port) const
{
    const bool isPeer = PeerPort == port && !peerAddress_.isNull()
        && peerAddress_.isEqual(from, QHostAddress::TolerantConversion);
    if (isPeer || header.Seq != 0)
        return isPeer;
    // Until the connection is made the task id is what names the peer: its connect may come
    // from an address it could not announce (behind a NAT, or before it sent its own hosts).
    if (!Connected)
        return true;
    const QString endpoint = QHostAddress(from.toIPv4Address()).toString() + u':' + QString::number(port);
    return Candidates.contains(endpoint) || OfferHosts.contains(endpoint);
}

void TVexaBaseUDPTask::Acknowledge(std::uint32_t seq, const QHostAddress& to, quint16 port)
{
    controller_.SendDatagram(to, port, EncodeUdpDatagram({ guid_, seq, 0, 0, UdpKindAck }));
    AckSent = true;
}

void TVexaBaseUDPTask::DatagramReceived(
    const QByteArray& datagram, const TUdpHeader& header, const QHostAddress& from, quint16 port)
{
    if (destroyed_ || !FromPeer(header, from, port))
        return;
    // The peer repeats its connect answer until it hears from us: once connected, a repeat
    // must not stop the resends of a block in flight.
    if (header.Seq == 0 && header.Kind == UdpKindAck && Connected)
        return;
    // Whatever path this datagram takes, the silence after it is watched.
    struct TWatchAfter {
        TVexaBaseUDPTask& task;
        ~TWatchAfter() { task.WatchSilence(); }
    } watchAfter { *this };
    AckSent = false;
    timer_->Stop();
    ResendCount = 0;
    lastReceiveTick_ = controller_.Now();

    if (header.Seq == 0) {
        SetPeer(QHostAddress(from.toIPv4Address()), port);
        if (header.Kind == UdpKindData) {
            TUdpHeader answer = header;
            answer.Kind = UdpKindAck;
            SendRaw(EncodeUdpDatagram(answer));
        }
        if (State.isEmpty() || State == StateConnecting) {
            State = QStringLiteral("connected");
            Connected = true;
        }
    } else if (header.Kind == UdpKindAck) {
        if (!RealTime && header.Seq != OutSeq) {
            timer_->Start(TickMs);
            return;
        }
        SendNext();
    } else if (header.Length == 0) {
        // The end: what came before it is delivered, then the task goes.
        if (RealTime || NextUdpSeq(InSeq) == header.Seq)
            AppendBlockData(header, {});
        Destroy();
        return;
    } else if (header.Total > MaxBlockTotal()) {
        // No block of this kind is that large: a file transfer cannot go on, a real-time
        // stream only loses the block.
        qWarning() << "UDP task: block total" << header.Total << "refused";
        if (!RealTime)
            Raise(OnFail);
        return;
    } else if (!RealTime && NextUdpSeq(InSeq) != header.Seq) {
        // A gap or a repeat: say again what arrived last.
        Acknowledge(InSeq, from, port);
        return;
    } else {
        InSeq = header.Seq;
        Acknowledge(InSeq, from, port);
        AppendBlockData(header, UdpPayload(datagram, header));
    }
    if (!destroyed_)
        RaiseStatus();
}

std::uint32_t TVexaBaseUDPTask::MaxBlockTotal() const
{
    if (BlockLimit != 0)
        return BlockLimit;
    return RealTime ? UdpMaxVideoBlock : UdpMaxFileBlock;
}

void TVexaBaseUDPTask::AppendBlockData(const TUdpHeader& header, QByteArrayView payload)
{
    if (InTotal == 0 || !Receiving || (RealTime && InTotal != header.Total)) {
        InTotal = header.Total;
        inStream_.clear();
    }
    inStream_.append(payload.data(), payload.size());
    if (inStream_.size() < InTotal) {
        Receiving = true;
        State = QStringLiteral("receiving");
        timer_->Start(TickMs);
        return;
    }
    Receiving = false;
    State = QStringLiteral("received");
    InTotal = 0;
    if (inStream_.size() == header.Total && OnBlock) {
        // The handler copies what it keeps: the stream is emptied when the next block begins.
        const TBlockEvent event = OnBlock;
        event(*this, inStream_);
    }
}

bool TVexaBaseUDPTask::AwaitingBlock() const
{
    return !RealTime && Connected && !Sending && (State == QStringLiteral("received") || State == QStringLiteral("connected"));
}

void TVexaBaseUDPTask::WatchSilence()
{
    if (!destroyed_ && AwaitingBlock() && !timer_->IsActive())
        timer_->Start(TickMs);
}

void TVexaBaseUDPTask::RaiseStatus()
{
    try {
        if (OnStatus) {
            const TTaskEvent event = OnStatus;
            event(*this);
        }
    } catch (const std::exception& error) {
        qWarning() << "UDP task status handler failed:" << error.what();
        if (!destroyed_)
            Raise(OnFail);
    }
}

void TVexaBaseUDPTask::Raise(const TTaskEvent& event)
{
    if (event) {
        const TTaskEvent copy = event;
        copy(*this);
    }
}

void TVexaBaseUDPTask::TimerTick()
{
    if (destroyed_)
        return;
    const qint64 now = controller_.Now();
    if (State == StateConnecting) {
        if (now - lastSendTick_ > ConnectWaitMs) {
            ++CandidateIndex;
            ConnectNext();
        }
        return;
    }
    if (Receiving) {
        // A stall counts from the last datagram that came in.
        if (now - lastReceiveTick_ > (RealTime ? RealTimeReceiveStallMs : ReceiveStallMs)) {
            lastReceiveTick_ = now;
            Raise(OnFail);
        }
        return;
    }
    if (AwaitingBlock()) {
        // Between blocks the peer is heard at every block: one silent this long has gone (or
        // its end was lost), and the transfer must end rather than wait for ever.
        if (now - lastReceiveTick_ > ReceiveStallMs) {
            timer_->Stop();
            Raise(OnFail);
        }
        return;
    }
    const qint64 limit = AckSent ? ResendAfterAckMs : ResendMs;
    const int resends = AckSent ? ResendAfterAckLimit : ResendLimit;
    if (now - lastSendTick_ <= limit)
        return;
    lastSendTick_ = now;
    if (RealTime) {
        Sending = false;
        return;
    }
    ++ResendCount;
    if (ResendCount < resends)
        Resend();
    else if (Sending)
        Raise(OnFail);
}

void TVexaBaseUDPTask::SetOfferTimeout(bool on, bool notify)
{
    if (on) {
        if (destroyed_)
            return;
        if (!offerTimer_) {
            offerTimer_ = controller_.MakeTimer();
            offerTimer_->SetSingleShot(true);
            offerTimer_->SetHandler([this] {
                const auto self = shared_from_this();
                OfferExpired();
            });
        }
        offerTimer_->Start(OfferExpiryMs);
        return;
    }
    if (!offerTimer_)
        return;
    offerTimer_->Stop();
    offerTimer_.reset();
    // A task held past its controller's end has nobody left to tell.
    if (StopKind != QStringLiteral("none") && controllerLife_)
        controller_.WithdrawOffer(*this, notify);
}

void TVexaBaseUDPTask::OfferExpired()
{
    if (destroyed_)
        return;
    // A file offer is closed at its sender whether or not a window showed it.
    if (StopKind == QStringLiteral("filestop") || TaskType == QStringLiteral("file"))
        controller_.SendUdpTaskClose(PeerAddress.isEmpty() ? PeerJid : PeerAddress, GuidText());
    Destroy();
}

} // namespace rilo
