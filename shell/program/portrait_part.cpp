#include "shell/program/portrait_part.h"

#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/life_token.h"
#include "core/xml_tag.h"
#include "shell/qe_utils.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr int kPortraitRequestTimeout = 300;
const QString kDefaultPortraitId = u"06.jpg"_s;

// The account a reply is from: the own account's server leaves "from" out.
QString ReplyAccount(const TXMLTag& tag, const QString& own)
{
    const QString from = tag.GetAttr(u"from"_s);
    return from.isEmpty() ? own : TextBefore(from, u"/"_s);
}

// The reply's "portraitid" element; null unless the reply is a result that holds one.
const TXMLTag* PortraitIdOf(const QString& event, const TXMLTag* tag)
{
    if (event != EventXml || !tag || tag->GetAttr(u"type"_s) != u"result"_s)
        return nullptr;
    const TXMLTag* card = tag->FirstChild(u"vCard"_s);
    return card ? card->FirstChild(u"portraitid"_s) : nullptr;
}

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
{
    module_.OnRequestPortraitId = [this](const QString& jid) { RequestPortraitId(jid); };
    SetProcessPortraits(&module_);
}

TPortraitPart::~TPortraitPart()
{
    End();
}

void TPortraitPart::End()
{
    life_.Expire();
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

void TPortraitPart::SendPortraitRequest(const QString& to, bool withData)
{
    const TLifeToken::TWatch alive = life_.Watch();
    TJabberIQ* iq = TJabberIQ::Create(
        session_, kPortraitRequestTimeout,
        [this, alive, withData](const QString& event, TXMLTag* tag) {
            if (!alive)
                return;
            if (withData)
                PortraitDataResult(event, tag);
            else
                PortraitIdResult(event, tag);
        },
        session_.NewID());
    iq->Namespace = u"vcard-temp"_s;
    iq->Type = u"get"_s;
    // The own account's card is asked without an address: its server answers without "from",
    // which only such a request accepts.
    if (to.compare(session_.GetBareJid(), Qt::CaseInsensitive) != 0)
        iq->To = to;
    TXMLTag* query = iq->Query();
    query->SetName(u"vCard"_s);
    query->AddChild(u"portraitid"_s);
    if (withData)
        query->AddChild(u"portraitdata"_s);
    iq->Send();
}

void TPortraitPart::RequestPortraitId(const QString& jid)
{
    SendPortraitRequest(jid, false);
}

void TPortraitPart::RequestPortraitData(const QString& fullJid)
{
    SendPortraitRequest(fullJid, true);
}

bool TPortraitPart::IsOwnCustomFile(const QString& name) const
{
    const QString own = session_.GetBareJid();
    if (LowerFileName(module_.GetOwnPortraitFile(own)) == name.toLower())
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

void TPortraitPart::PortraitIdResult(const QString& event, TXMLTag* tag)
{
    const TXMLTag* portraitId = PortraitIdOf(event, tag);
    if (!portraitId)
        return;
    QString id = portraitId->Text();
    // The id names a file in the picture folders: a plain name or nothing.
    id = PlainPortraitName(id.isEmpty() ? kDefaultPortraitId : id.toLower());
    if (id.isEmpty())
        return;
    const QString own = session_.GetBareJid();
    const QString from = ReplyAccount(*tag, own);
    TPelkFaceImagMgr* manager = module_.Manager();
    if (from.compare(own, Qt::CaseInsensitive) == 0) {
        if (id == LowerFileName(module_.GetOwnPortraitFile(own)))
            return;
        if (IsGuidFileName(id))
            RequestPortraitData(from + u"/Vexa"_s);
        else if (module_.SetOwnPortraitFile(false, own, id) && manager)
            manager->RefreshOwnImages(manager->FaceFolder() + id);
        return;
    }
    const QString current = LowerFileName(module_.GetContactPortraitFile(own, from));
    if (id == current)
        return;
    if (IsGuidFileName(id)) {
        // A contact never takes over a file of the own account's.
        if (!IsOwnCustomFile(id))
            RequestPortraitData(from + u"/Vexa"_s);
        return;
    }
    if (!module_.SetContactPortraitFile(false, own, from, id) || !manager)
        return;
    manager->RefreshContactImages(TPelkFaceImagMgr::PortraitKey(from), manager->FaceFolder() + id);
    if (IsGuidFileName(current) && !IsOwnCustomFile(current))
        manager->DeleteCustomPortrait(current);
}

void TPortraitPart::PortraitDataResult(const QString& event, TXMLTag* tag)
{
    const TXMLTag* portraitId = PortraitIdOf(event, tag);
    TPelkFaceImagMgr* manager = module_.Manager();
    if (!portraitId || !manager)
        return;
    // Custom portraits are kept under generated names only.
    const QString id = PlainPortraitName(portraitId->Text().toLower());
    if (id.isEmpty() || !IsGuidFileName(id))
        return;
    const QString own = session_.GetBareJid();
    const QString from = ReplyAccount(*tag, own);
    const bool ownAccount = from.compare(own, Qt::CaseInsensitive) == 0;
    if (!ownAccount && IsOwnCustomFile(id))
        return;
    const TXMLTag* card = tag->FirstChild(u"vCard"_s);
    if (!manager->SavePortraitData(id, card->ChildText(u"portraitdata"_s)))
        return;
    const QString file = manager->CustomFaceFolder() + id;
    if (ownAccount) {
        if (manager->SetOwnPortraitFile(true, own, id))
            manager->RefreshOwnImages(file);
        return;
    }
    const QString former = LowerFileName(manager->GetContactPortraitFile(own, from));
    if (!manager->SetContactPortraitFile(true, own, from, id))
        return;
    manager->RefreshContactImages(TPelkFaceImagMgr::PortraitKey(from), file);
    if (former != id && IsGuidFileName(former) && !IsOwnCustomFile(former))
        manager->DeleteCustomPortrait(former);
}

} // namespace rilo
