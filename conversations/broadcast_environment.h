#pragma once

// What the broadcast and SMS windows work with: the session's context, the message views'
// pictures, the contact images, and the windows of other subsystems they start. The program
// fills it; a missing command does nothing.

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace rilo {

class TChatPlugins;
class TImageList;
class TJabberSession;
class TModalFormManager;
class TShellWindowServices;
class TVexaChat;
struct TMessageDisplay;
struct TSessionContext;

struct TBroadcastEnvironment {
    TSessionContext* Context = nullptr;
    TShellWindowServices* Windows = nullptr; // may be null
    const TMessageDisplay* Display = nullptr;
    // The main window's 24-pixel contact images (may be null).
    const TImageList* StatusImages = nullptr;
    TModalFormManager* ModalForms = nullptr; // may be null
    TChatPlugins* Plugins = nullptr; // may be null
    // A toast of picture 22 owned by the window; empty: the riser windows.
    std::function<void(QWidget* owner, const QString& text)> Toast;
    // Opens the chat window of a contact; the name the window shows, empty when none opened.
    std::function<QString(const QString& bareJid, const QString& resource)> OpenChat;
    std::function<void(const QString& bareJid)> ShowProfile;
    // The phone-call panel's call entry (number, name, contact JID).
    std::function<void(const QString& number, const QString& name, const QString& jid)> StartPhoneCall;
    // The own nickname the main window shows.
    std::function<QString()> OwnNick;
    // The IMS domain of an account id; empty: the configuration library's.
    std::function<QString(const QString& accountId)> ImsDomain;
    // The folder of the SMS files; empty: the data folder's "SMS".
    QString SmsFolder;

    TJabberSession* Session() const;
    void ShowToast(QWidget* owner, const QString& text) const;
    // A chat object of the window's own for the plug-ins' notifications (none without them).
    std::shared_ptr<TVexaChat> CreatePrivateChat() const;
    // What the plug-ins make of a text about to be sent.
    void NotifyBeforeMessage(TVexaChat* chat, QString& text) const;
    // The account's IMS domain; empty when it has none.
    QString ImsDomainOf(const QString& accountId) const;
    // The folder of the SMS files, created when missing; empty when it cannot be.
    QString SmsFilesFolder() const;
};

// A user-interface text with its built-in form where the table has none.
QString LangText(const char* section, const char* key, const QString& builtIn);

// A typed text as a stanza carries it: line feeds dropped, vertical tabs (line breaks of the
// input box) turned into CR.
QString StanzaLineBreaks(const QString& text);

} // namespace rilo
