#pragma once

// The address of the web portal's login page that the main window's web pane opens.

#include <QByteArray>
#include <QString>

namespace rilo {

struct TSessionContext;

// Form-encodes bytes: ASCII letters, digits and ! $ ' ( ) * - . @ _ stay, a blank becomes
// "+", every other byte "%" and two upper-case hexadecimal digits.
QString FormEncodeBytes(const QByteArray& bytes);

// The account URL, the password masked byte by byte with the account (a zero byte as "%00",
// what is left of a longer password form-encoded as it is), "&riloid=" and the account (the
// bare JID up to its "@").
QString BuildWebLoginUrl(const QString& accountUrl, const QString& bareJid, const QString& password);

// The same for the active session, with the account group's URL; empty without a session.
QString BuildWebLoginUrl(const TSessionContext& context);

} // namespace rilo
