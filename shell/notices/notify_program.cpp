/*
 * Connects the core's requests for notices, sounds and error boxes to the Qt desktop while there
 * is no main window. TProgramNotifications ties the parts together: it gives the riser manager its
 * timers, preferences, player and desktop, and hands out the user interface and shell services.
 * CreateNotifyController makes the desktop watch a session's logins and binds a TNotifyController
 * to the same session, so that the controller's presence risers follow the desktop's quiet time.
 * The session context and the desktop are held by reference and must outlive these objects.
 */
#include "shell/notices/notify_program.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "shell/notices/notify.h"
#include "ui/notify.h"
#include "ui/public_function.h"
#include "ui/qe_utils.h"
#include "ui/riser_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <chrono>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// How long after a login the contacts' presences come in without toasts.
constexpr int kPresenceQuietMs = 20000;

} // namespace

// ---- TDesktopShellWindow ----

TDesktopShellWindow::TDesktopShellWindow(TClientLog log)
    : log_(std::move(log))
{
}

bool TDesktopShellWindow::ApplicationActive()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

QWidget* TDesktopShellWindow::ActiveWindow()
{
    return QApplication::activeWindow();
}

void TDesktopShellWindow::FlashWindow(QWidget* window)
{
    // Without a duration the alert lasts until the window becomes active; an active window gets
    // none.
    QApplication::alert(window);
}

void TDesktopShellWindow::BringToFront(QWidget* window)
{
    ForceForegroundWindow(window);
}

void TDesktopShellWindow::SetPresetAccount(const QString& account)
{
    log_(u"add contact: "_s + account);
}

void TDesktopShellWindow::Watch(TJabberSession& session)
{
    // Watching another session replaces both the timer and the listener, so only the latest
    // session steers the toasts.
    timPres_ = session.MakeTimer();
    timPres_->SetSingleShot(true);
    timPres_->SetHandler([this] { presenceToasts_ = true; });
    sessionListener_ = session.Listen(EventSessionAuthenticated, [this](const QString&, TXMLTag*) {
        // Presence toasts are off from the start and again at each login; the single-shot timer
        // allows them 20000 ms later.
        presenceToasts_ = false;
        timPres_->Start(kPresenceQuietMs);
    });
}

// ---- TProgramShellServices ----

TProgramShellServices::TProgramShellServices(
    TSessionContext& context, TShellWindowServices& windows, TClientLog log)
    : context_(context)
    , windows_(windows)
    , log_(std::move(log))
{
}

void TProgramShellServices::DoNotify(const QString& prefKey, const QString& text, int image)
{
    // The active session is read at each call, so a change of session needs no new service object.
    rilo::DoNotify(context_.ActiveSession, &windows_, nullptr, prefKey, text, image);
}

void TProgramShellServices::OpenPage(
    const QString& caption, const QString& content, bool isText, int, int, int, int)
{
    // One arg call fills all places in a single pass, so a "%1" inside a caption or an address is
    // not taken for a place marker.
    log_(u"page %1 (%2): %3"_s.arg(caption, isText ? u"text"_s : u"address"_s, content));
}

QString TProgramShellServices::GetOSVersionText()
{
    // The qualifier matters: the bare name would find this member and recurse without end.
    return rilo::GetOSVersionText();
}

std::int64_t TProgramShellServices::IdleMilliseconds()
{
    TLastInputInfo info;
    // When the last input is unknown, the user counts as active.
    if (!GetLastInputInfoProc(&windows_, info))
        return 0;
    // The unsigned 32-bit difference stays right across the wrap: input at 4294967000 and a
    // present count of 200 give 296 + 200 = 496 ms.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Ticks wrap as the system's 32-bit tick count does.
    return std::uint32_t(now.count()) - info.Time;
}

// ---- TToastUi ----

TToastUi::TToastUi(TClientLog log)
    : THeadlessUi(std::move(log))
    , ShowBoxes(QGuiApplication::platformName() != u"offscreen"_s && QGuiApplication::platformName() != u"minimal"_s)
{
}

void TToastUi::ShowErrorBox(const QString& text)
{
    // Logging comes first, so the text is recorded even when no box may be shown.
    THeadlessUi::ShowErrorBox(text);
    if (!ShowBoxes)
        return;
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
    box.setObjectName(u"StartupErrorBox"_s);
    box.exec();
}

void TToastUi::ShowRiser(const QString& text)
{
    THeadlessUi::ShowRiser(text);
    rilo::ShowRiser(nullptr, text);
}

void TToastUi::PlayNotifySound(int kind)
{
    rilo::PlayNotifySound(kind);
}

// ---- TProgramNotifications ----

TProgramNotifications::TProgramNotifications(
    TSessionContext& context, TClientLog log, TDesktopShellWindow& desktop, std::unique_ptr<TWavePlayer> player)
    : ui_(log)
    , desktop_(desktop)
    , shell_(context, desktop_, log)
    , player_(std::move(player))
{
    TRiserEnvironment environment;
    environment.Timers = context.Timers;
    // Looked up at each use, since the active session can change or be absent; the result is then
    // null.
    environment.Prefs = [&context]() -> const TPrefController* {
        return context.ActiveSession ? &context.ActiveSession->Prefs() : nullptr;
    };
    environment.ProgramFolder = context.PrefEnvironment.ProgramFolder();
    // The manager gets a bare pointer. player_ is declared before risers_, so it is destroyed
    // after the manager that uses it.
    environment.Player = player_.get();
    environment.Windows = &desktop_;
    risers_ = std::make_unique<TRiserWindowMgr>(std::move(environment));
}

// Defined here because the header only forward-declares TRiserWindowMgr, and deleting it through
// unique_ptr needs the full type.
TProgramNotifications::~TProgramNotifications() = default;

std::unique_ptr<TClientObject> TProgramNotifications::CreateNotifyController(TJabberSession& session)
{
    desktop_.Watch(session);
    // The caller owns the controller, which keeps a plain pointer to the desktop.
    auto controller = std::make_unique<TNotifyController>(&desktop_);
    controller->SetSession(session);
    return controller;
}

} // namespace rilo
