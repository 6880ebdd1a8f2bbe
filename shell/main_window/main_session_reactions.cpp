#include "shell/main_window/main_session_reactions.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "platform/system_text.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_menus.h"
#include "shell/main_window/main_messages.h"
#include "text/language_strings.h"
#include "ui/qe_utils.h"
#include "ui/riser_window.h"

#include <QAction>
#include <QLabel>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

const QString kCaption = u"RILO"_s;

} // namespace

std::optional<int> PresenceIndexOfShow(const QString& show, bool invisible)
{
    if (show.isEmpty())
        return invisible ? 16 : 1;
    if (show == u"away")
        return 2;
    if (show == u"dnd")
        return 3;
    if (show == u"chat")
        return 4;
    if (show == u"xa")
        return 6;
    return std::nullopt;
}

bool StreamErrorAllowsReconnect(const QString& condition)
{
    return condition == u"system-shutdown" || condition == u"connection-timeout" || condition == u"reset"
        || condition == u"internal-server-error";
}

TMainSessionReactions::TMainSessionReactions(TfrmRiloMain& form, TJabberSession& session,
    TMainWindowHost& host, TMainWindowServices& services, TMainMenus& menus)
    : form_(form)
    , session_(session)
    , host_(host)
    , services_(services)
    , menus_(menus)
    , listener_(session.Listen(
          SignalSession, [this](const QString& event, TXMLTag* tag) { SessionCallback(event, tag); }))
{
}

void TMainSessionReactions::SessionCallback(const QString& event, TXMLTag*)
{
    form_.mnuNewAccount->setVisible(session_.GetUsername().toUpper() == u"ADMIN");
    if (event == EventSessionConnected)
        Connected();
    else if (event == EventSessionAuthError)
        AuthError();
    else if (event == EventSessionRegError)
        RegError();
    else if (event == EventSessionNoAccount)
        Post([this] { ProcessNoAccount(); });
    else if (event == EventSessionAuthenticated)
        Authenticated();
    else if (event == EventSessionDisconnected)
        Disconnected();
    else if (event == EventSessionStreamReconnected)
        StreamReconnected();
    else if (event == EventSessionCommTimeout)
        CommTimeout();
    else if (event == EventSessionCommError)
        CommError();
    else if (event == EventSessionStreamError)
        StreamError();
    else if (event == EventSessionPrefs)
        Prefs();
    else if (event == EventSessionPresence)
        Presence();
    else if (event == EventSessionRosterFetched)
        services_.RequestVoiceMailList();
}

bool TMainSessionReactions::SocketConnection() const
{
    const TJabberProfile* profile = session_.ActiveProfile();
    return profile && profile->ConnectionType == ConnectionSocket;
}

void TMainSessionReactions::Connected()
{
    form_.timReconnect->Stop();
    services_.RefreshLocalEndpoints();
    form_.State.FNoReconnect = false;
    host_.SetPresenceIcon(session_.OwnPresence().Invisible() ? 16 : 1);
    services_.CreatePortraitManager();
    services_.FreeOptions();
    services_.AttachOwnPortrait(session_.GetBareJid());
    services_.EnableVoiceMailButton(true);
    menus_.EnableMenuGroup(1, true);
    const TJabberProfile* profile = session_.ActiveProfile();
    // Folded to its title bar when the profile says so.
    host_.ShowBottomPanel(profile && profile->SaveCloseRoster ? form_.panContentBottomPan->height() : 0,
        TBottomPanelView::AddContact);
    SetupHistoryFolder();
}

void TMainSessionReactions::SetupHistoryFolder()
{
    const QString account = TextBefore(session_.GetBareJid(), u"@"_s);
    const int codePage = SystemCodePage();
    if (codePage != 936 && codePage != 950)
        return;
    // The account's profile; a command-line login names its profile after the bare JID, which
    // then keeps the account's history folder, so that the preferences can switch history on.
    const auto& profiles = session_.Prefs().Profiles();
    for (const QString& name : { account, session_.GetBareJid() }) {
        for (int i = 0; i < profiles.Count(); ++i) {
            if (profiles.Strings(i) == name) {
                services_.SetupHistoryFolder(host_.MyDocumentsPath(), account, *profiles.Objects(i));
                return;
            }
        }
    }
}

void TMainSessionReactions::AuthError()
{
    TMainWindowState& flags = form_.State;
    ++flags.FAuthErrorCount;
    // From the third failure on (a refused close leaves the window to a fourth).
    if (flags.FAuthErrorCount >= 3) {
        if (!quitPosted_) {
            quitPosted_ = true;
            Post([this] { QuitAfterAuthErrors(); });
        }
        return;
    }
    flags.FNoReconnect = true;
    host_.PostToSelf(WM_CLIENT_DISCONNECT);
    host_.PostToSelf(WM_CLIENT_LOGIN);
    host_.PostToSelf(WM_CLIENT_AUTHFAILED);
    form_.lblRiloID->clear();
}

void TMainSessionReactions::QuitAfterAuthErrors()
{
    services_.MessageBoxOk(LangStr("RiloMain", "062_msg"));
    quitPosted_ = false;
    form_.State.FReallyClose = true;
    host_.CloseWindow();
}

void TMainSessionReactions::Post(std::function<void()> work)
{
    QMetaObject::invokeMethod(&posted_, std::move(work), Qt::QueuedConnection);
}

void TMainSessionReactions::RegError()
{
    form_.State.FNoReconnect = true;
    ShowRiser(nullptr, LangStr("RiloMain", "017_msg"));
    host_.PostToSelf(WM_CLIENT_DISCONNECT);
}

void TMainSessionReactions::ProcessNoAccount()
{
    TMainWindowState& flags = form_.State;
    if (services_.MessageBoxYesNo(LangStr("RiloMain", "061_msg"), LangStr("RiloMain", "018_msg"), true)) {
        // The stream may have gone while the question was open: no account to open then.
        if (session_.Active()) {
            flags.FOpenOwnVCardAfterLogin = true;
            session_.RegisterAccount();
        }
    } else {
        flags.FNoReconnect = true;
        host_.PostToSelf(WM_CLIENT_DISCONNECT);
    }
    form_.lblRiloID->clear();
}

void TMainSessionReactions::Authenticated()
{
    TMainWindowState& flags = form_.State;
    // Logged in: losing the connection from now on is answered by logging in again.
    flags.FReconnectArmed = true;
    flags.FReconnectAttempts = 0;
    if (session_.OwnPresence().Invisible())
        host_.SetStatusButtonImage(form_.State.OwnGender == u"girl" ? 24 : 16);
    form_.menLogin->setEnabled(false);
    form_.trayConnect->setEnabled(false);
    form_.State.FPresenceToastsAllowed = false;
    const QString user = session_.GetUsername();
    form_.lblRiloID->setText(user);
    host_.SetTrayTip(u"RILO "_s + user);
    services_.UpdateRecentCallForm();
    if (SocketConnection())
        form_.setAcceptDrops(true);
    session_.Roster().Fetch();
    session_.DynamicConfig().RequestConfig();
    menus_.restoreMenus(true);
    if (flags.FIdleSourceReady)
        form_.timAutoAway->Start(flags.FAutoAwayTickSeconds * 1000);
    if (flags.FOpenOwnVCardAfterLogin) {
        // Cleared first: the editor is modal and events run meanwhile. The rest of the
        // start-up waits until it is gone; a session that ended meanwhile keeps its queued
        // actions for the next login.
        flags.FOpenOwnVCardAfterLogin = false;
        services_.ShowOwnVCardModal([this, alive = life_.Watch()] {
            if (alive && session_.Authenticated())
                AfterOwnVCard();
        });
        return;
    }
    AfterOwnVCard();
}

void TMainSessionReactions::AfterOwnVCard()
{
    services_.RunStartupActions();
    session_.LogoffTransports();
    if (host_.StartMinimizedWithAutoLogin()) {
        form_.State.FInTray = true;
        host_.MinimizeToTray();
    }
}

void TMainSessionReactions::Disconnected()
{
    TMainWindowState& flags = form_.State;
    form_.lblRiloID->clear();
    host_.SetOwnGender(QString());
    host_.SetOwnNick(QString());
    form_.lblSelfNickName->clear();
    form_.lblSign->clear();
    form_.menLogin->setEnabled(true);
    form_.trayConnect->setEnabled(true);
    services_.CloseModalWindows();
    // A window on its way out builds no new home browser for the welcome page.
    if (!flags.FClosing)
        services_.ResetWebPane();
    if (SocketConnection())
        form_.setAcceptDrops(false);
    form_.timAutoAway->Stop();
    form_.setWindowTitle(kCaption);
    host_.SetTrayTip(form_.windowTitle());
    host_.SetPresenceIcon(0);
    services_.FreePortraitManager();
    services_.DetachOwnPortrait();
    services_.EnableVoiceMailButton(false);
    services_.CloseMessageRecorder();
    services_.CloseVoiceMailList();
    flags.FOpenOwnVCardAfterLogin = false;
    menus_.restoreMenus(false);
    if (flags.FClosing) {
        host_.PostToSelf(WM_CLIENT_CLOSENOW);
        return;
    }
    // Logged out whatever ended the connection: the session's commands go with it (an error
    // that set FNoReconnect would otherwise leave log-out and the contact commands enabled).
    menus_.EnableMenuGroup(2, false);
    menus_.EnableMenuGroup(1, false);
    // Lost without anyone asking: the countdown runs (message 6324) and the session logs in
    // again, until the attempts run out.
    if (!flags.FNoReconnect && !session_.DisconnectAsked() && flags.FReconnectArmed
        && flags.FReconnectAttempts < ReconnectTries(session_.Prefs())) {
        ++flags.FReconnectAttempts;
        // The window stays on the contact list while it waits: the own presence shows offline.
        form_.lblStatus->setText(u"（"_s + LangStr("RiloMain", "012_msg") + u"）"_s);
        host_.PostToSelf(WM_CLIENT_RECONNECT);
        return;
    }
    flags.FReconnectArmed = false;
    flags.FReconnectAttempts = 0;
    if (flags.FNoReconnect) {
        flags.FSavedShow.clear();
        flags.FSavedStatus.clear();
    }
    services_.ShowLoginForm();
}

void TMainSessionReactions::StreamReconnected()
{
    menus_.Logout();
    ShowRiser(nullptr, LangStr("RiloMain", "064_msg"));
}

void TMainSessionReactions::CommTimeout()
{
    form_.timAutoAway->Stop();
    // While reconnecting, a failed attempt only leads to the next one.
    if (form_.State.FReconnectArmed)
        return;
    form_.State.FNoReconnect = true;
    ShowRiser(nullptr, LangStr("RiloMain", "099_msg"));
}

void TMainSessionReactions::CommError()
{
    form_.timAutoAway->Stop();
    form_.timPres->Stop();
    form_.State.FPresenceToastsAllowed = false;
    // A dropped connection of a logged-in session, or a failed reconnect attempt, is tried
    // again; a first login that cannot reach the server is not.
    if (!form_.State.FReconnectArmed)
        form_.State.FNoReconnect = true;
}

void TMainSessionReactions::StreamError()
{
    if (!StreamErrorAllowsReconnect(session_.StreamErrorCondition()))
        form_.State.FNoReconnect = true;
}

void TMainSessionReactions::Prefs()
{
    TMainWindowState& flags = form_.State;
    const TPrefController& prefs = session_.Prefs();
    flags.FCloseToTray = prefs.GetBool(u"close-min"_s);
    flags.FAutoAwayEnabled = prefs.GetBool(u"auto_away"_s);
    services_.SetEmoticonsEnabled(prefs.GetBool(u"emoticons"_s));
    host_.SetEmoticonListsColor(ColorFromValue(prefs.GetInt(u"color_bg"_s)));
    host_.RemoveTrayIcon();
    host_.AddTrayIcon();
    if (!flags.FTrayTip.contains(kCaption))
        host_.SetTrayTip(u"RILO "_s + flags.FTrayTip);
    else
        host_.SetTrayTip(flags.FTrayTip);
    host_.SetPresenceIcon(flags.FPresenceIndex);
    menus_.restoreMenus(session_.Active());
    restoreAlpha();
}

void TMainSessionReactions::restoreAlpha()
{
    const TPrefController& prefs = session_.Prefs();
    const bool enabled = prefs.GetBool(u"roster_alpha"_s);
    // The preferences dialog offers 60 to 255; the window never turns invisible.
    form_.setWindowOpacity((enabled ? std::clamp(prefs.GetInt(u"roster_alpha_val"_s), 60, 255) : 255) / 255.0);
}

void TMainSessionReactions::Presence()
{
    const TJabberOwnPresence& own = session_.OwnPresence();
    if (const auto index = PresenceIndexOfShow(own.Show(), own.Invisible()))
        host_.SetPresenceIcon(*index);
    const TMainWindowState& state = form_.State;
    if (!state.FAutoAway && !state.FAutoXA && !state.FPresenceFromOtherInstance
        && session_.Prefs().GetBool(u"presence_message_send"_s))
        BroadcastPresence();
}

void TMainSessionReactions::BroadcastPresence()
{
    const TJabberOwnPresence& own = session_.OwnPresence();
    // In the system code page, as the other instances read it.
    BroadcastMessage(
        PresenceMessage(host_.WindowHandle(), RestrictToAnsi(own.Show()), RestrictToAnsi(own.Status())));
}

} // namespace rilo
