#pragma once

#include "core/dynamic_config.h"
#include "core/event_bus.h"
#include "core/jabber_agents.h"
#include "core/jabber_block_list.h"
#include "core/jabber_chat.h"
#include "core/jabber_iq.h"
#include "core/jabber_msg_list.h"
#include "core/jabber_own_presence.h"
#include "core/jabber_pres.h"
#include "core/jabber_profile.h"
#include "core/jabber_roster.h"
#include "core/jabber_session_auth.h"
#include "core/listener_handle.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "core/session_services.h"
#include "core/silent_abort.h"
#include "core/xml_socket_stream.h"
#include "core/xml_stream.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace rilo {

// The keep-days of the voip report before any server-pushed setting has arrived.
constexpr int default_effectiveness_for_period = 7;

// The client's one XMPP session: owns the event bus, the preferences with the profiles, the
// models that listen on the bus, the own presence, the block list, the authenticator, the
// report controller and, while connected, the stream.
class TJabberSession : public TPrefSession {
public:
    TJabberSession(const QString& prefsFile, TSessionContext& context);
    ~TJabberSession() override;
    TJabberSession(const TJabberSession&) = delete;
    TJabberSession& operator=(const TJabberSession&) = delete;

    // Connection.
    void Connect();
    void Disconnect();
    bool Active() const { return stream_ != nullptr; }
    // Disconnect was called since the last Connect: the connection did not just drop.
    bool DisconnectAsked() const { return disconnectAsked_; }
    void RegisterAccount();
    void SetAuthAgent(std::unique_ptr<TJabberAuth> agent);
    TJabberAuth* GetAuthAgent() const { return authAgent_.get(); }
    void SetAuthenticated(bool success, TXMLTag* tag);

    // Sending and ids.
    void SendTag(std::unique_ptr<TXMLTag> tag);
    // Writes the text through the stream; false without one.
    bool SendText(const QString& text);
    QString NewID();

    // Account and profile.
    void ActivateProfile(int index);
    TJabberProfile* ActiveProfile() const { return profile_; }
    void SetUsername(const QString& name);
    QString GetUsername() const;
    QString GetServer() const;
    QString GetResource() const;
    int GetPort() const;
    QString GetPassword() const;
    void SetPassword(const QString& password);
    QString GetBareJid() const;
    QString GetFullJid() const;
    void SetAccount(const QString& user, const QString& server, const QString& resource);

    // Events and listeners.
    int RegisterCallback(const QString& path, TSignalEvent callback);
    int RegisterRosterCallback(TRosterEvent callback);
    int RegisterPresenceCallback(TPresenceEvent callback);
    int RegisterDataCallback(TStringEvent callback);
    void UnRegisterCallback(int id);
    // The same registrations, owned by a handle that removes them when it goes.
    TListenerHandle Listen(const QString& path, TSignalEvent callback);
    TListenerHandle ListenRoster(TRosterEvent callback);
    TListenerHandle ListenPresence(TPresenceEvent callback);
    TListenerHandle ListenData(TStringEvent callback);
    void FireEvent(const QString& event, TXMLTag* tag) override;
    void FireRosterEvent(const QString& event, TXMLTag* tag, TJabberRosterItem* item);
    void FirePresenceEvent(const QString& event, TXMLTag* tag, TJabberPres* presence);
    void FireDataEvent(const QString& event, TXMLTag* tag, const QString& text);

    // Pause queue.
    void Pause() { paused_ = true; }
    bool Paused() const { return paused_; }
    void QueueEvent(const QString& event, const TXMLTag* tag, TSignalEvent callback);
    void Play();
    int QueuedCount() const { return static_cast<int>(pauseQueue_.size()); }

    // Stream callbacks.
    void DataEvent(int direction, const QString& text);
    void StreamCallback(const QString& event, TXMLTag* tag);
    void HandleDisconnected();

    TXMLStream* Stream() const { return stream_.get(); }
    const QString& StreamId() const { return streamId_; }
    // The condition of the last stream error the server sent on the current connection
    // ("system-shutdown", "conflict", ...); empty when none came or none could be read.
    const QString& StreamErrorCondition() const { return streamErrorCondition_; }
    bool Version1() const { return version1_; }
    const std::vector<std::unique_ptr<TXMLTag>>& Features() const { return features_; }
    bool Authenticated() const { return authenticated_; }
    bool FirstPresencePending() const { return firstPresencePending_; }
    void SetFirstPresencePending(bool pending) { firstPresencePending_ = pending; }

    TSignalDispatcher& Dispatcher() { return *dispatcher_; }
    const TSessionSignals& Signals() const { return signals_; }
    TPrefController& Prefs() const { return *prefs_; }
    TJabberIQRegistry& Requests() { return *requests_; }
    TSessionReportController* ReportController() const { return reports_.get(); }
    TDynamicConfig& DynamicConfig() const { return *dynamicConfig_; }

    // Own presence and presence targets (TJabberOwnPresence).
    TJabberOwnPresence& OwnPresence() const { return *ownPresence_; }
    void SetPresence(const QString& show, const QString& status, int priority)
    {
        ownPresence_->SetPresence(show, status, priority);
    }
    void SendTargetedPresence(std::unique_ptr<TJabberPres> presence)
    {
        ownPresence_->SendTargetedPresence(std::move(presence));
    }
    void AddPresenceTarget(const QString& jid) { ownPresence_->AddPresenceTarget(jid); }
    void RemovePresenceTarget(const QString& jid) { ownPresence_->RemovePresenceTarget(jid); }
    void LogoffTransports() { ownPresence_->LogoffTransports(); }

    // The block list and the privacy questions (TJabberBlockList).
    TJabberBlockList& BlockList() const { return *blockList_; }
    void Block(const TJabberID& jid) { blockList_->Block(jid); }
    void UnBlock(const TJabberID& jid) { blockList_->UnBlock(jid); }
    QString GetPrivacyAction(const QString& jid) const { return blockList_->GetPrivacyAction(jid); }
    QString GetPrivacyActionJid(const TJabberID& jid) const { return blockList_->GetPrivacyActionJid(jid); }
    // The user blocked the contact.
    bool IsDenied(const QString& jid) const { return blockList_->IsDenied(jid); }
    bool IsDeniedJid(const TJabberID& jid) const { return blockList_->IsDeniedJid(jid); }
    // A block in either direction; byUser tells whether the user blocked the contact.
    bool CheckBlock(const QString& jid, bool& byUser) const { return blockList_->CheckBlock(jid, byUser); }
    bool CheckBlockJid(const TJabberID& jid, bool& byUser) const
    {
        return blockList_->CheckBlockJid(jid, byUser);
    }
    bool IsUnshared(const QString& jid) const { return blockList_->IsUnshared(jid); }
    bool IsUnsharedJid(const TJabberID& jid) const { return blockList_->IsUnsharedJid(jid); }

    // Who may add the user as a contact, as the server last said.
    TFriendPolicy FriendPolicy() const { return friendPolicy_; }
    void SetFriendPolicy(TFriendPolicy policy) { friendPolicy_ = policy; }

    // The sender is the own server or account: no "from", the server domain or the own bare
    // JID (compared lower-cased).
    bool IsServerOrSelf(const QString& from) const;

    // The models that listen on the session.
    TJabberPPDB& PPDB() const { return *ppdb_; }
    TJabberRoster& Roster() const { return *roster_; }
    TJabberMsgList& MsgList() const { return *msgList_; }
    TJabberChatList& ChatList() const { return *chatList_; }

    // Agents registry: one list per server.
    TAgents* NewAgents(const QString& server);
    // The first list registered under the server (names compared without regard to case).
    TAgents* GetAgents(const QString& server) const;
    TSessionContext& Context() const { return context_; }
    // A new 1-second tick source for a request.
    std::unique_ptr<TTimer> MakeTimer() const;

private:
    // Fires the event on the signals its name selects.
    void Dispatch(const QString& event, TXMLTag* tag);
    void Notify(const QString& text);
    std::unique_ptr<TXMLStream> MakeStream(int connectionType);

    TSessionContext& context_;
    std::unique_ptr<TXMLStream> stream_;
    QString streamId_;
    QString streamErrorCondition_;
    bool disconnectAsked_ = false;
    TJabberProfile* profile_ = nullptr;
    std::vector<std::unique_ptr<TXMLTag>> features_;
    bool version1_ = false;
    std::unique_ptr<TSignalDispatcher> dispatcher_;
    TSessionSignals signals_;
    bool paused_ = false;
    std::deque<std::unique_ptr<TQueuedEvent>> pauseQueue_;
    int packetId_ = 1;
    bool authenticated_ = false;
    bool firstPresencePending_ = false;
    std::unique_ptr<TJabberAuth> authAgent_;
    std::unique_ptr<TSessionReportController> reports_;
    // Listen on the dispatcher, so they go before it.
    std::unique_ptr<TJabberPPDB> ppdb_;
    std::unique_ptr<TJabberRoster> roster_;
    std::unique_ptr<TDynamicConfig> dynamicConfig_;
    std::unique_ptr<TJabberMsgList> msgList_;
    std::unique_ptr<TJabberChatList> chatList_;
    TWideStringList<TAgents> agents_;
    std::unique_ptr<TPrefController> prefs_;
    std::unique_ptr<TJabberBlockList> blockList_;
    std::unique_ptr<TJabberOwnPresence> ownPresence_;
    TFriendPolicy friendPolicy_ = TFriendPolicy::Ask;
    // Freed before the dispatcher: requests unregister their listeners from it.
    std::unique_ptr<TJabberIQRegistry> requests_;
};

} // namespace rilo
