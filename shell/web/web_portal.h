#pragma once

// The web portal's addresses and the addresses of its pages that steer the client: the
// account page address with the mixed password, the portal hosts of the configuration, dial
// links, and the end page of a registration.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace rilo {

struct TConfig_IMS_WEB;
struct TPublicConfig;

// Form encoding of bytes: ASCII letters, digits and ! $ ' ( ) * - . @ _ stay, a blank becomes
// "+", every other byte "%XX" (upper-case hexadecimal).
QString FormEncode(const QByteArray& bytes);
// The reverse: "%XX" and "+"; a "%" without two hexadecimal digits stays as it is.
QByteArray FormDecode(const QString& text);

// The phone-book or card address of the account: base + account + "&password=" + the password
// mixed with the account's characters (XOR per byte of the ANSI form, a zero as "%00"), then
// the rest of a password longer than the account, form-encoded.
QString BuildAccountPageUrl(const QString& base, const QString& bareJid, const QString& password);
// The portal login address: accountUrl + the mixed password + "&riloid=" + account.
QString BuildWebLoginUrl(const QString& accountUrl, const QString& bareJid, const QString& password);
// The account of a bare JID: the text before its first "@"; empty without one.
QString AccountOf(const QString& bareJid);
// The password mixed with the account as the portal addresses carry it, form-encoded.
QString MixedPassword(const QString& account, const QString& password);

// The hosts (with their ports) of the configuration's portal addresses.
class TPortalHosts {
public:
    TPortalHosts() = default;
    TPortalHosts(const TPublicConfig& publicConfig, const TConfig_IMS_WEB& accountConfig);

    // An http or https address on one of the hosts.
    bool Contains(const QUrl& url) const;
    bool IsEmpty() const { return origins_.isEmpty(); }

private:
    void Add(const QString& address);
    QStringList origins_;
};

// Whether the address is a portal page whose path ends in the page (a name such as
// "logout.html", or a path such as "/riloweb/register/End.jsp", also below a prefix).
bool IsPortalPage(const TPortalHosts& hosts, const QUrl& url, const QString& page);

// A dial link: "...?name=<UTF-8, form-encoded>&phone=<number>[&subcode=<extension>]".
struct TDialLink {
    QString Name;
    QString Phone;
    QString Extension;
};
// The link's parts, taken from the address text; none without "?name=" and "&phone=" in
// that order. The name is reduced to what the code page holds.
std::optional<TDialLink> ParseDialLink(const QString& url);

// The new account id of a registration end address: the value of the first query parameter,
// whose key has six characters, up to the first "&"; empty when there is none.
QString RegistrationEndId(const QString& url);

} // namespace rilo
