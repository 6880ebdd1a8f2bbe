/*
 * Receives the messages sent to the client's message window and turns them into actions on the
 * window, the tray and the session. Everything arrives in Dispatch, which first reports tracked
 * messages as session events and then handles the client's own numbers and the registered ones.
 * Reconnecting is a countdown driven by the form's timer, with its counters in the form's State;
 * docking records the active page there too, where the menus read it. The form's drag and drop
 * events come in through an event filter, and query replies through IqResult. Commands and Tray
 * must be set, while the session, Services and Registry may be missing.
 */
#include "shell/main_window/main_messages.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "platform/program_objects.h"
#include "platform/registry_store.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_frame.h"
#include "shell/main_window/main_timers.h"
#include "shell/main_window/main_tray.h"
#include "shell/notices/jabber_event.h"
#include "shell/startup/client_command_line.h"
#include "shell/startup/client_session.h"
#include "shell/startup/get_opts.h"
#include "shell/startup/start_params.h"
#include "text/language_strings.h"
#include "ui/window_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QRandomGenerator>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Registered when the unit starts, before any window exists.
const quint32 kVexaPresenceMessage = RegisterWindowMessage(kVexaPresence);
// Registered numbers are known only at run time, so Dispatch compares them with if and not as case
// labels.
const quint32 kVexaMessageMessage = RegisterWindowMessage(kVexaMessage);
const quint32 kTaskbarCreatedMessage = RegisterWindowMessage(kTaskbarCreated);

// The parent of the restart keys; RestartKey appends the window's handle.
const QString kRestartKey = u"\\Software\\Jabber\\Vexa\\Restart\\"_s;

// Puts the form into the page, filling it.
void PlaceInto(QWidget* form, QWidget* page)
{
    // Either one may be missing: a page can be shown without a form to dock.
    if (!form || !page)
        return;
    // The form leaves its old layout before it changes parents, so the former page does not keep a
    // place for it.
    if (QWidget* old = form->parentWidget(); old && old->layout())
        old->layout()->removeWidget(form);
    QLayout* layout = page->layout();
    // Made on first use and kept, so later forms join the same layout. Zero margins let the form
    // reach the page's edges.
    if (!layout) {
        layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    form->setParent(page);
    layout->addWidget(form);
}

// Missing data gives an empty list, and links that are not local files are left out, so an empty
// result means there is nothing to send.
QStringList LocalFiles(const QMimeData* data)
{
    QStringList files;
    if (!data)
        return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

} // namespace

quint32 VexaPresenceMessage()
{
    return kVexaPresenceMessage;
}

quint32 VexaMessageMessage()
{
    return kVexaMessageMessage;
}

quint32 TaskbarCreatedMessage()
{
    return kTaskbarCreatedMessage;
}

// Packs both texts into one, with a line break between them: "dnd" and "Busy" become "dnd\nBusy".
// The sender's handle travels along so that a window can recognise its own broadcast.
TWindowMessage PresenceMessage(TWindowHandle sender, const QString& show, const QString& status)
{
    return TWindowMessage { kVexaPresenceMessage, sender, 0, show + u'\n' + status };
}

// The counterpart of PresenceMessage. Only the first line break separates, so a status of several
// lines survives; a text without a break is all show, with an empty status.
void ReadPresenceMessage(const TWindowMessage& message, QString& show, QString& status)
{
    const qsizetype split = message.Text.indexOf(u'\n');
    show = split < 0 ? message.Text : message.Text.left(split);
    status = split < 0 ? QString() : message.Text.mid(split + 1);
}

int ReconnectTries(const TPrefController& prefs)
{
    const int tries = prefs.GetInt(u"recon_tries"_s);
    // A missing, zero or negative setting falls back to three tries.
    return tries > 0 ? tries : 3;
}

int ReconnectSeconds(const TPrefController& prefs)
{
    const int seconds = prefs.GetInt(u"recon_time"_s);
    // The upper bound is exclusive, so the random wait is 5 to 15 seconds. Clients without a
    // setting thus do not all come back to the server at the same moment.
    return seconds > 0 ? seconds : int(QRandomGenerator::global()->bounded(5, 16));
}

// Rebuilds the command line without the program name and without any password. Each kept parameter
// is preceded by a blank, so the result starts with one unless it is empty.
QString RestartCommandLine(const QStringList& params)
{
    QString text;
    bool valueIsPassword = false;
    for (const QString& param : params.mid(1)) {
        if (TGetOpts::IsOptionText(param)) {
            const QString lower = param.toLower();
            if (IsPasswordOption(lower)) {
                // In the form "--name=value" the value sits in the same parameter and goes with
                // it. In any other form the next parameter is taken for the value and dropped as
                // well.
                valueIsPassword = !(lower.startsWith(u"--") && lower.contains(u'='));
                continue;
            }
            // Another option directly after a password option means that no value was given, so
            // nothing more is dropped.
            valueIsPassword = false;
        } else if (valueIsPassword) {
            valueIsPassword = false;
            continue;
        }
        text += u' ' + param;
    }
    return text;
}

// ---- TMainMessages ----

TMainMessages::TMainMessages(TfrmRiloMain& form, TMainMessageParts parts)
    : form_(form)
    , state_(form.State)
    , parts_(std::move(parts))
    , endpoint_(std::make_unique<TMessageWindow>(
          updater::kClientWindowClass, [this](const TWindowMessage& message) { Dispatch(message); }))
{
    // The timer belongs to the form and calls back into this object, which is why the destructor
    // has to take the handler away again.
    form_.timReconnect->SetHandler([this] { ReconnectTick(); });
    form_.installEventFilter(this);
}

TMainMessages::~TMainMessages()
{
    // Timer and filter both point at this object, and the form may live longer; a later tick or
    // event would reach a destroyed object.
    form_.timReconnect->Stop();
    form_.timReconnect->SetHandler({});
    form_.removeEventFilter(this);
}

void TMainMessages::DebugLog(const QString& line) const
{
    // Without Services the line is dropped silently.
    if (parts_.Services)
        parts_.Services->DebugLog(line);
}

void TMainMessages::Dispatch(const TWindowMessage& message)
{
    // Tracking comes first and does not consume the message: a tracked number is reported and then
    // still handled below.
    if (IsTrackedMessage(message.Msg) >= 0)
        FireWindowsMsg(Handle(), message.Msg, message.LParam, message.WParam);

    TMainWindowCommands& commands = *parts_.Commands;
    switch (message.Msg) {
    case WM_CLIENT_UPDATEREADY:
        commands.ShowToast(LangStr("RiloMain", "096_msg"));
        return;
    case WM_CLIENT_TRAY:
        WMTrayNotify(message.LParam);
        return;
    case WM_CLIENT_LOGIN:
        WMLogin();
        return;
    case WM_CLIENT_CLOSENOW:
        // Closes without setting FReallyClose, unlike WMRestart, so the close is not marked as
        // final here.
        form_.close();
        return;
    case WM_CLIENT_RECONNECT:
        StartReconnect();
        return;
    case WM_CLIENT_RESTART:
        WMRestart();
        return;
    case WM_CLIENT_DISCONNECT:
        if (session_)
            session_->Disconnect();
        return;
    case WM_CLIENT_REMOVEPROFILE:
        WMRemoveProfile();
        return;
    case WM_CLIENT_AUTHFAILED:
        WMAuthFailed();
        return;
    case WM_CLIENT_WEBSCROLL:
        commands.ScrollVoiceMailPage(message.WParam, message.LParam);
        return;
    case updater::WM_CLIENT_SHOW:
        // A message from outside can bring the window up this way, as the endpoint carries the
        // client's window class name.
        parts_.Tray->ShowClient();
        return;
    default:
        break;
    }
    if (message.Msg == kVexaPresenceMessage)
        PresenceFromInstance(message);
    else if (message.Msg == kVexaMessageMessage)
        parts_.Tray->RestoreFromTray();
    else if (message.Msg == kTaskbarCreatedMessage)
        parts_.Tray->TaskbarCreated();
}

// Sends through the same endpoint as messages from outside, so Dispatch stays the single entry for
// both.
void TMainMessages::PostToSelf(quint32 msg)
{
    endpoint_->PostMessage(TWindowMessage { msg, 0, 0, {} });
}

void TMainMessages::StartAfterShow()
{
    PostToSelf(WM_CLIENT_LOGIN);
}

void TMainMessages::WMTrayNotify(qint64 mouseMessage)
{
    // The tray message carries the mouse message in LParam. Left clicks are translated into Qt's
    // activation reasons so that both kinds of tray input share TrayActivated; other mouse
    // messages are ignored.
    switch (mouseMessage) {
    case WM_LBUTTONDBLCLK:
        parts_.Tray->TrayActivated(QSystemTrayIcon::DoubleClick);
        break;
    case WM_LBUTTONDOWN:
        parts_.Tray->TrayActivated(QSystemTrayIcon::Trigger);
        break;
    case WM_RBUTTONDOWN:
        parts_.Tray->PopupTrayMenu();
        break;
    default:
        break;
    }
}

void TMainMessages::WMLogin()
{
    TMainWindowCommands& commands = *parts_.Commands;
    state_.FOpenOwnVCardAfterLogin = false;
    // Shown in every case, even without start parameters or before an automatic login.
    commands.ShowLoginForm();
    const TQeStartParams* params = parts_.StartParams;
    if (!params)
        return;
    if (params->AutoLogin) {
        // A priority of -1 means that none was given, and the session keeps its own.
        if (session_ && params->Priority != -1)
            session_->OwnPresence().SetPriority(params->Priority);
        form_.setVisible(true);
        // The saved invisible mode has to be in place before the login starts on the next step.
        if (session_ && session_->ActiveProfile())
            session_->OwnPresence().SetInvisible(session_->ActiveProfile()->SaveInvisible);
        commands.ShowLoginFormAndLogin();
    } else if (params->Minimized) {
        // Considered only without automatic login, which makes the window visible instead.
        parts_.Tray->HideToTray();
    }
}

QString TMainMessages::RestartKey() const
{
    // The handle, written in decimal, gives each window a key of its own, so clients running side
    // by side do not overwrite each other's data.
    return kRestartKey + QString::number(quint64(Handle()));
}

void TMainMessages::WriteRestartKey()
{
    TRegistryStore defaultStore;
    // A store passed in from outside takes precedence; the local one serves only when there is
    // none.
    TRegistryStore& store = parts_.Registry ? *parts_.Registry : defaultStore;
    const QString key = RestartKey();
    const TRegistryRoot root = TRegistryRoot::CurrentUser;
    store.CreateKey(root, key);
    // Without the password: whoever restarts from the key logs in with the saved profile's.
    store.WriteString(root, key, u"cmdline"_s, RestartCommandLine(parts_.CommandLine));
    store.WriteString(root, key, u"cwd"_s, QDir::currentPath());
    // The command line and directory are written even without a session; the presence values need
    // one.
    if (!session_)
        return;
    const TJabberOwnPresence& own = session_->OwnPresence();
    store.WriteString(root, key, u"show"_s, own.Show());
    store.WriteString(root, key, u"status"_s, own.Status());
    // An unset priority, -1, is stored as 0.
    store.WriteInteger(root, key, u"priority"_s, own.Priority() == -1 ? 0 : own.Priority());
    if (const TJabberProfile* profile = session_->ActiveProfile())
        store.WriteString(root, key, u"profile"_s, profile->Name);
}

void TMainMessages::WMRestart()
{
    // A close is already under way, so a second restart request must not write the key again.
    if (state_.FReallyClose)
        return;
    try {
        // Written before the close, while session and window handle still exist. Only registry
        // errors are caught; they cost the key but not the restart.
        WriteRestartKey();
    } catch (const ERegistryError& error) {
        // Nothing reads the key; the restart's close goes on without it.
        DebugLog(QString::fromUtf8(error.what()));
    }
    state_.FReallyClose = true;
    form_.close();
}

void TMainMessages::WMRemoveProfile()
{
    // Freeing the active profile would leave the session holding a freed profile, and the
    // session never lets go of the profile it activated: the request is refused.
    if (session_ && session_->ActiveProfile())
        DebugLog(u"The active profile cannot be removed while the session uses it."_s);
}

void TMainMessages::WMAuthFailed()
{
    // The messages already waiting (a disconnect among them) run before the toast.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    parts_.Commands->ShowToast(LangStr("RiloMain", "016_msg") + u"\r\n"_s + LangStr("RiloMain", "085_msg"));
}

void TMainMessages::PresenceFromInstance(const TWindowMessage& message)
{
    // A broadcast also reaches its sender, which recognises its own handle and ignores it. Other
    // windows' presence is followed only if the preference allows it.
    if (message.WParam == Handle() || !session_ || !session_->Prefs().GetBool(u"presence_message_listen"_s))
        return;
    QString show;
    QString status;
    ReadPresenceMessage(message, show, status);
    const TJabberOwnPresence& own = session_->OwnPresence();
    // An unchanged presence is not sent again, which also keeps two clients from answering each
    // other endlessly.
    if (show == own.Show() && status == own.Status())
        return;
    // Set while the presence goes out, so that it is not broadcast back.
    struct TFlag {
        bool& flag;
        explicit TFlag(bool& value)
            : flag(value)
        {
            flag = true;
        }
        // The destructor clears the flag, so it falls even if SetPresence throws; left standing,
        // it would mark later changes by the user as coming from elsewhere.
        ~TFlag() { flag = false; }
    } applying(state_.FPresenceFromOtherInstance);
    // Only show and status are taken over; the priority remains this client's own.
    session_->SetPresence(show, status, own.Priority());
}

// ---- tracked messages ----

void TMainMessages::TrackWindowsMsg(quint32 msg)
{
    // Each number is kept once, so a message is never reported twice.
    if (IsTrackedMessage(msg) < 0)
        trackedMessages_.push_back(msg);
}

// Returns the position or -1. Position 0 is a valid hit, so callers must compare with 0 and not
// treat the result as a truth value.
int TMainMessages::IsTrackedMessage(quint32 msg) const
{
    const auto found = std::find(trackedMessages_.begin(), trackedMessages_.end(), msg);
    return found == trackedMessages_.end() ? -1 : int(found - trackedMessages_.begin());
}

void TMainMessages::FireWindowsMsg(TWindowHandle window, quint32 msg, qint64 lParam, qint64 wParam)
{
    if (!session_)
        return;
    // The event lives on the stack and is gone after this call, so a listener that needs its
    // contents later has to copy them.
    TXMLTag event(u"event"_s);
    event.SetAttr(u"msg"_s, QString::number(msg));
    event.SetAttr(u"hwnd"_s, QString::number(quint64(window)));
    // Both parameters are cut to 32 signed bits: 4294967295 is reported as -1.
    event.SetAttr(u"lparam"_s, QString::number(qint32(lParam)));
    event.SetAttr(u"wparam"_s, QString::number(qint32(wParam)));
    session_->FireEvent(EventWindowsMsg, &event);
}

// ---- connecting ----

void TMainMessages::Connect()
{
    if (!session_)
        return;
    const TJabberAuth* auth = session_->GetAuthAgent();
    // The profile's password fills in only when the session has none and the login method needs
    // one, so a password already entered is not overwritten.
    if (session_->GetPassword().isEmpty() && auth && auth->NeedsPassword && session_->ActiveProfile())
        session_->SetPassword(session_->ActiveProfile()->GetPassword());
    // Fired before Connect, so listeners learn of the attempt before any result can arrive.
    session_->FireEvent(EventSessionConnecting, nullptr);
    session_->Connect();
}

void TMainMessages::StopConnecting()
{
    // Goes up before Disconnect, so the end of the connection already finds reconnecting ruled
    // out.
    state_.FNoReconnect = true;
    if (session_ && session_->Active()) {
        session_->Disconnect();
        return;
    }
    state_.FReconnectArmed = false;
    state_.FReconnectAttempts = 0;
    // Without a running countdown there are no captions to clear and no need to bring the login
    // form back.
    if (!form_.timReconnect->IsActive())
        return;
    StopReconnect();
    parts_.Commands->ShowReconnectCaptions(QString(), QString());
    parts_.Commands->ShowLoginForm();
}

void TMainMessages::StartReconnect()
{
    state_.FReconnectElapsed = 0;
    // Chosen once per countdown, as the value may be random; asking again at each tick would make
    // the target jump. Without a session the earlier value stays.
    if (session_)
        state_.FReconnectSeconds = ReconnectSeconds(session_->Prefs());
    // Shown at once, so that the full number of seconds is visible before the first tick.
    ShowReconnectCountdown();
    form_.timReconnect->Start(kReconnectMs);
}

void TMainMessages::StopReconnect()
{
    form_.timReconnect->Stop();
}

void TMainMessages::ShowReconnectCountdown()
{
    // Shows what is left: with 10 seconds chosen and 3 elapsed, the caption says 7.
    parts_.Commands->ShowReconnectCaptions(LangStr("RiloMain", "020_msg"),
        LangStr("RiloMain", "031_msg") + QString::number(state_.FReconnectSeconds - state_.FReconnectElapsed)
            + u' ' + LangStr("RiloMain", "032_msg"));
}

void TMainMessages::ReconnectTick()
{
    TMainWindowCommands& commands = *parts_.Commands;
    ++state_.FReconnectElapsed;
    // With 10 seconds chosen, the first nine ticks show 9 down to 1 and the tenth reconnects.
    if (state_.FReconnectElapsed >= state_.FReconnectSeconds) {
        // The timer stops before Reconnect, so no further tick can start a second attempt.
        StopReconnect();
        commands.EnableContactMenus(false);
        commands.EnableConnectedMenus(false);
        commands.ShowReconnectCaptions(QString(), QString());
        commands.Reconnect();
        return;
    }
    ShowReconnectCountdown();
}

// ---- docking ----

void TMainMessages::DockIntoPage(QWidget* dockForm, const QString& pageName)
{
    // Lowered for the comparison only; FActivePageName keeps the spelling given, so its readers
    // must lower it themselves.
    const QString name = pageName.toLower();
    const std::pair<QString, QWidget*> callPages[]
        = { { u"pagtemp"_s, form_.panTemp }, { u"pagvoip"_s, form_.panVoip },
              { u"pagaudio"_s, form_.panAudio }, { u"pagvideo"_s, form_.panVideo } };
    if (name == u"pagroster"_s) {
        PlaceInto(dockForm, form_.panRoster);
        // What a call's page asked for goes; the window's own floor stays.
        form_.setMinimumHeight(kMainWindowMinimumHeight);
        // Being on the roster page is not enough: without an active session the contact items stay
        // as they are.
        if (session_ && session_->Active())
            parts_.Commands->EnableContactMenus(true);
        // The form is placed in panRoster, but the panel to show is panMainRoster.
        state_.FActivePagePanel = form_.panMainRoster;
    } else {
        // Off for every other page, before the name is even looked up.
        parts_.Commands->EnableContactMenus(false);
        for (const auto& [page, panel] : callPages) {
            if (name != page)
                continue;
            PlaceInto(dockForm, panel);
            // A form without a page change still needs this, as a widget given a new parent is
            // hidden by Qt.
            if (dockForm)
                dockForm->show();
            state_.FActivePagePanel = panel;
        }
    }
    // A name that matches no page leaves the panel as it was, and that panel is shown again; it is
    // null only if no page was ever set.
    if (state_.FActivePagePanel)
        parts_.Commands->ShowPagePanel(state_.FActivePagePanel);
    state_.FActivePageName = pageName;
}

// ---- dropped files ----

void TMainMessages::SetAcceptDroppedFiles(bool accept)
{
    // The form's own flag is the switch: eventFilter reads it and lets drag events pass untouched
    // while it is off.
    form_.setAcceptDrops(accept);
}

bool TMainMessages::DropFiles(const QPoint& globalPos, const QStringList& files)
{
    const QString jid = parts_.Commands->ContactAt(globalPos);
    // A drop beside the contacts, or one without local files, is reported as not handled and
    // nothing is sent.
    if (jid.isEmpty() || files.isEmpty())
        return false;
    for (const QString& file : files)
        parts_.Commands->StartFileSend(jid, file);
    return true;
}

bool TMainMessages::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &form_ && form_.acceptDrops()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Enter and move events both derive from QDropEvent in Qt, so one cast serves both.
            auto* drag = static_cast<QDropEvent*>(event);
            // A drag without local files falls through to the default handling and is not accepted
            // here.
            if (!LocalFiles(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            // The event gives a position within the form, while DropFiles expects screen
            // coordinates.
            const QPoint at = form_.mapToGlobal(drop->position().toPoint());
            if (DropFiles(at, LocalFiles(drop->mimeData())))
                drop->acceptProposedAction();
            else
                drop->ignore();
            // The drop ends here whether or not it was accepted, so the form does not process it a
            // second time.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- query replies ----

void TMainMessages::IqResult(const QString& event, TXMLTag* tag)
{
    // Error replies and other types end here without any display.
    if (!session_ || !tag || tag->GetAttr(u"type"_s) != u"result"_s)
        return;
    if (session_->Paused()) {
        // While the session is paused the reply is queued and comes back through this same method.
        // The guarded pointer covers the case that this object is destroyed before then.
        session_->QueueEvent(
            event, tag, [self = QPointer<TMainMessages>(this)](const QString& queued, TXMLTag* element) {
                if (self)
                    self->IqResult(queued, element);
            });
        return;
    }
    std::unique_ptr<TJabberEvent> reply = CreateJabberEvent(*tag);
    // A missing or unreadable attribute counts as 0.
    reply->elapsed = tag->GetAttr(u"iq_elapsed_time"_s).toInt();
    reply->Show(*session_, parts_.GuiServices);
}

} // namespace rilo
