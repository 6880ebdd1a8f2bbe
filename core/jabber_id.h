#pragma once

#include <QString>

namespace rilo {

class TConfigBinding;

// A JID split into user, domain and resource. Nothing is trimmed, lower-cased or checked.
class TJabberID {
public:
    TJabberID() = default;
    explicit TJabberID(const QString& text);

    // Keeps the text and splits it at the first "/" and then the first "@". A part the text
    // lacks keeps its previous value: parse each text into a new object.
    void Parse(const QString& text);

    const QString& Jid() const { return jid_; }
    const QString& User() const { return user_; }
    const QString& Domain() const { return domain_; }
    const QString& Resource() const { return resource_; }

    // user@domain, or the domain alone without a user.
    QString BareJid() const;
    // bare/resource, or the bare form alone without a resource.
    QString FullJid() const;

private:
    QString jid_;
    QString user_;
    QString domain_;
    QString resource_;
};

// Character-class check of a JID text as typed by the user (node, domain and resource classes,
// at most 256 characters a part).
bool IsValidJid(const QString& text);

// The resource every client of the service uses.
inline const QString ServiceResource = QStringLiteral("Vexa");

// The IMS domain of an account id through the configuration binding (the session context's):
// false with an empty domain when its group has no IMS host or the library is not loaded;
// otherwise true, with "/Vexa" appended when withResource is set.
bool GetImsDomain(const TConfigBinding& config, const QString& accountId, bool withResource, QString& domain);

} // namespace rilo
