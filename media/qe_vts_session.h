#pragma once

// The negotiation of a relay with a peer ("TQeVTSSession") over the XMPP session, in
// "c1:voip:voicestream" and "c1:voip:vtslist": the caller asks the peer, asks the server for
// its relays and offers them; the callee connects to the least loaded relay it can reach and
// names it; both register the relay session id on their link.

#include "core/life_token.h"
#include "core/listener_handle.h"
#include "core/timer.h"
#include "media/vts_session.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace rilo {

class TJabberSession;
class TXMLTag;

// One relay in a list.
struct THostRecord {
    QString Vid;
    QString Host;
    int Port = 0;
    int Persons = 0;
};

// Relays with at most MaxRelayPersons persons in the order they are tried: the loads from 0
// up (the offered order among equal loads), then those with a negative load.
QList<THostRecord> RelayCandidates(const QList<THostRecord>& offered);
constexpr int MaxRelayPersons = 900;
// The most relays a list holds (the server's or a peer's); more are not read.
constexpr int MaxRelays = 16;

// The window that owns a negotiation (voice chat, file transfer).
class TRelayOwner {
public:
    virtual ~TRelayOwner() = default;
    // Gives the link the owner's handlers for the kind ("voice" or "file").
    virtual void AttachRelayLink(TVTSSession& link, const QString& kind) = 0;
};

class TQeVTSSession {
public:
    static constexpr int AnswerTimeoutSeconds = 300;

    // A new negotiation of the kind with a fresh relay session id (braced GUID text).
    TQeVTSSession(TJabberSession& session, const QString& kind);
    // Clears the link's handlers and ends it.
    ~TQeVTSSession();
    TQeVTSSession(const TQeVTSSession&) = delete;
    TQeVTSSession& operator=(const TQeVTSSession&) = delete;

    // Caller: the first message; a refusal raises 3 or 4 (voice) or 7 (file, and only for type
    // "file"), and the negotiation ends.
    void RequestRelay(const QString& kind);
    void RequestFileRelay(const QString& kind);
    // Callee: accepts the request with RequestId from Peer and waits for the relay list.
    void AcceptRequest(const QString& kind);
    // Writes the registration frame on the link.
    void Register();
    // Whether a refusal ended the negotiation (the owner frees it).
    bool Ended() const { return ended_; }

    QString Vsid;
    QString RelayHost;
    int RelayPort = 0;
    QString Kind;
    QString RequestId;
    QString Peer;
    TRelayOwner* Owner = nullptr;
    std::function<void(int)> OnEvent;
    std::unique_ptr<TVTSSession> Link;
    QList<THostRecord> Relays; // the server's list

private:
    void SendRequest(const QString& kind, bool fileVariant);
    void RequestAnswered(TXMLTag* reply, bool fileVariant);
    void RequestRelayList();
    void SendRelayList();
    void RelayUsed(TXMLTag* reply);
    void RelayListOffered(TXMLTag& iq);
    void SendRelayUsed();
    void SendConnectFailed();
    void Raise(int code);
    void CreateLink();
    // Sends an iq to the peer with RequestId and one query in the namespace.
    TXMLTag* AnswerPeer(std::unique_ptr<TXMLTag>& iq, const QString& type, const QString& xmlns);
    std::function<void(const QString&, TXMLTag*)> Guarded(std::function<void(TXMLTag*)> handle);

    TJabberSession& session_;
    bool ended_ = false;
    TListenerHandle offerListener_;
    std::unique_ptr<TTimer> offerTimer_;
    TLifeToken life_;
};

// What the callee side of "c1:voip:voicestream" finds and tells in the windows.
class TRelayWindows {
public:
    virtual ~TRelayWindows() = default;
    // The open voice window (nullptr: none) and the JID of its peer.
    virtual TRelayOwner* VoiceWindow(QString& peerJid) = 0;
    // The window of the UDP task with the GUID text (nullptr: none) and the JID of the task's
    // peer.
    virtual TRelayOwner* FindTaskOwnerWindow(const QString& guid, QString& peerJid) = 0;
    // Hands the owner its new negotiation, which replaces (and frees) its previous one.
    virtual void AdoptRelaySession(TRelayOwner& owner, std::unique_ptr<TQeVTSSession> negotiation) = 0;
    // The voice window's peer ended the relay call (window message 6435).
    virtual void CloseAudio() = 0;
};

// The listener of iq sets in "c1:voip:voicestream": relay requests for a voice window or a
// file transfer, and "closeaudio"; each is taken only from the peer of its window or task.
void HandleVoiceStreamRequest(TJabberSession& session, TRelayWindows& windows, const TXMLTag& iq);
void SendVoiceStreamRefusal(
    TJabberSession& session, const QString& jid, const QString& id, const QString& kind);
void SendCloseAudio(TJabberSession& session, const QString& jid);

} // namespace rilo
