#pragma once

#include <QString>

namespace rilo {

class TXMLTag;

// One phone entry of a vCard: kind flags and the number.
class TXMLVCardTel {
public:
    TXMLVCardTel() = default;
    TXMLVCardTel(bool home, bool work, bool voice, bool fax, bool cell)
        : Home(home)
        , Work(work)
        , Voice(voice)
        , Fax(fax)
        , Cell(cell)
    {
    }

    bool Home = false;
    bool Work = false;
    bool Voice = false;
    bool Fax = false;
    bool Cell = false;
    QString Number;
};

// A user's profile as exchanged in "vcard-temp" packets, in the service's flat layout: every
// field is a direct lower-case child of vCard.
class TXMLVCard {
public:
    TXMLVCard();

    // Reads the fields from the first vCard child of the element (normally the iq). Fields
    // whose element is absent keep their values; no vCard child changes nothing.
    void Parse(const TXMLTag& element);

    // Adds a vCard child holding every field, empty ones included.
    void WriteTo(TXMLTag& element) const;

    QString FullName; // fn
    QString Nickname; // nickname
    QString Email; // email
    QString Bday; // bday
    QString Role; // role
    QString Desc; // desc
    QString Sign; // sign
    QString Gender; // gender: "male" or "girl"
    QString Street; // street
    QString Region; // region
    QString Country; // country

    // Phone entries; not carried in the XML, filled by the windows that use them.
    TXMLVCardTel WorkVoice;
    TXMLVCardTel WorkFax;
    TXMLVCardTel WorkCell;
    TXMLVCardTel HomeCell;
    TXMLVCardTel HomeVoice;
    TXMLVCardTel HomeFax;
};

} // namespace rilo
