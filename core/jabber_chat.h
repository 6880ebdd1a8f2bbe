#pragma once

#include "core/life_token.h"
#include "core/listener_handle.h"
#include "core/wide_string_list.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>

namespace rilo {

class TChatWindow;
class TJabberID;
class TJabberSession;
class TTimer;
class TRecSmsWindow;
class TVexaChat;
class TXMLTag;

// The fixed resource of the service's chat keys.
inline const QString ChatKeyResource = QStringLiteral("/Vexa");

// Receives the messages meant for an attached chat window.
using TChatWindowCallback = std::function<void(TXMLTag& message)>;

// The chat of one contact: filters what belongs to its window, answers delivery requests,
// queues while paused or while no window is attached.
class TChatController {
public:
    TChatController(TJabberSession& session, const QString& jid, const QString& resource);
    ~TChatController();
    TChatController(const TChatController&) = delete;
    TChatController& operator=(const TChatController&) = delete;

    // Listens for the JID's contact: its bare JID, alone or with any resource.
    void SetJID(const QString& jid);
    // Attaches a window (nullptr detaches) and tells the plug-ins of a new one.
    void SetWindow(TChatWindow* window);
    void SetWindowCallback(TChatWindowCallback callback) { windowCallback_ = std::move(callback); }
    void MsgCallback(const QString& event, TXMLTag* tag);
    QString TakeSavedInput();
    void StopIdleTimer();

    const QString& Jid() const { return jid_; }
    const QString& Resource() const { return resource_; }
    TChatWindow* Window() const { return window_; }
    bool HasWindowCallback() const { return static_cast<bool>(windowCallback_); }
    // Messages kept for the window, oldest first; the window takes them.
    std::deque<std::unique_ptr<TXMLTag>>& Queue() { return queue_; }
    TVexaChat* ChatObject() const { return chatObject_.get(); }
    // Nothing starts the idle timer; the chat window stops it when it attaches.
    bool IdleTimerEnabled() const;

    // Whether a message from this JID is the controller's: its contact's bare JID alone or
    // followed by "/" and any resource (compared without regard to case).
    bool TakesSender(const QString& from) const;

private:
    // Registers the packet listener for the contact of the JID.
    void Listen(const QString& jid);

    TJabberSession& session_;
    QString jid_;
    QString resource_;
    TListenerHandle listener_;
    TChatWindowCallback windowCallback_;
    QString savedInput_;
    std::unique_ptr<TTimer> idleTimer_;
    TChatWindow* window_ = nullptr;
    std::deque<std::unique_ptr<TXMLTag>> queue_;
    std::shared_ptr<TVexaChat> chatObject_;
    // The lower-cased bare JID of the contact the listener takes.
    QString contact_;
    // Ends with the controller, so that an event queued during a pause and played after the
    // controller was freed is dropped.
    TLifeToken life_;
};

// The router of every incoming message: handles the service's own message types and hands
// one-to-one chats to the contact's controller (keyed by bare JID + "/Vexa").
class TJabberChatList {
public:
    explicit TJabberChatList(TJabberSession& session);
    ~TJabberChatList();
    TJabberChatList(const TJabberChatList&) = delete;
    TJabberChatList& operator=(const TJabberChatList&) = delete;

    // The controllers by key; a key may be replaced and an entry deleted.
    int Count() const { return chats_.Count(); }
    const QString& Strings(int index) const { return chats_.Strings(index); }
    TChatController* Objects(int index) const { return chats_.Objects(index); }
    void SetString(int index, const QString& key) { chats_.SetString(index, key); }
    void Delete(int index) { chats_.Delete(index); }

    void MsgCallback(const QString& event, TXMLTag* tag);
    // The contact's controller: keyed by its bare JID and "/Vexa", by its bare JID, by the JID
    // itself, by the full JID of one of its presences, or else the one listening for it.
    TChatController* FindChat(const QString& jid) const;
    // The controller keyed by the JID's bare form and "/Vexa"; made when there is none.
    TChatController* AddChat(const QString& jid);
    static QString BareJidOf(const QString& text);
    // Frees every controller.
    void Clear();

    // The entry keyed by the text (compared without regard to case), -1 when none.
    int IndexOfKey(const QString& key) const;
    // The domain whose "sms" and "error" messages come from the SMS gateway: the preference
    // "sms_gateway", or "sms." and the own server when it is empty.
    QString SmsGatewayDomain() const;

private:
    void HandleBroadcastPage(const TXMLTag& tag);
    void HandleTip(const TXMLTag& tag);
    void HandleSms(const TXMLTag& tag);
    void HandleError(const TXMLTag& tag);
    void HandleChat(const QString& event, TXMLTag& tag);

    TJabberSession& session_;
    TStringList<TChatController> chats_;
    std::unique_ptr<TRecSmsWindow> recSms_;
    // Last: the listener goes first when the list is freed.
    TListenerHandle listener_;
};

} // namespace rilo
