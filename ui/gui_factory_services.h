#pragma once

// What the GUI factory and the event record open and call in windows that other subsystems
// build: the chat window and its notification, the subscription-request form, the main
// window's add-contact toast and the legacy message log. The program installs the real ones;
// tests a recording fake.

#include <QString>
#include <QStringList>

namespace rilo {

class TJabberMessage;

// An open chat window (TfrmChat) as the factory sees it.
class TChatForm {
public:
    virtual ~TChatForm() = default;
    // The contact name the window shows (its PeerNick).
    virtual QString PeerNick() const = 0;
};

// A new subscription-request form (TfrmSubscribe). It answers the request itself and frees
// itself when closed.
class TSubscribeForm {
public:
    virtual ~TSubscribeForm() = default;
    // The group box cboGroup.
    virtual QStringList Groups() const = 0;
    virtual void SetGroups(const QStringList& groups) = 0;
    // The requester's JID as the request gave it.
    virtual void SetJid(const QString& jid) = 0;
    // The title label lbTitle.
    virtual void SetTitle(const QString& text) = 0;
    // Whether a row of lvContact holds the bare JID in its first sub-item.
    virtual bool HasContact(const QString& bareJid) const = 0;
    // A row of lvContact: caption, the bare JID as its first sub-item (the row's key, by which
    // the form finds the roster item), checked or not.
    virtual void AddContact(const QString& caption, const QString& bareJid, bool checked) = 0;
    virtual void Show() = 0;
};

class TGUIFactoryServices {
public:
    virtual ~TGUIFactoryServices() = default;
    // Whether chat windows may pop up by themselves (bit 4 of "notify_chatset").
    virtual bool ChatAutoPopEnabled() = 0;
    // Opens (or finds) the chat window of the bare JID; raised when popUp is set. nullptr when
    // the contact may not be chatted with. The window stays the conversation's.
    virtual TChatForm* OpenChatWindow(
        const QString& bareJid, const QString& resource, bool popUp, const QString& nick)
        = 0;
    // The notification routine with a chat window as its target.
    virtual void DoNotify(TChatForm& window, const QString& prefKey, const QString& text, int image) = 0;
    // TfrmSubscribe, new for each request; nullptr when there is none to make. The form
    // belongs to itself: the caller only fills and shows it.
    virtual TSubscribeForm* CreateSubscribeForm() = 0;
    // A clickable toast owned by the main window, without key or sound: the click presets the
    // data as the account of the add-contact form (action "RosterAdd") and runs the main
    // window's add-contact command (TfrmRiloMain.mnuAddContactClick).
    virtual void ShowRiserAction(const QString& text, const QString& data, const QString& actionName) = 0;
    // Appends a received message to the sender's legacy ".his" log.
    virtual void AppendMessageToHisLog(const TJabberMessage& message) = 0;
};

} // namespace rilo
