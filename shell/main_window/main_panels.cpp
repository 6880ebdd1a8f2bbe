/*
 * Drives the main window's centre pages, its folding bottom panel, the own identity row and the
 * window's placement, working directly on the widgets of the form. Heights, the restore rectangle
 * and the tray and maximised flags are kept in form_.State, so they outlast a single call; the
 * fold flag goes to the active profile and the placement to the preferences. The constructor wires
 * buttons, splitter, labels and the session's data signal to the methods here. An incoming own
 * vCard runs through DataStringCallback to the labels, the gender and the status picture. The Set
 * and Save steps depend on order, because several of them read back what the widgets currently
 * show.
 */
#include "shell/main_window/main_panels.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_vcard.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_frame.h"
#include "text/language_strings.h"
#include "ui/dockable_form.h"
#include "ui/image_button.h"
#include "ui/modal_form_manager.h"
#include "ui/public_function.h"
#include "ui/qe_utils.h"

#include <QAction>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>

#include <array>
#include <numeric>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The one gender value that selects the girl's pictures; other texts, the empty one included, use
// the plain set.
const QString kGirl = u"girl"_s;

// The status button's picture in the other icon set: for a girl, else for anyone else.
int PictureForGender(int picture, bool girl)
{
    // (picture of the plain set, picture of the girl's set)
    static constexpr std::array<std::pair<int, int>, 6> pairs { { { 4, 19 }, { 7, 20 }, { 9, 22 }, { 10, 24 },
        { 18, 21 }, { 16, 24 } } };
    // A picture in no pair, or already in the wanted set, comes back unchanged, as does the
    // initial -1. For a girl 9 becomes 22, and 22 becomes 9 again otherwise; 16 becomes 24 but
    // returns as 10.
    for (const auto& [plain, girlish] : pairs) {
        if (girl && picture == plain)
            return girlish;
        // The first pair holding a girl's picture wins: 24 goes back to 10.
        if (!girl && picture == girlish)
            return plain;
    }
    return picture;
}

// The text cut to its first count characters followed by "..." when it is longer than limit.
QString Shortened(const QString& text, qsizetype limit, qsizetype count)
{
    // The dots come on top of count: with 7 and 7, a text of 7 characters stays whole and one of 8
    // becomes 7 characters plus "...", 10 in all.
    return text.size() > limit ? text.left(count) + u"..."_s : text;
}

} // namespace

TMainPanels::TMainPanels(
    TfrmRiloMain& form, TJabberSession* session, TMainPanelWindows* windows, TModalFormManager* modals)
    : QObject(&form)
    , form_(form)
    , session_(session)
    , windows_(windows)
    , modals_(modals)
{
    // The geometry at construction is the first restore rectangle, so that leaving the maximised
    // state has a size to go back to even when SetMaximizedState has recorded none.
    TMainWindowState& state = form_.State;
    state.FRestoreLeft = form_.x();
    state.FRestoreTop = form_.y();
    state.FRestoreHeight = form_.height();
    state.FRestoreWidth = form_.width();
    // The bottom panel folds down to its title bar whatever is docked in it.
    form_.Panel24->setMinimumHeight(TitleBarHeight());

    form_.installEventFilter(this);
    for (QWidget* label : { form_.labClose, form_.labTitle })
        label->installEventFilter(this);
    // Height 0 asks ShowBottomPanel for the remembered unfolded height, so both buttons also open
    // a folded panel.
    form_.btnAddRoster->OnClick = [this] { ShowBottomPanel(0, true); };
    form_.btnRecentCalled->OnClick = [this] { ShowBottomPanel(0, false); };
    // Closing the calls view switches to the add-contact view at the present height, so the panel
    // does not jump. With nothing docked in panRoster the click does nothing.
    form_.btnRecentCalledClose->OnClick = [this] {
        if (DockedIn(form_.panRoster))
            ShowBottomPanel(Panel24Height(), true);
    };
    connect(form_.ContentRelatorButton, &QToolButton::clicked, this, [this] { ContentRelatorButtonClick(); });
    connect(form_.Splitter1, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
    // Only the handler is set here; presence toasts are allowed once the timer, started elsewhere,
    // has run out.
    form_.timPres->SetSingleShot(true);
    form_.timPres->SetHandler([this] { form_.State.FPresenceToastsAllowed = true; });
    // The callback captures this, so the handle is kept as a member and can be reset by
    // RemoveSessionListeners.
    if (session_)
        dataListener_ = session_->ListenData(
            [this](const QString& event, TXMLTag* tag, const QString&) { DataStringCallback(event, tag); });
}

void TMainPanels::RemoveSessionListeners()
{
    dataListener_.Reset();
}

void TMainPanels::ShowPagePanel(QWidget* panel)
{
    if (!panel)
        return;
    // A panel that is none of these five leaves all of them hidden.
    for (QWidget* page :
        { form_.panMainRoster, form_.panTemp, form_.panVoip, form_.panAudio, form_.panVideo })
        page->setVisible(page == panel);
}

int TMainPanels::TitleBarHeight() const
{
    // The title bar's height is fixed.
    return form_.panContentBottomPan->minimumHeight();
}

int TMainPanels::Panel24Height() const
{
    // value(1) gives 0 instead of failing when the splitter has no second pane.
    return form_.Splitter1->sizes().value(1);
}

void TMainPanels::SetPanel24Height(int height)
{
    const QList<int> sizes = form_.Splitter1->sizes();
    const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
    // The upper pane gets what remains of the total: 500 with height 150 gives 350 and 150.
    // setSizes does not emit splitterMoved, so folding by code leaves FRecentCallsHeight as it
    // was.
    form_.Splitter1->setSizes({ std::max(0, total - height), height });
}

void TMainPanels::ShowFoldGlyph(bool folded)
{
    form_.ContentRelatorButton->setIcon(
        (folded ? form_.imgContentRelatorAdd : form_.imgContentRelatorSub)->pixmap());
}

void TMainPanels::SaveFoldState()
{
    // The flag is taken from the measured height, so this has to run after SetPanel24Height.
    // Without a session or an active profile nothing is kept.
    if (TJabberProfile* profile = session_ ? session_->ActiveProfile() : nullptr)
        profile->SaveCloseRoster = TitleBarHeight() == Panel24Height();
}

QWidget* TMainPanels::DockedIn(QWidget* panel) const
{
    // Only direct children count, since the docked window has child widgets of its own.
    const QList<QWidget*> children = panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return children.isEmpty() ? nullptr : children.first();
}

void TMainPanels::Dock(QWidget* panel, QWidget* window)
{
    // Docking a window that is already in the panel only shows it, so it is not added to the
    // layout twice. The panel must have a layout.
    if (window->parentWidget() != panel) {
        // Qt::Widget drops the top-level window flags, so the form is embedded. setParent also
        // hides the widget, which is why show() follows.
        window->setParent(panel, Qt::Widget);
        panel->layout()->addWidget(window);
    }
    window->show();
}

void TMainPanels::ShowBottomPanel(int height, bool addView)
{
    // Compares the requested height, not the present one: the glyph must fit the state the panel
    // is about to take.
    const bool folded = height == TitleBarHeight();
    if (addView) {
        form_.labTitle->setText(LangStr("RiloMain", "012_men"));
        form_.panRelator->show();
        form_.panCalled->hide();
        const QString group = windows_ ? windows_->RosterSelectedGroup() : QString();
        // A form already docked is reused and refilled with the preset account and the group;
        // otherwise one is created for the group, docked and then given the focus.
        if (QWidget* addForm = DockedIn(form_.panRelator)) {
            windows_->ResetAddContactForm(addForm, form_.State.PresetAccount, group);
        } else if (QWidget* created = windows_ ? windows_->CreateAddContactForm(group) : nullptr) {
            Dock(form_.panRelator, created);
            windows_->FocusAddContactForm(created);
        }
        // The close button and its caption belong to the calls view alone.
        form_.btnRecentCalledClose->hide();
        form_.labClose->hide();
    } else {
        form_.labTitle->setText(LangStr("RiloMain", "001_fac"));
        form_.panRelator->hide();
        form_.panCalled->show();
        if (QWidget* calls = windows_ ? windows_->GetRecentCallForm() : nullptr)
            Dock(form_.panCalled, calls);
        form_.btnRecentCalledClose->show();
        form_.labClose->show();
    }
    ShowFoldGlyph(folded);
    SetPanel24Height(height ? height : form_.State.FRecentCallsHeight);
    SaveFoldState();
}

void TMainPanels::ContentRelatorButtonClick()
{
    // Read before the height changes, since it decides both the glyph and the new height. Folding
    // does not touch FRecentCallsHeight, so the next click brings back the earlier height.
    const bool folded = TitleBarHeight() == Panel24Height();
    ShowFoldGlyph(!folded);
    SetPanel24Height(folded ? form_.State.FRecentCallsHeight : TitleBarHeight());
    SaveFoldState();
}

void TMainPanels::Splitter1Moved()
{
    TMainWindowState& state = form_.State;
    if (TitleBarHeight() == state.FRecentCallsHeight) {
        state.FRecentCallsHeight = TitleBarHeight() + 20;
        ShowFoldGlyph(true);
    } else {
        // The dragged height becomes the one that a later unfold, or ShowBottomPanel with 0,
        // returns to.
        state.FRecentCallsHeight = Panel24Height();
        ShowFoldGlyph(false);
    }
}

void TMainPanels::SetPresetAccount(const QString& account)
{
    // Only stored; ShowBottomPanel passes it on when it refills an add-contact form that is
    // already docked.
    form_.State.PresetAccount = account;
}

void TMainPanels::FreeAddRosterForm()
{
    if (QWidget* addForm = DockedIn(form_.panRelator))
        addForm->close();
}

void TMainPanels::ShowOwnNickAndSign(const QString& nickname, const QString& signature)
{
    if (LanguageCodePage() == 950) {
        // font() returns a constant reference, so a copy is changed and set back, which keeps the
        // family and style.
        QFont nickFont = form_.lblSelfNickName->font();
        nickFont.setPointSize(9);
        form_.lblSelfNickName->setFont(nickFont);
        QFont signFont = form_.lblSign->font();
        signFont.setPointSize(8);
        form_.lblSign->setFont(signFont);
    }
    // Only the label is shortened; the tooltip and OnSetOwnNick get the full nickname.
    form_.lblSelfNickName->setText(Shortened(nickname, 7, 7));
    form_.lblSelfNickName->setToolTip(PlainToolTip(nickname));
    if (OnSetOwnNick)
        OnSetOwnNick(nickname);
    form_.lblSign->setText(Shortened(signature, 20, 20));
    form_.lblSign->setToolTip(PlainToolTip(signature));
}

QString TMainPanels::GetOwnGender() const
{
    return form_.State.OwnGender;
}

void TMainPanels::SetOwnGender(const QString& gender)
{
    // An unchanged gender leaves the status picture alone.
    if (gender == form_.State.OwnGender)
        return;
    form_.State.OwnGender = gender;
    // Maps the picture now shown, so the status survives the change of set: with 7 on the button,
    // "girl" gives 20.
    SetStatusButtonImage(PictureForGender(statusImage_, gender == kGirl));
}

void TMainPanels::SetStatusButtonImage(int index)
{
    // Kept even when the index is outside the list and the icon goes blank, because SetOwnGender
    // maps from this number.
    statusImage_ = index;
    const TImageList& list = form_.imglst16;
    form_.btnFind->setIcon(
        index >= 0 && index < list.Count() ? QIcon(QPixmap::fromImage(list.Image(index))) : QIcon());
}

void TMainPanels::DataStringCallback(const QString& event, TXMLTag* tag)
{
    if (event != EventDataSelfNick)
        return;
    // The portrait is asked for even when the event carries no tag; only the texts, gender and
    // picture need the vCard.
    if (OnRequestPortraitId && session_)
        OnRequestPortraitId(session_->GetBareJid());
    if (!tag)
        return;
    TXMLVCard card;
    card.Parse(*tag);
    ShowOwnNickAndSign(card.Nickname, card.Sign);
    SetOwnGender(card.Gender);
    const bool girl = card.Gender == kGirl;
    const bool invisible = session_ && session_->OwnPresence().Invisible();
    // Must follow SetOwnGender, whose mapped picture it replaces. If 24 was shown and the new
    // gender is not "girl", the mapping gives 10, and an invisible user then gets 16.
    SetStatusButtonImage(invisible ? (girl ? 24 : 16) : (girl ? 19 : 4));
}

void TMainPanels::SetModeItemsVisible(bool visible)
{
    form_.popSetMode->setVisible(visible);
    if (OnModeItemVisible)
        OnModeItemVisible(visible);
}

void TMainPanels::PlaceSystemButtons51()
{
    QWidget* buttons = form_.panSystemButton;
    // Grows to the left: 34 wide at x 100 becomes 51 wide at x 83, with the right edge still at
    // 134. The width test makes repeated calls harmless to the position.
    if (buttons->width() < 51)
        buttons->setGeometry(buttons->x() - 17, buttons->y(), 51, buttons->height());
}

void TMainPanels::SetMaximizedState(int state)
{
    TMainWindowState& st = form_.State;
    if (!st.FFullMode)
        return;
    if (state == 2) {
        st.FMaximizedState = 2;
        SetModeItemsVisible(false);
        // On a restored start the form may already have the saved maximised geometry, so the
        // restore rectangle recorded earlier is kept. The flag covers one call.
        if (st.FRestorePlacementOnShow) {
            st.FRestorePlacementOnShow = false;
        } else {
            st.FRestoreLeft = form_.x();
            st.FRestoreTop = form_.y();
            st.FRestoreHeight = form_.height();
            st.FRestoreWidth = form_.width();
        }
        const QScreen* screen = form_.screen();
        // The available area leaves out the taskbar. The window is sized by hand, so Qt still
        // regards it as normal and FMaximizedState is the record of this state.
        if (screen)
            form_.setGeometry(screen->availableGeometry());
        SetFrameCursors(form_, false, false);
        // btnFormMaximum is the button seen while maximised, btnRestore the one seen in the normal
        // state.
        form_.btnRestore->hide();
        form_.btnFormMaximum->show();
    } else {
        // States other than 2 are treated as normal.
        st.FMaximizedState = 0;
        SetModeItemsVisible(true);
        form_.setGeometry(st.FRestoreLeft, st.FRestoreTop, st.FRestoreWidth, st.FRestoreHeight);
        SetFrameCursors(form_, true, true);
        form_.btnRestore->show();
        form_.btnFormMaximum->hide();
        st.FRestorePlacementOnShow = false;
    }
    PlaceSystemButtons51();
    form_.btnDoneMode->hide();
    // SavePlacement reads this button's visibility as a sign of full mode.
    form_.btnSimpleMode->setVisible(state != 2);
}

void TMainPanels::SavePlacement()
{
    if (!session_)
        return;
    TPrefController& prefs = session_->Prefs();
    const TMainWindowState& st = form_.State;
    // One write for the whole placement.
    SavePrefsOrReport(&form_, [&] {
        prefs.BeginUpdate();
        prefs.SetBool(u"maximized"_s, st.FMaximizedState == 2);
        // The maximised state hides btnSimpleMode although the window is in full mode, hence the
        // second test. isHidden() looks at the button's own flag, so a window hidden in the tray
        // does not change the answer, as isVisible() would.
        prefs.SetBool(u"curmode"_s, !form_.btnSimpleMode->isHidden() || st.FMaximizedState == 2);
        prefs.SetInt(u"curleft"_s, form_.x());
        prefs.SetInt(u"curtop"_s, form_.y());
        prefs.SetInt(u"curheight"_s, form_.height());
        prefs.SetInt(u"curwidth"_s, form_.width());
        // Tells RestorePlacement that the numbers above exist.
        prefs.SetBool(u"sizesaved"_s, true);
        prefs.EndUpdate();
    });
}

void TMainPanels::RestorePlacement()
{
    if (!session_)
        return;
    const TPrefController& prefs = session_->Prefs();
    TMainWindowState& st = form_.State;
    const bool sizeSaved = prefs.GetBool(u"sizesaved"_s);
    const bool fullMode = prefs.GetBool(u"curmode"_s);
    if (sizeSaved) {
        form_.move(prefs.GetInt(u"curleft"_s), prefs.GetInt(u"curtop"_s));
        // The width is left as it is here; a saved height of 300 is raised to 473.
        form_.resize(form_.width(), std::max(prefs.GetInt(u"curheight"_s), kMinRestoredHeight));
    }
    if (fullMode && sizeSaved)
        st.FFullClientWidth = prefs.GetInt(u"curwidth"_s);
    if (OnSetViewMode)
        OnSetViewMode(fullMode);
    // Set before the call, because SetMaximizedState uses it to keep the restore rectangle. That
    // call returns at once outside full mode, so the view mode is settled first.
    st.FRestorePlacementOnShow = prefs.GetBool(u"maximized"_s);
    if (st.FRestorePlacementOnShow)
        SetMaximizedState(2);
    if (!sizeSaved) {
        if (const QScreen* screen = form_.screen()) {
            const QRect area = screen->availableGeometry();
            // Centred with the size the steps above have left: in an area 1920 wide, a form of 400
            // starts 760 from its left edge. The area's own origin is added because it need not be
            // 0.
            form_.move(area.x() + (area.width() - form_.width()) / 2,
                area.y() + (area.height() - form_.height()) / 2);
        }
    }
}

void TMainPanels::WMShowClient()
{
    if (form_.State.FInTray) {
        // Cleared before showing, because eventFilter hides a minimised window while this flag is
        // set.
        form_.State.FInTray = false;
        form_.showNormal();
    } else if (form_.isMinimized() || form_.isHidden()) {
        form_.showNormal();
    }
    // A window already visible skips both branches and is just brought to the front.
    form_.raise();
    form_.activateWindow();
    if (OnFlash)
        OnFlash();
}

bool TMainPanels::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &form_) {
        if (event->type() == QEvent::ActivationChange && form_.isActiveWindow() && modals_)
            modals_->BringAllToTop();
        // Minimised while in the tray: the window goes out of sight.
        if (event->type() == QEvent::WindowStateChange && form_.isMinimized() && form_.State.FInTray)
            form_.hide();
        // The form's events are only observed and go on to their normal handling.
        return false;
    }
    TImageButton* button = form_.btnRecentCalledClose;
    const bool closeLabel = watched == form_.labClose;
    switch (event->type()) {
    case QEvent::Enter:
        if (closeLabel)
            button->MouseEnter();
        break;
    case QEvent::Leave:
        if (closeLabel)
            button->MouseLeave();
        break;
    case QEvent::MouseButtonPress:
        if (closeLabel)
            button->LeftButtonDown();
        // Consumed for both labels, so the press does not travel on to the parent widgets.
        return true;
    case QEvent::MouseButtonRelease:
        // The labels act as their buttons: the fold button's title, the close button's caption.
        if (closeLabel) {
            // The button leaves its pressed look first, then its click handler runs, as if it had
            // been clicked itself.
            button->LeftButtonUp();
            if (button->OnClick)
                button->OnClick();
        } else {
            ContentRelatorButtonClick();
        }
        return true;
    default:
        break;
    }
    return false;
}

} // namespace rilo
