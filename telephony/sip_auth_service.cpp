/*
 * Builds and reads the messages of the SIP authorisation service and finds the machine identifiers
 * they contain. The inner request document is enciphered by the caller, then wrapped with its
 * digest in a SOAP envelope; getAuthentication posts that and returns the reply's members, whose
 * deciphered text TSipUser::Decode reads. The identifiers are looked up on a detached thread that
 * shares a mutex-guarded state with the look-up object. Callers who ask too early are called back
 * through a hand-over.
 */
#include "telephony/sip_auth_service.h"

#include "core/hand_over.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"

#include <QFile>

#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Paired by index with the values array in BuildGetAuthenticationEnvelope; a change of order here
// needs the same change there.
const QString kRequestMembers[] = { u"TransactionId"_s, u"Version"_s, u"UserAgent"_s, u"EncryptData"_s,
    u"KeyInfo"_s };

QString MemberText(const TXMLTag& object, const QString& member)
{
    const TXMLTag* child = SoapChildByLocalName(object, member);
    return child ? child->Text() : QString();
}

} // namespace

// ---- settings ----

QString BuiltSipAuthKey()
{
    // The macro must be defined as a string literal when this is compiled.
    return QStringLiteral(RILO_SIP_AUTH_KEY);
}

QString BuiltSipAuthDigestConstant()
{
    return QStringLiteral(RILO_SIP_AUTH_DIGEST_CONSTANT);
}

QString TSipAuthSettings::Endpoint() const
{
    return u"http://"_s + AuthHost + u"/SIPAuthenticationCenter.WS/AuthService.asmx"_s;
}

QString TSipAuthSettings::WsdlUrl() const
{
    return Endpoint() + u"?WSDL"_s;
}

QString TSipAuthSettings::Namespace() const
{
    return u"http://"_s + PortalHost + u"/SIPAuthenticationCenter/AuthService"_s;
}

QByteArray TSipAuthSettings::SoapAction(const QString& operation) const
{
    // For getAuthentication this gives the namespace followed by "/getAuthentication".
    return (Namespace() + u'/' + operation).toUtf8();
}

bool TSipAuthSettings::HasValidKey() const
{
    // 48 hexadecimal digits stand for 24 bytes.
    if (CipherKey.size() != 48)
        return false;
    for (const QChar c : CipherKey) {
        // Compared by range because QChar::isDigit would also accept the digits of other scripts.
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

// ---- documents ----

TSipUser TSipUser::Decode(const QString& document)
{
    TSipUser user;
    TXMLTagParser parser;
    parser.ParseString(document, QString());
    const std::unique_ptr<TXMLTag> root = parser.PopTag();
    // Without a root element the caller gets a user with an empty StateCode, which the controller
    // treats as a failed reply.
    if (!root)
        return user;
    user.TransactionId = root->ChildText(u"TransactionId"_s);
    user.StateCode = root->ChildText(u"StateCode"_s);
    user.StateMessage = root->ChildText(u"StateMessage"_s);
    user.UserName = root->ChildText(u"UserName"_s);
    user.Password = root->ChildText(u"Password"_s);
    user.ProxyURI = root->ChildText(u"ProxyURI"_s);
    user.PhoneNumber = root->ChildText(u"PhoneNumber"_s);
    user.Ext = root->ChildText(u"Ext"_s);
    bool ok = false;
    const int timeout = root->ChildText(u"Timeout"_s).toInt(&ok);
    // A missing or non-numeric timeout becomes 0 and does not fail the document.
    user.Timeout = ok ? timeout : 0;
    return user;
}

TSipAuthInfo TSipAuthInfo::FromUser(const TSipUser& user, const QString& calleeId)
{
    // Filled by position: the values must follow the member order of TSipAuthInfo, and two swapped
    // strings would still compile.
    return TSipAuthInfo { user.TransactionId, calleeId, user.UserName, user.Password, user.ProxyURI,
        user.PhoneNumber, user.Ext, user.Timeout };
}

QString BuildRiloAuthDocument(const QString& transactionId, const QString& userAgent, const QString& ownId,
    const QString& calleeId, const QString& cpuId, const QString& macAddress)
{
    TXMLTag data(u"RiloAuthData"_s);
    data.SetAttr(u"xmlns:xsd"_s, kSchemaNs);
    data.SetAttr(u"xmlns:xsi"_s, kSchemaInstanceNs);
    data.AddChildWithText(u"TransactionId"_s, transactionId);
    // Version and the "Rilo;" user agent repeat what the controller puts in the outer request;
    // change both places together.
    data.AddChildWithText(u"Version"_s, QString::fromLatin1(kSipAuthVersion));
    data.AddChildWithText(u"UserAgent"_s, u"Rilo;"_s + userAgent);
    data.AddChildWithText(u"FromRiloId"_s, ownId);
    data.AddChildWithText(u"ToRiloId"_s, calleeId);
    // The two parts are joined by a semicolon; with no CPU id the value starts with the semicolon.
    data.AddChildWithText(u"ComputerId"_s, cpuId + u';' + macAddress);
    data.AddChildWithText(u"MacAddress"_s, macAddress);
    return u"<?xml version=\"1.0\"?>"_s + data.ToXml();
}

QString RequestDigestInput(const RequestAuthData& request, const QString& digestConstant)
{
    // Joined without separators, and with EncryptData before UserAgent, unlike the envelope's
    // order. Any change of order changes the digest.
    return request.TransactionId + request.Version + request.EncryptData + request.UserAgent + digestConstant;
}

QString ReplyDigestInput(const ResponseAuthData& reply, const QString& digestConstant)
{
    // KeyInfo is left out because it is the value the digest is compared with.
    return reply.TransactionId + reply.Version + reply.EncryptData + digestConstant;
}

QByteArray BuildGetAuthenticationEnvelope(const RequestAuthData& request, const TSipAuthSettings& settings)
{
    TXMLTag envelope(u"soap:Envelope"_s);
    envelope.SetAttr(u"xmlns:soap"_s, kSoapEnvelopeNs);
    envelope.SetAttr(u"xmlns:xsd"_s, kSchemaNs);
    envelope.SetAttr(u"xmlns:xsi"_s, kSchemaInstanceNs);
    TXMLTag* call = envelope.AddChild(u"soap:Body"_s)->AddChild(u"getAuthentication"_s);
    // A default namespace, so the unprefixed elements below belong to it too.
    call->SetAttr(u"xmlns"_s, settings.Namespace());
    TXMLTag* data = call->AddChild(u"RequestAuthData"_s);
    const QString* values[] = { &request.TransactionId, &request.Version, &request.UserAgent,
        &request.EncryptData, &request.KeyInfo };
    for (size_t i = 0; i < std::size(kRequestMembers); ++i)
        data->AddChildWithText(kRequestMembers[i], *values[i]);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + envelope.ToXml().toUtf8();
}

std::optional<ResponseAuthData> ReadGetAuthenticationReply(const QByteArray& body)
{
    const TSoapReply reply = ReadSoapBody(body);
    const TXMLTag* response = reply.Body->ChildTags().GetTag(0);
    if (!response)
        return std::nullopt;
    const TXMLTag* result = SoapChildByLocalName(*response, u"getAuthenticationResult"_s);
    // An absent or nil result gives nullopt, which the worker turns into an empty reply for the
    // same request.
    if (!result || result->GetAttr(u"xsi:nil"_s) == "true"_L1)
        return std::nullopt;
    // Missing members become empty strings; an empty EncryptData later counts as no reply.
    return ResponseAuthData { MemberText(*result, u"TransactionId"_s), MemberText(*result, u"Version"_s),
        MemberText(*result, u"EncryptData"_s), MemberText(*result, u"KeyInfo"_s) };
}

// ---- AuthServiceSoap ----

AuthServiceSoap::AuthServiceSoap(const TSipAuthSettings& settings, QString endpoint)
    : settings_(settings)
    , endpoint_(endpoint.isEmpty() ? settings.Endpoint() : std::move(endpoint))
    , transport_(u"authorisation service"_s, settings.Limits)
{
}

std::optional<ResponseAuthData> AuthServiceSoap::getAuthentication(const RequestAuthData& request)
{
    return ReadGetAuthenticationReply(transport_.Post(endpoint_, settings_.SoapAction(u"getAuthentication"_s),
        BuildGetAuthenticationEnvelope(request, settings_)));
}

std::unique_ptr<AuthServiceSoap> GetAuthServiceSoap(
    bool useWsdl, const QString& address, const TSipAuthSettings& settings)
{
    // An empty address stays empty, and the constructor then takes the endpoint of the settings.
    // With useWsdl, "AuthService.asmx?wsdl" loses its last five characters, in either letter case.
    QString endpoint = address;
    // The description's service and port name the one endpoint the description lies beside.
    if (useWsdl && endpoint.endsWith(u"?WSDL"_s, Qt::CaseInsensitive))
        endpoint.chop(5);
    return std::make_unique<AuthServiceSoap>(settings, endpoint);
}

// ---- machine identifiers ----

QString GetCpuId()
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Returns 0 when the processor does not offer leaf 1; the id is then empty.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return {};
    // Each register is padded to eight digits, so the length is always 16: eax 0x306A9 and edx
    // 0xBFEBFBFF give "000306A9BFEBFBFF". ebx holds the initial APIC id, which differs between
    // cores, so including it would make the result vary.
    return u"%1%2"_s.arg(eax, 8, 16, QLatin1Char('0')).arg(edx, 8, 16, QLatin1Char('0')).toUpper();
#else
    return {};
#endif
}

QString GetLocalIp()
{
    // Zero-filled, with the last byte kept out of the call, so the name is terminated even if it
    // was cut off.
    char name[101] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return u"127.0.0.1"_s;
    addrinfo hints {};
    // Restricts the results to IPv4, which the cast to sockaddr_in below relies on.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return u"127.0.0.1"_s;
    char text[INET_ADDRSTRLEN] = {};
    // Uses the first address found; the text is copied out before the list is freed.
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return QString::fromLatin1(text);
}

QString GetMacAddress()
{
    const QString none = u"00-00-00-00"_s;
    // The interface is chosen by the address the host name resolves to. If that is a loopback
    // address, nothing matches, since loopback interfaces are skipped, and the fallback is
    // returned.
    const QByteArray localIp = GetLocalIp().toLatin1();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return none;
    QByteArray interfaceName;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // ifa_addr may be null for an interface without an address, so it is tested before its
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        if (localIp == text) {
            // Copies the name, which has to outlive freeifaddrs.
            interfaceName = entry->ifa_name;
            break;
        }
    }
    freeifaddrs(list);
    // The name becomes one component of a path, so a slash in it is refused.
    if (interfaceName.isEmpty() || interfaceName.contains('/'))
        return none;
    QFile file(u"/sys/class/net/"_s + QString::fromLocal8Bit(interfaceName) + u"/address"_s);
    if (!file.open(QIODevice::ReadOnly))
        return none;
    // The line "02:42:AC:11:00:02" with its line end becomes "02-42-ac-11-00-02". Anything but six
    // parts, or an address of zeros, gives the fallback.
    const QByteArray address = file.readLine().trimmed().toLower();
    const QList<QByteArray> bytes = address.split(':');
    if (bytes.size() != 6 || address == "00:00:00:00:00:00")
        return none;
    return QString::fromLatin1(bytes.join('-'));
}

// Owned jointly by the look-up object and its thread, so it lasts until the later of them is done.
// Lock guards Ids and Waiting; Ids is set once and not cleared.
struct TMachineIdsLookUp::TState {
    std::mutex Lock;
    std::optional<TMachineIds> Ids;
    std::vector<std::function<void(const TMachineIds&)>> Waiting;
    THandOver HandOver;
};

TMachineIdsLookUp::TMachineIdsLookUp(TMachineIds ids)
    : state_(std::make_shared<TState>())
{
    // With the identifiers given up front, WhenKnown calls back at once.
    state_->Ids = std::move(ids);
}

TMachineIdsLookUp::TMachineIdsLookUp(std::function<TMachineIds()> look)
    : state_(std::make_shared<TState>())
{
    // Nobody waits for the thread: it ends by itself, and what waits for it is handed over.
    std::thread([state = state_, look = std::move(look)] {
        // Runs without the lock, so a slow host name look-up does not hold up WhenKnown.
        const TMachineIds ids = look();
        std::vector<std::function<void(const TMachineIds&)>> waiting;
        {
            std::lock_guard guard(state->Lock);
            // Ids is set and the list taken under one lock. A callback is therefore either in the
            // list already or finds Ids set, and is neither lost nor run twice.
            state->Ids = ids;
            waiting.swap(state->Waiting);
        }
        if (!waiting.empty())
            state->HandOver.Post([waiting = std::move(waiting), ids] {
                for (const auto& done : waiting)
                    done(ids);
            });
    }).detach();
}

TMachineIdsLookUp TMachineIdsLookUp::Process()
{
    // Constructed on the first call only, so the process looks its identifiers up once and later
    // callers share the result.
    static const TMachineIdsLookUp process(std::function<TMachineIds()>([] {
        return TMachineIds { GetCpuId(), GetMacAddress() };
    }));
    return process;
}

void TMachineIdsLookUp::WhenKnown(std::function<void(const TMachineIds&)> done) const
{
    std::optional<TMachineIds> ids;
    {
        std::lock_guard guard(state_->Lock);
        if (!state_->Ids) {
            state_->Waiting.push_back(std::move(done));
            return;
        }
        ids = state_->Ids;
    }
    // Called after the lock is released, so the callback may use WhenKnown again without a
    // deadlock. It runs on the caller's thread before this returns, whereas a waiting one runs
    // later through the hand-over.
    done(*ids);
}

} // namespace rilo
