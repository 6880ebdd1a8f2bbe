/*
 * Moves a user's profile between its fields and a vCard element. Reading and writing each use a
 * table that pairs an element name with a member, so a new field needs an entry in both. The phone
 * entries take no part in either direction.
 */
#include "core/xml_vcard.h"

#include "core/xml_tag.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {

// The flags run home, work, voice, fax, cell, so WorkFax sets the second and fourth. The numbers
// start empty.
TXMLVCard::TXMLVCard()
    : WorkVoice(false, true, true, false, false)
    , WorkFax(false, true, false, true, false)
    , WorkCell(false, true, false, false, true)
    , HomeCell(true, false, false, false, true)
    , HomeVoice(true, false, true, false, false)
    , HomeFax(true, false, false, true, false)
{
}

void TXMLVCard::Parse(const TXMLTag& element)
{
    const TXMLTag* vcard = element.FirstChild(u"vCard"_s);
    if (!vcard)
        return;
    const std::pair<QString, QString*> fields[] = {
        { u"gender"_s, &Gender },
        { u"fn"_s, &FullName },
        { u"nickname"_s, &Nickname },
        { u"email"_s, &Email },
        { u"role"_s, &Role },
        { u"bday"_s, &Bday },
        { u"sign"_s, &Sign },
        { u"desc"_s, &Desc },
        { u"street"_s, &Street },
        { u"region"_s, &Region },
        { u"country"_s, &Country },
    };
    // A child that is present overwrites its field even when its text is empty.
    for (const auto& [name, field] : fields) {
        if (const TXMLTag* child = vcard->FirstChild(name))
            *field = child->Text();
    }
}

void TXMLVCard::WriteTo(TXMLTag& element) const
{
    TXMLTag* vcard = element.AddChild(u"vCard"_s);
    vcard->SetAttr(u"xmlns"_s, u"vcard-temp"_s);
    // The order here is the order in which the children are added.
    const std::pair<QString, const QString*> fields[] = {
        { u"fn"_s, &FullName },
        { u"nickname"_s, &Nickname },
        { u"email"_s, &Email },
        { u"role"_s, &Role },
        { u"bday"_s, &Bday },
        { u"gender"_s, &Gender },
        { u"desc"_s, &Desc },
        { u"sign"_s, &Sign },
        { u"street"_s, &Street },
        { u"region"_s, &Region },
        { u"country"_s, &Country },
    };
    for (const auto& [name, field] : fields)
        vcard->AddChildWithText(name, *field);
}

} // namespace rilo
