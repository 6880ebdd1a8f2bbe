#pragma once

// What the chat window calls in subsystems built beside it: the plug-ins' notifications and
// the portraits and fonts kept per contact. The program installs the real ones; a missing one
// means the call does nothing.

#include <QFont>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace rilo {

class TChatController;
class TFileTransfers;
class THistoryManager;
class TModalFormManager;
class TShellWindowServices;
class TVexaChat;
struct TMessageDisplay;
struct TSessionContext;

// The plug-in controller ("TVexaController") and a chat's automation object ("TVexaChat") as
// the chat window calls them.
class TChatPlugins {
public:
    virtual ~TChatPlugins() = default;
    // A new chat window was attached to the contact's chat object.
    virtual void NotifyNewChat(const QString& jid, TVexaChat* chat) = 0;
    // Before a text is sent; plug-ins may change it.
    virtual void NotifyBeforeMessage(TVexaChat* chat, QString& text) = 0;
    // After the stanza was built: raw XML to append to it (empty: none).
    virtual QString NotifyAfterMessage(TVexaChat* chat, QString& text) = 0;
    virtual void NotifyRecvMessage(TVexaChat* chat, const QString& body, const QString& xml) = 0;
    virtual void NotifyAfterRecvMessage(TVexaChat* chat, const QString& body, const QString& xml) = 0;
};

// The portrait manager's calls for the two portraits of a chat window, and the font kept per
// contact.
class TChatPortraits {
public:
    virtual ~TChatPortraits() = default;
    virtual void LoadOwnPortrait(QLabel* image, const QString& ownJid) = 0;
    virtual void AttachOwnPortrait(QLabel* image) = 0;
    virtual void DetachOwnPortrait(QLabel* image) = 0;
    virtual void LoadContactPortrait(QLabel* image, const QString& ownJid, const QString& peerJid) = 0;
    virtual void AttachContactPortrait(QLabel* image, const QString& peerJid) = 0;
    virtual void DetachContactPortrait(QLabel* image, const QString& peerJid) = 0;
    virtual std::optional<QFont> LoadContactFont(const QString& ownJid, const QString& peerJid) = 0;
    virtual void SaveContactFont(const QString& ownJid, const QString& peerJid, const QFont& font) = 0;
};

// The windows and commands of other subsystems that the chat window's menus start.
class TChatCommands {
public:
    virtual ~TChatCommands() = default;
    // The history viewer of a contact.
    virtual void ShowMessageHistory(const QString& bareJid) = 0;
    // The contact's profile window (found again when it is open).
    virtual void ShowProfile(const QString& bareJid) = 0;
    virtual void ShowOwnVCard() = 0;
    // The portrait picker for the account's own portrait, modal and in front; on "yes" the
    // chosen picture becomes the own portrait (where the portrait manager exists) and its file
    // is returned. Empty when the picker was cancelled.
    virtual QString ChangeOwnPortrait(QWidget* owner, const QString& ownBareJid) = 0;
    // Asks the server for the contact's portrait id ("TfrmRiloMain.RequestPortraitId").
    virtual void RequestPortraitId(const QString& bareJid) = 0;
    // The main window's home-page, help and about commands.
    virtual void OpenHomePage() = 0;
    virtual void ShowHelp() = 0;
    virtual void ShowAbout() = 0;
    // The add dialog's check: true (with its toast) when the JID is a contact already.
    virtual bool WarnIfAlreadyContact(const QString& bareJid) = 0;
};

// Asks an OK/Cancel question; true for OK.
using TChatQuestion = std::function<bool(QWidget* owner, const QString& caption, const QString& text)>;

// What every chat window works with.
struct TChatEnvironment {
    TSessionContext* Context = nullptr;
    TShellWindowServices* Windows = nullptr; // may be null
    THistoryManager* Histories = nullptr;
    const TMessageDisplay* Display = nullptr;
    TModalFormManager* ModalForms = nullptr; // may be null
    TChatPlugins* Plugins = nullptr; // may be null
    TChatPortraits* Portraits = nullptr; // may be null
    TChatCommands* Commands = nullptr; // may be null
    TFileTransfers* Transfers = nullptr; // may be null: no file transfers
    // The keep-history question; empty: the message box dialog, modal.
    TChatQuestion AskOkCancel;
    // The question whether to stop running transfers; empty: a Yes/No message box, modal.
    TChatQuestion AskYesNo;
};

} // namespace rilo
