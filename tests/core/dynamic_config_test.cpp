/*
 * Feeds iq elements through the session's stream and checks which public fields of a
 * TDynamicConfig change, so parsing, sender checks and listening are tested together rather than
 * by direct calls. SetUp brings up a connected session, and each test then creates the object
 * itself. From that moment the object listens on the session's dispatcher, and freeing it ends
 * this. Answers and pushes take the same route, so most tests call Receive without requesting
 * anything first.
 */
#include "core/dynamic_config.h"

#include "core/app_folders.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/pref_controller_defaults.h"
#include "core/xml_tag.h"
#include "platform/registry_store.h"

#include "support/session_fixture.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::XmlFixture;

class DynamicConfigTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        MakeSession();
        session->ActiveProfile()->Server = u" Example.net "_s; // trimmed and compared without case
        UseRecordingAuth();
        Connect();
    }

    void TearDown() override
    {
        // The config is registered with the session's dispatcher and unregisters when freed, so it
        // has to go while the session still exists, before the base class tears down.
        config.reset();
        SessionFixture::TearDown();
    }

    // An iq in the namespace, as the stream hands it to the session.
    void Receive(const QString& attrs, const QString& items)
    {
        // Both arguments are pasted in as raw XML: attrs needs its own quotes, and items must be
        // well formed or empty.
        stream_->DoCallbacks(
            EventXml, XmlFixture(u"<iq "_s + attrs + u"><query xmlns=\"rilo:x:data\">"_s + items + u"</query></iq>"_s));
    }

    std::unique_ptr<TDynamicConfig> config;
};

TEST_F(DynamicConfigTest, StartsWithTheDefaults)
{
    const TDynamicConfig defaults;
    EXPECT_TRUE(defaults.ReportEnabled);
    EXPECT_EQ(defaults.EffectivenessForPeriod, 7);
    // Ties the literal 7 to the shared preference default, so changing one without the other fails
    // here.
    EXPECT_EQ(defaults.EffectivenessForPeriod, default_effectiveness_for_period);
    EXPECT_EQ(defaults.RosterNumMax, 0);
    EXPECT_EQ(defaults.PresenceDelay, 20);
    EXPECT_EQ(defaults.AutoPatchInterval, 60);
    EXPECT_EQ(defaults.Session(), nullptr);
}

TEST_F(DynamicConfigTest, RequestsTheSettingsWithAPlainGet)
{
    TDynamicConfig detached;
    detached.RequestConfig(); // no session: nothing to do
    EXPECT_TRUE(sent.isEmpty());

    config = std::make_unique<TDynamicConfig>(session.get());
    const QString expectedId = u"jcl_1"_s;
    config->RequestConfig();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], u"<iq id=\""_s + expectedId + u"\" type=\"get\"><query xmlns=\"rilo:x:data\"/></iq>"_s);
    // The get leaves no pending request behind. Its answer is picked up by the same listener that
    // takes pushes, not by a lookup of the id.
    EXPECT_EQ(session->Requests().Count(), 0);
}

// Nothing was requested here, so the id in the answer is not checked against an earlier get.
// Spaces around a number are trimmed (" 30 " gives 30), a negative number is stored as it is, and
// an unknown type is skipped without ending the walk.
TEST_F(DynamicConfigTest, TakesEverySettingAnAnswerNames)
{
    config = std::make_unique<TDynamicConfig>(session.get());
    Receive(u"type=\"result\" id=\"jcl_1\""_s,
        uR"(<item type="reportenabled">no</item><item type="effectivenessforperiod"> 30 </item>)"
        uR"(<item type="rosternummax">500</item><item type="presencedelay">5</item>)"
        uR"(<item type="autopatchinterval">-2</item><item type="unknown">x</item>)"_s);
    EXPECT_FALSE(config->ReportEnabled);
    EXPECT_EQ(config->EffectivenessForPeriod, 30);
    EXPECT_EQ(config->RosterNumMax, 500);
    EXPECT_EQ(config->PresenceDelay, 5);
    EXPECT_EQ(config->AutoPatchInterval, -2);
}

TEST_F(DynamicConfigTest, ReadsTheReportFlag)
{
    struct Case {
        QString text;
        bool expected;
    };
    const Case cases[] = {
        {u" TRUE "_s, true}, {u"yes"_s, true}, {u"Ok"_s, true}, {u"-1"_s, true}, {u"1"_s, true},
        {u"0"_s, false}, {u""_s, false}, {u"on"_s, false}, {u"2"_s, false},
    };
    config = std::make_unique<TDynamicConfig>(session.get());
    for (const Case& c : cases) {
        // Starts from the opposite value, so an item that was ignored would fail the check instead
        // of passing by chance.
        config->ReportEnabled = !c.expected;
        Receive(u"type=\"result\""_s, u"<item type=\"reportenabled\">"_s + c.text + u"</item>"_s);
        EXPECT_EQ(config->ReportEnabled, c.expected) << qPrintable(c.text);
    }
}

// Items are applied one by one in document order with no rollback. The 9 before "abc" stays, while
// the two valid items after it are not reached and keep their defaults.
TEST_F(DynamicConfigTest, StopsAtTheFirstItemThatIsNotANumber)
{
    config = std::make_unique<TDynamicConfig>(session.get());
    Receive(u"type=\"result\""_s,
        uR"(<item type="rosternummax">9</item><item type="presencedelay">abc</item>)"
        uR"(<item type="reportenabled">no</item><item type="autopatchinterval">1</item>)"_s);
    EXPECT_EQ(config->RosterNumMax, 9);
    EXPECT_EQ(config->PresenceDelay, 20);
    EXPECT_TRUE(config->ReportEnabled);
    EXPECT_EQ(config->AutoPatchInterval, 60);
}

// A repeated type takes the last value, so 3 and then 4 gives 4. Type names are compared with
// case, which is why "Presencedelay" with 99 changes nothing.
TEST_F(DynamicConfigTest, LaterItemsAndLaterPushesChangeOnlyWhatTheyName)
{
    config = std::make_unique<TDynamicConfig>(session.get());
    Receive(u"type=\"result\""_s,
        uR"(<item type="presencedelay">3</item><item type="presencedelay">4</item>)"
        uR"(<item type="Presencedelay">99</item>)"_s);
    EXPECT_EQ(config->PresenceDelay, 4);
    Receive(u"type=\"set\" id=\"push1\""_s, uR"(<item type="rosternummax">12</item>)"_s);
    EXPECT_EQ(config->RosterNumMax, 12);
    EXPECT_EQ(config->PresenceDelay, 4);
    Receive(u"type=\"error\""_s, QString());
    EXPECT_EQ(config->RosterNumMax, 12);
    EXPECT_EQ(config->PresenceDelay, 4);
}

TEST_F(DynamicConfigTest, AcceptsSettingsOnlyFromTheOwnServerOrAccount)
{
    struct Case {
        QString from;
        bool accepted;
    };
    const Case cases[] = {
        {QString(), true},
        {u"example.net"_s, true},
        {u"EXAMPLE.NET"_s, true},
        {u"alice@example.net"_s, true},
        {u"alice@example.net/home"_s, true},
        {u"mallory@example.net"_s, false},
        {u"example.org"_s, false},
        {u"alice@example.org"_s, false},
        {u"example.net/evil"_s, false},
        {u"conference.example.net"_s, false},
    };
    config = std::make_unique<TDynamicConfig>(session.get());
    for (const Case& c : cases) {
        // Back to the default for each sender, or the 1 from an accepted case would still be there
        // when a refused one is checked.
        config->PresenceDelay = 20;
        // A null sender leaves the attribute out altogether, which counts as coming from the own
        // server.
        const QString from = c.from.isNull() ? QString() : u"from=\""_s + c.from + u"\" "_s;
        Receive(from + u"type=\"set\""_s, uR"(<item type="presencedelay">1</item>)"_s);
        EXPECT_EQ(config->PresenceDelay, c.accepted ? 1 : 20) << qPrintable(c.from);
    }
}

TEST_F(DynamicConfigTest, StopsListeningWhenFreed)
{
    // The session has listeners of its own, so the test compares against this count and not
    // against zero.
    const int before = session->Dispatcher().ListenerCount();
    config = std::make_unique<TDynamicConfig>(session.get());
    EXPECT_EQ(session->Dispatcher().ListenerCount(), before + 1);
    config.reset();
    EXPECT_EQ(session->Dispatcher().ListenerCount(), before);
    // Reaching the freed object here would stop the sanitised run.
    Receive(u"type=\"set\""_s, uR"(<item type="presencedelay">1</item>)"_s);
}

TEST_F(DynamicConfigTest, IgnoresIqsOfOtherNamespaces)
{
    config = std::make_unique<TDynamicConfig>(session.get());
    stream_->DoCallbacks(EventXml,
        XmlFixture(uR"(<iq type="result"><query xmlns="jabber:iq:other"><item type="presencedelay">1</item></query></iq>)"_s));
    EXPECT_EQ(config->PresenceDelay, 20);
}

} // namespace
} // namespace rilo
