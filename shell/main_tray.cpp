/*
 * Keeps the tray icon, status button and status label in step with one presence index, and moves
 * the window to and from the tray. SetPresenceIcon stores the index and draws it; the alert timer
 * then alternates the icon between that index and an alert picture until StopTrayAlert draws the
 * stored state again. The tip and the index are kept apart from the icon object, so TaskbarCreated
 * can build a new icon and reapply both. The window, timer and controls are borrowed and must
 * outlive the tray object.
 */
#include "shell/main_tray.h"

#include "core/jabber_session.h"
#include "core/timer.h"
#include "shell/image_button.h"
#include "shell/image_list.h"
#include "shell/qe_utils.h"
#include "text/language_strings.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr int kTrayAlertMs = 750;
// The blinking picture is the presence's alert picture, at most this one.
constexpr int kLastAlertImage = 13;
const QString kTrayTip = u"RILO"_s;

} // namespace

TPresenceLook PresenceLook(int presenceIndex)
{
    // The tray picture is not always the index itself: 16 uses picture 17. An index without a row
    // serves as its own tray picture and leaves the button and label as they are.
    switch (presenceIndex) {
    case 0:
        return { 0, 5, 5, nullptr };
    case 1:
        return { 1, 4, 19, "071_msg" };
    case 2:
        return { 2, 18, 21, "072_msg" };
    case 3:
        return { 3, 7, 20, "073_msg" };
    case 6:
        return { 6, 9, 22, "074_msg" };
    case 8:
        return { 8, 10, 24, "075_msg" };
    case 16:
        return { 17, 16, 24, "076_msg" };
    default:
        return { presenceIndex, std::nullopt, std::nullopt, nullptr };
    }
}

QString CutTrayTip(const QString& tip)
{
    if (tip.size() < 32)
        return tip;
    // 27 characters and the four of the ending make 31, the longest tip that also passes uncut, so
    // cutting a kept tip again changes nothing. If the 27th character opens a surrogate pair, 26
    // are kept.
    qsizetype keep = 27;
    if (tip.at(keep - 1).isHighSurrogate())
        --keep;
    return tip.left(keep) + u"...)"_s;
}

TOwnPresenceEntry OwnPresenceEntry(const TJabberSession* session)
{
    if (!session || !session->Active())
        return TOwnPresenceEntry::None;
    const TJabberOwnPresence& own = session->OwnPresence();
    // Asked before the show text, because an invisible presence has its own entry whatever its
    // show says.
    if (own.Invisible())
        return TOwnPresenceEntry::Invisible;
    const QString& show = own.Show();
    if (show.isEmpty())
        return TOwnPresenceEntry::Online;
    if (show == u"away"_s)
        return TOwnPresenceEntry::Lunch;
    // Both stages of TAutoAway send "xa", so auto-away appears under this entry too, not under
    // Lunch.
    if (show == u"xa"_s)
        return TOwnPresenceEntry::Away;
    if (show == u"dnd"_s)
        return TOwnPresenceEntry::Busy;
    return TOwnPresenceEntry::None;
}

TMainTray::TMainTray(QWidget& window, TTimer& alertTimer, TTrayControls controls, TOptions options)
    : window_(window)
    , alertTimer_(alertTimer)
    , controls_(controls)
    , options_(std::move(options))
    , trayTip_(kTrayTip)
{
    alertTimer_.SetHandler([this] { AlertTick(); });
}

TMainTray::~TMainTray()
{
    // The timer belongs to someone else and may live on, so the handler holding this has to go
    // before the object does.
    alertTimer_.Stop();
    alertTimer_.SetHandler({});
    RemoveTrayIcon();
}

bool TMainTray::TrayAvailable() const
{
    return options_.TrayAvailable ? options_.TrayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TMainTray::AddTrayIcon()
{
    // Makes a repeated call replace the icon instead of adding a second one.
    RemoveTrayIcon();
    icon_ = new QSystemTrayIcon(this);
    connect(icon_, &QSystemTrayIcon::activated, this, &TMainTray::TrayActivated);
    if (controls_.popTray)
        icon_->setContextMenu(controls_.popTray);
    ShowTrayImage(controls_.ImgLst24b, 0);
    icon_->setToolTip(kTrayTip);
    // Shown also while the desktop has no tray: the icon docks when a tray comes.
    icon_->show();
}

void TMainTray::RemoveTrayIcon()
{
    delete icon_;
    icon_ = nullptr;
}

void TMainTray::ShowTrayImage(const TImageList* list, int index)
{
    // A picture that cannot be had leaves the icon as it was, as a failing tray call would.
    if (!icon_ || !list || index < 0 || index >= list->Count())
        return;
    icon_->setIcon(QIcon(QPixmap::fromImage(list->Image(index))));
}

void TMainTray::SetTrayTip(const QString& tip)
{
    trayTip_ = CutTrayTip(tip);
    if (icon_)
        icon_->setToolTip(trayTip_);
}

void TMainTray::SetOwnNick(const QString& nick)
{
    // An unchanged nickname ends here, so the caption and tip are not rebuilt, even if the session
    // has changed since.
    if (nick == ownNick_)
        return;
    ownNick_ = nick;
    const QString user = session_ ? session_->GetUsername() : QString();
    // User name "user" and nickname "nick" give the caption "user(nick)" and the tip "RILO
    // user(nick)". Without a session the part before the bracket is empty.
    window_.setWindowTitle(user + u'(' + ownNick_ + u')');
    SetTrayTip(u"RILO "_s + window_.windowTitle());
}

void TMainTray::SetPresenceIcon(int presenceIndex)
{
    // Stored before drawing and even when no icon exists, since the alert and TaskbarCreated draw
    // from it later.
    presenceIndex_ = presenceIndex;
    const TPresenceLook look = PresenceLook(presenceIndex);
    ShowTrayImage(controls_.imglst16, look.TrayImage);

    // Only the exact text "girl" picks the second picture: index 1 then shows button picture 19
    // instead of 4. Without an OwnGender callback the first is used.
    const bool girl = options_.OwnGender && options_.OwnGender() == u"girl"_s;
    const std::optional<int> button = girl ? look.GirlButtonImage : look.ButtonImage;
    if (controls_.btnFind && button) {
        controls_.btnFind->SetMouseLeaveImageIndex(*button);
        controls_.btnFind->ShowImage(*button);
    }
    // The status text changes only while lblRiloID shows something; an empty label there keeps the
    // old text.
    if (controls_.lblStatus && look.LabelKey && controls_.lblRiloID && !controls_.lblRiloID->text().isEmpty())
        controls_.lblStatus->setText(LangStr("RiloMain", look.LabelKey));
}

void TMainTray::StartTrayAlert()
{
    // A further alert while blinking must not restart the timer, or frequent alerts would keep
    // pushing the next tick away.
    if (!alertTimer_.IsActive())
        alertTimer_.Start(kTrayAlertMs);
}

void TMainTray::StopTrayAlert()
{
    if (!alertTimer_.IsActive())
        return;
    alertTimer_.Stop();
    // Reset so that the next alert again begins with the alert picture.
    trayAlertOn_ = false;
    SetPresenceIcon(presenceIndex_);
}

void TMainTray::AlertTick()
{
    trayAlertOn_ = !trayAlertOn_;
    // Presence 1 alternates between pictures 9 and 1. Presence 6 would reach 14, so it is held at
    // 13.
    const int index = trayAlertOn_ ? std::min(presenceIndex_ + 8, kLastAlertImage) : presenceIndex_;
    // The larger pictures serve every index they have.
    ShowTrayImage(index <= 16 ? controls_.ImgLst24b : controls_.imglst16, index);
}

void TMainTray::TrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        // A double click toggles: a hidden window comes back, a minimised one is restored, and a
        // visible one goes to the tray.
        if (inTray_)
            RestoreFromTray();
        else if (window_.isMinimized())
            window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
        else
            HideToTray();
        break;
    case QSystemTrayIcon::Trigger:
        // A single click raises the window only when no window of the program is active; a window
        // hidden to the tray waits for the double click.
        if (!QApplication::activeWindow() && !inTray_)
            ForceForegroundWindow(&window_);
        break;
    case QSystemTrayIcon::Context:
        // The icon pops its menu up by itself when it has one.
        if (controls_.popTray && !icon_->contextMenu())
            controls_.popTray->popup(QCursor::pos());
        break;
    default:
        break;
    }
}

void TMainTray::TaskbarCreated()
{
    // AddTrayIcon starts with the default tip and first picture, so the kept tip and presence must
    // be applied after it.
    AddTrayIcon();
    SetTrayTip(trayTip_);
    SetPresenceIcon(presenceIndex_);
}

bool TMainTray::IsMinimized() const
{
    return inTray_ || window_.isMinimized();
}

void TMainTray::HideToTray()
{
    // Minimised before the tray is looked for, so the request has an effect on a desktop without
    // one.
    window_.setWindowState(window_.windowState() | Qt::WindowMinimized);
    if (!TrayAvailable())
        return;
    inTray_ = true;
    window_.hide();
}

void TMainTray::RestoreFromTray()
{
    inTray_ = false;
    // Only the minimised bit is removed, so a maximised window comes back maximised.
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.show();
    ForceForegroundWindow(&window_);
}

void TMainTray::ShowClient()
{
    RestoreFromTray();
    // Qt alerts only for a window that is not active, so this shows when the window could not be
    // brought to the front.
    QApplication::alert(&window_);
}

} // namespace rilo
