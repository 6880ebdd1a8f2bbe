/*
 * Keeps the tray icon, its tip, the status display and the window's hidden state in step with the
 * own presence. What is shown is also stored in the window's state, so the icon can be rebuilt or
 * redrawn after blinking without asking the session. SetPresenceIcon stores the index that the
 * alert timer's ticks and TaskbarCreated draw from. Clicks on the icon lead to hiding, restoring
 * or raising the form, and the presence menus are checked afresh each time they open.
 */
#include "shell/main_window/main_tray.h"

#include "core/jabber_session.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_timers.h"
#include "text/language_strings.h"
#include "ui/image_list.h"
#include "ui/qe_utils.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The blinking picture is the presence's alert picture, at most this one.
constexpr int kLastAlertImage = 13;
const QString kTrayTip = u"RILO"_s;

} // namespace

// The tray picture is mostly the index itself, but 16 shows picture 17. An index without a case of
// its own changes only the tray picture and leaves the button and label alone.
TPresenceLook PresenceLook(int presenceIndex)
{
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
    // 27 characters and the four of the ending make 31, so a cut tip passes through here again
    // unchanged. If the 27th is the first half of a surrogate pair, it is dropped too and the
    // result has 30.
    qsizetype keep = 27;
    if (tip.at(keep - 1).isHighSurrogate())
        --keep;
    return tip.left(keep) + u"...)"_s;
}

TOwnPresenceEntry OwnPresenceEntry(const TJabberSession* session)
{
    if (!session || !session->Active())
        return TOwnPresenceEntry::None;
    // Invisibility is tested first because it decides the entry whatever the show value is.
    const TJabberOwnPresence& own = session->OwnPresence();
    if (own.Invisible())
        return TOwnPresenceEntry::Invisible;
    const QString& show = own.Show();
    if (show.isEmpty())
        return TOwnPresenceEntry::Online;
    // The entries are crossed against the show values: "away" checks the lunch entry, and "xa"
    // checks the away entry.
    if (show == u"away"_s)
        return TOwnPresenceEntry::Lunch;
    if (show == u"xa"_s)
        return TOwnPresenceEntry::Away;
    if (show == u"dnd"_s)
        return TOwnPresenceEntry::Busy;
    return TOwnPresenceEntry::None;
}

TMainTray::TMainTray(TfrmRiloMain& form, TOptions options)
    : form_(form)
    , state_(form.State)
    , options_(std::move(options))
{
    state_.FTrayTip = kTrayTip;
    form_.timTrayAlert->SetHandler([this] { AlertTick(); });
    connect(form_.trayShow, &QAction::triggered, this, &TMainTray::RestoreFromTray);
    // Online, away, lunch, busy and invisible of each presence menu.
    const std::vector<std::pair<QMenu*, TPresenceEntries>> menus = {
        { form_.popStatus, { form_.N3, form_.N30, form_.N26, form_.N24, form_.N33 } },
        { form_.popTray,
            { form_.Online1, form_.ExtendedAway2, form_.Lunch1, form_.Busy2, form_.trayInvisible } },
        { form_.popMenu, { form_.dd1, form_.MenuItem9, form_.MenuItem8, form_.MenuItem7, form_.MenuItem10 } },
    };
    // Each handler keeps its own copy of the entries, since the list of menus is gone when the
    // constructor returns.
    for (const auto& [menu, entries] : menus)
        connect(menu, &QMenu::aboutToShow, this, [this, entries = entries] { CheckOwnPresence(entries); });
}

TMainTray::~TMainTray()
{
    // The timer belongs to the form, so its handler must be cleared before this object goes.
    form_.timTrayAlert->Stop();
    form_.timTrayAlert->SetHandler({});
    RemoveTrayIcon();
}

bool TMainTray::TrayAvailable() const
{
    return options_.TrayAvailable ? options_.TrayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TMainTray::AddTrayIcon()
{
    // Removing the old icon first lets this be called repeatedly without leaving a second icon
    // behind.
    RemoveTrayIcon();
    icon_ = new QSystemTrayIcon(this);
    connect(icon_, &QSystemTrayIcon::activated, this, &TMainTray::TrayActivated);
    icon_->setContextMenu(form_.popTray);
    ShowTrayImage(form_.ImgLst24b, 0);
    // Only the icon gets the plain tip; FTrayTip keeps its text, which TaskbarCreated puts back.
    icon_->setToolTip(kTrayTip);
    // Shown also while the desktop has no tray: the icon docks when a tray comes.
    icon_->show();
}

void TMainTray::RemoveTrayIcon()
{
    delete icon_;
    icon_ = nullptr;
}

void TMainTray::ShowTrayImage(const TImageList& list, int index)
{
    // A picture that cannot be had leaves the icon as it was, as a failing tray call would.
    if (!icon_ || index < 0 || index >= list.Count())
        return;
    icon_->setIcon(QIcon(QPixmap::fromImage(list.Image(index))));
}

void TMainTray::SetTrayTip(const QString& tip)
{
    state_.FTrayTip = CutTrayTip(tip);
    if (icon_)
        icon_->setToolTip(state_.FTrayTip);
}

void TMainTray::SetOwnNick(const QString& nick)
{
    if (nick == state_.FOwnNick)
        return;
    state_.FOwnNick = nick;
    // User "anna" with nickname "Ann" gives the caption "anna(Ann)" and the tip "RILO anna(Ann)";
    // without a session the caption is just "(Ann)".
    const QString user = session_ ? session_->GetUsername() : QString();
    form_.setWindowTitle(user + u'(' + state_.FOwnNick + u')');
    SetTrayTip(u"RILO "_s + form_.windowTitle());
}

void TMainTray::SetPresenceIcon(int presenceIndex)
{
    // Stored even when there is no icon or no picture for it, because later redraws start from
    // this index.
    state_.FPresenceIndex = presenceIndex;
    const TPresenceLook look = PresenceLook(presenceIndex);
    ShowTrayImage(form_.imglst16, look.TrayImage);

    const std::optional<int> button = state_.OwnGender == u"girl"_s ? look.GirlButtonImage : look.ButtonImage;
    if (button && *button < form_.imglst16.Count())
        form_.btnFind->setIcon(QIcon(QPixmap::fromImage(form_.imglst16.Image(*button))));
    // The label is left alone while lblRiloID is empty.
    if (look.LabelKey && !form_.lblRiloID->text().isEmpty())
        form_.lblStatus->setText(LangStr("RiloMain", look.LabelKey));
}

void TMainTray::StartTrayAlert()
{
    // A further alert during blinking does not restart the timer, so the rhythm is not disturbed.
    if (!form_.timTrayAlert->IsActive())
        form_.timTrayAlert->Start(kTrayAlertMs);
}

void TMainTray::StopTrayAlert()
{
    if (!form_.timTrayAlert->IsActive())
        return;
    form_.timTrayAlert->Stop();
    state_.FTrayAlertOn = false;
    // Blinking may have stopped on the alert picture, so the presence picture is drawn again.
    SetPresenceIcon(state_.FPresenceIndex);
}

void TMainTray::AlertTick()
{
    // The flag flips before drawing, so the first tick shows the alert picture: index 1 gives 9,
    // while 6 would give 14 and is held at 13.
    state_.FTrayAlertOn = !state_.FTrayAlertOn;
    const int index
        = state_.FTrayAlertOn ? std::min(state_.FPresenceIndex + 8, kLastAlertImage) : state_.FPresenceIndex;
    // The larger pictures serve every index they have.
    ShowTrayImage(index <= 16 ? form_.ImgLst24b : form_.imglst16, index);
}

void TMainTray::TrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        if (state_.FInTray)
            RestoreFromTray();
        else if (form_.isMinimized())
            form_.setWindowState(form_.windowState() & ~Qt::WindowMinimized);
        else
            HideToTray();
        break;
    case QSystemTrayIcon::Trigger:
        // A single click raises the form only when no window of the application is active; a form
        // hidden in the tray waits for the double click.
        if (!QApplication::activeWindow() && !state_.FInTray)
            ForceForegroundWindow(&form_);
        break;
    default:
        break;
    }
}

void TMainTray::PopupTrayMenu()
{
    form_.popTray->popup(QCursor::pos());
}

void TMainTray::CheckOwnPresence(const TPresenceEntries& entries)
{
    const TOwnPresenceEntry own = OwnPresenceEntry(session_);
    if (!session_ || !session_->Active())
        return;
    const std::pair<QAction*, TOwnPresenceEntry> items[] = { { entries.online, TOwnPresenceEntry::Online },
        { entries.away, TOwnPresenceEntry::Away }, { entries.lunch, TOwnPresenceEntry::Lunch },
        { entries.busy, TOwnPresenceEntry::Busy }, { entries.invisible, TOwnPresenceEntry::Invisible } };
    // For "chat" the own entry is None, which matches no item, so all five are unchecked.
    for (const auto& [item, entry] : items)
        item->setChecked(entry == own);
}

void TMainTray::TaskbarCreated()
{
    // AddTrayIcon sets the first picture and the plain tip, so the stored tip and presence must be
    // applied after it.
    AddTrayIcon();
    SetTrayTip(state_.FTrayTip);
    SetPresenceIcon(state_.FPresenceIndex);
}

bool TMainTray::IsMinimized() const
{
    return state_.FInTray || form_.isMinimized();
}

void TMainTray::HideToTray()
{
    // Minimising comes before the tray test, so that it also happens on a desktop without a tray.
    form_.setWindowState(form_.windowState() | Qt::WindowMinimized);
    if (!TrayAvailable())
        return;
    state_.FInTray = true;
    form_.hide();
}

void TMainTray::RestoreFromTray()
{
    state_.FInTray = false;
    form_.setWindowState(form_.windowState() & ~Qt::WindowMinimized);
    // Shown first: a hidden window can still count as the active one.
    form_.show();
    ForceForegroundWindow(&form_);
}

void TMainTray::ShowClient()
{
    RestoreFromTray();
    QApplication::alert(&form_);
}

} // namespace rilo
