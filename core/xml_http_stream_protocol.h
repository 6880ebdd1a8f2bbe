#pragma once

// The wire format of the HTTP polling transport: the one-time key chain, the request body,
// the session cookie check and the growth of the poll interval.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace rilo {

// Key chains are never shorter than this: the request that uses a chain's last key also
// announces the first key of the next chain, which needs at least three keys.
constexpr int kMinPollKeys = 3;
// Length of the random text a key chain grows from.
constexpr int kPollSeedLength = 21;
// The wait after a poll that brought data, in milliseconds.
constexpr int kPollBusyInterval = 250;

// A fresh seed: kPollSeedLength characters with codes 32 to 126, uniformly drawn from the
// system's cryptographic random source. Throws std::runtime_error when the source fails.
QByteArray MakePollKeySeed();

// The chain grown from seed: K1 is the Base64 of the SHA-1 of the seed, every further key
// the Base64 of the SHA-1 of the one before; count keys, K1 first.
QStringList MakePollKeyChain(const QByteArray& seed, int count);

// The chain length used for a profile's num_poll_keys.
int EffectivePollKeyCount(int numPollKeys);

// The key chain of one polling session. Keys go out from the last to the first, so each
// key sent hashes to the one sent before it.
class TPollKeyChain {
public:
    using TSeedSource = std::function<QByteArray()>;

    // Builds the first chain at once.
    explicit TPollKeyChain(int numPollKeys, TSeedSource seedSource = MakePollKeySeed);

    // Replaces the chain with a new one and points at its last key.
    void MakeKeys();

    // The key part of the next request's head: the next key, and when that used the chain
    // up, ";" and the last key of a new chain.
    QString NextKeys();

    const QStringList& Keys() const { return keys_; }
    int KeyIndex() const { return keyIndex_; }

private:
    int count_;
    TSeedSource seedSource_;
    QStringList keys_;
    int keyIndex_ = -1;
};

// One request body: the head, ",", then every text followed by CR LF, in order.
QByteArray BuildPollRequestBody(const QString& head, const QList<QByteArray>& texts);

// True when the server's "ID" cookie ends the session: empty, ending in the error mark ":0"
// (the first ":0" standing at its very end; a one-character ID fails this test as well), or
// different from the session id issued first.
bool IsPollSessionCookieBad(const QString& cookie, const QString& sessionId);

// The wait after a poll that brought nothing: 1.5 times the last one, fraction dropped,
// capped at the profile's poll value; unchanged once it has reached that value.
int NextPollInterval(int interval, int poll);

// The value of the cookie called name that applies to host, from the lines of a cookie jar
// in the tab-separated text form (domain, subdomains flag, path, secure, expiry, name,
// value). Empty when there is none.
QString FindCookieForHost(const QList<QByteArray>& cookieLines, const QString& host, const QString& name);

} // namespace rilo
