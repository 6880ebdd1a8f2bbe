// Portraits by id: a contact's (or the own) portrait id asked in the vCard, a custom portrait's
// data fetched, and the portrait files kept up to date.

#include "shell/main_window/main_portraits.h"
#include "support/recording_web_services.h"
#include "support/session_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Feeds replies to the portrait handlers and checks what they send and which service calls they
// record. Contacts are known to the services by bare address, and portrait files by lower-case
// name.
class PortraitTest : public test::SessionFixture {
protected:
    // The order matters: the portraits need a connected session and a prepared service. Stanzas
    // sent while connecting are cleared so that each test counts only its own.
    void SetUp() override
    {
        SessionFixture::SetUp();
        MakeConnectedSession();
        sent.clear();
        // The trailing slash is needed because file names are appended to this folder as they are.
        services.customFolder = dir.path() + u"/CustomFace/"_s;
        QDir().mkpath(services.customFolder);
        portraits = std::make_unique<TMainPortraits>(*session, services);
    }
    // The portraits hold a reference to the session, so they go before the base class takes it
    // down.
    void TearDown() override
    {
        portraits.reset();
        SessionFixture::TearDown();
    }

    // Calls the handler directly, without a request before it, so a test can choose any sender and
    // id. The parsed tag lives only for the duration of the call.
    void IdResult(const QString& from, const QString& id)
    {
        portraits->PortraitIdResult(EventXml,
            test::XmlFixture(
                u"<iq type=\"result\" from=\"%1\"><vCard xmlns=\"vcard-temp\"><portraitid>%2</portraitid>"
                "</vCard></iq>"_s.arg(from, id))
                .get());
    }

    // Declared before the portraits, which refer to it, so it is also destroyed after them.
    test::RecordingPortraitServices services;
    std::unique_ptr<TMainPortraits> portraits;
};

// Upper case on purpose: the tests compare with the lower-case form to prove that names are
// normalised.
const QString kGuid = u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"_s;

TEST_F(PortraitTest, AsksForTheIdWithAnEmptyPortraitId)
{
    portraits->RequestPortraitId(u"bob@example.net"_s);
    // An assertion that stops the test, since the next lines read the first element.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"to=\"bob@example.net\""_s));
    EXPECT_TRUE(sent[0].contains(u"<vCard xmlns=\"vcard-temp\"><portraitid/></vCard>"_s))
        << sent[0].toStdString();
}

TEST_F(PortraitTest, AnEmptyIdRecordsTheDefaultBuiltInFace)
{
    IdResult(u"bob@example.net/Vexa"_s, QString());
    EXPECT_EQ(services.log.Of(u"SetContactPortraitFile"_s),
        (QList<QStringList> { { u"bob@example.net"_s, u"06.jpg"_s, u"built-in"_s } }));
    EXPECT_EQ(services.log.Count(u"RefreshContactImages"_s), 1);
}

TEST_F(PortraitTest, AGuidIdAsksForTheDataAtTheServicesResourceInLowerCase)
{
    IdResult(u"bob@example.net/Vexa"_s, kGuid + u".JPG"_s);
    ASSERT_EQ(sent.size(), 1);
    // The data is asked of the full address that sent the id, resource included.
    EXPECT_TRUE(sent[0].contains(u"to=\"bob@example.net/Vexa\""_s));
    EXPECT_TRUE(sent[0].contains(u"<portraitid/><portraitdata/>"_s));
    // Knowing the id is not enough to record it; the contact changes only once the data has been
    // saved.
    EXPECT_TRUE(services.log.IsEmpty());

    const QString id = kGuid.toLower() + u".jpg"_s;
    portraits->PortraitDataResult(EventXml,
        test::XmlFixture(u"<iq type=\"result\" from=\"bob@example.net/Vexa\"><vCard xmlns=\"vcard-temp\">"
                         "<portraitid>%1</portraitid><portraitdata>QUJD</portraitdata></vCard></iq>"_s.arg(
                             kGuid + u".JPG"_s))
            .get());
    // The data is handed over as the text in the card. The name is lowered first, since ".JPG" and
    // ".jpg" would be two files on a case-sensitive disk.
    EXPECT_EQ(services.log.Of(u"SavePortraitData"_s), (QList<QStringList> { { id, u"QUJD"_s } }));
    EXPECT_EQ(services.contactFiles.value(u"bob@example.net"_s), id);
}

TEST_F(PortraitTest, ABuiltInFaceReplacesAndDeletesTheFormerCustomPortrait)
{
    const QString former = kGuid.toLower() + u".jpg"_s;
    // The former file must be recorded for this contact: that record is how the handler knows
    // which file to delete.
    services.contactFiles[u"bob@example.net"_s] = former;
    QFile file(services.customFolder + former);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    IdResult(u"bob@example.net/Vexa"_s, u"03.JPG"_s);
    EXPECT_EQ(services.contactFiles.value(u"bob@example.net"_s), u"03.jpg"_s);
    EXPECT_FALSE(QFile::exists(services.customFolder + former));
}

TEST_F(PortraitTest, IdsThatAreNoPlainFileNamesChangeNothing)
{
    // An id becomes a file name, so one with a path in it could point outside the portrait folder.
    // It is dropped whole: nothing is recorded and no data is asked for.
    IdResult(u"bob@example.net/Vexa"_s, u"../../RILO.xml"_s);
    IdResult(u"bob@example.net/Vexa"_s, u"/etc/passwd"_s);
    EXPECT_TRUE(services.log.IsEmpty());
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(PortraitTest, TheOwnAccountsIdSetsTheOwnPortrait)
{
    // The sender is matched to the own account by bare address, so another resource of the account
    // counts as the own one.
    IdResult(u"alice@example.net/home"_s, u"05.jpg"_s);
    EXPECT_EQ(
        services.log.Of(u"SetOwnPortraitFile"_s), (QList<QStringList> { { u"05.jpg"_s, u"built-in"_s } }));
    EXPECT_EQ(services.log.Of(u"RefreshOwnImages"_s), (QList<QStringList> { { u"05.jpg"_s } }));
    // The same id again changes nothing.
    services.log.Clear();
    // Ids are compared after lowering, so "05.JPG" equals the recorded "05.jpg" and causes no
    // second refresh.
    IdResult(u"alice@example.net/home"_s, u"05.JPG"_s);
    EXPECT_TRUE(services.log.IsEmpty());
}

TEST_F(PortraitTest, TimeOutsAndOtherTypesChangeNothing)
{
    // A timeout comes with a null tag, so the event name has to be checked before the tag is used.
    portraits->PortraitIdResult(u"timeout"_s, nullptr);
    // The error reply still carries a valid id, which shows that the type decides and not the
    // content.
    portraits->PortraitIdResult(EventXml,
        test::XmlFixture(u"<iq type=\"error\" from=\"bob@example.net\"><vCard><portraitid>01.jpg</portraitid>"
                         "</vCard></iq>"_s)
            .get());
    EXPECT_TRUE(services.log.IsEmpty());
}

// The sender is passed as a whole attribute with its leading space, so an empty string gives a
// reply with no "from" at all.
void DataResult(TMainPortraits& portraits, const QString& fromAttr, const QString& id)
{
    portraits.PortraitDataResult(EventXml,
        test::XmlFixture(u"<iq type=\"result\"%1><vCard xmlns=\"vcard-temp\"><portraitid>%2</portraitid>"
                         "<portraitdata>QUJD</portraitdata></vCard></iq>"_s.arg(fromAttr, id))
            .get());
}

TEST_F(PortraitTest, TheOwnCardIsAskedWithoutAnAddress)
{
    // In XMPP, a query without "to" is answered by the server for the account itself. The own
    // address is recognised whatever its case, so both spellings must leave the attribute out.
    for (const QString& jid : { u"alice@example.net"_s, u"Alice@Example.net"_s }) {
        sent.clear();
        portraits->RequestPortraitId(jid);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_FALSE(sent[0].contains(u"to="_s)) << sent[0].toStdString();
        EXPECT_TRUE(sent[0].contains(u"<portraitid/>"_s));
    }
}

TEST_F(PortraitTest, AReplyWithoutSenderIsTheOwnAccounts)
{
    // The counterpart of asking without an address: a missing sender means the own account, and no
    // contact may be recorded for it.
    portraits->PortraitIdResult(EventXml,
        test::XmlFixture(u"<iq type=\"result\"><vCard xmlns=\"vcard-temp\"><portraitid>07.jpg</portraitid>"
                         "</vCard></iq>"_s)
            .get());
    EXPECT_EQ(
        services.log.Of(u"SetOwnPortraitFile"_s), (QList<QStringList> { { u"07.jpg"_s, u"built-in"_s } }));
    EXPECT_TRUE(services.contactFiles.isEmpty());

    const QString id = kGuid.toLower() + u".jpg"_s;
    DataResult(*portraits, QString(), id);
    EXPECT_EQ(services.ownFile, id);
    // Only the last entry is compared, since the built-in face above has already caused a refresh.
    EXPECT_EQ(services.log.Of(u"RefreshOwnImages"_s).last(), QStringList { id });
}

TEST_F(PortraitTest, AContactNeverTakesOverOrDeletesAnOwnFile)
{
    const QString ownCustom = kGuid.toLower() + u".jpg"_s;
    // The list of own pictures is what protects the file: a contact's id or data under one of
    // these names is ignored.
    services.ownCustomFiles << ownCustom;
    QFile file(services.customFolder + ownCustom);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Its id naming an own picture fetches nothing, its data under that name saves nothing.
    IdResult(u"bob@example.net/Vexa"_s, ownCustom);
    EXPECT_TRUE(sent.isEmpty());
    DataResult(*portraits, u" from=\"bob@example.net/Vexa\""_s, ownCustom);
    EXPECT_TRUE(services.log.IsEmpty());

    // A contact recorded with an own picture moves to a built-in face; the picture stays.
    services.contactFiles[u"bob@example.net"_s] = ownCustom;
    // Moving to a built-in face normally deletes the former custom file. Here that file is also an
    // own picture, so only the record changes.
    IdResult(u"bob@example.net/Vexa"_s, u"02.jpg"_s);
    EXPECT_EQ(services.contactFiles.value(u"bob@example.net"_s), u"02.jpg"_s);
    EXPECT_TRUE(QFile::exists(services.customFolder + ownCustom));
}

TEST_F(PortraitTest, AContactNeverTakesOverOverwritesOrDeletesAnotherContactsPicture)
{
    const QString carols = kGuid.toLower() + u".jpg"_s;
    services.contactFiles[u"carol@example.net"_s] = carols;
    QFile file(services.customFolder + carols);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Bob publishing Carol's picture name fetches nothing; his data under it saves nothing.
    IdResult(u"bob@example.net/Vexa"_s, carols);
    EXPECT_TRUE(sent.isEmpty());
    // The differently cased address is still Bob. He is not the one recorded with this name, so
    // his data is refused before anything is saved.
    DataResult(*portraits, u" from=\"Bob@Example.net/Vexa\""_s, carols);
    EXPECT_TRUE(services.log.IsEmpty());

    // Bob recorded with it (a file from before) moves on: Carol keeps her picture.
    services.contactFiles[u"bob@example.net"_s] = carols;
    IdResult(u"bob@example.net/Vexa"_s, u"02.jpg"_s);
    EXPECT_EQ(services.contactFiles.value(u"bob@example.net"_s), u"02.jpg"_s);
    EXPECT_TRUE(QFile::exists(services.customFolder + carols));
    // Nor does the own account's card under her picture's name overwrite it.
    DataResult(*portraits, QString(), carols);
    // Counts are checked one by one because Bob's move has already filled the log.
    EXPECT_EQ(services.log.Count(u"SavePortraitData"_s), 0);
    EXPECT_EQ(services.log.Count(u"SetOwnPortraitFile"_s), 0);

    // Carol herself may renew it, and her own former picture goes when she moves on.
    DataResult(*portraits, u" from=\"carol@example.net/Vexa\""_s, carols);
    EXPECT_EQ(services.log.Count(u"SavePortraitData"_s), 1);
    // Bob is at "02.jpg" by now, so nobody else holds the file and it can go.
    IdResult(u"carol@example.net/Vexa"_s, u"03.jpg"_s);
    EXPECT_FALSE(QFile::exists(services.customFolder + carols));
}

TEST_F(PortraitTest, DataIsKeptOnlyUnderAGeneratedNameAndWithAManager)
{
    // "05.jpg" is a valid id but names a built-in face, so data under it is refused; only names of
    // the generated form are accepted for data. The second name has that form but is preceded by a
    // path.
    DataResult(*portraits, u" from=\"bob@example.net/Vexa\""_s, u"05.jpg"_s);
    DataResult(*portraits, u" from=\"bob@example.net/Vexa\""_s, u"../"_s + kGuid + u".jpg"_s);
    // The name is valid this time, so the missing manager alone stops the save.
    services.hasManager = false;
    DataResult(*portraits, u" from=\"bob@example.net/Vexa\""_s, kGuid + u".jpg"_s);
    EXPECT_TRUE(services.log.IsEmpty());

    // Data that cannot be saved leaves the old portrait in place.
    services.hasManager = true;
    // Saving is tried once and fails. The contact's record is set only after a successful save, so
    // it never names a file that was not written.
    services.saveSucceeds = false;
    DataResult(*portraits, u" from=\"bob@example.net/Vexa\""_s, kGuid + u".jpg"_s);
    EXPECT_EQ(services.log.Count(u"SavePortraitData"_s), 1);
    EXPECT_FALSE(services.log.Count(u"SetContactPortraitFile"_s));
}

TEST_F(PortraitTest, RepliesAfterThePortraitsWentAreDropped)
{
    portraits->RequestPortraitId(u"bob@example.net"_s);
    ASSERT_EQ(sent.size(), 1);
    // Cuts the request's own id out of the stanza: the text after the first id=" up to the next
    // quote. The reply needs it to be matched with the pending request.
    const QString idAttr = sent[0].section(u"id=\""_s, 1).section(u'"', 0, 0);
    portraits.reset();
    // Goes through the session and not straight to the handler, since the object is gone. Had the
    // pending request still called it, "04.jpg" would be recorded through freed memory.
    Receive(u"<iq type=\"result\" id=\"%1\" from=\"bob@example.net/Vexa\"><vCard xmlns=\"vcard-temp\">"
            "<portraitid>04.jpg</portraitid></vCard></iq>"_s.arg(idAttr));
    EXPECT_TRUE(services.log.IsEmpty());
}

} // namespace
} // namespace rilo
