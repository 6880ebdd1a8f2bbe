/*
 * Reads an XML descriptor and sorts its root's children: file removal and connection data are
 * dealt with while reading, everything else waits in a queue. RunStartupActions later hands that
 * queue to a target, which opens the chat, contact or profile window. Each successful read
 * replaces the queue, so actions not yet run are lost.
 */
#include "shell/startup/startup_descriptor.h"

#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "ui/client_services.h"

#include <QFile>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

struct TFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool valid = false;
    bool operator==(const TFileIdentity&) const = default;
};

TFileIdentity IdentityOf(const QString& path)
{
    struct stat info { };
    // lstat describes a symbolic link itself, not its target. That matches the removal, which
    // deletes the link.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return { info.st_dev, info.st_ino, true };
}

} // namespace

TStartupActions::TStartupActions() = default;
TStartupActions::~TStartupActions() = default;

void TStartupActions::ReadStartupDescriptor(
    const QString& path, std::unique_ptr<TXMLTag>& connect, TJabberID& jid)
{
    if (!QFile::exists(path))
        return;
    // "delete" removes the file that was read, and nothing that took its name meanwhile.
    const TFileIdentity read = IdentityOf(path);
    TXMLTagParser parser;
    parser.ParseFile(path);
    const std::unique_ptr<TXMLTag> root = parser.PopTag();
    if (!root)
        return;
    ClearStartupActions();
    for (TXMLTag* child : root->ChildTags()) {
        const QString name = child->GetName();
        if (name == u"delete") {
            if (read.valid && IdentityOf(path) == read)
                QFile::remove(path);
        } else if (name == u"connect") {
            // A copy, because root owns the child and frees it when this method returns. With
            // several "connect" elements the last one wins.
            connect = TXMLTag::CreateCopy(*child);
            jid = TJabberID(child->ChildText(u"host"_s));
        } else {
            actions_.push_back(TXMLTag::CreateCopy(*child));
        }
    }
}

void TStartupActions::RunStartupActions(TStartupActionTarget& target)
{
    // Taken out first: an action may read a new descriptor that fills the queue again.
    std::vector<std::unique_ptr<TXMLTag>> actions = std::move(actions_);
    actions_.clear();
    for (const std::unique_ptr<TXMLTag>& action : actions) {
        const QString jid = action->GetAttr(u"jid"_s);
        // Without a jid there is no one to act on, so the action is dropped.
        if (jid.isEmpty())
            continue;
        const QString name = action->GetName();
        if (name == u"chat")
            target.OpenChatWindow(jid);
        else if (name == u"subscribe")
            target.ShowAddContactForm(jid);
        else if (name == u"vcard")
            target.ShowProfile(jid);
    }
}

void TStartupActions::ClearStartupActions()
{
    actions_.clear();
}

} // namespace rilo
