/*
 * Joins the portrait module, the main window's own picture and the requests by portrait id on one
 * session. Most calls go on to the module, with the session's bare JID filled in where the caller
 * gives none. File names are handed out in lower case without their folder, and full paths are put
 * together only for refreshing images. The manager inside the module comes and goes through
 * CreatePortraitManager and FreePortraitManager, so code that uses it directly first checks that
 * it is there.
 */
#include "shell/program/portrait_part.h"

#include "core/jabber_session.h"
#include "core/xml_tag.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// For example, "faces/Cat.PNG" gives "cat.png"; an empty path gives an empty name.
QString LowerFileName(const QString& path)
{
    return QFileInfo(path).fileName().toLower();
}

} // namespace

TPortraitPart::TPortraitPart(
    TJabberSession& session, QLabel* ownPicture, TPelkFaceImagMgr::TEnvironment environment)
    : session_(session)
    , ownPicture_(ownPicture)
    , module_(session, std::move(environment))
    , byId_(std::make_unique<TMainPortraits>(session, static_cast<TPortraitServices&>(*this)))
{
    // The module's own id requests take the same route as those from outside, including the check
    // for byId_.
    module_.OnRequestPortraitId = [this](const QString& jid) { RequestPortraitId(jid); };
    SetProcessPortraits(&module_);
}

TPortraitPart::~TPortraitPart()
{
    End();
}

void TPortraitPart::End()
{
    // Replies still on their way are dropped.
    byId_.reset();
    module_.FreePortraitManager();
}

void TPortraitPart::CreatePortraitManager()
{
    module_.CreatePortraitManager();
}

void TPortraitPart::FreePortraitManager()
{
    module_.FreePortraitManager();
}

void TPortraitPart::AttachOwnPortrait(const QString& bareJid)
{
    module_.LoadOwnPortrait(ownPicture_, bareJid);
    module_.AttachOwnPortrait(ownPicture_);
}

void TPortraitPart::DetachOwnPortrait()
{
    module_.DetachOwnPortrait(ownPicture_);
}

void TPortraitPart::RequestPortraitId(const QString& jid)
{
    if (byId_)
        byId_->RequestPortraitId(jid);
}

bool TPortraitPart::HasPortraitManager()
{
    return module_.Manager() != nullptr;
}

QString TPortraitPart::GetOwnPortraitFile()
{
    return LowerFileName(module_.GetOwnPortraitFile(session_.GetBareJid()));
}

bool TPortraitPart::SetOwnPortraitFile(const QString& name, bool custom)
{
    return module_.SetOwnPortraitFile(custom, session_.GetBareJid(), name);
}

QString TPortraitPart::GetContactPortraitFile(const QString& ownBareJid, const QString& contact)
{
    return LowerFileName(module_.GetContactPortraitFile(ownBareJid, contact));
}

bool TPortraitPart::SetContactPortraitFile(const QString& contact, const QString& name, bool custom)
{
    return module_.SetContactPortraitFile(custom, session_.GetBareJid(), contact, name);
}

// True for the portrait in use, or for a name in the account's customfacelist; case is ignored in
// both. With "cat.png" in use, "Cat.PNG" matches at once and the list isn't read. Without a
// manager only the first test can succeed.
bool TPortraitPart::IsOwnPortraitFile(const QString& name)
{
    const QString own = session_.GetBareJid();
    if (GetOwnPortraitFile() == name.toLower())
        return true;
    const TPelkFaceImagMgr* manager = module_.Manager();
    const TXMLTag* list = manager ? manager->AccountChild(own, u"customfacelist"_s, false) : nullptr;
    if (!list)
        return false;
    const TXMLTagList images = list->ChildTagsNamed(u"img"_s);
    for (int i = 0; i < images.Count(); ++i) {
        if (images.GetTag(i)->Text().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString TPortraitPart::PathOf(const QString& name, bool custom) const
{
    // The manager is used unchecked: call this only after testing it, as both refresh methods do.
    // Folder and name are joined as they are, so the folder text must bring its own separator.
    const TPelkFaceImagMgr* manager = module_.Manager();
    return (custom ? manager->CustomFaceFolder() : manager->FaceFolder()) + name;
}

void TPortraitPart::RefreshOwnImages(const QString& name, bool custom)
{
    if (TPelkFaceImagMgr* manager = module_.Manager())
        manager->RefreshOwnImages(PathOf(name, custom));
}

void TPortraitPart::RefreshContactImages(const QString& contact, const QString& name, bool custom)
{
    if (TPelkFaceImagMgr* manager = module_.Manager())
        manager->RefreshContactImages(TPelkFaceImagMgr::PortraitKey(contact), PathOf(name, custom));
}

bool TPortraitPart::SavePortraitData(const QString& name, const QByteArray& base64)
{
    // Base64 text is pure ASCII, so the Latin-1 conversion loses nothing.
    return module_.SavePortraitData(name, QString::fromLatin1(base64));
}

QString TPortraitPart::CustomPortraitFolder()
{
    const TPelkFaceImagMgr* manager = module_.Manager();
    return manager ? manager->CustomFaceFolder() : QString();
}

} // namespace rilo
