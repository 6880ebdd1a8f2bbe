/*
 * Builds the web portal's login address from an account URL, a JID and a password. The overload
 * taking a context collects these from the active session and the account's configuration, then
 * calls the overload taking strings. That one splits the password at the account's length, XORs
 * the first part with the account's bytes and passes both parts through FormEncodeBytes. No state
 * is kept between calls.
 */
#include "shell/options_web_login.h"

#include "core/config_binding.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "platform/system_text.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

bool StaysAsItIs(char c)
{
    // The explicit ranges keep the test to ASCII whatever the locale; bytes above 127 fall through
    // to the default and get encoded.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '@':
    case '_':
        return true;
    default:
        return false;
    }
}

} // namespace

QString FormEncodeBytes(const QByteArray& bytes)
{
    QString out;
    for (const char c : bytes) {
        if (StaysAsItIs(c))
            out += QLatin1Char(c);
        else if (c == ' ')
            out += u'+';
        else
            out += u"%%1"_s.arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString BuildWebLoginUrl(const QString& accountUrl, const QString& bareJid, const QString& password)
{
    const qsizetype at = bareJid.indexOf(u'@');
    const QString account = at < 0 ? QString() : bareJid.left(at);
    const qsizetype n = account.size();
    // The split is made in characters. With account "ab" and password "abc1" the head is "ab" and
    // the tail "c1"; the head XORs to two zero bytes, giving "%00%00c1". Without an "@" the
    // account is empty and the whole password is tail.
    const QString head = n < password.size() ? password.left(n) : password;
    const QString tail = n < password.size() ? password.mid(n) : QString();

    const QByteArray headBytes = WideToAnsi(head);
    const QByteArray accountBytes = WideToAnsi(account);
    QString masked;
    for (qsizetype i = 0; i < headBytes.size(); ++i) {
        // The XOR works on converted bytes, whose number can differ from that of the characters;
        // head bytes beyond the account's end meet a zero key and stay unchanged.
        const char key = i < accountBytes.size() ? accountBytes.at(i) : '\0';
        const char x = static_cast<char>(headBytes.at(i) ^ key);
        masked += x == '\0' ? u"%00"_s : FormEncodeBytes(QByteArray(1, x));
    }
    masked += FormEncodeBytes(WideToAnsi(tail));
    return accountUrl + masked + u"&riloid="_s + account;
}

QString BuildWebLoginUrl(const TSessionContext& context)
{
    const TJabberSession* session = context.ActiveSession;
    if (!session)
        return {};
    const QString bareJid = session->GetBareJid();
    TConfig_IMS_WEB record;
    context.Config.GetAccountConfig(bareJid.section(u'@', 0, 0), record);
    return BuildWebLoginUrl(record.AccountUrl, bareJid, session->GetPassword());
}

} // namespace rilo
