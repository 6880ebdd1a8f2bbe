// The server module's answer to a user who asks his own vCard at one of his full JIDs, as the
// client does after login, against the stock routing of every other vCard request.

#include "prosody_server.h"
#include "slix_client.h"

#include <gtest/gtest.h>

namespace rilo::peers {
namespace {

const std::string kCard = "<vCard xmlns=\"vcard-temp\"><nickname>爱丽丝</nickname><gender>girl</gender></vCard>";
const std::string kAskCard = "<vCard xmlns=\"vcard-temp\"><fn/><nickname/><gender/></vCard>";

bool IsCardRequest(const SlixStanza& stanza)
{
    return stanza.name == "iq" && stanza.type == "get" && stanza.Contains("vcard-temp");
}

class OwnVCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.AddAccount("alice", "Al1ce");
        server.AddAccount("bob", "B0b");
    }

    ProsodyServer server;
};

TEST_F(OwnVCardTest, OwnCardAskedAtAnyOwnFullJidIsTheStoredCardFromTheServer)
{
    SlixClient alice(server, "alice", "Al1ce", {.resource = "desk"});
    SlixClient other(server, "alice", "Al1ce", {.resource = "phone"});
    // Stored the way every client stores its card: a set without an addressee.
    ASSERT_EQ(alice.Iq("set", {}, kCard).type, "result");

    const std::string resources[] = {"desk", "phone", "gone"};
    const size_t mark = other.Mark();
    for (const std::string& resource : resources) {
        SCOPED_TRACE(resource);
        const SlixStanza reply = alice.Iq("get", server.Jid("alice") + "/" + resource, kAskCard);
        EXPECT_EQ(reply.type, "result");
        EXPECT_EQ(reply.from, server.Jid("alice") + "/" + resource);
        EXPECT_TRUE(reply.Contains("爱丽丝")) << reply.xml;
        EXPECT_TRUE(reply.Contains("girl")) << reply.xml;
    }
    // The bare JID stays the vcard module's and gives the same card.
    EXPECT_TRUE(alice.Iq("get", server.Jid("alice"), kAskCard).Contains("爱丽丝"));
    // Answered by the server: neither resource was asked.
    EXPECT_FALSE(alice.Find(IsCardRequest));
    EXPECT_FALSE(other.Find(IsCardRequest, mark));
}

TEST_F(OwnVCardTest, OwnFullJidWithoutAStoredCardIsItemNotFound)
{
    SlixClient alice(server, "alice", "Al1ce");
    const SlixStanza reply = alice.Iq("get", alice.FullJid(), kAskCard);
    EXPECT_EQ(reply.type, "error");
    EXPECT_TRUE(reply.Contains("item-not-found")) << reply.xml;
    EXPECT_FALSE(alice.Find(IsCardRequest));
}

TEST_F(OwnVCardTest, CardRequestToAnotherUsersFullJidReachesThatResource)
{
    SlixClient alice(server, "alice", "Al1ce");
    ASSERT_EQ(alice.Iq("set", {}, kCard).type, "result");
    SlixClient bob(server, "bob", "B0b");
    const size_t mark = alice.Mark();
    const size_t bobMark = bob.Mark();
    bob.Send("<iq type=\"get\" id=\"ask-alice\" to=\"" + alice.FullJid() + "\">" + kAskCard + "</iq>");
    const SlixStanza asked = alice.WaitFor(IsCardRequest, "bob's card request", mark);
    EXPECT_EQ(asked.from, bob.FullJid());
    // Alice's client answers it, not the server with her stored card.
    alice.Send("<iq type=\"result\" id=\"ask-alice\" to=\"" + bob.FullJid()
               + "\"><vCard xmlns=\"vcard-temp\"><nickname>desk answer</nickname></vCard></iq>");
    const SlixStanza reply = bob.WaitFor(
        [](const SlixStanza& s) { return s.name == "iq" && s.id == "ask-alice"; }, "alice's answer", bobMark);
    EXPECT_EQ(reply.from, alice.FullJid());
    EXPECT_TRUE(reply.Contains("desk answer")) << reply.xml;
    EXPECT_FALSE(reply.Contains("爱丽丝")) << reply.xml;
}

} // namespace
} // namespace rilo::peers
