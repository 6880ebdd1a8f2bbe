/*
 * Wires the main window's menu items, tray items and image buttons to their commands, decides
 * which of them are enabled, and writes their texts. The constructor makes the connections once;
 * after that a click runs a handler that reads the form or the roster selection and passes the
 * work to the session, the host window or the services. Enabling has three sources that overlap
 * and overwrite one another: EnableMenuGroup, restoreMenus, and popRelatorPopup, which runs before
 * each opening of the contact menu. Logging out and exiting both pass ConfirmEndCall first, and
 * they leave flags in the form's State that other code of the window reads. The four references
 * are not owned and have to outlive the TMainMenus object.
 */
#include "shell/main_window/main_menus.h"

#include "core/jabber_id.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "shell/main_window/about_box.h"
#include "shell/main_window/main_form.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/qe_utils.h"
#include "ui/riser_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPoint>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <initializer_list>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The version text the about commands show.
const QString kAboutVersion = u"Rilo 2.00.2405 Beta"_s;
// Appended as it stands to WebServerAddress(), so it brings its own leading slash.
const QString kHelpPath = u"/Telephone/help/"_s;

// The pointers are used without a null check: the form must have created every listed action
// before a call.
void SetEnabled(std::initializer_list<QAction*> actions, bool enabled)
{
    for (QAction* action : actions)
        action->setEnabled(enabled);
}

// A text of the language table on a menu item, or a sub-menu's title.
struct TCaption {
    // Not owned, and used without a null check.
    QAction* item;
    const char* section;
    const char* key;
};

// The text is fetched at the time of the call, so a later change of language shows only after the
// captions are applied again.
void ApplyCaption(const TCaption& caption)
{
    caption.item->setText(LangStr(caption.section, caption.key));
}

// A control of the window and the language string of its caption or hint.
struct TControlText {
    // The object name given to findChild; it is read as Latin-1.
    const char* control;
    const char* section;
    const char* key;
    // True writes the text as a tooltip, false as the visible caption. The flag alone decides:
    // btnRecentCalled uses a "_fac" key and still gets a hint.
    bool hint;
};

// One row per control. A misspelt name is not reported, because ApplyControlCaptions passes over
// controls it cannot find.
constexpr TControlText kControlTexts[] = {
    { "labClose", "RecordCall", "1605_fac", false },
    { "labTitle", "RiloMain", "001_fac", false },
    { "Label4", "RiloMain", "002_fac", false },
    { "Label1", "Browser", "1001_fac", false },
    { "Label5", "Browser", "1002_fac", false },
    { "Label6", "Browser", "1003_fac", false },
    { "lblleavemsg", "Browser", "1005_fac", false },
    { "btnMenu1", "RiloMain", "001_hit", true },
    { "btnMenu2", "RiloMain", "002_hit", true },
    { "btnMenu3", "RiloMain", "003_hit", true },
    { "btnCallRelator", "RiloMain", "004_hit", true },
    { "btnRecentCalled", "RiloMain", "001_fac", true },
    { "btnAddRoster", "RiloMain", "005_hit", true },
    { "btnCalledRecord", "RiloMain", "007_hit", true },
    { "btnDoneMode", "RiloMain", "008_hit", true },
    { "btnSimpleMode", "RiloMain", "010_men", true },
    { "btnFormMinimum", "RiloMain", "009_hit", true },
    { "btnFormClose", "ChatWin", "012_hit", true },
    { "btnRestore", "RiloMain", "0011_hit", true },
    { "btnFormMaximum", "RiloMain", "0012_hit", true },
    { "btnFind", "RiloMain", "093_hit", true },
};

} // namespace

// Tag 0 and unknown tags give a null string, so the presence goes out with an empty show. The
// result is the protocol's own word and must not be translated.
QString ShowOfPresenceTag(int tag)
{
    switch (tag) {
    case 1:
        return u"chat"_s;
    case kPresenceTagLunch:
        return u"away"_s;
    case kPresenceTagAway:
        return u"xa"_s;
    case kPresenceTagBusy:
        return u"dnd"_s;
    default:
        return QString();
    }
}

void ApplyControlCaptions(QWidget& window)
{
    for (const TControlText& entry : kControlTexts) {
        // The search covers all descendants, not just direct children, so a control may move to
        // another panel without a change to the table. With two controls of one name, only the
        // first one found gets the text.
        auto* control = window.findChild<QWidget*>(QString::fromLatin1(entry.control));
        if (!control)
            continue;
        const QString text = LangStr(entry.section, entry.key);
        // The hint test comes first because labels and buttons can carry tooltips too. A caption
        // row whose control is neither a label nor a button changes nothing.
        if (entry.hint)
            control->setToolTip(text);
        else if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setText(text);
    }
}

TMainMenus::TMainMenus(
    TfrmRiloMain& form, TJabberSession& session, TMainWindowHost& host, TMainWindowServices& services)
    : form_(form)
    , session_(session)
    , host_(host)
    , services_(services)
{
    // The form's actions, buttons and menus must exist by now, as the connections use them
    // directly.
    ConnectCommands();
}

void TMainMenus::ConnectCommands()
{
    TfrmRiloMain& m = form_;
    // The item is also the context object, so a connection ends with its item. The handlers
    // capture this, so the TMainMenus object must still exist whenever an item is triggered.
    auto on = [](QAction* item, auto handler) { QObject::connect(item, &QAction::triggered, item, handler); };
    // The same presence choices sit in several menus. The handler needs the clicked item itself,
    // since presAvailableClick takes the tag from its data and the status text from its caption.
    for (QAction* item : { m.dd1, m.MenuItem7, m.MenuItem8, m.MenuItem9, m.N3, m.N24, m.N26, m.N30, m.Online1,
             m.Busy2, m.Lunch1, m.ExtendedAway2 })
        on(item, [this, item] { presAvailableClick(item); });
    for (QAction* item : { m.MenuItem10, m.N33, m.trayInvisible })
        on(item, [this] { PresInvisibleClick(); });
    for (QAction* item : { m.menSet, m.N35 })
        on(item, [this] { menSetClick(); });
    for (QAction* item : { m.menLogin, m.trayConnect })
        on(item, [this] { menLoginClick(); });
    for (QAction* item : { m.menCancel, m.trayLogout })
        on(item, [this] { menCancelClick(); });
    for (QAction* item : { m.menExit, m.trayExit })
        on(item, [this] { menExitClick(); });
    for (QAction* item : { m.meuHelpSubject, m.trayHelp })
        on(item, [this] { mnuHelpClick(); });
    for (QAction* item : { m.mnuAbout, m.trayAbout })
        on(item, [this] { mnuAboutClick(); });
    // The menu buttons open their menus at their bottom-left corner, the status button its
    // menu at its bottom centre.
    const std::pair<TImageButton*, QMenu*> menuButtons[]
        = { { m.btnMenu1, m.popMenu }, { m.btnMenu2, m.popRelator }, { m.btnMenu3, m.popHelp } };
    // The button and menu pointers are captured by value, so the handlers do not depend on the
    // local array. The height is read at the click, which keeps the position right after a resize.
    for (const auto& [button, menu] : menuButtons)
        button->OnClick = [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); };
    QObject::connect(m.btnFind, &QToolButton::clicked, m.btnFind, [this] { btnFindClick(form_.btnFind); });
    // The tray's "send message": the contact picker, then a chat, as the text-chat command.
    on(m.trayMessage, [this] { menTextChatClick(); });
    on(m.menCallRelator, [this] { btnCallRelatorClick(); });
    m.btnCallRelator->OnClick = [this] { btnCallRelatorClick(); };
    m.btnCalledRecord->OnClick = [this] { btnCalledRecordClick(); };
    on(m.menTextChat, [this] { menTextChatClick(); });
    on(m.menShowToImage, [this] { host_.ShowBottomPanel(0, TBottomPanelView::AddContact); });
    on(m.munShowNumber, [this] { services_.BeginNewGroup(); });
    on(m.mnuRenameGrp, [this] { services_.popGrpRenameClick(); });
    on(m.menAutoPop, [this] { services_.M1Click(); });
    // The search needs a roster window; without one the command does nothing.
    on(m.MenuItem17, [this] {
        if (services_.HasRosterWindow())
            services_.FindContact();
    });
    on(m.mnuAudioChat, [this] { services_.popAudioChatClick(); });
    on(m.mnuCallerRecord, [this] { services_.N15Click(); });
    on(m.mnuHistory, [this] { services_.N27Click(); });
    on(m.popSetMode, [this] { host_.ClickVisibleModeButton(); });
    on(m.mnuSendFile, [this] { services_.OpenWelcomePage(); });
    QObject::connect(m.popRelator, &QMenu::aboutToShow, m.popRelator, [this] { popRelatorPopup(); });
    // The console's entry is offered where the preference allows the console (ShowXML1Click).
    QObject::connect(m.MainMenu1, &QMenu::aboutToShow, m.MainMenu1, [this] {
        // Read at each opening, so a changed preference takes effect without rebuilding the menu.
        form_.ShowXML1->setVisible(session_.Prefs().GetBool(u"tracer_availabale_switch"_s));
    });
}

// The two groups share most of their contact items, so for those the last call wins. mnuAudioChat
// belongs to group 2 only, while menTextChat and menAutoPop belong to group 1 only. A number other
// than 1 or 2 changes nothing.
void TMainMenus::EnableMenuGroup(int group, bool enabled)
{
    TfrmRiloMain& m = form_;
    if (group == 1) {
        SetEnabled({ m.menMyStatus, m.menCancel, m.trayLogout, m.menShowToImage, m.munShowNumber,
                       m.mnuRenameGrp, m.mnuChangeGrp, m.MenuItem17, m.mnuCallerRecord, m.menCallRelator,
                       m.mnuVideoChat, m.mnuHistory, m.menAutoPop, m.menTextChat },
            enabled);
        // Logging in is the opposite of the rest: EnableMenuGroup(1, false) is what makes the
        // login commands available again.
        SetEnabled({ m.menLogin, m.trayConnect }, !enabled);
    } else if (group == 2) {
        SetEnabled({ m.menShowToImage, m.munShowNumber, m.mnuRenameGrp, m.mnuChangeGrp, m.MenuItem17,
                       m.mnuAudioChat, m.menCallRelator, m.mnuVideoChat, m.mnuCallerRecord, m.mnuHistory },
            enabled);
    }
}

// May be called repeatedly. The custom entries are removed and built anew each time, whatever the
// value of connected, so a call also brings in changed presets.
void TMainMenus::restoreMenus(bool connected)
{
    TfrmRiloMain& m = form_;
    SetEnabled({ m.mnuConference, m.mnuPassword, m.mnuContacts, m.mnuPresence, m.trayPresence,
                   m.mnuRegistration, m.mnuMyVCard, m.mnuVCard, m.mnuBrowser, m.trayShow, m.trayMessage },
        connected);

    QMenu* custom = m.presCustom->menu();
    // actions() returns a list of its own, so removing entries from the menu does not disturb the
    // loop.
    for (QAction* item : custom->actions()) {
        // An action without the property reads as false and stays. This is how the entries the
        // window was built with survive.
        if (item->property(kCustomPresenceProperty).toBool()) {
            custom->removeAction(item);
            // removeAction only detaches the entry. Deleting it also takes it off the form, where
            // it was added for its hot-key; otherwise old shortcuts would pile up there.
            delete item;
        }
    }
    const auto presets = session_.Prefs().GetCustomPresences();
    // The position in the list is the only link between an entry and its preset, so after presets
    // are added, removed or reordered the menu has to be rebuilt.
    for (size_t n = 0; n < presets.size(); ++n) {
        const TJabberCustomPres& preset = *presets[n];
        QAction* item = custom->addAction(preset.Name);
        item->setProperty(kCustomPresenceProperty, true);
        item->setData(int(n));
        item->setShortcut(QKeySequence(preset.Hotkey));
        // Picture 1 stands for an empty or unknown show; a preset with "dnd", for example, gets
        // picture 3.
        int image = 1;
        if (preset.Show == u"chat")
            image = 4;
        else if (preset.Show == u"away")
            image = 2;
        else if (preset.Show == u"xa")
            image = 6;
        else if (preset.Show == u"dnd")
            image = 3;
        item->setProperty(kImageIndexProperty, image);
        // The form's main menu is not shown: its hot-keys work through the window.
        form_.addAction(item);
        // Only the index is captured, not the preset, whose list ends with this method.
        QObject::connect(item, &QAction::triggered, item, [this, n] { SendCustomPresence(int(n)); });
    }
    // With neither built-in nor custom entries the sub-menu would open empty, so its item is
    // hidden.
    m.presCustom->setVisible(!custom->actions().isEmpty());
}

void TMainMenus::SendCustomPresence(int index)
{
    // The preset is looked up again at the click, so edited values are sent even if the menu is
    // older. An index that yields no preset sends nothing.
    if (const auto preset = session_.Prefs().GetCustomPresence(index))
        session_.SetPresence(preset->Show, preset->Status, preset->Priority);
}

void TMainMenus::ApplyCaptions()
{
    ApplyMainWindowCaptions(form_);
}

// A free function, so captions can be written with nothing but the form. The table is built on
// each call because it holds the pointers of this form's actions; items that repeat a command in
// another menu share its key, which keeps their wording equal.
void ApplyMainWindowCaptions(TfrmRiloMain& m)
{
    // Qt fonts are Unicode: no character set to choose between GB2312 and Big5.
    const TCaption captions[] = {
        { m.menMyStatus, "RiloMain", "001_men" },
        { m.trayPresence, "RiloMain", "001_men" },
        { m.dd1, "RiloMain", "002_men" },
        { m.N3, "RiloMain", "002_men" },
        { m.Online1, "RiloMain", "002_men" },
        { m.MenuItem7, "RiloMain", "003_men" },
        { m.N24, "RiloMain", "003_men" },
        { m.Busy2, "RiloMain", "003_men" },
        { m.MenuItem8, "RiloMain", "004_men" },
        { m.N26, "RiloMain", "004_men" },
        { m.Lunch1, "RiloMain", "004_men" },
        { m.MenuItem9, "RiloMain", "005_men" },
        { m.N30, "RiloMain", "005_men" },
        { m.ExtendedAway2, "RiloMain", "005_men" },
        { m.MenuItem10, "RiloMain", "006_men" },
        { m.N33, "RiloMain", "006_men" },
        { m.trayInvisible, "RiloMain", "006_men" },
        { m.menLogin, "RiloMain", "007_men" },
        { m.trayConnect, "RiloMain", "007_men" },
        { m.menCancel, "RiloMain", "008_men" },
        { m.trayLogout, "RiloMain", "008_men" },
        { m.menSet, "RiloMain", "009_men" },
        { m.N35, "RiloMain", "009_men" },
        { m.popSetMode, "RiloMain", "010_men" },
        { m.menExit, "RiloMain", "011_men" },
        { m.trayExit, "RiloMain", "011_men" },
        { m.menShowToImage, "RiloMain", "012_men" },
        { m.munShowNumber, "RiloMain", "013_men" },
        { m.mnuRenameGrp, "RiloMain", "014_men" },
        { m.mnuChangeGrp, "RiloMain", "015_men" },
        { m.menAutoPop, "RiloMain", "016_men" },
        { m.menTextChat, "RiloMain", "017_men" },
        { m.MenuItem17, "RiloMain", "018_men" },
        { m.mnuAudioChat, "RiloMain", "019_men" },
        { m.menCallRelator, "RiloMain", "020_men" },
        { m.mnuVideoChat, "RiloMain", "021_men" },
        { m.mnuCallerRecord, "RiloMain", "022_men" },
        { m.mnuHistory, "RiloMain", "023_men" },
        { m.mnuSendFile, "RiloMain", "024_men" },
        { m.meuHelpSubject, "RiloMain", "025_men" },
        { m.mnuAbout, "RiloMain", "026_men" },
        { m.trayShow, "Tray", "1001_fac" },
        { m.trayHelp, "Tray", "1002_fac" },
        { m.trayAbout, "Tray", "1003_fac" },
    };
    for (const TCaption& caption : captions)
        ApplyCaption(caption);
    // Runs over the same form, so one call covers the menus as well as the labels and hints.
    ApplyControlCaptions(m);
}

// Covers the top level of popRelator only; the group entries inside mnuChangeGrp's sub-menu keep
// their own state.
void TMainMenus::SetRelatorItems(bool enabled)
{
    for (QAction* item : form_.popRelator->actions()) {
        if (!item->isSeparator())
            item->setEnabled(enabled);
    }
}

void TMainMenus::popRelatorPopup()
{
    TfrmRiloMain& m = form_;
    // Without a login nothing in the menu can work, and the selection is not even read.
    if (!session_.Authenticated()) {
        SetRelatorItems(false);
        return;
    }
    // Away from the roster page no contact can be picked in view, so only the commands listed
    // below stay on. The name is lowered first because DockIntoPage stores it in the caller's
    // spelling.
    if (form_.State.FActivePageName.toLower() != u"pagroster") {
        SetRelatorItems(false);
        SetEnabled({ m.menAutoPop, m.menTextChat, m.mnuCallerRecord, m.mnuHistory }, true);
        return;
    }
    const TRosterSelection selection = services_.GetSelection();
    // The items that act on one contact; they are switched off for a group and for an empty
    // selection.
    const auto contactItems = { m.mnuChangeGrp, m.mnuAudioChat, m.menCallRelator, m.mnuVideoChat,
        m.mnuCallerRecord, m.mnuHistory };
    switch (selection.Kind) {
    case TRosterSelection::TKind::Contact: {
        // A request to see the contact's presence is still unanswered. Subscription "none" with
        // Ask "subscribe" is pending; "both", or an empty Ask, is not.
        const bool pending = (selection.Subscription == u"from" || selection.Subscription == u"none"
                                 || selection.Subscription.isEmpty())
            && selection.Ask == u"subscribe";
        if (pending) {
            // Everything goes off first and the exceptions come back on, so an item added to the
            // menu later is disabled for pending contacts by default.
            SetRelatorItems(false);
            SetEnabled(
                { m.menShowToImage, m.munShowNumber, m.mnuChangeGrp, m.menAutoPop, m.MenuItem17 }, true);
        } else {
            SetRelatorItems(true);
            // Renaming applies to groups, so it goes off again after the blanket enabling.
            m.mnuRenameGrp->setEnabled(false);
        }
        // Done for pending contacts too, since mnuChangeGrp is enabled for them as well.
        RebuildGroupList();
        break;
    }
    case TRosterSelection::TKind::Group:
        // Unlike the contact case, only the rename item and the contact items are set here; the
        // rest of the menu is left untouched.
        m.mnuRenameGrp->setEnabled(true);
        SetEnabled(contactItems, false);
        break;
    case TRosterSelection::TKind::Nothing:
        m.mnuRenameGrp->setEnabled(false);
        SetEnabled(contactItems, false);
        break;
    }
}

void TMainMenus::RebuildGroupList()
{
    QMenu* menu = form_.mnuChangeGrp->menu();
    // The entries have the menu as parent, so clear() deletes them and their connections with
    // them.
    menu->clear();
    for (const QString& group : session_.Roster().GroupNames()) {
        auto* item = new QAction(group, menu);
        // The name itself, whatever the menu makes of "&" in the caption.
        item->setData(group);
        QObject::connect(item, &QAction::triggered, item, [this, item] { mnuChangeGroupClick(item); });
        // Each entry goes in before the current first one, so the menu lists the names in reverse:
        // A, B, C from the roster appear as C, B, A. For an empty menu the null position means
        // append.
        const QList<QAction*> current = menu->actions();
        menu->insertAction(current.isEmpty() ? nullptr : current.first(), item);
    }
}

void TMainMenus::mnuChangeGroupClick(QAction* item)
{
    // The selection is read at the click instead of being captured when the menu was built, and
    // anything but a contact is refused.
    const TRosterSelection selection = services_.GetSelection();
    if (selection.Kind != TRosterSelection::TKind::Contact)
        return;
    const QString group = item->data().toString();
    // Only the first group is compared; choosing it again sends nothing.
    if (!selection.Groups.isEmpty() && selection.Groups.first() == group)
        return;
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"type"_s, u"set"_s);
    iq->SetAttr(u"id"_s, session_.NewID());
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, u"jabber:iq:roster"_s);
    TXMLTag* rosterItem = query->AddChild(u"item"_s);
    rosterItem->SetAttr(u"name"_s, selection.DisplayName);
    rosterItem->SetAttr(u"jid"_s, selection.Jid);
    // A roster set replaces the contact's whole entry. The single group therefore moves the
    // contact out of all its former groups, and the name has to be sent along or it would be lost.
    rosterItem->AddChildWithText(u"group"_s, group);
    SendTagIfConnected(&session_, iq);
}

void TMainMenus::presAvailableClick(QAction* item)
{
    // Cleared before SetPresence so that the new presence goes out with the invisible mode already
    // off.
    session_.OwnPresence().SetInvisible(false);
    // The item's caption doubles as the status text, so others see it in this client's language.
    // An item with data 4 sends "dnd"; one without data reads as 0 and sends no show. The priority
    // stays as it was.
    session_.SetPresence(
        ShowOfPresenceTag(item->data().toInt()), item->text(), session_.OwnPresence().Priority());
}

// Builds its own packet instead of calling SetPresence, since "invisible" is a presence type and
// not a show. The icon, the status picture and the stored status therefore have to be updated here
// by hand.
void TMainMenus::PresInvisibleClick()
{
    session_.OwnPresence().SetInvisible(true);
    auto presence = std::make_unique<TXMLTag>(u"presence"_s);
    presence->SetAttr(u"type"_s, u"invisible"_s);
    SendTagIfConnected(&session_, presence);
    host_.SetPresenceIcon(16);
    services_.SetStatusImage(16);
    session_.OwnPresence().SetStatus(LangStr("Roster", "367"));
}

void TMainMenus::btnFindClick(QWidget* btnFind)
{
    // A button 40 wide and 20 high gives the point (20, 20), turned into screen coordinates; the
    // menu's top left corner goes there.
    form_.popStatus->popup(btnFind->mapToGlobal(QPoint(btnFind->width() / 2, btnFind->height())));
}

void TMainMenus::menSetClick()
{
    services_.ShowOptions();
}

void TMainMenus::menLoginClick()
{
    services_.ShowLoginFormAndLogin();
}

bool TMainMenus::ConfirmEndCall()
{
    // With no call there is nothing to ask, and the callers go on at once.
    if (!services_.IsTalking())
        return true;
    QAction* logout = form_.trayLogout;
    QAction* exit = form_.trayExit;
    const bool logoutEnabled = logout->isEnabled();
    const bool exitEnabled = exit->isEnabled();
    // The tray menu could otherwise start a second logout or exit while the question is still
    // open.
    SetEnabled({ logout, exit }, false);
    const bool ok
        = services_.MessageBoxDlgOkCancel(LangStr("RiloMain", "081_msg"), LangStr("VOIP", "1529_msg"));
    // The earlier states come back, not simply true, because the logout item may have been
    // disabled already. This happens before the answer is examined, so a refusal restores them
    // too.
    logout->setEnabled(logoutEnabled);
    exit->setEnabled(exitEnabled);
    if (!ok)
        return false;
    // The call is ended here, so a caller that gets true can go on without dealing with it.
    services_.HangUp();
    return true;
}

void TMainMenus::menCancelClick()
{
    if (ConfirmEndCall())
        Logout();
}

void TMainMenus::menExitClick()
{
    if (!ConfirmEndCall())
        return;
    services_.FreeHomeBrowser();
    // Set before the close so that code running during it already sees the flag.
    // TMainMessages::WMRestart reads the same flag and does nothing once it is set.
    form_.State.FReallyClose = true;
    host_.CloseWindow();
}

void TMainMenus::CloseTempPageWindows()
{
    // The search returns a finished list, so windows that leave the panel while closing do not
    // upset the loop. Direct children only: the controls inside a docked window are not closed one
    // by one.
    for (QWidget* docked : form_.panTemp->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        docked->close();
}

void TMainMenus::Logout()
{
    // Comes before the session check, so modal windows go even when there is no active session.
    services_.CloseModalWindows();
    if (!session_.Active())
        return;
    if (services_.AnyChatHoldsFileTransfer()) {
        // A refusal ends the logout with chats and session untouched; only the modal windows are
        // already gone.
        if (!services_.MessageBoxYesNo(LangStr("RiloMain", "082_msg"), LangStr("RiloMain", "102_msg"), false))
            return;
        // Has to precede CloseAllChats, which would otherwise meet the transfers without the
        // user's consent being recorded.
        services_.AllowDropTransfers();
    }
    // Both groups are needed, as mnuAudioChat is only in group 2. The second call also switches
    // the login commands on.
    EnableMenuGroup(2, false);
    EnableMenuGroup(1, false);
    CloseTempPageWindows();
    services_.FreeAddRosterForm();
    TMainWindowState& flags = form_.State;
    flags.FAuthErrorCount = 0;
    // Set before Disconnect, as in TMainMessages::StopConnecting, so the flag already stands when
    // the connection ends.
    flags.FNoReconnect = true;
    services_.CloseAllChats();
    services_.CloseVoiceChat();
    services_.CloseRecentCallForm();
    services_.CloseSubscribeDialogs();
    services_.CloseOwnVCard();
    services_.CloseChatPicker();
    session_.Disconnect();
    services_.ResetCallWindows();
}

void TMainMenus::btnCallRelatorClick()
{
    if (!services_.HasRosterWindow())
        return;
    const TRosterSelection selection = services_.GetSelection();
    // The checks run from the selection to the hardware and stop at the first failure, so the user
    // sees one message at most.
    if (selection.Kind != TRosterSelection::TKind::Contact) {
        ShowRiserPlain(nullptr, LangStr("Roster", "372"));
        return;
    }
    // Any unanswered request blocks the call, whatever the subscription; this is stricter than the
    // pending test in popRelatorPopup.
    if (!selection.Ask.isEmpty()) {
        ShowRiserPlain(nullptr, LangStr("Roster", "423"));
        return;
    }
    if (!services_.HasSoundCard()) {
        services_.ShowNoSoundCardMessage();
        return;
    }
    // The call takes the user part of the address on its own: for user@domain that is "user". The
    // full address goes along as the last argument.
    services_.StartPhoneCall(TJabberID(selection.Jid).User(), selection.DisplayName, selection.Jid);
    host_.ShowBottomPanel(0, TBottomPanelView::RecentCalls);
}

void TMainMenus::menTextChatClick()
{
    const QString jid = services_.ShowChatPicker();
    // An empty address means no contact was picked, and no chat opens.
    if (!jid.isEmpty())
        services_.OpenChatWindow(jid);
}

void TMainMenus::mnuHelpClick()
{
    services_.OpenUrl(services_.WebServerAddress() + kHelpPath);
}

void TMainMenus::mnuAboutClick()
{
    ShowAboutBox(kAboutVersion);
}

void TMainMenus::btnAddRosterClick()
{
    host_.ShowBottomPanel(0, TBottomPanelView::AddContact);
}

void TMainMenus::btnRecentCalledClick()
{
    host_.ShowBottomPanel(0, TBottomPanelView::RecentCalls);
}

void TMainMenus::btnCalledRecordClick()
{
    services_.N15Click();
}

void TMainMenus::btnRecentCalledCloseClick()
{
    // Switches the bottom panel back only if a window is docked in panRoster. The panel gets
    // Panel24's current height here, where the other commands pass 0.
    if (!form_.panRoster->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty())
        host_.ShowBottomPanel(form_.Panel24->height(), TBottomPanelView::AddContact);
}

} // namespace rilo
