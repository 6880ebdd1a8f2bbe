/*
 * Checks how a vCard record is written below an iq element and read back from one. WriteTo is
 * compared with stored XML files, so the order and form of the elements are fixed to the
 * character. Parse is run on trees built by hand, often into a record that is already filled,
 * which shows the fields it leaves alone as well as those it sets. The phone entries stand apart:
 * they have preset flags but take no part in the written XML.
 */
#include "core/xml_vcard.h"

#include "core/xml_tag.h"
#include "platform/system_text.h"

#include "support/code_page_scope.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// A failed open is reported but doesn't end the test, since the fatal checks of GoogleTest need a
// function returning void. The text is then empty and the comparison in the caller fails too.
QString ReadFixture(const QString& name)
{
    QFile file(QStringLiteral(RILO_TEST_DATA_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// A record with every field set to a distinct value.
TXMLVCard FilledCard()
{
    // Distinct values make two swapped fields visible. The description holds markup characters so
    // that the stored file also covers escaping. The phone entries keep their presets.
    TXMLVCard card;
    card.FullName = u"Li Lei"_s;
    card.Nickname = u"Lei"_s;
    card.Email = u"lei@example.com"_s;
    card.Role = u"engineer"_s;
    card.Bday = u"1990-05-04"_s;
    card.Gender = u"male"_s;
    card.Desc = u"a & b <c>"_s;
    card.Sign = u"hello"_s;
    card.Street = u"1 Main St"_s;
    card.Region = u"Guangdong"_s;
    card.Country = u"China"_s;
    return card;
}

class XmlVCardTest : public test::Cp936Test {};

TEST_F(XmlVCardTest, WritesEveryFieldInWireOrderWithLongFormForEmptyOnes)
{
    TXMLTag fresh(u"iq"_s);
    // A default record still writes its elements, so a receiver sees each field present and empty.
    TXMLVCard().WriteTo(fresh);
    EXPECT_EQ(fresh.ToXml(), ReadFixture(u"vcard_empty.xml"_s));

    TXMLTag full(u"iq"_s);
    FilledCard().WriteTo(full);
    EXPECT_EQ(full.ToXml(), ReadFixture(u"vcard_full.xml"_s));
}

TEST_F(XmlVCardTest, ParseReadsBackWhatWriteToWrote)
{
    TXMLTag iq(u"iq"_s);
    const TXMLVCard written = FilledCard();
    written.WriteTo(iq);

    // The record starts out empty, so each equality below shows that the field was really read.
    // The tree is passed on directly and never becomes text, so escaping plays no part here.
    TXMLVCard read;
    read.Parse(iq);
    EXPECT_EQ(read.FullName, written.FullName);
    EXPECT_EQ(read.Nickname, written.Nickname);
    EXPECT_EQ(read.Email, written.Email);
    EXPECT_EQ(read.Role, written.Role);
    EXPECT_EQ(read.Bday, written.Bday);
    EXPECT_EQ(read.Gender, written.Gender);
    EXPECT_EQ(read.Desc, written.Desc);
    EXPECT_EQ(read.Sign, written.Sign);
    EXPECT_EQ(read.Street, written.Street);
    EXPECT_EQ(read.Region, written.Region);
    EXPECT_EQ(read.Country, written.Country);
}

TEST_F(XmlVCardTest, ParseWithoutVCardChildChangesNothing)
{
    TXMLTag iq(u"iq"_s);
    // This "fn" sits under an element of another name, so finding it would mean that Parse doesn't
    // check for the vCard.
    iq.AddChild(u"query"_s)->AddChildWithText(u"fn"_s, u"Other"_s);
    // A vCard further down is not the iq's child.
    iq.AddChild(u"x"_s)->AddChild(u"vCard"_s)->AddChildWithText(u"fn"_s, u"Deep"_s);

    // Starting from a filled record reveals a Parse that clears the fields before it looks for the
    // vCard.
    TXMLVCard card = FilledCard();
    card.Parse(iq);
    EXPECT_EQ(card.FullName, u"Li Lei"_s);
    EXPECT_EQ(card.Country, u"China"_s);
}

TEST_F(XmlVCardTest, ParseSetsOnlyPresentFieldsToTheirTrimmedFirstText)
{
    TXMLTag iq(u"iq"_s);
    TXMLTag* vcard = iq.AddChild(u"vCard"_s);
    vcard->AddChildWithText(u"fn"_s, u" Li \t"_s);
    // The child element splits the text of "sign" into two nodes, and only "first" is taken.
    TXMLTag* sign = vcard->AddChildWithText(u"sign"_s, u"first"_s);
    sign->AddChild(u"b"_s);
    sign->AddText(u"second"_s);
    vcard->AddChild(u"email"_s); // present but empty: clears the field
    // Element names are compared with regard to case. The upper-case entries are ignored, so the
    // full name stays "Li" and the nickname keeps its old value.
    vcard->AddChildWithText(u"FN"_s, u"upper"_s);
    vcard->AddChildWithText(u"NICKNAME"_s, u"upper"_s);

    TXMLVCard card = FilledCard();
    card.Parse(iq);
    EXPECT_EQ(card.FullName, u"Li"_s);
    EXPECT_EQ(card.Sign, u"first"_s);
    EXPECT_EQ(card.Email, QString());
    EXPECT_EQ(card.Nickname, u"Lei"_s);
    EXPECT_EQ(card.Role, u"engineer"_s);
    EXPECT_EQ(card.Country, u"China"_s);
}

TEST_F(XmlVCardTest, ParseTakesTheFirstOfRepeatedFieldsAndTheFirstVCard)
{
    TXMLTag iq(u"iq"_s);
    TXMLTag* first = iq.AddChild(u"vCard"_s);
    first->AddChildWithText(u"nickname"_s, u"one"_s);
    first->AddChildWithText(u"nickname"_s, u"two"_s);
    // A second vCard isn't merged into the first: its region is never read, and the field stays
    // empty.
    iq.AddChild(u"vCard"_s)->AddChildWithText(u"region"_s, u"later"_s);

    TXMLVCard card;
    card.Parse(iq);
    EXPECT_EQ(card.Nickname, u"one"_s);
    EXPECT_EQ(card.Region, QString());
}

TEST_F(XmlVCardTest, CreatesTheSixPresetPhoneEntries)
{
    struct Case {
        const char* name;
        // A pointer to member lets one loop visit the six entries, with the expected flags in the
        // same row.
        const TXMLVCardTel TXMLVCard::*entry;
        bool home, work, voice, fax, cell;
    };
    // Each entry has one place flag, home or work, and one kind flag, voice, fax or cell. The
    // numbers start empty.
    const Case cases[] = {
        { "work voice", &TXMLVCard::WorkVoice, false, true, true, false, false },
        { "work fax", &TXMLVCard::WorkFax, false, true, false, true, false },
        { "work cell", &TXMLVCard::WorkCell, false, true, false, false, true },
        { "home cell", &TXMLVCard::HomeCell, true, false, false, false, true },
        { "home voice", &TXMLVCard::HomeVoice, true, false, true, false, false },
        { "home fax", &TXMLVCard::HomeFax, true, false, false, true, false },
    };
    const TXMLVCard card;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TXMLVCardTel& tel = card.*(c.entry);
        EXPECT_EQ(tel.Home, c.home);
        EXPECT_EQ(tel.Work, c.work);
        EXPECT_EQ(tel.Voice, c.voice);
        EXPECT_EQ(tel.Fax, c.fax);
        EXPECT_EQ(tel.Cell, c.cell);
        EXPECT_TRUE(tel.Number.isEmpty());
    }
}

TEST_F(XmlVCardTest, PhoneNumbersAreNotWritten)
{
    TXMLVCard card;
    // The output equals that of an empty record, so a phone number is lost when a record is
    // written and parsed again.
    card.HomeCell.Number = u"13800138000"_s;
    TXMLTag iq(u"iq"_s);
    card.WriteTo(iq);
    EXPECT_EQ(iq.ToXml(), ReadFixture(u"vcard_empty.xml"_s));
}

} // namespace
} // namespace rilo
