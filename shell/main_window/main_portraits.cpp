/*
 * Fetches portraits over vCard requests in up to two rounds: the first reply carries a file name,
 * and a second request brings the picture when that name is a generated one not yet recorded. Both
 * requests leave through SendVCardGet, and their replies arrive later in PortraitIdResult and
 * PortraitDataResult. A reply is assigned to an account by its sender, not by the request it
 * answers. The portrait services record names, save files and redraw, while this code decides
 * whether a name may be taken and when a former picture can be deleted.
 */
#include "shell/main_window/main_portraits.h"

#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "ui/public_function.h"

#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr int kPortraitRequestTimeout = 300;

// The account a reply is from: the own account's server leaves "from" out.
QString ReplyAccount(const TXMLTag& tag, const QString& own)
{
    const QString from = tag.GetAttr(u"from"_s);
    const qsizetype slash = from.indexOf(u'/');
    // "ann@host/Home" becomes "ann@host"; without a slash indexOf gives -1 and the whole text is
    // taken.
    return from.isEmpty() ? own : slash < 0 ? from : from.left(slash);
}

bool SameAccount(const QString& a, const QString& b)
{
    // A resource counts as part of the text, so "ann@host/Vexa" does not match "ann@host".
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The "portraitid" of a result that counts; none otherwise.
const TXMLTag* PortraitIdOf(const QString& event, const TXMLTag* tag)
{
    // A non-null result also proves that the tag and its vCard exist, which both result methods
    // rely on when they read the tag again.
    if (event != EventXml || !tag || tag->GetAttr(u"type"_s) != u"result"_s)
        return nullptr;
    const TXMLTag* vcard = tag->FirstChild(u"vCard"_s);
    return vcard ? vcard->FirstChild(u"portraitid"_s) : nullptr;
}

} // namespace

TMainPortraits::TMainPortraits(TJabberSession& session, TPortraitServices& services)
    : session_(session)
    , services_(services)
{
}

TMainPortraits::~TMainPortraits()
{
    *alive_ = false;
}

void TMainPortraits::SendVCardGet(const QString& to, bool withData)
{
    std::weak_ptr<bool> alive = alive_;
    TJabberIQ* iq = TJabberIQ::Create(
        session_, kPortraitRequestTimeout,
        [this, alive, withData](const QString& event, TXMLTag* tag) {
            // The reply can come after this object is gone. The weak pointer then no longer locks,
            // and "this" is not touched.
            if (!alive.lock())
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
    if (!SameAccount(to, session_.GetBareJid()))
        iq->To = to;
    TXMLTag* vcard = iq->Query();
    vcard->SetName(u"vCard"_s);
    vcard->AddChild(u"portraitid"_s);
    if (withData)
        vcard->AddChild(u"portraitdata"_s);
    iq->Send();
}

void TMainPortraits::RequestPortraitId(const QString& jid)
{
    SendVCardGet(jid, false);
}

void TMainPortraits::RequestPortraitData(const QString& fullJid)
{
    SendVCardGet(fullJid, true);
}

bool TMainPortraits::HeldByOthers(const QString& contact, const QString& name)
{
    return services_.IsOwnPortraitFile(name) || services_.IsOtherContactsPortraitFile(contact, name);
}

void TMainPortraits::DeleteCustomPortrait(const QString& contact, const QString& name)
{
    const QString folder = services_.CustomPortraitFolder();
    // With an empty folder the bare name would be resolved against the working directory, so
    // nothing is deleted then.
    if (!folder.isEmpty() && IsPlainFileName(name) && !HeldByOthers(contact, name))
        QFile::remove(folder + name);
}

void TMainPortraits::PortraitIdResult(const QString& event, TXMLTag* tag)
{
    const TXMLTag* portraitId = PortraitIdOf(event, tag);
    if (!portraitId)
        return;
    QString id = portraitId->Text();
    if (id.isEmpty())
        id = u"06.jpg"_s;
    // The recorded names are lowered as well before they are compared, so a difference in case
    // alone starts no new request.
    id = id.toLower();
    // A name from the server stays inside the portrait folders.
    if (!IsPlainFileName(id))
        return;
    const QString own = session_.GetBareJid();
    const QString from = ReplyAccount(*tag, own);
    if (SameAccount(from, own)) {
        if (id == services_.GetOwnPortraitFile().toLower())
            return;
        // A generated name is not recorded yet: that waits in PortraitDataResult until the picture
        // has been saved.
        if (IsGuidFileName(id))
            RequestPortraitData(from + u"/Vexa"_s);
        else if (services_.SetOwnPortraitFile(id, false) && services_.HasPortraitManager())
            services_.RefreshOwnImages(id, false);
        return;
    }
    const QString current = services_.GetContactPortraitFile(own, from).toLower();
    if (id == current)
        return;
    if (IsGuidFileName(id)) {
        // A contact never takes over a file of the own account's or another contact's.
        if (!HeldByOthers(from, id))
            RequestPortraitData(from + u"/Vexa"_s);
        return;
    }
    if (!services_.SetContactPortraitFile(from, id, false))
        return;
    if (services_.HasPortraitManager())
        services_.RefreshContactImages(from, id, false);
    // Read before the new name was recorded, "current" still holds the old one. Built-in faces
    // such as "06.jpg" are not generated names and stay on the disk.
    if (IsGuidFileName(current))
        DeleteCustomPortrait(from, current);
}

void TMainPortraits::PortraitDataResult(const QString& event, TXMLTag* tag)
{
    const TXMLTag* portraitId = PortraitIdOf(event, tag);
    if (!portraitId || !services_.HasPortraitManager())
        return;
    // Custom portraits are kept under generated names only.
    const QString id = portraitId->Text().toLower();
    if (!IsPlainFileName(id) || !IsGuidFileName(id))
        return;
    const QString own = session_.GetBareJid();
    const QString from = ReplyAccount(*tag, own);
    const bool ownAccount = SameAccount(from, own);
    // Nor does the own account overwrite a contact's or another account's picture.
    if (ownAccount ? services_.IsOtherContactsPortraitFile(from, id) : HeldByOthers(from, id))
        return;
    const TXMLTag* data = tag->FirstChild(u"vCard"_s)->FirstChild(u"portraitdata"_s);
    // The picture is saved before its name is recorded, so a failed save leaves the former
    // portrait in force.
    if (!services_.SavePortraitData(id, data ? data->Text().toLatin1() : QByteArray()))
        return;
    if (ownAccount) {
        if (services_.SetOwnPortraitFile(id, true))
            services_.RefreshOwnImages(id, true);
        return;
    }
    const QString former = services_.GetContactPortraitFile(own, from).toLower();
    if (!services_.SetContactPortraitFile(from, id, true))
        return;
    services_.RefreshContactImages(from, id, true);
    // The same name can come back with new data; without the comparison the file just saved would
    // be deleted.
    if (former != id && IsGuidFileName(former))
        DeleteCustomPortrait(from, former);
}

} // namespace rilo
