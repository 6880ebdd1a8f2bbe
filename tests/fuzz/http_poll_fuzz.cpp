// libFuzzer target for what the HTTP polling transport reads from the server: the cookie jar
// lines the "ID" cookie is taken from, the session cookie check, the reply body's conversion,
// and the numbers and seeds its key chain and intervals are made from. The input is split at
// NUL bytes: cookie jar text (lines), host, session id or reply body, cookie name. Built only
// by tools/fuzz.sh.

#include "core/xml_http_stream_protocol.h"
#include "fuzz_support.h"
#include "platform/system_text.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace rilo;
using rilo::fuzz::Check;

namespace {

bool IsAscii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The value came from a line of the jar that carries the name.
bool IsValueOfALine(const QList<QByteArray>& lines, const QString& name, const QString& value)
{
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 7 && QString::fromUtf8(fields.at(5)) == name
            && QString::fromUtf8(fields.at(6)) == value)
            return true;
    }
    return false;
}

void CheckCookies(const QList<QByteArray>& lines, const QString& host, const QString& name)
{
    const QString value = FindCookieForHost(lines, host, name);
    Check(value.isEmpty() || IsValueOfALine(lines, name, value));
    // Host names compare without regard to case.
    if (IsAscii(host))
        Check(FindCookieForHost(lines, host.toUpper(), name) == value);
}

void CheckSessionCookie(const QString& cookie, const QString& issued)
{
    // The reader keeps the first cookie as the session id.
    const QString sessionId = issued == u"0"_s ? cookie : issued;
    const bool bad = IsPollSessionCookieBad(cookie, sessionId);
    if (cookie.isEmpty() || cookie != sessionId)
        Check(bad);
    if (cookie.size() >= 2 && cookie == sessionId && !cookie.contains(u":0"_s))
        Check(!bad);
    if (cookie.endsWith(u":0"_s) && cookie.indexOf(u":0"_s) == cookie.size() - 2)
        Check(bad);
}

void CheckKeyChain(const QByteArray& seed, int count)
{
    const QStringList keys = MakePollKeyChain(seed, count);
    Check(keys.size() == count);
    QByteArray source = seed;
    for (const QString& key : keys) {
        Check(key.toLatin1() == QCryptographicHash::hash(source, QCryptographicHash::Sha1).toBase64());
        source = key.toLatin1();
    }
}

void CheckRequestBody(const QString& head, const QList<QByteArray>& texts)
{
    QByteArray expected = head.toUtf8() + ',';
    for (const QByteArray& text : texts)
        expected += text + "\r\n";
    Check(BuildPollRequestBody(head, texts) == expected);
}

// The reader's interval is the profile's poll value (any number) or, once data came, the busy
// interval and what grows from it.
void CheckInterval(int interval, int poll)
{
    if (interval != poll && interval < kPollBusyInterval)
        return;
    const int next = NextPollInterval(interval, poll);
    if (interval == poll)
        Check(next == interval);
    else
        Check(next <= poll && (next >= interval || next == poll));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 9)
        return 0;
    int numbers[2];
    std::memcpy(numbers, data, sizeof numbers);
    CheckInterval(numbers[0], numbers[1]);
    const int keyCount = data[8] % 8;

    const QList<QByteArray> parts
        = QByteArray(reinterpret_cast<const char*>(data + 9), static_cast<qsizetype>(size - 9)).split('\0');
    const QList<QByteArray> lines = parts.value(0).split('\n');
    const QString host = QString::fromUtf8(parts.value(1));
    const QByteArray third = parts.value(2);
    const QString name = parts.size() > 3 ? QString::fromUtf8(parts.at(3)) : u"ID"_s;

    CheckCookies(lines, host, name);
    CheckSessionCookie(FindCookieForHost(lines, host, name), QString::fromUtf8(third));
    CheckSessionCookie(QString::fromUtf8(parts.value(0)), QString::fromUtf8(third));

    // The reply body is restricted to what the code page holds; doing it again changes nothing.
    const QString reply = RestrictToAnsi(QString::fromUtf8(third));
    Check(RestrictToAnsi(reply) == reply);

    CheckKeyChain(parts.value(1), keyCount);
    CheckRequestBody(host, lines);
    return 0;
}
