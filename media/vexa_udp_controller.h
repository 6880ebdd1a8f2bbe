#pragma once

// The client's one peer-datagram socket: learns the public endpoint from the XMPP server,
// routes datagrams to the tasks by the id that heads them, and answers the task negotiation
// queries ("Vexa:iq:udp") of peers. Runs on the GUI thread.

#include "core/life_token.h"
#include "core/session_context.h"
#include "core/hand_over.h"
#include "core/timer.h"
#include "media/vexa_udp_task.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUdpSocket>
#include <QUuid>

#include <functional>
#include <memory>
#include <vector>

namespace rilo {

class TXMLTag;

// What the controller needs of the XMPP session.
class TUdpSessionLink {
public:
    virtual ~TUdpSessionLink() = default;
    virtual bool Active() const = 0;
    // The local address of the XMPP connection.
    virtual QString LocalAddress() const = 0;
    // The host of the XMPP server.
    virtual QString ServerHost() const = 0;
};

// Where a file offer shows: the peer's chat window (built by the conversations).
class TUdpOfferView {
public:
    virtual ~TUdpOfferView() = default;
    // Shows the offer markup ("file" or "sharefile" with its content children) in the peer's
    // chat window; false when there is no window to show it in.
    virtual bool ShowTransferOffer(
        TVexaBaseUDPTask& task, const QString& stopKind, const QString& peerJid, const TXMLTag& offer)
        = 0;
    // The offer is gone: links off, and with notify the window forgets the task and says who
    // cancelled (the task's OfferState: 1 here, else the peer).
    virtual void WithdrawOffer(TVexaBaseUDPTask& task, bool notify) = 0;
};

struct TUdpControllerOptions {
    // Loopback in tests.
    QHostAddress BindAddress = QHostAddress::AnyIPv4;
    // Empty: the session context's timers.
    TTimerSource Timers;
    // Milliseconds of a steady clock; empty: the system's.
    std::function<qint64()> Now;
    // The first address of this computer's name; empty: looked up.
    std::function<QString()> HostAddress;
    // nullptr: the context's active session.
    TUdpSessionLink* Session = nullptr;
    // The server's port that tells a client its public endpoint (tests: one of their own).
    quint16 ProbePort = 6688;
};

class TVexaUDPController : public QObject {
public:
    static constexpr quint16 DefaultPort = 5224;
    static constexpr quint16 ProbePort = 6688;
    static constexpr int ProbeIntervalMs = 30000;
    // Endpoints taken from a peer's list: each costs a connect attempt, and a client offers two.
    static constexpr int MaxPeerCandidates = 8;

    TVexaUDPController(
        TSessionContext& context, quint16 port = DefaultPort, TUdpControllerOptions options = {});
    ~TVexaUDPController() override;

    // False when no port from the first one up to 65535 was free.
    bool Bound() const { return bound_; }
    quint16 Port() const { return port_; }

    // A new task in the registry, which owns it.
    std::weak_ptr<TVexaBaseUDPTask> CreateTask(const QUuid& guid, QObject* owner = nullptr);
    std::weak_ptr<TVexaBaseUDPTask> FindTask(const QString& guidText) const;
    std::weak_ptr<TVexaBaseUDPTask> FindTaskByGuid(const QUuid& guid) const;
    int TaskCount() const { return static_cast<int>(tasks_.size()); }
    // Called by the task as it is destroyed.
    void RemoveTask(TVexaBaseUDPTask& task);

    // This client's candidates: the local endpoint, then the public one when it differs.
    // Sends a probe when the public endpoint is not known.
    QStringList GetLocalEndpoints();
    void SendDatagram(const QHostAddress& address, quint16 port, const QByteArray& datagram);

    // One datagram as the socket read it.
    void ProcessDatagram(const QByteArray& datagram, const QHostAddress& from, quint16 port);
    // Tests: sees every datagram read from the socket first; false drops it.
    using TDatagramFilter = std::function<bool(const QByteArray&, const QHostAddress&, quint16)>;
    void SetReceiveFilter(TDatagramFilter filter) { filter_ = std::move(filter); }

    // The negotiation query of a peer (the whole iq).
    void HandleUdpNegotiation(TXMLTag& iq);
    void SendUdpTaskClose(const QString& jid, const QString& guidText);
    void SendIqError(const QString& jid, const QString& id, const QString& code);
    void SendShareRefusal(const QString& jid, const QString& id);
    // What a file offer is shown in; nullptr: offers are not shown (they still expire unanswered).
    void SetOfferView(TUdpOfferView* view) { offerView_ = view; }
    void WithdrawOffer(TVexaBaseUDPTask& task, bool notify);
    // The voice chat's entry for an incoming call offer (task, sender, iq id, hosts).
    using TAudioRequest
        = std::function<void(TVexaBaseUDPTask&, const QString&, const QString&, const QStringList&)>;
    void SetAudioRequestHandler(TAudioRequest handler) { audioRequest_ = std::move(handler); }
    // The video chat's entry for an incoming video offer (the same arguments).
    void SetVideoRequestHandler(TAudioRequest handler) { videoRequest_ = std::move(handler); }

    QString PublicIp;
    quint16 PublicPort = 0;
    bool PublicKnown = false;
    bool ProbeOutstanding = false;
    QString ProbeAddress;

    qint64 Now() const;
    std::unique_ptr<TTimer> MakeTimer() const;
    const TLifeToken& Life() const { return life_; }

private:
    void ReadPending();
    void SendProbe();
    void ProbeTick();
    // The server's IPv4 address: a literal at once; a name as its last look-up found it. A look-up
    // runs in the background (never on the GUI thread's time); until it answers this is null.
    QHostAddress ServerAddress();
    TJabberSession* Session() const { return context_.ActiveSession; }
    void SendIq(std::unique_ptr<TXMLTag> iq);

    TSessionContext& context_;
    TUdpControllerOptions options_;
    std::unique_ptr<TUdpSessionLink> ownLink_;
    TUdpSessionLink* link_;
    QUdpSocket socket_;
    quint16 port_ = 0;
    bool bound_ = false;
    std::vector<std::shared_ptr<TVexaBaseUDPTask>> tasks_;
    std::unique_ptr<TTimer> probeTimer_;
    TDatagramFilter filter_;
    TUdpOfferView* offerView_ = nullptr;
    TAudioRequest audioRequest_;
    TAudioRequest videoRequest_;
    TLifeToken life_;
    QString resolvedHost_;
    QHostAddress resolvedAddress_;
    QString lookupHost_;
    THandOver lookup_;
};

} // namespace rilo
