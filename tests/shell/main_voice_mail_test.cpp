// The voice-mail push and list of the main window, and portraits by id.

#include "shell/main_portraits.h"
#include "shell/main_voice_mail.h"
#include "support/recording_web_services.h"
#include "support/session_fixture.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// A connected session of alice@example.net with the voice-mail side on a store file.
class VoiceMailTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        LoadLanguageStrings(QString(), 936);
        MakeConnectedSession();
        // Drops what connecting sent, so the tests can count from zero and expect their own
        // request at index 0.
        sent.clear();
        // The file path lies in the fixture's directory, while the store that gets loaded is set
        // in memory through services->store. A file at that path therefore shows that the code
        // wrote one.
        services = std::make_unique<test::RecordingVoiceMailServices>(dir.filePath(u"LeaveWord.xml"_s));
        voiceMail = std::make_unique<TMainVoiceMail>(*session, *services);
    }

    void TearDown() override
    {
        // The object works on references to the session and the services, so it is destroyed
        // before the base class ends the session.
        voiceMail.reset();
        SessionFixture::TearDown();
    }

    // Sends the list request and answers it with the items.
    void AnswerList(const QString& items)
    {
        voiceMail->RequestVoiceMailList();
        // Expects the request to be the only stanza sent so far, so a test can call this helper
        // once unless it clears sent in between.
        ASSERT_EQ(sent.size(), 1);
        // The id is made at run time, so it is read back from the request; the answer has to carry
        // the same one to be matched with it.
        const QString id = QRegularExpression(u"id=\"([^\"]+)\""_s).match(sent.last()).captured(1);
        Receive(u"<iq type=\"result\" id=\"%1\"><query xmlns=\"leaveword-temp\">%2</query></iq>"_s.arg(id, items));
    }

    QString StoreText() const
    {
        QFile file(services->VoiceMailStoreFile());
        // A missing file and an empty one both give an empty string, so tests that care about the
        // difference ask QFile::exists.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Declared before voiceMail, which refers to it, so that it is destroyed after it.
    std::unique_ptr<test::RecordingVoiceMailServices> services;
    std::unique_ptr<TMainVoiceMail> voiceMail;
};

TEST_F(VoiceMailTest, AsksForTheListWithoutAddressee)
{
    voiceMail->RequestVoiceMailList();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"type=\"get\""_s));
    // An empty element may be written in either form, and both mean the same in XML.
    EXPECT_TRUE(sent[0].contains(u"<query xmlns=\"leaveword-temp\"/>"_s) || sent[0].contains(u"<query xmlns=\"leaveword-temp\"></query>"_s))
        << sent[0].toStdString();
    EXPECT_FALSE(sent[0].contains(u" to="_s));
}

TEST_F(VoiceMailTest, PushesFromOthersGoToTheListAndOwnOrErrorsOrUnsafeNamesDoNot)
{
    // Each of the three pushes has one reason to be dropped: the own account as sender, the type
    // error, or a file name with folder parts. The later push p4 differs from p3 in its id and
    // file name, which shows that the name made the difference.
    Receive(u"<iq type=\"set\" id=\"p1\" from=\"alice@example.net/Vexa\"><query xmlns=\"leaveword-temp\"/></iq>"_s);
    Receive(u"<iq type=\"error\" id=\"p2\" from=\"bob@example.net/Vexa\"><query xmlns=\"leaveword-temp\"/></iq>"_s);
    Receive(u"<iq type=\"set\" id=\"p3\" from=\"bob@example.net/Vexa\"><query xmlns=\"leaveword-temp\">"
            "<item jid=\"bob@example.net\"><filename>../../RILO.xml</filename></item></query></iq>"_s);
    EXPECT_TRUE(services->log.IsEmpty());

    Receive(u"<iq type=\"set\" id=\"p4\" from=\"bob@example.net/Vexa\"><query xmlns=\"leaveword-temp\">"
            "<item jid=\"bob@example.net\"><filename>b1.wav</filename></item></query></iq>"_s);
    // Stops the test here if the call is missing, since the next line indexes into the recorded
    // calls.
    ASSERT_EQ(services->log.Count(u"ShowVoiceMailList"_s), 1);
    EXPECT_TRUE(services->log.Of(u"ShowVoiceMailList"_s)[0][0].contains(u"b1.wav"_s));
    // No answer goes back.
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(VoiceMailTest, InsertsNewMessagesFirstAndRaisesOneToast)
{
    // The store already holds old.wav, so of the two items in the answer only new.wav counts as
    // new.
    services->store = test::XmlFixture(u"<UserList><alice><message from=\"carol@example.net\" to=\"alice\" "
                                       "type=\"audio\"><filename>old.wav</filename><state>1</state></message>"
                                       "</alice></UserList>"_s);
    AnswerList(u"<item jid=\"bob@example.net/Vexa\"><filename>new.wav</filename><length>12</length></item>"
               "<item jid=\"carol@example.net\"><filename>old.wav</filename></item>"_s);

    EXPECT_EQ(services->log.Count(u"ShowNewVoiceMailToast"_s), 1);
    // After a list answer the list is shown with an empty argument, whereas a push hands over its
    // content.
    EXPECT_EQ(services->log.Of(u"ShowVoiceMailList"_s), QList<QStringList> { { QString() } });
    const QString store = StoreText();
    // The whole text is compared, so element and attribute order count. The new message stands
    // first, keeps the full sender address but takes "bob" from it as both names, and starts with
    // state 0. The old message keeps its state 1 and gains no fields.
    EXPECT_EQ(store,
        u"<UserList><alice><message from=\"bob@example.net/Vexa\" to=\"alice\" type=\"audio\">"
        "<filename>new.wav</filename><length>12</length><typename>语音留言</typename>"
        "<usernick>bob</usernick><username>bob</username><recdate>未接收下载</recdate><state>0</state></message>"
        "<message from=\"carol@example.net\" to=\"alice\" type=\"audio\"><filename>old.wav</filename>"
        "<state>1</state></message></alice></UserList>"_s);
}

TEST_F(VoiceMailTest, DropsUndownloadedMessagesTheServerNoLongerHolds)
{
    // Only gone0.wav is both in state 0 and absent from the answer, so it alone is removed.
    // gone1.wav survives by its state 1 and kept.wav by being listed. Nothing is new, so no toast
    // appears.
    services->store = test::XmlFixture(u"<UserList><alice>"
                                       "<message><filename>gone0.wav</filename><state>0</state></message>"
                                       "<message><filename>gone1.wav</filename><state>1</state></message>"
                                       "<message><filename>kept.wav</filename><state>0</state></message>"
                                       "</alice></UserList>"_s);
    AnswerList(u"<item jid=\"bob@example.net\"><filename>kept.wav</filename></item>"_s);

    EXPECT_EQ(services->log.Count(u"ShowNewVoiceMailToast"_s), 0);
    EXPECT_EQ(StoreText(),
        u"<UserList><alice><message><filename>gone1.wav</filename><state>1</state></message>"
        "<message><filename>kept.wav</filename><state>0</state></message></alice></UserList>"_s);
}

TEST_F(VoiceMailTest, AListLikeTheStoreWritesNothing)
{
    services->store = test::XmlFixture(
        u"<UserList><alice><message><filename>a.wav</filename><state>0</state></message></alice></UserList>"_s);
    // The stored message has no sender, so the match rests on the file name. With nothing added or
    // removed, the list is not refreshed either: loading the store is the sole call in the log.
    AnswerList(u"<item jid=\"bob@example.net\"><filename>a.wav</filename></item>"_s);
    EXPECT_FALSE(QFile::exists(services->VoiceMailStoreFile()));
    EXPECT_EQ(services->log.Names(), QStringList { u"LoadVoiceMailStore"_s });
}

TEST_F(VoiceMailTest, ServerFileNamesThatLeaveTheFolderAreNotStored)
{
    // One name climbs out by a relative path and the other is absolute; with both dropped there is
    // nothing left to write.
    AnswerList(u"<item jid=\"bob@example.net\"><filename>../../evil.wav</filename></item>"
               "<item jid=\"bob@example.net\"><filename>/tmp/evil.wav</filename></item>"_s);
    EXPECT_EQ(services->log.Count(u"ShowNewVoiceMailToast"_s), 0);
    EXPECT_FALSE(QFile::exists(services->VoiceMailStoreFile()));
}

TEST_F(VoiceMailTest, AFullDiskKeepsTheFileButStillRefreshesAndToasts)
{
    services->diskHasRoom = false;
    AnswerList(u"<item jid=\"bob@example.net\"><filename>new.wav</filename></item>"_s);
    EXPECT_FALSE(QFile::exists(services->VoiceMailStoreFile()));
    // Names are compared in order: the ShowToast call comes right after loading, and the refresh
    // and new-message toast follow although no file was written.
    EXPECT_EQ(services->log.Names(),
        (QStringList { u"LoadVoiceMailStore"_s, u"ShowToast"_s, u"ShowVoiceMailList"_s, u"ShowNewVoiceMailToast"_s }));
}

// ---- portraits ----

class PortraitTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        MakeConnectedSession();
        sent.clear();
        services.customFolder = dir.path() + u"/CustomFace/"_s;
        // The folder has to exist before a test can put a portrait file into it. Its path ends in
        // a slash because file names are appended directly.
        QDir().mkpath(services.customFolder);
        portraits = std::make_unique<TMainPortraits>(*session, services);
    }
    void TearDown() override
    {
        portraits.reset();
        SessionFixture::TearDown();
    }

    void IdResult(const QString& from, const QString& id)
    {
        // Calls the handler directly instead of receiving a stanza, so anything in sent afterwards
        // was sent by the handler. The temporary XML lives until the end of this statement, long
        // enough for the call.
        portraits->PortraitIdResult(EventXml,
            test::XmlFixture(u"<iq type=\"result\" from=\"%1\"><vCard xmlns=\"vcard-temp\"><portraitid>%2</portraitid>"
                             "</vCard></iq>"_s.arg(from, id))
                .get());
    }

    test::RecordingPortraitServices services;
    std::unique_ptr<TMainPortraits> portraits;
};

// Upper case on purpose, so that the tests can see the id being turned to lower case.
const QString kGuid = u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"_s;

TEST_F(PortraitTest, AsksForTheIdWithAnEmptyPortraitId)
{
    portraits->RequestPortraitId(u"bob@example.net"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"to=\"bob@example.net\""_s));
    EXPECT_TRUE(sent[0].contains(u"<vCard xmlns=\"vcard-temp\"><portraitid/></vCard>"_s)) << sent[0].toStdString();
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
    // This request keeps the resource, unlike the recorded contact address. The log stays empty
    // because nothing is recorded or redrawn until the data arrives.
    IdResult(u"bob@example.net/Vexa"_s, kGuid + u".JPG"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"to=\"bob@example.net/Vexa\""_s));
    EXPECT_TRUE(sent[0].contains(u"<portraitid/><portraitdata/>"_s));
    EXPECT_TRUE(services.log.IsEmpty());

    const QString id = kGuid.toLower() + u".jpg"_s;
    portraits->PortraitDataResult(EventXml,
        test::XmlFixture(u"<iq type=\"result\" from=\"bob@example.net/Vexa\"><vCard xmlns=\"vcard-temp\">"
                         "<portraitid>%1</portraitid><portraitdata>QUJD</portraitdata></vCard></iq>"_s.arg(
                             kGuid + u".JPG"_s))
            .get());
    // The file name is the lower-case id, and the data text reaches the service exactly as it came
    // in the XML.
    EXPECT_EQ(services.log.Of(u"SavePortraitData"_s), (QList<QStringList> { { id, u"QUJD"_s } }));
    EXPECT_EQ(services.contactFiles.value(u"bob@example.net"_s), id);
}

TEST_F(PortraitTest, ABuiltInFaceReplacesAndDeletesTheFormerCustomPortrait)
{
    const QString former = kGuid.toLower() + u".jpg"_s;
    services.contactFiles[u"bob@example.net"_s] = former;
    // The former portrait has to be a real file, or the check that it is gone would pass without
    // any deletion.
    QFile file(services.customFolder + former);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    IdResult(u"bob@example.net/Vexa"_s, u"03.JPG"_s);
    EXPECT_EQ(services.contactFiles.value(u"bob@example.net"_s), u"03.jpg"_s);
    EXPECT_FALSE(QFile::exists(services.customFolder + former));
}

TEST_F(PortraitTest, IdsThatAreNoPlainFileNamesChangeNothing)
{
    // Unlike an empty id, these do not fall back to the default face, and no request for portrait
    // data goes out.
    IdResult(u"bob@example.net/Vexa"_s, u"../../RILO.xml"_s);
    IdResult(u"bob@example.net/Vexa"_s, u"/etc/passwd"_s);
    EXPECT_TRUE(services.log.IsEmpty());
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(PortraitTest, TheOwnAccountsIdSetsTheOwnPortrait)
{
    // The own account is recognised by its bare address, whatever the resource. The own portrait
    // has its own calls, which take no contact address.
    IdResult(u"alice@example.net/home"_s, u"05.jpg"_s);
    EXPECT_EQ(services.log.Of(u"SetOwnPortraitFile"_s), (QList<QStringList> { { u"05.jpg"_s, u"built-in"_s } }));
    EXPECT_EQ(services.log.Of(u"RefreshOwnImages"_s), (QList<QStringList> { { u"05.jpg"_s } }));
    // The same id again changes nothing.
    services.log.Clear();
    // The new spelling differs only in case, so after lowering it equals the stored 05.jpg and
    // neither saving nor redrawing happens.
    IdResult(u"alice@example.net/home"_s, u"05.JPG"_s);
    EXPECT_TRUE(services.log.IsEmpty());
}

TEST_F(PortraitTest, TimeOutsAndOtherTypesChangeNothing)
{
    // A timeout comes without an element, so the handler has to check the event before it reads
    // the XML.
    portraits->PortraitIdResult(u"timeout"_s, nullptr);
    // The error carries an ordinary face name, so it is not the name that keeps the log empty.
    portraits->PortraitIdResult(EventXml,
        test::XmlFixture(u"<iq type=\"error\" from=\"bob@example.net\"><vCard><portraitid>01.jpg</portraitid>"
                         "</vCard></iq>"_s)
            .get());
    EXPECT_TRUE(services.log.IsEmpty());
}

} // namespace
} // namespace rilo
