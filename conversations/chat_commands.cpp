// The chat window's menus and their commands: saving the conversation, the history and
// profile windows, the peer's portrait, adding or moving the contact, maximising.

#include "conversations/chat_form.h"
#include "conversations/chat_transfers.h"

#include "conversations/chat_clipboard.h"
#include "conversations/chat_frame.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_chat.h"
#include "core/jabber_id.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/timer.h"
#include "text/language_strings.h"
#include "ui/modal_form_manager.h"
#include "ui/qe_utils.h"

#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The portrait request pause.
constexpr int kPortraitRequestPauseMs = 10000;

// The menu owns the action, so the returned pointer stays valid until the menu is destroyed or
// cleared.
QAction* Item(QMenu* menu, const QString& text, const QString& name)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    return action;
}

QAction* CheckItem(QMenu* menu, const QString& text, const QString& name)
{
    QAction* action = Item(menu, text, name);
    action->setCheckable(true);
    return action;
}

// The owner deletes the menu. Nothing appears until popup() is called on it or a button shows it.
QMenu* Menu(QWidget* owner, const QString& name)
{
    auto* menu = new QMenu(owner);
    menu->setObjectName(name);
    return menu;
}

} // namespace

// BuildControls calls this before it creates MsgList and Clipboard. The handlers therefore capture
// just the window and read those members when triggered; using them directly here would read
// pointers that are not set yet.
void TfrmChat::BuildMenus()
{
    // Wraps a member handler in Guarded, so an exception thrown by a command ends there and does
    // not unwind through Qt's event dispatch.
    const auto on = [this](QAction* action, void (TfrmChat::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };

    advpopFile = Menu(this, u"advpopFile"_s);
    S1 = Item(advpopFile, LangStr("ChatWin", "002_men"), u"S1"_s);
    menLookRecord = Item(advpopFile, LangStr("ChatWin", "003_men"), u"menLookRecord"_s);
    C1 = Item(advpopFile, LangStr("ChatWin", "004_men"), u"C1"_s);
    advpopFile->addSeparator();
    N8 = Item(advpopFile, LangStr("ChatWin", "005_men"), u"N8"_s);
    on(S1, &TfrmChat::S1Click);
    on(menLookRecord, &TfrmChat::menLookRecordClick);
    on(C1, &TfrmChat::C1Click);
    // Goes through closeEvent like the title bar's close button, so the history and transfer
    // questions still apply.
    connect(N8, &QAction::triggered, this, &QWidget::close);

    advpopLook = Menu(this, u"advpopLook"_s);
    munShowNumber = CheckItem(advpopLook, LangStr("ChatWin", "007_men"), u"munShowNumber"_s);
    menAutoClose = CheckItem(advpopLook, LangStr("ChatWin", "008_men"), u"menAutoClose"_s);
    menAutoPop = CheckItem(advpopLook, LangStr("ChatWin", "009_men"), u"menAutoPop"_s);
    // Hidden: still applied from the preference, and toggled like the others when triggered.
    mnuOnTop = CheckItem(advpopLook, QString(), u"mnuOnTop"_s);
    mnuOnTop->setVisible(false);
    // The preference is written first because ApplyChatSettings reads it back; in the reverse
    // order the new tick would be overwritten by the stored value. The setChecked calls in
    // ApplyChatSettings do not emit triggered, so this does not loop.
    for (QAction* item : { munShowNumber, menAutoClose, menAutoPop, mnuOnTop }) {
        connect(item, &QAction::triggered, this, [this] {
            SaveChatSettings();
            ApplyChatSettings();
        });
    }

    advpopOption = Menu(this, u"advpopOption"_s);
    menModifyImage = Item(advpopOption, LangStr("ChatWin", "013_men"), u"menModifyImage"_s);
    menFriendInfo = Item(advpopOption, LangStr("ChatWin", "014_men"), u"menFriendInfo"_s);
    mnuUpdataDispImg = Item(advpopOption, LangStr("ChatWin", "010_fac"), u"mnuUpdataDispImg"_s);
    mnuRosterAdd = Item(advpopOption, LangStr("ChatWin", "067_fac"), u"mnuRosterAdd"_s);
    advpopOption->addSeparator();
    on(menModifyImage, &TfrmChat::ChangeOwnPortrait);
    on(menFriendInfo, &TfrmChat::menFriendInfoClick);
    on(mnuUpdataDispImg, &TfrmChat::mnuUpdataDispImgClick);
    on(mnuRosterAdd, &TfrmChat::mnuRosterAddClick);

    advpopHelp = Menu(this, u"advpopHelp"_s);
    RiloS1 = Item(advpopHelp, LangStr("ChatWin", "016_men"), u"RiloS1"_s);
    H3 = Item(advpopHelp, LangStr("ChatWin", "017_men"), u"H3"_s);
    RiloAbout = Item(advpopHelp, LangStr("ChatWin", "018_men"), u"RiloAbout"_s);
    // Commands is tested when the item is triggered; without it the three help items do nothing.
    connect(RiloS1, &QAction::triggered, this, [this] {
        if (environment_.Commands)
            Guarded([this] { environment_.Commands->OpenHomePage(); });
    });
    connect(H3, &QAction::triggered, this, [this] {
        if (environment_.Commands)
            Guarded([this] { environment_.Commands->ShowHelp(); });
    });
    connect(RiloAbout, &QAction::triggered, this, [this] {
        if (environment_.Commands)
            Guarded([this] { environment_.Commands->ShowAbout(); });
    });

    pmunToImage = Menu(this, u"pmunToImage"_s);
    popFriendInfo = Item(pmunToImage, LangStr("Options", "1089_fac"), u"popFriendInfo"_s);
    popLookRecord = Item(pmunToImage, LangStr("Roster", "309_popRoster"), u"popLookRecord"_s);
    on(popFriendInfo, &TfrmChat::popFriendInfoClick);
    on(popLookRecord, &TfrmChat::menLookRecordClick);
    pmunOwnerImage = Menu(this, u"pmunOwnerImage"_s);
    popShowMyInfo = Item(pmunOwnerImage, LangStr("Options", "1089_fac"), u"popShowMyInfo"_s);
    MenuItem5 = Item(pmunOwnerImage, LangStr("Options", "1015_fac"), u"MenuItem5"_s);
    on(popShowMyInfo, &TfrmChat::popShowMyInfoClick);
    on(MenuItem5, &TfrmChat::ChangeOwnPortrait);

    popRosterAddOrMove = Menu(this, u"popRosterAddOrMove"_s);
    // The menu starts empty and is filled at each opening, so it follows group changes made while
    // the window is open.
    connect(popRosterAddOrMove, &QMenu::aboutToShow, this, [this] { popRosterAddOrMovePopup(); });

    popMsgList = Menu(this, u"popMsgList"_s);
    Copy1 = Item(popMsgList, LangStr("BROADCAST", "1023_fac"), u"Copy1"_s);
    CopyAll1 = Item(popMsgList, LangStr("BROADCAST", "1023_fac") + LangStr("SMS", "1718_msg"), u"CopyAll1"_s);
    Clear1 = Item(popMsgList, LangStr("ChatWin", "008_fac"), u"Clear1"_s);
    connect(Copy1, &QAction::triggered, this, [this] { Clipboard->Copy(TChatClipboard::ViewCopy); });
    connect(CopyAll1, &QAction::triggered, this, [this] {
        // The copy works on the selection, so everything is selected first. The selection is still
        // there afterwards.
        MsgList->selectAll();
        Clipboard->Copy(TChatClipboard::ViewCopy);
    });
    on(Clear1, &TfrmChat::C1Click);

    popOut = Menu(this, u"popOut"_s);
    Copy2 = Item(popOut, LangStr("BROADCAST", "1024_fac"), u"Copy2"_s);
    Copy3 = Item(popOut, LangStr("BROADCAST", "1023_fac"), u"Copy3"_s);
    Paste2 = Item(popOut, LangStr("BROADCAST", "1025_fac"), u"Paste2"_s);
    connect(Copy2, &QAction::triggered, this, [this] { Clipboard->Copy(TChatClipboard::InputCut); });
    connect(Copy3, &QAction::triggered, this, [this] { Clipboard->Copy(TChatClipboard::InputCopy); });
    connect(Paste2, &QAction::triggered, this, [this] { Clipboard->PasteIntoInput(); });

    // The timer does no work when it fires, hence the empty handler. Its active state alone
    // matters: PortraitRequestPending reads it to hold back repeated requests.
    getRosterImgTimer_ = session_.MakeTimer();
    getRosterImgTimer_->SetSingleShot(true);
    getRosterImgTimer_->SetHandler([] {});
}

// ---- file ----

bool TfrmChat::SaveConversation(const QString& fileName) const
{
    // QSaveFile writes to a temporary file and replaces the target in commit(). A failed save
    // leaves an existing file of that name as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The result of write() need not be tested here: a write error makes commit() return false.
    file.write(MsgList->Rtf());
    return file.commit();
}

QFileDialog* TfrmChat::MakeSaveDialog()
{
    auto* dialog = new QFileDialog(this);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters({ u"RTF Files (*.rtf)"_s, u"All Files (*)"_s });
    // The content is RTF, so is the name.
    dialog->setDefaultSuffix(u"rtf"_s);
    // The dialog deletes itself once closed, so it must be created on the heap and its pointer
    // must not be kept beyond the finished signal.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

void TfrmChat::S1Click()
{
    QFileDialog* dialog = MakeSaveDialog();
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) { SaveConversation(file); });
    // Registered while it is open, so that the window's modal windows stay in front together.
    if (TModalFormManager* modals = environment_.ModalForms) {
        modals->RegisterForm(dialog, TModalFormManager::CloseModeCancel);
        // finished comes on both accept and cancel, before the deferred deletion, so the manager
        // is not left with a pointer to a dead dialog.
        connect(dialog, &QDialog::finished, this, [modals, dialog] { modals->UnregisterForm(dialog); });
    }
    // open() returns at once. The saving happens later, in the fileSelected handler, and a
    // cancelled dialog does not emit that signal.
    dialog->open();
}

void TfrmChat::C1Click()
{
    // Offer links of pending transfers stay live.
    if (!transfers_->MayClearView())
        return;
    MsgList->clear();
}

void TfrmChat::menLookRecordClick()
{
    if (environment_.Commands && peerId_)
        environment_.Commands->ShowMessageHistory(peerId_->BareJid());
}

void TfrmChat::menFriendInfoClick()
{
    if (environment_.Commands && peerId_)
        environment_.Commands->ShowProfile(peerId_->BareJid());
}

void TfrmChat::popFriendInfoClick()
{
    menFriendInfoClick();
}

void TfrmChat::popShowMyInfoClick()
{
    if (environment_.Commands)
        environment_.Commands->ShowOwnVCard();
}

void TfrmChat::ChangeOwnPortrait()
{
    if (!environment_.Commands)
        return;
    // The window is out of the way while the picker runs; showNormal() below brings it back
    // whether or not a picture was chosen.
    showMinimized();
    const QPointer<TfrmChat> self(this);
    const QString file = environment_.Commands->ChangeOwnPortrait(this, OwnBareJid());
    // The window may have gone while the picker ran.
    if (!self)
        return;
    // An empty name means no new picture, and the portrait shown so far stays.
    if (!file.isEmpty())
        ImageCap->setPixmap(QPixmap(file));
    showNormal();
}

void TfrmChat::mnuUpdataDispImgClick()
{
    // A click during the pause is dropped, not queued. With the 10000 ms pause, a request at 0 s
    // makes a click at 4 s do nothing, while one at 11 s asks again.
    if (PortraitRequestPending() || !peerId_)
        return;
    getRosterImgTimer_->Start(kPortraitRequestPauseMs);
    if (environment_.Commands)
        environment_.Commands->RequestPortraitId(peerId_->BareJid());
}

bool TfrmChat::PortraitRequestPending() const
{
    return getRosterImgTimer_->IsActive();
}

// ---- roster ----

void TfrmChat::mnuRosterAddClick()
{
    AddPeerToRoster(LangStr("RiloMain", "007_msg"));
}

void TfrmChat::btnAddRosterClick()
{
    // The point is the button's lower left corner in screen coordinates: for a button 24 pixels
    // high, 24 pixels below its top. popup() emits aboutToShow, which fills the menu before it is
    // seen.
    popRosterAddOrMove->popup(btnAddRoster->mapToGlobal(QPoint(0, btnAddRoster->height())));
}

void TfrmChat::popRosterAddOrMovePopup()
{
    // Tested before the clear, so without a login the menu keeps the entries it had.
    if (!session_.Authenticated())
        return;
    // clear() also deletes the old actions, since the menu is their parent.
    popRosterAddOrMove->clear();
    for (const QString& group : session_.Roster().GroupNames()) {
        auto* item = new QAction(group, popRosterAddOrMove);
        connect(item, &QAction::triggered, this, [this, group] { Guarded([this, group] { mnuChangeGroupClick(group); }); });
        // Each group goes in front of the previous ones, so the menu runs opposite to
        // GroupNames(): A, B, C is shown as C, B, A. For the empty menu the null position means
        // append.
        const QList<QAction*> items = popRosterAddOrMove->actions();
        popRosterAddOrMove->insertAction(items.isEmpty() ? nullptr : items.first(), item);
    }
}

// One menu serves both cases: a contact is moved to the chosen group, anyone else is added to it.
void TfrmChat::mnuChangeGroupClick(const QString& group)
{
    if (isContact_)
        MoveToGroup(group);
    else
        AddPeerToRoster(group);
}

void TfrmChat::UpdateAddButton()
{
    // This can turn isContact_ on but not off; SetPeer is where it is worked out afresh. Without a
    // controller the flag keeps its value and just the texts are refreshed.
    if (controller_ && session_.Roster().IsSubscribedTo(TJabberID(controller_->Jid())))
        isContact_ = true;
    const QString hint = LangStr("ChatWin", isContact_ ? "066_msg" : "065_msg");
    Frame->labAddRoster->setText(LangStr("RiloMain", isContact_ ? "015_men" : "012_men"));
    Frame->labAddRoster->setToolTip(hint);
    btnAddRoster->setToolTip(hint);
}

void TfrmChat::MoveToGroup(const QString& group)
{
    if (!controller_)
        return;
    const TJabberID jid(controller_->Jid());
    TJabberRosterItem* item = session_.Roster().Find(jid.BareJid());
    // A move needs a roster item, a subscription and at least one group, because the next step
    // writes to index 0.
    if (!item || !session_.Roster().IsSubscribedTo(jid) || item->groups.isEmpty())
        return;
    // The first group alone is replaced. A contact in Friends and Work moved to Family ends up in
    // Family and Work.
    item->groups[0] = group;
    item->Update();
}

void TfrmChat::AddPeerToRoster(const QString& group)
{
    if (!peerId_)
        return;
    const QString bare = peerId_->BareJid();
    // A true result ends the command here, before the roster is touched.
    if (environment_.Commands && environment_.Commands->WarnIfAlreadyContact(bare))
        return;
    const TJabberRosterItem* item = session_.Roster().Find(bare);
    // A roster item can exist without the peer being a contact; its display name is then kept.
    // Otherwise the user part of the JID serves as the name.
    const QString name = item ? item->GetDisplayName() : peerId_->User();
    session_.Roster().AddItem(bare, name, group, true, QString());
}

// ---- frame ----

void TfrmChat::SetMaximized(int state)
{
    Frame->SetMaximized(state);
}

int TfrmChat::MaxState() const
{
    return Frame->MaxState();
}

} // namespace rilo
