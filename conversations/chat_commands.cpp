// The chat window's menus and their commands: saving the conversation, the history and
// profile windows, the peer's portrait, adding or moving the contact, maximising.

#include "conversations/chat_form.h"
#include "conversations/chat_transfers.h"

#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_chat.h"
#include "core/jabber_id.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/timer.h"
#include "shell/qe_utils.h"
#include "text/language_strings.h"

#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The portrait request pause.
constexpr int kPortraitRequestPauseMs = 10000;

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

QMenu* Menu(QMenuBar* bar, const QString& title, const QString& name)
{
    QMenu* menu = bar->addMenu(title);
    menu->setObjectName(name);
    return menu;
}

} // namespace

QMenuBar* TfrmChat::BuildMenus()
{
    auto* bar = new QMenuBar(this);
    const auto on = [this](QAction* action, void (TfrmChat::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };

    advpopFile = Menu(bar, LangStr("ChatWin", "001_men"), u"advpopFile"_s);
    S1 = Item(advpopFile, LangStr("ChatWin", "002_men"), u"S1"_s);
    menLookRecord = Item(advpopFile, LangStr("ChatWin", "003_men"), u"menLookRecord"_s);
    C1 = Item(advpopFile, LangStr("ChatWin", "004_men"), u"C1"_s);
    advpopFile->addSeparator();
    N8 = Item(advpopFile, LangStr("ChatWin", "005_men"), u"N8"_s);
    on(S1, &TfrmChat::S1Click);
    on(menLookRecord, &TfrmChat::menLookRecordClick);
    on(C1, &TfrmChat::C1Click);
    connect(N8, &QAction::triggered, this, &QWidget::close);

    advpopLook = Menu(bar, LangStr("ChatWin", "006_men"), u"advpopLook"_s);
    munShowNumber = CheckItem(advpopLook, LangStr("ChatWin", "007_men"), u"munShowNumber"_s);
    menAutoClose = CheckItem(advpopLook, LangStr("ChatWin", "008_men"), u"menAutoClose"_s);
    menAutoPop = CheckItem(advpopLook, LangStr("ChatWin", "009_men"), u"menAutoPop"_s);
    // Hidden: still applied from the preference.
    mnuOnTop = CheckItem(advpopLook, QString(), u"mnuOnTop"_s);
    mnuOnTop->setVisible(false);
    for (QAction* item : { munShowNumber, menAutoClose, menAutoPop }) {
        connect(item, &QAction::triggered, this, [this] {
            SaveChatSettings();
            ApplyChatSettings();
        });
    }

    advpopOption = Menu(bar, LangStr("ChatWin", "010_men"), u"advpopOption"_s);
    menModifyImage = Item(advpopOption, LangStr("ChatWin", "013_men"), u"menModifyImage"_s);
    menFriendInfo = Item(advpopOption, LangStr("ChatWin", "014_men"), u"menFriendInfo"_s);
    mnuUpdataDispImg = Item(advpopOption, LangStr("ChatWin", "010_fac"), u"mnuUpdataDispImg"_s);
    mnuRosterAdd = Item(advpopOption, LangStr("ChatWin", "067_fac"), u"mnuRosterAdd"_s);
    advpopOption->addSeparator();
    connect(menModifyImage, &QAction::triggered, this, [this] {
        if (environment_.Commands)
            Guarded([this] { environment_.Commands->ChangeOwnPortrait(this); });
    });
    on(menFriendInfo, &TfrmChat::menFriendInfoClick);
    on(mnuUpdataDispImg, &TfrmChat::mnuUpdataDispImgClick);
    on(mnuRosterAdd, &TfrmChat::mnuRosterAddClick);

    advpopHelp = Menu(bar, LangStr("ChatWin", "015_men"), u"advpopHelp"_s);
    RiloS1 = Item(advpopHelp, LangStr("ChatWin", "016_men"), u"RiloS1"_s);
    H3 = Item(advpopHelp, LangStr("ChatWin", "017_men"), u"H3"_s);
    RiloAbout = Item(advpopHelp, LangStr("ChatWin", "018_men"), u"RiloAbout"_s);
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

    popRosterAddOrMove = new QMenu(this);
    popRosterAddOrMove->setObjectName(u"popRosterAddOrMove"_s);
    connect(popRosterAddOrMove, &QMenu::aboutToShow, this, [this] { popRosterAddOrMovePopup(); });

    popMsgList = new QMenu(this);
    popMsgList->setObjectName(u"popMsgList"_s);
    connect(Item(popMsgList, LangStr("BROADCAST", "1023_fac"), u"Copy1"_s), &QAction::triggered, this,
        [this] { MsgList->copy(); });
    QAction* copyAll = Item(popMsgList, LangStr("BROADCAST", "1023_fac") + LangStr("SMS", "1718_msg"), u"CopyAll1"_s);
    connect(copyAll, &QAction::triggered, this, [this] {
        MsgList->selectAll();
        MsgList->copy();
    });
    connect(Item(popMsgList, LangStr("ChatWin", "008_fac"), u"Clear1"_s), &QAction::triggered, this,
        [this] { C1Click(); });

    popOut = new QMenu(this);
    popOut->setObjectName(u"popOut"_s);
    connect(Item(popOut, LangStr("BROADCAST", "1024_fac"), u"Copy2"_s), &QAction::triggered, this,
        [this] { MsgOut2->cut(); });
    connect(Item(popOut, LangStr("BROADCAST", "1023_fac"), u"Copy3"_s), &QAction::triggered, this,
        [this] { MsgOut2->copy(); });
    connect(Item(popOut, LangStr("BROADCAST", "1025_fac"), u"Paste2"_s), &QAction::triggered, this,
        [this] { MsgOut2->paste(); });

    getRosterImgTimer_ = session_.MakeTimer();
    getRosterImgTimer_->SetSingleShot(true);
    getRosterImgTimer_->SetHandler([] {});
    return bar;
}

// ---- file ----

bool TfrmChat::SaveConversation(const QString& fileName) const
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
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
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

void TfrmChat::S1Click()
{
    QFileDialog* dialog = MakeSaveDialog();
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) { SaveConversation(file); });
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

void TfrmChat::mnuUpdataDispImgClick()
{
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
    popRosterAddOrMove->popup(btnAddRoster->mapToGlobal(QPoint(0, btnAddRoster->height())));
}

void TfrmChat::popRosterAddOrMovePopup()
{
    if (!session_.Authenticated())
        return;
    popRosterAddOrMove->clear();
    for (const QString& group : session_.Roster().GroupNames()) {
        auto* item = new QAction(group, popRosterAddOrMove);
        connect(item, &QAction::triggered, this, [this, group] { Guarded([this, group] { mnuChangeGroupClick(group); }); });
        const QList<QAction*> items = popRosterAddOrMove->actions();
        popRosterAddOrMove->insertAction(items.isEmpty() ? nullptr : items.first(), item);
    }
}

void TfrmChat::mnuChangeGroupClick(const QString& group)
{
    if (isContact_)
        MoveToGroup(group);
    else
        AddPeerToRoster(group);
}

void TfrmChat::UpdateAddButton()
{
    if (controller_ && session_.Roster().IsSubscribedTo(TJabberID(controller_->Jid())))
        isContact_ = true;
    const QString hint = LangStr("ChatWin", isContact_ ? "066_msg" : "065_msg");
    btnAddRoster->setText(LangStr("RiloMain", isContact_ ? "015_men" : "012_men"));
    btnAddRoster->setToolTip(hint);
}

void TfrmChat::MoveToGroup(const QString& group)
{
    if (!controller_)
        return;
    const TJabberID jid(controller_->Jid());
    TJabberRosterItem* item = session_.Roster().Find(jid.BareJid());
    if (!item || !session_.Roster().IsSubscribedTo(jid) || item->groups.isEmpty())
        return;
    item->groups[0] = group;
    item->Update();
}

void TfrmChat::AddPeerToRoster(const QString& group)
{
    if (!peerId_)
        return;
    const QString bare = peerId_->BareJid();
    if (environment_.Commands && environment_.Commands->WarnIfAlreadyContact(bare))
        return;
    const TJabberRosterItem* item = session_.Roster().Find(bare);
    const QString name = item ? item->GetDisplayName() : peerId_->User();
    session_.Roster().AddItem(bare, name, group, true, QString());
}

// ---- frame ----

void TfrmChat::SetMaximized(int state)
{
    if (state == 2) {
        restoreBounds_ = geometry();
        if (QScreen* screen = this->screen())
            setGeometry(screen->availableGeometry());
        maxState_ = 2;
    } else {
        maxState_ = 0;
        if (restoreBounds_.isValid())
            setGeometry(restoreBounds_);
    }
}

} // namespace rilo
