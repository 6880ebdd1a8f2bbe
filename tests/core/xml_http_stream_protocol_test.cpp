/*
 * Checks the pure parts of HTTP polling, without a network: key seeds, key chains, request bodies,
 * session cookies, poll waits and the cookie search. A chain is grown from a seed by repeated
 * hashing and spent from its far end, so a server can check each key by hashing it and comparing
 * with the one before. The chain tests pass in their own seed source, which makes the keys
 * predictable.
 */
#include "core/xml_http_stream_protocol.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The check a polling server makes: the key just received hashes to the key received before.
QString HashOf(const QString& key)
{
    // Base64 text is plain ASCII, so the Latin-1 conversions lose nothing.
    return QString::fromLatin1(QCryptographicHash::hash(key.toLatin1(), QCryptographicHash::Sha1).toBase64());
}

TEST(PollKeySeed, HasTwentyOnePrintableCharacters)
{
    for (int round = 0; round < 200; ++round) {
        const QByteArray seed = MakePollKeySeed();
        ASSERT_EQ(seed.size(), 21);
        for (const char c : seed) {
            // The cast matters where char is signed: a byte above 127 would otherwise compare as
            // negative.
            ASSERT_GE(static_cast<unsigned char>(c), 32);
            ASSERT_LE(static_cast<unsigned char>(c), 126);
        }
    }
}

TEST(PollKeySeed, DiffersFromCallToCall)
{
    QSet<QByteArray> seeds;
    for (int round = 0; round < 50; ++round)
        seeds.insert(MakePollKeySeed());
    // A set drops duplicates, so a repeated seed would make it smaller than 50.
    EXPECT_EQ(seeds.size(), 50);
}

TEST(PollKeySeed, DrawsEveryPrintableCode)
{
    // 95 codes over 21,000 draws: a skewed or truncated mapping leaves some out.
    QSet<char> codes;
    for (int round = 0; round < 1000; ++round)
        for (const char c : MakePollKeySeed())
            codes.insert(c);
    // The codes 32 to 126 make 95. Each code is expected about 221 times in 21,000 draws, so a
    // missing one points to the mapping and not to chance.
    EXPECT_EQ(codes.size(), 95);
}

TEST(PollKeyChain, GrowsFromTheSeedByShaOneAndBase64)
{
    // The seed itself is not part of the chain; the first key is already its hash.
    const QStringList keys = MakePollKeyChain("abc", 4);
    ASSERT_EQ(keys.size(), 4);
    // The well-known SHA-1 of "abc", in Base64.
    EXPECT_EQ(keys.at(0), u"qZk+NkcGgWq6PiVxeFDCbJzQ2J0="_s);
    for (int j = 1; j < keys.size(); ++j)
        EXPECT_EQ(keys.at(j), HashOf(keys.at(j - 1))) << j;
}

TEST(PollKeyChain, LengthFollowsTheProfileButNeverBelowThree)
{
    const struct {
        int numPollKeys;
        int expected;
    } cases[] = {{-5, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 4}, {256, 256}};
    for (const auto& c : cases) {
        TPollKeyChain chain(c.numPollKeys, [] { return QByteArray("seed"); });
        EXPECT_EQ(chain.Keys().size(), c.expected) << c.numPollKeys;
        // Keys are spent from the last to the first, so the index starts at the end: 255 for a
        // chain of 256.
        EXPECT_EQ(chain.KeyIndex(), c.expected - 1) << c.numPollKeys;
    }
}

// Every chain length, including the ones raised to three, keeps the server's check
// passing across chain changes.
TEST(PollKeyChain, EveryKeySentHashesToTheKeySentBefore)
{
    for (const int numPollKeys : {0, 1, 2, 3, 4, 7}) {
        int seedNumber = 0;
        // Every call gives another seed ("1", "2" and so on), so each chain has keys of its own.
        TPollKeyChain chain(numPollKeys, [&seedNumber] { return QByteArray::number(++seedNumber); });
        QString previous;
        for (int request = 0; request < 25; ++request) {
            // One part is a plain key; two parts are the key that ends a chain and the last key of
            // the next one.
            const QStringList parts = chain.NextKeys().split(u';');
            ASSERT_GE(parts.size(), 1);
            ASSERT_LE(parts.size(), 2);
            // The first request has no key before it to be checked against.
            if (!previous.isEmpty()) {
                ASSERT_EQ(HashOf(parts.at(0)), previous) << numPollKeys << " request " << request;
            }
            // A new chain restarts the check from the key announced with it.
            previous = parts.size() == 2 ? parts.at(1) : parts.at(0);
        }
    }
}

// With three keys the first chain serves three requests. The third also announces the last key of
// the second chain, which counts as spent, so the fourth request goes on with that chain's middle
// key.
TEST(PollKeyChain, ThirdRequestOfAThreeKeyChainAnnouncesTheNextChain)
{
    // Two seeds are enough for the first chain and the one change in this test.
    const QList<QByteArray> seeds = {"first", "second"};
    int seedIndex = 0;
    TPollKeyChain chain(3, [&] { return seeds.at(seedIndex++); });
    const QStringList first = MakePollKeyChain("first", 3);
    const QStringList second = MakePollKeyChain("second", 3);

    EXPECT_EQ(chain.NextKeys(), first.at(2));
    EXPECT_EQ(chain.NextKeys(), first.at(1));
    EXPECT_EQ(chain.NextKeys(), first.at(0) + u';' + second.at(2));
    EXPECT_EQ(chain.NextKeys(), second.at(1));
}

TEST(PollRequestBody, IsTheHeadACommaAndEveryTextWithALineEnd)
{
    // The comma is there even without texts, and an empty text still gives a line end. The last
    // row's expected value spells out the UTF-8 bytes.
    const struct {
        QString head;
        QList<QByteArray> texts;
        QByteArray expected;
    } cases[] = {
        {u"0;KEY="_s, {}, "0;KEY=,"},
        {u"0;KEY="_s, {"<stream:stream to='a'>"}, "0;KEY=,<stream:stream to='a'>\r\n"},
        {u"abc:1;K1;K2"_s, {"<a/>", "<b/>", ""}, "abc:1;K1;K2,<a/>\r\n<b/>\r\n\r\n"},
        // Texts are already UTF-8 and go out unchanged.
        {u"7;K"_s, {QString(u"<body>你好</body>"_s).toUtf8()}, "7;K,<body>\xe4\xbd\xa0\xe5\xa5\xbd</body>\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildPollRequestBody(c.head, c.texts), c.expected) << c.head.toStdString();
}

TEST(PollSessionCookie, RefusesEmptyErrorAndChangedIds)
{
    // In "-1:0" the first ":0" stands at 2, which is the length minus two, so the id is bad. In
    // "a:0b:0" it stands at 1 while the length minus two is 4, so the id passes. Ids of equal text
    // can thus still be refused.
    const struct {
        QString cookie;
        QString sessionId;
        bool bad;
    } cases[] = {
        {u"abc123"_s, u"abc123"_s, false},
        {u""_s, u""_s, true},
        {u""_s, u"abc"_s, true},
        // The server's error answers.
        {u"0:0"_s, u"0:0"_s, true},
        {u"-1:0"_s, u"-1:0"_s, true},
        {u"-3:0"_s, u"-3:0"_s, true},
        // Only the first ":0" counts, and only at the very end.
        {u"ab:0c"_s, u"ab:0c"_s, false},
        {u"a:0b:0"_s, u"a:0b:0"_s, false},
        {u"10:05"_s, u"10:05"_s, false},
        // A one-character id fails the same test.
        {u"7"_s, u"7"_s, true},
        {u"78"_s, u"78"_s, false},
        // A changed id.
        {u"abc124"_s, u"abc123"_s, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPollSessionCookieBad(c.cookie, c.sessionId), c.bad) << c.cookie.toStdString();
}

TEST(PollInterval, GrowsByHalfUpToThePollValue)
{
    int interval = kPollBusyInterval;
    QList<int> waits{interval};
    // Each result is both recorded and fed into the next step. 375 becomes 562 because half of it,
    // 187.5, loses its fraction; 843 would give 1264 and is held at 1000.
    for (int poll = 0; poll < 6; ++poll)
        waits.append(interval = NextPollInterval(interval, 1000));
    EXPECT_EQ(waits, (QList<int>{250, 375, 562, 843, 1000, 1000, 1000}));
}

TEST(PollInterval, TableOfSteps)
{
    // In the row with 1500000000, one and a half times the wait is 2250000000, more than a 32-bit
    // int holds, yet the answer must be the poll value.
    const struct {
        int interval;
        int poll;
        int expected;
    } cases[] = {
        {250, 10, 10},     // a poll value below the busy wait caps at once
        {10, 10, 10},
        {1000, 1000, 1000},
        {3, 100, 4},       // the fraction is dropped
        {1500000000, 2000000000, 2000000000},
        {250, 300, 300},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextPollInterval(c.interval, c.poll), c.expected) << c.interval << " " << c.poll;
}

TEST(PollCookieJar, FindsTheIdCookieOfTheHost)
{
    // Tab-separated lines in the Netscape cookie format that libcurl uses: domain, subdomain flag,
    // path, secure flag, expiry, name and value. A leading "#HttpOnly_" marks a cookie and is not
    // a comment. The last line has no fields and must be passed over.
    const QList<QByteArray> jar = {
        "other.test\tFALSE\t/\tFALSE\t0\tID\twrong",
        "127.0.0.1\tFALSE\t/\tFALSE\t0\tSESSION\tnot-this",
        "127.0.0.1\tFALSE\t/\tFALSE\t0\tID\t4711:abc",
        ".example.test\tTRUE\t/\tFALSE\t0\tID\tdomain-wide",
        "#HttpOnly_only.test\tFALSE\t/\tFALSE\t0\tID\thidden",
        "broken line",
    };
    // The domain ".example.test" covers its own name and names below it, but not
    // "badexample.test", which merely ends in the same letters. Host names match in any case, and
    // no match gives an empty string.
    const struct {
        QString host;
        QString expected;
    } cases[] = {
        {u"127.0.0.1"_s, u"4711:abc"_s},
        {u"poll.example.test"_s, u"domain-wide"_s},
        {u"example.test"_s, u"domain-wide"_s},
        {u"ONLY.test"_s, u"hidden"_s},
        {u"badexample.test"_s, u""_s},
        {u"127.0.0.2"_s, u""_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindCookieForHost(jar, c.host, u"ID"_s), c.expected) << c.host.toStdString();
}

} // namespace
} // namespace rilo
