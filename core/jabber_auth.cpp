/*
 * Logs a session in with a digest, registers new accounts and fetches the friend policy after a
 * login. A plain login is one request, answered in AuthCallback. A registration is a chain: once
 * the account is accepted, SendAuthGet asks which fields the server takes, and AuthGetCallback
 * builds the login from them, which also ends in AuthCallback. The steps share one remembered
 * request, which is dropped or cleared before the next is sent. Account data is read from the
 * session as each request is built, so it must be set beforehand.
 */
#include "core/jabber_auth.h"

#include "core/event_names.h"
#include "core/jabber_id.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/xml_utils.h"
#include "platform/system_text.h"

#include <QDebug>

namespace rilo {

namespace {

const QString AuthNamespace = QStringLiteral("jabber:iq:auth");
const QString RegisterNamespace = QStringLiteral("jabber:iq:register");
const QString FriendPolicyNamespace = QStringLiteral("jabber:iq:friendpolicy");
const QString DataFormsNamespace = QStringLiteral("jabber:x:data");

bool IsErrorReply(const TXMLTag& tag)
{
    return tag.GetAttr(QStringLiteral("type")) == QLatin1String("error");
}

// The first child with the name and the namespace.
TXMLTag* ChildInNamespace(const TXMLTag& parent, const QString& name, const QString& xmlns)
{
    for (TXMLTag* child : parent.ChildTagsNamed(name)) {
        if (child->GetAttr(QStringLiteral("xmlns")) == xmlns)
            return child;
    }
    return nullptr;
}

// The JID of a token-authentication result, or empty when the reply carries none.
QString TokenResultJid(const TXMLTag& reply)
{
    // Walks query, tokenauth and the data form in turn; a level that is absent makes the later
    // ones null, so a plain digest result ends as an empty string.
    TXMLTag* query = ChildInNamespace(reply, QStringLiteral("query"), AuthNamespace);
    TXMLTag* tokenauth = query ? ChildInNamespace(*query, QStringLiteral("tokenauth"), TokenAuthNamespace) : nullptr;
    TXMLTag* form = tokenauth ? ChildInNamespace(*tokenauth, QStringLiteral("x"), DataFormsNamespace) : nullptr;
    if (!form)
        return {};
    for (TXMLTag* field : form->ChildTagsNamed(QStringLiteral("field"))) {
        if (field->GetAttr(QStringLiteral("var")) == QLatin1String("jid"))
            return field->ChildText(QStringLiteral("value"));
    }
    return {};
}

// A server that does not take the digest answers the login with the fields it wants filled
// in; such a result grants nothing.
bool AsksForFields(const TXMLTag& reply)
{
    static const QString fields[] = {QStringLiteral("username"), QStringLiteral("password"),
        QStringLiteral("resource"), QStringLiteral("digest"), QStringLiteral("hash"), QStringLiteral("sequence"),
        QStringLiteral("token")};
    TXMLTag* query = ChildInNamespace(reply, QStringLiteral("query"), AuthNamespace);
    if (!query)
        return false;
    // One such child is enough. A result whose query holds an empty "digest" counts as a refusal,
    // while a result with no query, or an empty one, does not.
    for (const QString& field : fields) {
        if (query->HasChild(field))
            return true;
    }
    return false;
}

} // namespace

QString AuthDigest(const QString& streamId, const QString& password)
{
    // The two are joined before trimming, so only the outer blanks go: id "7A" with password " pw
    // " hashes "7A pw", keeping the blank in the middle.
    return Sha1Hex(Trim(streamId + password));
}

QString ZeroKnowledgeHash(const QString& password, const QString& token, int sequence)
{
    // Counts as round zero. With sequence 2 the password is hashed once, joined to the token and
    // hashed, then hashed twice more, four hashes in all. A sequence of zero or less returns this
    // first value.
    QString hash = Sha1Hex(Trim(Sha1Hex(password)) + Trim(token));
    for (int i = 0; i < sequence; ++i)
        hash = Sha1Hex(hash);
    return hash;
}

TStandardAuth::TStandardAuth(TJabberSession& session)
    : session_(session)
{
    NeedsPassword = true;
}

TStandardAuth::~TStandardAuth()
{
    // The waiting request's callback holds a bare pointer to this object, so the request must go
    // first.
    DropPending();
}

void TStandardAuth::StartAuthentication()
{
    // This route sends the digest alone; a stored token element is used only in AuthGetCallback.
    SendAuthDigest();
}

bool TStandardAuth::StartRegistration()
{
    SendRegister();
    // True means only that the request was sent; the outcome arrives later in
    // RegistrationCallback.
    return true;
}

void TStandardAuth::SetTokenAuth(std::unique_ptr<TXMLTag> element)
{
    token_ = std::move(element);
    NeedsPassword = false;
}

TJabberIQ* TStandardAuth::NewRequest(const QString& type, const QString& xmlns, int timeout,
    void (TStandardAuth::*callback)(const QString&, TXMLTag*))
{
    // The callback captures this without a life check. Requests made here must therefore go out
    // through SendPending, so that the destructor can find and free them.
    TJabberIQ* iq = TJabberIQ::Create(session_, timeout,
        [this, callback](const QString& event, TXMLTag* tag) { (this->*callback)(event, tag); }, session_.NewID());
    iq->Type = type;
    iq->Namespace = xmlns;
    return iq;
}

void TStandardAuth::AddAccountFields(TJabberIQ& iq) const
{
    const QString user = session_.GetUsername();
    // A token login may start without a name; AuthCallback then takes it from the result.
    if (!user.isEmpty())
        iq.Query()->AddChildWithText(QStringLiteral("username"), user);
    iq.Query()->AddChildWithText(QStringLiteral("resource"), session_.GetResource());
}

void TStandardAuth::AddDigest(TJabberIQ& iq)
{
    digestMode_ = true;
    // The digest depends on the stream id, so it is computed for each request and cannot be reused
    // on another stream.
    iq.Query()->AddChildWithText(QStringLiteral("digest"), AuthDigest(session_.StreamId(), session_.GetPassword()));
    digestMode_ = false;
}

void TStandardAuth::SendPending(TJabberIQ* iq)
{
    // Remembered before sending, so that an answer arriving during Send would clear it rather than
    // be overwritten afterwards.
    pending_ = iq;
    pendingLife_ = iq->Watch();
    iq->Send();
}

void TStandardAuth::DropPending()
{
    // Read through PendingRequest, which gives nullptr for a request that has already ended, so
    // that one is not freed twice. The members are reset before Free, leaving no pointer to a
    // dying request.
    TJabberIQ* iq = PendingRequest();
    pending_ = nullptr;
    pendingLife_ = {};
    if (iq)
        iq->Free();
}

void TStandardAuth::SendAuthDigest()
{
    DropPending();
    TJabberIQ* iq = NewRequest(QStringLiteral("set"), AuthNamespace, auth_request_timeout, &TStandardAuth::AuthCallback);
    AddAccountFields(*iq);
    AddDigest(*iq);
    SendPending(iq);
}

void TStandardAuth::AuthCallback(const QString& event, TXMLTag* tag)
{
    // Cleared first, because reporting the outcome to the session may lead to a new request, which
    // a later reset would forget.
    pending_ = nullptr;
    Q_UNUSED(event);
    // No element means no answer came, which counts as a failed login.
    if (!tag) {
        session_.SetAuthenticated(false, nullptr);
        return;
    }
    if (IsErrorReply(*tag) || AsksForFields(*tag)) {
        session_.SetAuthenticated(false, tag);
        return;
    }
    // Done before the login is announced, so the session has its name by then: a result naming
    // "ann@host/home" sets "ann". A name already set is kept.
    if (session_.GetUsername().isEmpty() && session_.ActiveProfile()) {
        const QString jid = TokenResultJid(*tag);
        if (!jid.isEmpty())
            session_.SetUsername(TJabberID(jid).User());
    }
    session_.SetAuthenticated(true, tag);
    // Ask holds until the server answers, and stays if the request fails or names an unknown
    // policy.
    session_.SetFriendPolicy(TFriendPolicy::Ask);
    AskFriendPolicy();
}

void TStandardAuth::AskFriendPolicy()
{
    TJabberSession* session = &session_;
    // Not remembered: the reply may come after this authenticator is gone, so it reaches the
    // session only.
    TJabberIQ* iq = TJabberIQ::Create(session_, friend_policy_timeout,
        [session](const QString& event, TXMLTag* tag) { CallbackFriendPolicy(*session, event, tag); },
        session_.NewID());
    iq->Type = QStringLiteral("get");
    iq->Namespace = FriendPolicyNamespace;
    iq->To = Trim(session_.GetServer());
    iq->SetAttr(QStringLiteral("from"), session_.GetFullJid());
    iq->Send();
}

void TStandardAuth::CallbackFriendPolicy(TJabberSession& session, const QString& event, TXMLTag* tag)
{
    Q_UNUSED(event);
    if (!tag || IsErrorReply(*tag))
        return;
    TXMLTag* query = tag->FirstChild(QStringLiteral("query"));
    TXMLTag* action = query ? query->FirstChild(QStringLiteral("action")) : nullptr;
    if (!action)
        return;
    // Compared exactly, so a value such as "Allow" changes nothing.
    const QString text = action->Text();
    if (text == QLatin1String("ask"))
        session.SetFriendPolicy(TFriendPolicy::Ask);
    else if (text == QLatin1String("allow"))
        session.SetFriendPolicy(TFriendPolicy::Allow);
    else if (text == QLatin1String("refuse"))
        session.SetFriendPolicy(TFriendPolicy::Refuse);
}

void TStandardAuth::SendRegister()
{
    DropPending();
    TJabberIQ* iq = NewRequest(QStringLiteral("set"), RegisterNamespace, auth_request_timeout,
        &TStandardAuth::RegistrationCallback);
    iq->Query()->AddChildWithText(QStringLiteral("username"), session_.GetUsername());
    iq->Query()->AddChildWithText(QStringLiteral("password"), session_.GetPassword());
    SendPending(iq);
}

void TStandardAuth::RegistrationCallback(const QString& event, TXMLTag* tag)
{
    // Must precede SendAuthGet, whose DropPending could otherwise free the very request whose
    // callback is running.
    pending_ = nullptr;
    Q_UNUSED(event);
    if (!tag) {
        session_.FireEvent(EventSessionRegError, nullptr);
        return;
    }
    if (IsErrorReply(*tag)) {
        session_.FireEvent(EventSessionRegError, tag);
        return;
    }
    // Registering does not log in; this starts the second half of the chain.
    SendAuthGet();
}

void TStandardAuth::SendAuthGet()
{
    DropPending();
    TJabberIQ* iq = NewRequest(QStringLiteral("get"), AuthNamespace, auth_request_timeout, &TStandardAuth::AuthGetCallback);
    const QString user = session_.GetUsername();
    if (!user.isEmpty())
        iq->Query()->AddChildWithText(QStringLiteral("username"), user);
    SendPending(iq);
}

void TStandardAuth::AuthGetCallback(const QString& event, TXMLTag* tag)
{
    pending_ = nullptr;
    Q_UNUSED(event);
    if (!tag || IsErrorReply(*tag)) {
        TXMLTag* error = tag ? tag->FirstChild(QStringLiteral("error")) : nullptr;
        // Only code 401 reports a missing account. Other errors, and a time-out, where tag is
        // null, fire the general authentication error.
        if (error && ErrorCodeOf(*error) == QLatin1String("401"))
            session_.FireEvent(EventSessionNoAccount, tag);
        else
            session_.FireEvent(EventSessionAuthError, tag);
        return;
    }
    TXMLTag* query = tag->FirstChild(QStringLiteral("query"));
    if (!query)
        return;
    TXMLTag* sequence = query->FirstChild(QStringLiteral("sequence"));
    TXMLTag* token = query->FirstChild(QStringLiteral("token"));

    // Read before anything is built: a sequence that is no number sends nothing.
    int rounds = 0;
    // A stored token element takes precedence, so the server's sequence and token are then not
    // looked at.
    if (!token_ && sequence && token && !TryStrToInt(Trim(sequence->Text()), rounds)) {
        qWarning().noquote() << "Authentication: the server's sequence is not a number:" << sequence->Text();
        return;
    }
    if (!token_ && sequence && !token)
        return; // a sequence without a token leaves nothing to hash

    TJabberIQ* iq = NewRequest(QStringLiteral("set"), AuthNamespace, auth_request_timeout, &TStandardAuth::AuthCallback);
    AddAccountFields(*iq);
    if (token_) {
        // A copy: the element stays the authenticator's for the next login.
        iq->Query()->AddNode(TXMLTag::CreateCopy(*token_));
    } else if (sequence) {
        // Token cannot be null here, since a sequence without one has returned above, and rounds
        // holds the parsed number: a sequence of "3" means three extra hashes.
        iq->Query()->AddChildWithText(QStringLiteral("hash"),
            ZeroKnowledgeHash(session_.GetPassword(), token->Text(), rounds));
    }
    // Added in each case, next to the token element or the hash if there is one.
    AddDigest(*iq);
    SendPending(iq);
}

} // namespace rilo
