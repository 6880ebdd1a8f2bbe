/*
 * Builds the portal's account and login addresses and picks apart the addresses its pages navigate
 * to. On the way out, the account is cut from the JID and the password is XORed with it and
 * form-encoded into the query. On the way in, an address is matched by host and port against those
 * gathered from the configuration, then by the end of its path, while dial links and registration
 * ends are read from the raw address text. The parsers do not check the host themselves, so a
 * caller has to ask IsPortalPage or Contains separately.
 */
#include "shell/web/web_portal.h"

#include "core/config_binding.h"
#include "platform/system_text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

bool KeptAsIs(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
        || QByteArrayView("!$'()*-.@_").contains(c);
}

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

QString Origin(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == u"https"_s ? 443 : 80);
    return url.host().toLower() + u':' + QString::number(port);
}

bool IsWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

} // namespace

QString FormEncode(const QByteArray& bytes)
{
    QString result;
    // Room for the worst case, where each byte becomes the three characters of "%XX".
    result.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (KeptAsIs(c))
            result += QLatin1Char(c);
        else if (c == ' ')
            result += u'+';
        else
            result += u"%%1"_s.arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return result;
}

QByteArray FormDecode(const QString& text)
{
    QByteArray result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The length test comes before the digits are read, so a "%" near the end of the text
        // falls through to the last branch and is kept.
        if (c == u'+') {
            result += ' ';
        } else if (c == u'%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            result += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            result += QString(c).toUtf8();
        }
    }
    return result;
}

QString MixedPassword(const QString& account, const QString& password)
{
    const QByteArray accountBytes = WideToAnsi(account);
    const QByteArray passwordBytes = WideToAnsi(password);
    // Counted in ANSI bytes, not characters; an account longer than the password leaves its
    // surplus bytes unused. Account "ab" with password "ac1" mixes two bytes to 0 and 1, and the
    // "1" left over follows unmixed: "%00%011".
    const qsizetype mixed = std::min(accountBytes.size(), passwordBytes.size());
    QString encoded;
    for (qsizetype i = 0; i < mixed; ++i) {
        const char c = char(passwordBytes[i] ^ accountBytes[i]);
        encoded += c == 0 ? u"%00"_s : FormEncode(QByteArray(1, c));
    }
    return encoded + FormEncode(passwordBytes.mid(mixed));
}

QString AccountOf(const QString& bareJid)
{
    const qsizetype at = bareJid.indexOf(u'@');
    return at < 0 ? QString() : bareJid.left(at);
}

// The account is appended directly, so the base must already end where its value belongs.
QString BuildAccountPageUrl(const QString& base, const QString& bareJid, const QString& password)
{
    const QString account = AccountOf(bareJid);
    return base + account + u"&password="_s + MixedPassword(account, password);
}

QString BuildWebLoginUrl(const QString& accountUrl, const QString& bareJid, const QString& password)
{
    const QString account = AccountOf(bareJid);
    return accountUrl + MixedPassword(account, password) + u"&riloid="_s + account;
}

TPortalHosts::TPortalHosts(const TPublicConfig& publicConfig, const TConfig_IMS_WEB& accountConfig)
{
    for (const QString* address : { &publicConfig.WelcomeUrl, &publicConfig.RegisterUrl, &accountConfig.WelcomeUrl,
             &accountConfig.AccountUrl, &accountConfig.TelbookUrl, &accountConfig.CardUrl,
             &accountConfig.RegisterUrl })
        Add(*address);
}

void TPortalHosts::Add(const QString& address)
{
    // Empty or non-web configuration entries add no host, and addresses sharing a host and port
    // are stored once.
    const QUrl url(address);
    if (!IsWebAddress(url))
        return;
    const QString origin = Origin(url);
    if (!origins_.contains(origin))
        origins_ += origin;
}

bool TPortalHosts::Contains(const QUrl& url) const
{
    return IsWebAddress(url) && origins_.contains(Origin(url));
}

bool IsPortalPage(const TPortalHosts& hosts, const QUrl& url, const QString& page)
{
    // An empty page would otherwise match every portal path that ends in a slash.
    if (page.isEmpty() || !hosts.Contains(url))
        return false;
    const QString path = url.path(QUrl::FullyDecoded);
    // A path of the configuration may sit below a prefix the portal is deployed under.
    if (page.startsWith(u'/'))
        return path.endsWith(page);
    // The added slash demands a whole file name: "logout.html" matches "/a/logout.html" but not
    // "/a/mylogout.html".
    return path.endsWith(u'/' + page);
}

std::optional<TDialLink> ParseDialLink(const QString& url)
{
    const qsizetype p = url.indexOf(u"?name="_s);
    const qsizetype q = url.indexOf(u"&phone="_s);
    // This also covers a missing "&phone=", since q is then -1 and p is at least 0.
    if (p < 0 || q < p)
        return std::nullopt;
    // The offsets below are the key lengths 6, 7 and 9. In "x?name=Al&phone=12&subcode=3", p is 1,
    // q 9 and r 18, giving "Al", "12" and "3". Only the name is decoded.
    const qsizetype r = url.indexOf(u"&subcode="_s, q);
    TDialLink link;
    link.Name = RestrictToAnsi(QString::fromUtf8(FormDecode(url.mid(p + 6, q - p - 6))));
    if (r < 0) {
        link.Phone = url.mid(q + 7);
    } else {
        link.Phone = url.mid(q + 7, r - q - 7);
        link.Extension = url.mid(r + 9);
    }
    return link;
}

QString RegistrationEndId(const QString& url)
{
    const qsizetype query = url.indexOf(u'?');
    if (query < 0)
        return {};
    // The key has six characters.
    const qsizetype start = query + 8;
    // A start equal to the size is allowed and yields an empty value; the bound also keeps the
    // index valid. For "End.jsp?userid=42&x=1", start is 15 and the result "42".
    if (start > url.size() || url[start - 1] != u'=')
        return {};
    const qsizetype end = url.indexOf(u'&', start);
    return end < 0 ? url.mid(start) : url.mid(start, end - start);
}

} // namespace rilo
