/*
 * Confirms the removal of one contact and carries it out on OK. ShowRemoveContact builds the
 * dialog and runs it modally; the constructor chooses title, text and size from the contact's
 * roster entry and its denied state. OK leads to BitBtn1Click, which does the work and then
 * accepts; the other button just rejects and changes nothing. The session is held by reference and
 * the form manager by plain pointer, so both must outlive the dialog.
 */
#include "contacts/remove_contact_form.h"

#include "core/jabber_session.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "ui/modal_form_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

TfrmRemove::TfrmRemove(TJabberSession& session, const QString& jid, const QString& group,
    TModalFormManager* modalForms, TCloseChatWindow closeChat)
    : QDialog(nullptr)
    , TitleLabel(new QLabel(LangStr("Roster", "340_lbl"), this))
    , lblBlockedTitle(new QLabel(LangStr("Roster", "424"), this))
    , BitBtn1(new QPushButton(LangStr("Roster", "341_btn"), this))
    , BitBtn2(new QPushButton(LangStr("Roster", "342_btn"), this))
    , session_(session)
    , jid_(jid)
    , group_(group)
    , modalForms_(modalForms)
    , closeChat_(std::move(closeChat))
{
    setObjectName(u"frmRemove"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(LangStr("Roster", "407_frm"));
    TitleLabel->setObjectName(u"TitleLabel"_s);
    lblBlockedTitle->setObjectName(u"lblBlockedTitle"_s);
    for (QLabel* label : { TitleLabel, lblBlockedTitle }) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
    }
    BitBtn1->setObjectName(u"BitBtn1"_s);
    BitBtn2->setObjectName(u"BitBtn2"_s);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TitleLabel);
    layout->addWidget(lblBlockedTitle);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // A JID that the roster doesn't know keeps the general title set above. A display name that is
    // blank after trimming gives way to the bare JID, so the title still tells who is meant.
    if (const TJabberRosterItem* item = session_.Roster().Find(jid_)) {
        const QString name = item->GetDisplayName();
        setWindowTitle(LangStr("Roster", "385") + (Trim(name).isEmpty() ? item->jid->BareJid() : name));
    }
    // Both labels sit in the layout and exactly one is shown. A denied contact gets the larger 360
    // by 150 window, any other one 300 by 110.
    const bool blocked = session_.IsDenied(jid_);
    TitleLabel->setVisible(!blocked);
    lblBlockedTitle->setVisible(blocked);
    setFixedSize(blocked ? QSize(360, 150) : QSize(300, 110));

    if (modalForms_)
        modalForms_->RegisterForm(this, TModalFormManager::CloseModeClose);
}

TfrmRemove::~TfrmRemove()
{
    if (modalForms_)
        modalForms_->UnregisterForm(this);
}

void TfrmRemove::BitBtn1Click()
{
    // The chat is looked up by the JID as given, but the callback expects the bare form. An empty
    // callback is skipped, as calling an empty std::function throws.
    const QString bare = TJabberID(jid_).BareJid();
    if (session_.ChatList().FindChat(jid_) && closeChat_)
        closeChat_(bare);
    auto presence = std::make_unique<TXMLTag>(u"presence"_s);
    presence->SetAttr(u"to"_s, jid_);
    presence->SetAttr(u"type"_s, u"unsubscribe"_s);
    session_.SendTag(std::move(presence));
    // No roster removal: the rows go at the next refresh of their groups.
    session_.Roster().MarkRemoved(jid_);
    accept();
}

void ShowRemoveContact(TJabberSession& session, const QString& jid, const QString& group,
    TModalFormManager* modalForms, TCloseChatWindow closeChat)
{
    // The dialog pointer is dead once exec() returns: with WA_DeleteOnClose set, QDialog deletes
    // the object at the end of exec().
    auto* dialog = new TfrmRemove(session, jid, group, modalForms, std::move(closeChat));
    dialog->exec();
}

} // namespace rilo
