#include "app/portrait_part.h"

#include "core/jabber_session.h"
#include "core/xml_tag.h"

#include <QFileInfo>
#include <QImage>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

TPortraitPart* currentPart = nullptr;

QString LowerFileName(const QString& path)
{
    return QFileInfo(path).fileName().toLower();
}

bool SameContact(const QString& a, const QString& b)
{
    return TPelkFaceImagMgr::PortraitKey(a).compare(TPelkFaceImagMgr::PortraitKey(b), Qt::CaseInsensitive)
        == 0;
}

} // namespace

TPortraitPart::TPortraitPart(
    TJabberSession& session, QLabel* ownPicture, TPelkFaceImagMgr::TEnvironment environment)
    : session_(session)
    , ownPicture_(ownPicture)
    , module_(session, std::move(environment))
    , byId_(std::make_unique<TMainPortraits>(session, static_cast<TPortraitServices&>(*this)))
{
    module_.OnRequestPortraitId = [this](const QString& jid) { RequestPortraitId(jid); };
    SetProcessPortraits(&module_);
    currentPart = this;
}

TPortraitPart::~TPortraitPart()
{
    End();
    if (currentPart == this)
        currentPart = nullptr;
}

TPortraitPart* TPortraitPart::Current()
{
    return currentPart;
}

QString TPortraitPart::ContactPortraitFile(const QString& bareJid) const
{
    return module_.GetContactPortraitFile(session_.GetBareJid(), bareJid);
}

int TPortraitPart::FollowContact(const QString& bareJid, std::function<void(const QString& file)> changed)
{
    followers_[++lastFollower_] = { bareJid, std::move(changed) };
    return lastFollower_;
}

void TPortraitPart::UnfollowContact(int id)
{
    followers_.erase(id);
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

bool TPortraitPart::IsOtherContactsPortraitFile(const QString& contact, const QString& name)
{
    const TPelkFaceImagMgr* manager = module_.Manager();
    const QString own = session_.GetBareJid();
    return manager
        && (manager->IsOtherContactsPortrait(own, contact, name)
            || manager->IsOtherAccountsPicture(own, name));
}

QString TPortraitPart::PathOf(const QString& name, bool custom) const
{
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
    TPelkFaceImagMgr* manager = module_.Manager();
    if (!manager)
        return;
    manager->RefreshContactImages(TPelkFaceImagMgr::PortraitKey(contact), PathOf(name, custom));
    // A follower may unfollow while it is told.
    std::vector<std::function<void(const QString&)>> told;
    for (const auto& [id, follower] : followers_) {
        if (SameContact(follower.Contact, contact))
            told.push_back(follower.Changed);
    }
    for (const auto& changed : told)
        changed(PathOf(name, custom));
}

bool TPortraitPart::SavePortraitData(const QString& name, const QByteArray& base64)
{
    return module_.SavePortraitData(name, QString::fromLatin1(base64));
}

QString TPortraitPart::CustomPortraitFolder()
{
    const TPelkFaceImagMgr* manager = module_.Manager();
    return manager ? manager->CustomFaceFolder() : QString();
}

void TProgramChatPortraits::LoadOwnPortrait(QLabel* image, const QString& ownJid)
{
    if (TPortraitModule* module = ProcessPortraits())
        module->LoadOwnPortrait(image, ownJid);
}

void TProgramChatPortraits::AttachOwnPortrait(QLabel* image)
{
    if (TPortraitModule* module = ProcessPortraits())
        module->AttachOwnPortrait(image);
}

void TProgramChatPortraits::DetachOwnPortrait(QLabel* image)
{
    if (TPortraitModule* module = ProcessPortraits())
        module->DetachOwnPortrait(image);
}

void TProgramChatPortraits::LoadContactPortrait(QLabel* image, const QString& ownJid, const QString& peerJid)
{
    if (TPortraitModule* module = ProcessPortraits())
        module->LoadContactPortrait(image, ownJid, peerJid);
}

void TProgramChatPortraits::AttachContactPortrait(QLabel* image, const QString& peerJid)
{
    if (TPortraitModule* module = ProcessPortraits())
        module->AttachContactPortrait(image, peerJid);
}

void TProgramChatPortraits::DetachContactPortrait(QLabel* image, const QString& peerJid)
{
    if (TPortraitModule* module = ProcessPortraits())
        module->DetachContactPortrait(image, peerJid);
}

std::optional<QFont> TProgramChatPortraits::LoadContactFont(const QString& ownJid, const QString& peerJid)
{
    TPortraitModule* module = ProcessPortraits();
    const std::optional<TPortraitFont> stored
        = module ? module->LoadContactFont(ownJid, peerJid) : std::nullopt;
    if (!stored || stored->Name.isEmpty())
        return std::nullopt;
    QFont font(stored->Name);
    if (stored->Size > 0)
        font.setPointSize(stored->Size);
    font.setBold(stored->Bold);
    font.setItalic(stored->Italic);
    font.setUnderline(stored->Underline);
    font.setStrikeOut(stored->StrikeOut);
    return font;
}

void TProgramChatPortraits::SaveContactFont(const QString& ownJid, const QString& peerJid, const QFont& font)
{
    TPortraitModule* module = ProcessPortraits();
    if (!module)
        return;
    // The font dialog has no colour: the recorded one stays.
    TPortraitFont stored = module->LoadContactFont(ownJid, peerJid).value_or(TPortraitFont {});
    stored.Name = font.family();
    stored.Size = font.pointSize();
    stored.Bold = font.bold();
    stored.Italic = font.italic();
    stored.Underline = font.underline();
    stored.StrikeOut = font.strikeOut();
    module->SaveContactFont(ownJid, peerJid, stored);
}

QImage TProgramAudioPortraits::Portrait(const QString& bareJid)
{
    TPortraitPart* part = TPortraitPart::Current();
    const QString file = part ? part->ContactPortraitFile(bareJid) : QString();
    return file.isEmpty() ? QImage() : QImage(file);
}

int TProgramAudioPortraits::FollowPortrait(const QString& bareJid, std::function<void(const QImage&)> changed)
{
    TPortraitPart* part = TPortraitPart::Current();
    if (!part)
        return -1;
    return part->FollowContact(
        bareJid, [changed = std::move(changed)](const QString& file) { changed(QImage(file)); });
}

void TProgramAudioPortraits::UnfollowPortrait(int id)
{
    if (TPortraitPart* part = TPortraitPart::Current())
        part->UnfollowContact(id);
}

namespace {

// The label and the contact it follows; lets go of it when it goes.
struct TFollowedPicture {
    QPointer<QLabel> Image;
    QString Contact;

    void Detach() const
    {
        if (TPortraitModule* module = ProcessPortraits(); module && Image)
            module->DetachContactPortrait(Image, Contact);
    }
    ~TFollowedPicture() { Detach(); }
};

} // namespace

std::function<void(QLabel& image, const QString& ownJid, const QString& contactJid)>
FollowingContactPortrait()
{
    auto picture = std::make_shared<TFollowedPicture>();
    return [picture](QLabel& image, const QString& ownJid, const QString& contactJid) {
        TPortraitModule* module = ProcessPortraits();
        if (!module)
            return;
        picture->Detach();
        picture->Image = &image;
        picture->Contact = contactJid;
        module->LoadContactPortrait(&image, ownJid, contactJid);
        module->AttachContactPortrait(&image, contactJid);
    };
}

} // namespace rilo
