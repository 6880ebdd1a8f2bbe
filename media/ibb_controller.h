#pragma once

// Answers to peers' in-band bytestream requests (file data inside iq stanzas, Base64): a file
// pushed to this client is received into a transfer window; a request for a shared file is
// refused (nothing is shared); a request for the share list is only acknowledged; a bare
// stream is tracked until it closes. This client never opens such a stream itself.

#include "core/life_token.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>

namespace rilo {

class TJabberSession;
struct TSessionContext;
class TVexaUDPController;
class TXMLTag;
class TJabberIBBController;

inline constexpr char IbbNamespace[] = "http://jabber.org/protocol/ibb";

class TJabberIBBTask {
public:
    TJabberIBBTask(TJabberIBBController& controller, const QString& sid, const QString& peerJid);
    virtual ~TJabberIBBTask() = default;
    TJabberIBBTask(const TJabberIBBTask&) = delete;
    TJabberIBBTask& operator=(const TJabberIBBTask&) = delete;

    // A packet of the stream; a close or an error ends the task (freed after its owner saw it).
    virtual void PacketReceived(TXMLTag& iq);
    // Sends a close to the peer and removes the task.
    void Close();

    QString Sid;
    QString PeerJid;
    // Bound by the task's owner (a transfer window).
    std::function<void(TXMLTag& iq)> OnPacket;
    int Ticks = 0;

protected:
    TJabberIBBController& controller_;
};

// The share list: always empty, so only the request is acknowledged.
class TJITSendShareList : public TJabberIBBTask {
public:
    using TJabberIBBTask::TJabberIBBTask;
    void PacketReceived(TXMLTag& iq) override;
};

// A pushed file's stream; its owner receives the data.
class TJITRcvFile : public TJabberIBBTask {
public:
    using TJabberIBBTask::TJabberIBBTask;
};

// A transfer window as the in-band receive sees it.
struct TIbbPushRequest {
    QString From;
    QString DisplayName;
    QString Sid;
    QString RequestId;
    QString FileName;
};

class TIbbTransferWindow {
public:
    virtual ~TIbbTransferWindow() = default;
    // Takes the request: page "Receive", the sender's name, the file; the stream's packets go to
    // the window from now on through the task. A window reused for a task it already runs
    // accepts at once (SendIbbAccept); a new one waits for the user.
    virtual void ReceiveInBand(const TIbbPushRequest& request, TJITRcvFile& task, bool reused) = 0;
};

class TIbbTransferWindows {
public:
    virtual ~TIbbTransferWindows() = default;
    // The open transfer window that receives the UDP task of that id from that peer, or nullptr.
    virtual TIbbTransferWindow* FindTransferWindow(const QUuid& taskGuid, const QString& peerJid) = 0;
    // A new transfer window for an in-band receive; nullptr when none can open.
    virtual TIbbTransferWindow* CreateInBandWindow() = 0;
};

class TJabberIBBController {
public:
    // The most bare streams tracked from one peer and from all peers together; more are not
    // taken.
    static constexpr int MaxBareStreamsPerPeer = 4;
    static constexpr int MaxBareStreams = 16;

    // The context's active session carries the answers; without windows a pushed file is
    // ignored.
    TJabberIBBController(TSessionContext& context, TVexaUDPController* udp, TIbbTransferWindows* windows);
    ~TJabberIBBController();
    TJabberIBBController(const TJabberIBBController&) = delete;
    TJabberIBBController& operator=(const TJabberIBBController&) = delete;

    // Every iq whose query is of the in-band namespace.
    void HandleIbbPacket(TXMLTag& iq);
    // The acknowledgement of a pushed file: the window's user (or the window itself) accepts.
    void SendIbbAccept(const TJabberIBBTask& task, const QString& requestId);

    // Registers the task (under its sid, case-insensitively); the controller owns it.
    TJabberIBBTask& Add(std::unique_ptr<TJabberIBBTask> task);
    TJabberIBBTask* Find(const QString& sid) const;
    // Frees the task (at once, or after the packet under way when it is inside one).
    void Remove(const QString& sid);
    // Takes the task out of the registry and gives it to the caller.
    std::unique_ptr<TJabberIBBTask> Take(const QString& sid);
    int Count() const { return static_cast<int>(tasks_.size()); }

    void SendTag(std::unique_ptr<TXMLTag> tag);
    QString NewId();

private:
    void IbbOpenReceive(TXMLTag& iq, const QString& sid);
    void Acknowledge(const QString& to, const QString& id, const QString& sid);

    TSessionContext& context_;
    TVexaUDPController* udp_;
    TIbbTransferWindows* windows_;
    std::map<QString, std::unique_ptr<TJabberIBBTask>> tasks_;
    friend class TJITSendShareList;
    friend class TJabberIBBTask;
};

} // namespace rilo
