/*
 * Keeps the voice-mail list docked on its page and feeds it. A call without an element makes the
 * list if needed and reloads it; a pushed notice is merged into the list and may raise a toast.
 * Services the caller left empty are filled in here, so that messages open in the attached item
 * views. The list can disappear along with its panel, in which case the next call makes a new one.
 */
#include "app/voice_mail_part.h"

#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "app/voice_message_part.h"
#include "telephony/voice_mail_store.h"
#include "text/language_strings.h"

#include <QLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

TVoiceMailPart::TVoiceMailPart(TJabberSession& session, std::function<QWidget*()> dockPanel,
    std::function<void(const QString& text)> newVoiceMailToast, TVoiceMailListServices services)
    : session_(session)
    , dockPanel_(std::move(dockPanel))
    , newVoiceMailToast_(std::move(newVoiceMailToast))
    , services_(std::move(services))
{
    // From here on Session, ShowItemView and CloseItemView are set, which is why
    // CloseVoiceMailList calls the last of them untested.
    if (!services_.Session)
        services_.Session = [&session] { return &session; };
    if (!services_.ShowItemView)
        services_.ShowItemView = [this](QWidget*, const TXMLTag& message, std::function<void(int)> act) {
            ShowItemView(message, std::move(act));
        };
    if (!services_.CloseItemView)
        services_.CloseItemView = [this] { CloseItemView(); };
}

TVoiceMailPart::~TVoiceMailPart()
{
    // The fallback services capture this, so the list must not outlive the part.
    CloseVoiceMailList();
}

void TVoiceMailPart::MakeList()
{
    QWidget* panel = dockPanel_ ? dockPanel_() : nullptr;
    auto* list = new TAudioInfoForm(services_, panel);
    if (panel) {
        if (!panel->layout()) {
            auto* layout = new QVBoxLayout(panel);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        panel->layout()->addWidget(list);
    }
    list_ = list;
    list->show();
}

void TVoiceMailPart::ShowVoiceMailList(const TXMLTag* pushed)
{
    const bool made = !list_;
    if (made)
        MakeList();
    if (!pushed) {
        list_->Reload();
        return;
    }
    // A list just made is loaded before the merge; one that already exists takes the notice as it
    // stands.
    if (made)
        list_->Reload();
    // This test comes after the list is made, so a denied sender's notice may still bring up the
    // list, but it merges nothing and shows no toast.
    const QString sender = pushed->GetAttr(u"from"_s);
    if (session_.IsDenied(sender))
        return;
    TVoiceMailMergeHost host;
    host.Roster = &session_.Roster();
    host.VoiceMailHost = services_.VoiceMailHost;
    host.HasFreeSpace = services_.HasFreeDiskSpace;
    host.Toast = services_.Toast;
    // Into the list's own store: a copy merged beside it would be lost when the list saves.
    const bool added = list_->MergeNotice(*pushed, host);
    // The toast needs a merge that added something, the Leave_Word preference on and a toast
    // function to call.
    if (added && session_.Prefs().GetBool(u"Leave_Word"_s) && newVoiceMailToast_)
        newVoiceMailToast_(LangStr("AudioInfoUnit", "003_msg"));
}

void TVoiceMailPart::ShowItemView(const TXMLTag& message, std::function<void(int)> act)
{
    // The list takes the action as a plain int, so the view's enum value is converted on the way
    // back.
    if (views_)
        views_->ShowVoiceMailItem(
            &message, [act = std::move(act)](TSeeAudioInfoForm::TAction action) { act(int(action)); });
}

void TVoiceMailPart::CloseItemView()
{
    if (views_)
        views_->CloseVoiceMailItem();
}

void TVoiceMailPart::CloseVoiceMailList()
{
    if (!list_)
        return;
    // The open view holds a callback that came from the list, so it is closed before the list is
    // freed.
    services_.CloseItemView();
    list_->CloseQuery();
    delete list_.data();
    list_.clear();
}

} // namespace rilo
