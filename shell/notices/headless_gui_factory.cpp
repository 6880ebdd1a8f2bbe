/*
 * Stands in for the GUI factory's windows by writing to a log what would have appeared. A
 * subscription form is a plain in-memory object that stores what the factory sets and logs one
 * line when shown. The windows object owns both the log and the latest form.
 */
#include "shell/notices/headless_gui_factory.h"

#include "core/jabber_message.h"

using namespace Qt::StringLiterals;

namespace rilo {

class THeadlessFactoryWindows::TLoggedSubscribeForm : public TSubscribeForm {
public:
    explicit TLoggedSubscribeForm(const TClientLog& log)
        : log_(log)
    {
    }

    QStringList Groups() const override { return groups_; }
    void SetGroups(const QStringList& groups) override { groups_ = groups; }
    void SetJid(const QString& jid) override { jid_ = jid; }
    void SetTitle(const QString& text) override { title_ = text; }
    bool HasContact(const QString& bareJid) const override { return contacts_.contains(bareJid); }
    void AddContact(const QString&, const QString& bareJid, bool) override { contacts_.append(bareJid); }
    void Show() override { log_(u"subscription request from %1: %2"_s.arg(jid_, title_)); }

private:
    // Refers to the owner's log_, which is declared before form_ and so outlives the form on
    // destruction.
    const TClientLog& log_;
    QStringList groups_;
    QString jid_;
    QString title_;
    QStringList contacts_;
};

THeadlessFactoryWindows::THeadlessFactoryWindows(TClientLog log)
    : log_(std::move(log))
{
}

// Defined here because form_'s deleter needs the complete TLoggedSubscribeForm, which the header
// only declares.
THeadlessFactoryWindows::~THeadlessFactoryWindows() = default;

TChatForm* THeadlessFactoryWindows::OpenChatWindow(
    const QString& bareJid, const QString& resource, bool, const QString&)
{
    log_(u"chat window for %1 (resource \"%2\")"_s.arg(bareJid, resource));
    // Null makes the factory stop before it asks for a notification.
    return nullptr;
}

void THeadlessFactoryWindows::DoNotify(TChatForm& window, const QString& prefKey, const QString& text, int)
{
    log_(u"notify %1 (chat with %2): %3"_s.arg(prefKey, window.PeerNick(), text));
}

TSubscribeForm* THeadlessFactoryWindows::CreateSubscribeForm()
{
    // Replacing the form destroys the previous one, so pointers from earlier calls become invalid.
    // Each new form starts with no groups or contacts, so the factory fills it afresh.
    form_ = std::make_unique<TLoggedSubscribeForm>(log_);
    return form_.get();
}

void THeadlessFactoryWindows::ShowRiserAction(const QString& text, const QString& data, const QString& actionName)
{
    ShowOwnerlessActionToast(log_, text, data, actionName);
}

void THeadlessFactoryWindows::AppendMessageToHisLog(const TJabberMessage& message)
{
    log_(u"normal message from "_s + message.from);
}

} // namespace rilo
