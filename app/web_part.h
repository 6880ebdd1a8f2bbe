#pragma once

// The web side of the program's main window: the web pane on Qt WebEngine, the voice-mail
// push and list, the registries of open windows, and the web page windows of the service's
// broadcasts (the shell services' OpenPage).

#include "core/listener_handle.h"
#include "core/session_services.h"
#include "shell/main_window/main_voice_mail.h"
#include "shell/startup/headless_client.h"
#include "shell/web/web_pane.h"
#include "shell/web/lazy_web_browser.h"
#include "telephony/voice_mail_list.h"

#include <QObject>

#include <functional>
#include <memory>
#include <thread>

namespace rilo {

class TMainWindow;
class TVoiceMailPart;
class TfrmRiloMain;
class TfrmVoip;
struct TSessionContext;

class TWebPart : public QObject, public TWebPaneServices, public TVoiceMailServices, public TShellServices {
public:
    // Builds the pane into the form and puts the web page windows into the context's shell
    // services (the previous ones serve the rest, and are put back when the part goes).
    TWebPart(TMainWindow& window, TfrmRiloMain& form, TJabberSession& session, TSessionContext& context,
        TClientLog log);
    ~TWebPart() override;

    TWebPane& Pane() { return *pane_; }
    TMainVoiceMail& VoiceMail() { return *voiceMail_; }
    TVoiceMailPart& VoiceMailList() { return *voiceMailList_; }

    // The contact list's roster has arrived: the account's web addresses are kept and the
    // portal opens logged in.
    void RosterArrived();

    // TWebPaneServices
    void ShowToast(const QString& text) override;
    bool AudioBusy() override;
    void StartPhoneCall(const QString& number, const QString& extension, const QString& name,
        const QString& contactJid, bool isBook, bool isWebCard) override;
    // The phone-call panel, made when missing; none when it cannot be made.
    std::function<TfrmVoip*()> NeededVoipPanel;
    void Logout() override;
    void FillLoginAccount(const QString& accountId) override;
    void ShowVoiceMailList() override;
    void ShowMessageRecorder() override;
    // The voice-message part's recorder.
    std::function<void()> OnShowMessageRecorder;
    void ShowSmsComposer() override;
    QString OwnNick() override;
    void ShowFullMode() override;

    // TVoiceMailServices
    std::unique_ptr<TXMLTag> LoadVoiceMailStore() override;
    bool SaveVoiceMailStore(const TXMLTag& store) override;
    void ShowVoiceMailList(const TXMLTag* pushed) override;
    void ShowNewVoiceMailToast(const QString& text) override;
    // Where the store is kept.
    QString VoiceMailStoreFile() const;

    // TShellServices: the web page window; the rest goes to the previous services.
    void DoNotify(const QString& prefKey, const QString& text, int image) override;
    void OpenPage(const QString& caption, const QString& content, bool isText, int height, int width, int left,
        int top) override;
    QString GetOSVersionText() override;
    std::int64_t IdleMilliseconds() override;

private:
    TMainWindow& window_;
    TfrmRiloMain& form_;
    TJabberSession& session_;
    TSessionContext& context_;
    TClientLog log_;
    // What the voice-mail list uses of the program.
    TVoiceMailListServices VoiceMailListServices();
    TShellServices* previousShell_ = nullptr;
    // The engine's library, loaded when the first page is to be shown.
    class TEngineLibrary : public TWebBrowserFactory {
    public:
        TEngineLibrary(QString file, TClientLog log);
        ~TEngineLibrary() override;
        TWebBrowser* CreateBrowser(QWidget* parent, const TWebBrowserOptions& options = {}) override;
        // Loads the library on a worker thread (while a login waits for the server), so that
        // the first browser finds it loaded instead of loading it on this thread.
        void LoadInBackground();

    private:
        QString file_;
        TClientLog log_;
        void* create_ = nullptr;
        bool failed_ = false;
        std::thread loading_;
    };
    TEngineLibrary engine_;
    TLazyWebBrowserFactory browsers_ { engine_ };
    // Holds the engine back while a login is on its way to the contact list.
    TListenerHandle loginEvents_;
    std::unique_ptr<TWebPane> pane_;
    std::unique_ptr<TMainVoiceMail> voiceMail_;
    std::unique_ptr<TVoiceMailPart> voiceMailList_;
};

} // namespace rilo
