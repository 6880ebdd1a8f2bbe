/*
 * Forms the text that a polling request carries and interprets the cookie that comes back, doing
 * no network work itself. A random seed grows into a chain of hashed keys; TPollKeyChain hands
 * these out backwards and renews the chain when it runs out, and its result goes into the head
 * that BuildPollRequestBody puts before the queued texts. For the reply, FindCookieForHost picks
 * the session cookie and IsPollSessionCookieBad judges it. Apart from the key chain, nothing here
 * keeps state between calls.
 */
#include "core/xml_http_stream_protocol.h"

#include "core/sec_hash.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace rilo {

namespace {

constexpr int kSeedFirstCode = 32;
constexpr int kSeedCodeCount = 95; // 32 .. 126
// The largest multiple of the code count below 256: bytes at or above it are drawn again,
// so that every code is equally likely.
constexpr int kSeedByteLimit = (256 / kSeedCodeCount) * kSeedCodeCount;

QString HashKey(TSecHash& hasher, const QByteArray& source)
{
    return QString::fromLatin1(TSecHash::DigestToBytes(hasher.ComputeString(source)).toBase64());
}

} // namespace

QByteArray MakePollKeySeed()
{
    QByteArray seed;
    seed.reserve(kPollSeedLength);
    unsigned char buffer[64];
    while (seed.size() < kPollSeedLength) {
        if (RAND_bytes(buffer, sizeof buffer) != 1)
            throw std::runtime_error("no random data for the poll keys");
        for (const unsigned char byte : buffer) {
            // The limit is 2 * 95 = 190. Without this test the bytes 190 to 255 would fall on
            // codes 32 to 97 a third time and favour them.
            if (byte >= kSeedByteLimit)
                continue;
            seed.append(static_cast<char>(kSeedFirstCode + byte % kSeedCodeCount));
            if (seed.size() == kPollSeedLength)
                break;
        }
    }
    return seed;
}

QStringList MakePollKeyChain(const QByteArray& seed, int count)
{
    QStringList keys;
    if (count <= 0)
        return keys;
    keys.reserve(count);
    TSecHash hasher;
    keys.append(HashKey(hasher, seed));
    // The hash runs over the Base64 text of the key before, not over its raw digest.
    while (keys.size() < count)
        keys.append(HashKey(hasher, keys.constLast().toLatin1()));
    return keys;
}

int EffectivePollKeyCount(int numPollKeys)
{
    return std::max(numPollKeys, kMinPollKeys);
}

TPollKeyChain::TPollKeyChain(int numPollKeys, TSeedSource seedSource)
    : count_(EffectivePollKeyCount(numPollKeys))
    , seedSource_(std::move(seedSource))
{
    MakeKeys();
}

void TPollKeyChain::MakeKeys()
{
    keys_ = MakePollKeyChain(seedSource_(), count_);
    keyIndex_ = count_ - 1;
}

QString TPollKeyChain::NextKeys()
{
    QString result = keys_.at(keyIndex_);
    --keyIndex_;
    // With three keys, the calls give K3, then K2, then "K1;N3" from the new chain N, and then N2.
    if (keyIndex_ < 0) {
        MakeKeys();
        result += u';';
        result += keys_.at(keyIndex_);
        --keyIndex_;
    }
    return result;
}

QByteArray BuildPollRequestBody(const QString& head, const QList<QByteArray>& texts)
{
    QByteArray body = head.toUtf8();
    body.append(',');
    for (const QByteArray& text : texts) {
        body.append(text);
        body.append("\r\n");
    }
    return body;
}

bool IsPollSessionCookieBad(const QString& cookie, const QString& sessionId)
{
    if (cookie.isEmpty())
        return true;
    // One-based position of the first ":0", 0 when there is none, compared with the position
    // the mark has when it ends the text.
    const qsizetype markPosition = cookie.indexOf(QLatin1StringView(":0")) + 1;
    // For "a:0" the mark is at position 2 and the size is 3, so the cookie is refused.
    if (markPosition == cookie.size() - 1)
        return true;
    return cookie != sessionId;
}

int NextPollInterval(int interval, int poll)
{
    if (interval == poll)
        return interval;
    // With poll 1000 the waits run 250, 375, 562, 843, 1000. The wider type keeps the product from
    // overflowing.
    const qint64 grown = static_cast<qint64>(interval) * 3 / 2;
    return static_cast<int>(std::min<qint64>(grown, poll));
}

QString FindCookieForHost(const QList<QByteArray>& cookieLines, const QString& host, const QString& name)
{
    const QString wantedHost = host.toLower();
    for (const QByteArray& line : cookieLines) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 7)
            continue;
        if (QString::fromUtf8(fields.at(5)) != name)
            continue;
        QString domain = QString::fromUtf8(fields.at(0)).toLower();
        if (domain.startsWith(u"#httponly_"))
            domain = domain.mid(10);
        const bool subdomains = fields.at(1).toUpper() == "TRUE";
        if (domain.startsWith(u'.'))
            domain = domain.mid(1);
        // The dot in front keeps "myexample.com" from matching the domain "example.com".
        if (domain == wantedHost || (subdomains && wantedHost.endsWith(u'.' + domain)))
            return QString::fromUtf8(fields.at(6));
    }
    return {};
}

} // namespace rilo
