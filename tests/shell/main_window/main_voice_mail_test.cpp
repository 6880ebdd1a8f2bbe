// The voice-mail push and list of the main window.

#include "shell/main_window/main_voice_mail.h"
#include "support/recording_web_services.h"
#include "support/session_fixture.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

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
        // Connecting sends stanzas of its own. They are dropped so that the tests can count from
        // zero.
        sent.clear();
        services = std::make_unique<test::RecordingVoiceMailServices>();
        voiceMail = std::make_unique<TMainVoiceMail>(*session, *services);
    }

    void TearDown() override
    {
        // The voice-mail object refers to the session, so it must be gone before the base tears
        // the session down.
        voiceMail.reset();
        SessionFixture::TearDown();
    }

    // Sends the list request and answers it with the items.
    void AnswerList(const QString& items)
    {
        voiceMail->RequestVoiceMailList();
        // Exactly one stanza may have been sent, so a test that calls this twice must clear the
        // list in between. A failed assertion leaves only this helper, not the test.
        ASSERT_EQ(sent.size(), 1);
        // The session chooses the id, and an answer is matched to its request by it, so it is read
        // from the stanza just sent.
        const QString id = QRegularExpression(u"id=\"([^\"]+)\""_s).match(sent.last()).captured(1);
        Receive(u"<iq type=\"result\" id=\"%1\"><query xmlns=\"leaveword-temp\">%2</query></iq>"_s.arg(id, items));
    }

    // The store written, once.
    QString StoreText() const
    {
        // If nothing was saved, the expectation fails and the value below is an empty string, so
        // the test goes on without reading past the list.
        EXPECT_EQ(services->saved.size(), 1);
        return services->saved.value(0);
    }

    // Declared before the object that uses it, so it also outlives that object when members are
    // destroyed.
    std::unique_ptr<test::RecordingVoiceMailServices> services;
    std::unique_ptr<TMainVoiceMail> voiceMail;
};

TEST_F(VoiceMailTest, AsksForTheListWithoutAddressee)
{
    voiceMail->RequestVoiceMailList();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"type=\"get\""_s));
    // Both spellings of an empty element mean the same in XML, so either is accepted.
    EXPECT_TRUE(sent[0].contains(u"<query xmlns=\"leaveword-temp\"/>"_s) || sent[0].contains(u"<query xmlns=\"leaveword-temp\"></query>"_s))
        << sent[0].toStdString();
    // In XMPP a request without an addressee is handled by the user's own server. The leading
    // space makes the search match a whole attribute name.
    EXPECT_FALSE(sent[0].contains(u" to="_s));
}

TEST_F(VoiceMailTest, PushesFromOthersGoToTheListAndOwnOrErrorsOrUnsafeNamesDoNot)
{
    // Each of these three pushes fails for one reason: the first comes from the own account, the
    // second has type error, and the third names a file outside the folder.
    Receive(u"<iq type=\"set\" id=\"p1\" from=\"alice@example.net/Vexa\"><query xmlns=\"leaveword-temp\"/></iq>"_s);
    Receive(u"<iq type=\"error\" id=\"p2\" from=\"bob@example.net/Vexa\"><query xmlns=\"leaveword-temp\"/></iq>"_s);
    Receive(u"<iq type=\"set\" id=\"p3\" from=\"bob@example.net/Vexa\"><query xmlns=\"leaveword-temp\">"
            "<item jid=\"bob@example.net\"><filename>../../RILO.xml</filename></item></query></iq>"_s);
    EXPECT_TRUE(services->log.IsEmpty());

    // This push differs from the refused third one only in its id and file name, which shows that
    // the name alone decided there.
    Receive(u"<iq type=\"set\" id=\"p4\" from=\"bob@example.net/Vexa\"><query xmlns=\"leaveword-temp\">"
            "<item jid=\"bob@example.net\"><filename>b1.wav</filename></item></query></iq>"_s);
    ASSERT_EQ(services->log.Count(u"ShowVoiceMailList"_s), 1);
    EXPECT_TRUE(services->log.Of(u"ShowVoiceMailList"_s)[0][0].contains(u"b1.wav"_s));
    // No answer goes back.
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(VoiceMailTest, InsertsNewMessagesFirstAndRaisesOneToast)
{
    // The store already knows old.wav, so only new.wav of the two listed items counts as new.
    services->store = test::XmlFixture(u"<UserList><alice><message from=\"carol@example.net\" to=\"alice\" "
                                       "type=\"audio\"><filename>old.wav</filename><state>1</state></message>"
                                       "</alice></UserList>"_s);
    AnswerList(u"<item jid=\"bob@example.net/Vexa\"><filename>new.wav</filename><length>12</length></item>"
               "<item jid=\"carol@example.net\"><filename>old.wav</filename></item>"_s);

    EXPECT_EQ(services->log.Count(u"ShowNewVoiceMailToast"_s), 1);
    EXPECT_EQ(services->log.Of(u"ShowVoiceMailList"_s), QList<QStringList> { { QString() } });
    const QString store = StoreText();
    // The sender keeps its resource in "from", while both name fields hold only "bob". The length
    // is copied from the item, the state starts at 0, and the new message stands before the old
    // one, which stays as it was.
    EXPECT_EQ(store,
        u"<UserList><alice><message from=\"bob@example.net/Vexa\" to=\"alice\" type=\"audio\">"
        "<filename>new.wav</filename><length>12</length><typename>语音留言</typename>"
        "<usernick>bob</usernick><username>bob</username><recdate>未接收下载</recdate><state>0</state></message>"
        "<message from=\"carol@example.net\" to=\"alice\" type=\"audio\"><filename>old.wav</filename>"
        "<state>1</state></message></alice></UserList>"_s);
}

TEST_F(VoiceMailTest, DropsUndownloadedMessagesTheServerNoLongerHolds)
{
    // Two of these files are missing from the server's list. Only gone0.wav is dropped, because
    // its state is 0; gone1.wav has state 1 and stays. The third is still listed and stays with
    // state 0.
    services->store = test::XmlFixture(u"<UserList><alice>"
                                       "<message><filename>gone0.wav</filename><state>0</state></message>"
                                       "<message><filename>gone1.wav</filename><state>1</state></message>"
                                       "<message><filename>kept.wav</filename><state>0</state></message>"
                                       "</alice></UserList>"_s);
    AnswerList(u"<item jid=\"bob@example.net\"><filename>kept.wav</filename></item>"_s);

    // Removing an entry changes the store and so saves it, but nothing new arrived to announce.
    EXPECT_EQ(services->log.Count(u"ShowNewVoiceMailToast"_s), 0);
    EXPECT_EQ(StoreText(),
        u"<UserList><alice><message><filename>gone1.wav</filename><state>1</state></message>"
        "<message><filename>kept.wav</filename><state>0</state></message></alice></UserList>"_s);
}

TEST_F(VoiceMailTest, AListLikeTheStoreWritesNothing)
{
    services->store = test::XmlFixture(
        u"<UserList><alice><message><filename>a.wav</filename><state>0</state></message></alice></UserList>"_s);
    AnswerList(u"<item jid=\"bob@example.net\"><filename>a.wav</filename></item>"_s);
    EXPECT_TRUE(services->saved.isEmpty());
    // Loading is the only call: without a difference there is no save, no refresh of the list and
    // no toast.
    EXPECT_EQ(services->log.Names(), QStringList { u"LoadVoiceMailStore"_s });
}

TEST_F(VoiceMailTest, ServerFileNamesThatLeaveTheFolderAreNotStored)
{
    // One name climbs up with "..", the other is an absolute path. With both refused nothing is
    // left to add, so the store is not written.
    AnswerList(u"<item jid=\"bob@example.net\"><filename>../../evil.wav</filename></item>"
               "<item jid=\"bob@example.net\"><filename>/tmp/evil.wav</filename></item>"_s);
    EXPECT_EQ(services->log.Count(u"ShowNewVoiceMailToast"_s), 0);
    EXPECT_TRUE(services->saved.isEmpty());
}

TEST_F(VoiceMailTest, AFullDiskKeepsTheFileButStillRefreshesAndToasts)
{
    services->diskHasRoom = false;
    AnswerList(u"<item jid=\"bob@example.net\"><filename>new.wav</filename></item>"_s);
    EXPECT_TRUE(services->saved.isEmpty());
    // The order counts as well: a plain toast comes where the save would have been, then the list
    // is refreshed, and the new-message toast comes last.
    EXPECT_EQ(services->log.Names(),
        (QStringList { u"LoadVoiceMailStore"_s, u"ShowToast"_s, u"ShowVoiceMailList"_s, u"ShowNewVoiceMailToast"_s }));
}

} // namespace
} // namespace rilo
