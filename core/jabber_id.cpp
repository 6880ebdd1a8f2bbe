#include "core/jabber_id.h"

#include "core/config_binding.h"

namespace rilo {

namespace {

bool InNodeClass(char16_t c)
{
    return c == 0x21 || (c >= 0x23 && c <= 0x25) || c == 0x28 || c == 0x29 || (c >= 0x2B && c <= 0x2E)
        || (c >= 0x30 && c <= 0x39) || c == 0x3B || c == 0x3D || (c >= 0x41 && c <= 0x5B)
        || (c >= 0x5D && c <= 0x7B) || c == 0x7D || c == 0x7E || (c >= 0x80 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD);
}

bool InDomainClass(char16_t c)
{
    return c == 0x2D || c == 0x2E || (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5A) || c == 0x5F
        || (c >= 0x61 && c <= 0x7A);
}

bool InResourceClass(char16_t c)
{
    return (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
}

} // namespace

TJabberID::TJabberID(const QString& text)
    : jid_(text)
{
    if (!text.isEmpty())
        Parse(text);
}

namespace {

// The domain and the resource repeat across the addresses a stream brings (one server, one
// client resource): the part seen last is shared instead of copied. One cache per thread.
QString SharedPart(const QString& text, QStringView part, QString& last)
{
    if (last != part)
        last = part.size() == text.size() ? text : part.toString();
    return last;
}

thread_local QString lastDomain;
thread_local QString lastResource;

// Whether the text is exactly user@domain, or the domain alone without a user.
bool IsBareForm(QStringView text, const QString& user, const QString& domain)
{
    if (user.isEmpty())
        return text == domain;
    return text.size() == user.size() + 1 + domain.size() && text.startsWith(user)
        && text.at(user.size()) == u'@' && text.endsWith(domain);
}

} // namespace

void TJabberID::Parse(const QString& text)
{
    jid_ = text;
    QStringView rest = text;
    const qsizetype slash = text.indexOf(u'/');
    if (slash >= 0) {
        resource_ = SharedPart(text, rest.mid(slash + 1), lastResource);
        rest = rest.left(slash);
    }
    const qsizetype at = rest.indexOf(u'@');
    if (at < 0) {
        domain_ = SharedPart(text, rest, lastDomain);
    } else {
        user_ = rest.left(at).toString();
        domain_ = SharedPart(text, rest.mid(at + 1), lastDomain);
    }
}

// A parsed text is mostly the very form asked for: it is handed out shared instead of built
// again, as every presence and listing asks for these forms.
QString TJabberID::BareJid() const
{
    if (user_.isEmpty())
        return domain_;
    if (IsBareForm(jid_, user_, domain_))
        return jid_;
    return user_ + u'@' + domain_;
}

QString TJabberID::FullJid() const
{
    if (resource_.isEmpty())
        return BareJid();
    const qsizetype bareSize = jid_.size() - resource_.size() - 1;
    if (bareSize >= 0 && jid_.endsWith(resource_) && jid_.at(bareSize) == u'/'
        && IsBareForm(QStringView(jid_).left(bareSize), user_, domain_))
        return jid_;
    return BareJid() + u'/' + resource_;
}

bool IsValidJid(const QString& text)
{
    enum class State { Node, Domain, Resource };
    constexpr int kMaxPart = 256;

    State state = text.contains(u'@') ? State::Node : State::Domain;
    int count = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'@' && state == State::Node) {
            state = State::Domain;
            count = 0;
            continue;
        }
        if (c == u'/' && state != State::Resource) {
            state = State::Resource;
            count = 0;
            continue;
        }
        ++count;
        if (count > kMaxPart)
            return false;
        const bool inClass = state == State::Node ? InNodeClass(c)
            : state == State::Domain              ? InDomainClass(c)
                                                  : InResourceClass(c);
        if (!inClass)
            return false;
    }
    return true;
}

bool GetImsDomain(const TConfigBinding& config, const QString& accountId, bool withResource, QString& domain)
{
    config.ReadImsServer(accountId, domain);
    if (domain.isEmpty())
        return false;
    if (withResource)
        domain += u'/' + ServiceResource;
    return true;
}

} // namespace rilo
