#pragma once

// What the protocol core calls in the subsystems built on it: the contact list, the
// conversations, the plug-in interface, the peer media and the shell's windows. The program
// installs the real implementations in the session context; a missing one means the call does
// nothing (and creates nothing).

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace rilo {

class TChatController;
class TJabberSession;
class TXMLTag;

// ---- contact list and profiles ----

class TContactServices {
public:
    virtual ~TContactServices() = default;
    // Sends a presence of type "subscribe" to the JID and records its user part among the
    // roster's pending subscriptions.
    virtual void SendSubscribe(const QString& jid, TJabberSession& session) = 0;
    // Shows the own-profile editor modal to the whole program and returns at once: the session
    // runs on meanwhile, so that its end is seen and closes the editor. What the caller does
    // after the modal editor goes into closed, which runs once the editor is gone, however it
    // ended (at once when no editor could be shown).
    virtual void ShowOwnVCardModal(std::function<void()> closed) = 0;
};

// ---- conversations ----

// A chat window as its chat controller sees it.
class TChatWindow {
public:
    virtual ~TChatWindow() = default;
    // The window's native handle, handed to the plug-ins.
    virtual std::uintptr_t Handle() const = 0;
    // Writes the first panel of the window's status bar.
    virtual void SetStatusHint(const QString& text) = 0;
};

// The received-SMS window ("TfrmRecSMS"), created once and kept.
class TRecSmsWindow {
public:
    virtual ~TRecSmsWindow() = default;
    virtual void AddMessage(const TXMLTag& message) = 0;
    virtual void Show() = 0;
};

class TConversationServices {
public:
    virtual ~TConversationServices() = default;
    // Opens a received-broadcast window for a "broadcastmessage" element.
    virtual void ShowReceivedBroadcast(const TXMLTag& message) = 0;
    virtual std::unique_ptr<TRecSmsWindow> CreateRecSMS() = 0;
    // Reports a failed SMS: the gateway JID's user part and the error code text.
    virtual void ShowSmsError(const QString& user, const QString& code) = 0;
};

// ---- plug-in interface ----

// The contact's automation chat object ("TVexaChat"); its owners hold references to it.
class TVexaChat {
public:
    virtual ~TVexaChat() = default;
    // Binds the object to its controller (not owned); nullptr unbinds.
    virtual void SetController(TChatController* controller) = 0;
    // Tells every chat plug-in of this object about a new chat window.
    virtual void NotifyNewWindow(std::uintptr_t handle) = 0;
};

class TPluginServices {
public:
    virtual ~TPluginServices() = default;
    virtual std::shared_ptr<TVexaChat> CreateVexaChat() = 0;
};

// ---- peer media and file transfer ----

// Handlers of the media negotiation queries; each gets the whole iq and does not free it.
class TMediaServices {
public:
    virtual ~TMediaServices() = default;
    virtual void HandleOobRequest(TXMLTag& iq) = 0;
    virtual void HandleUdpNegotiation(TXMLTag& iq) = 0;
    virtual void HandleVoiceStreamRequest(TXMLTag& iq) = 0;
    virtual void HandleIbbPacket(TXMLTag& iq) = 0;
};

// ---- shell ----

class TShellServices {
public:
    virtual ~TShellServices() = default;
    // The notification routine: shows the text (toast with the image) when the preference
    // allows it.
    virtual void DoNotify(const QString& prefKey, const QString& text, int image) = 0;
    // Opens a web page window ("TfrmBrowser.OpenPage") with the content as text or address.
    virtual void OpenPage(const QString& caption, const QString& content, bool isText, int height, int width,
                          int left, int top) = 0;
    // The operating system's name and version as the version reply gives it.
    virtual QString GetOSVersionText() = 0;
    // Milliseconds since the user's last input.
    virtual std::int64_t IdleMilliseconds() = 0;
};

} // namespace rilo
