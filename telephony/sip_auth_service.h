#pragma once

#include "telephony/soap_transport.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace rilo {

class TCipherComponent;

// What the build was given to share with the authorisation service: its cipher key (empty when
// none) and its digest constant.
QString BuiltSipAuthKey();
QString BuiltSipAuthDigestConstant();

// Where the authorisation service is and what it shares with the client.
struct TSipAuthSettings {
    // The service: "http://" + AuthHost + "/SIPAuthenticationCenter.WS/AuthService.asmx".
    QString AuthHost = QStringLiteral(RILO_SIP_AUTH_HOST);
    // The namespace of the interface and its types: "http://" + PortalHost +
    // "/SIPAuthenticationCenter/AuthService".
    QString PortalHost = QStringLiteral(RILO_SIP_AUTH_PORTAL_HOST);
    // The cipher key shared with the service: 48 hexadecimal digits. Without a key no grant is
    // asked for.
    QString CipherKey = BuiltSipAuthKey();
    // Appended last to every digest input; the service's must be the same.
    QString DigestConstant = BuiltSipAuthDigestConstant();
    // A grant is a few hundred bytes.
    TSoapLimits Limits {
        .ConnectTimeoutSecs = 15, .RequestTimeoutSecs = 30, .MaxReplyBytes = 16 * 1024, .Clock = {}
    };

    QString Endpoint() const;
    QString WsdlUrl() const;
    QString Namespace() const;
    // The SOAP action of an operation: the namespace, "/" and the operation's name.
    QByteArray SoapAction(const QString& operation) const;
    // True when the key is 48 hexadecimal digits.
    bool HasValidKey() const;
};

inline constexpr char kSipAuthVersion[] = "1.2.0.0";

struct RequestAuthData {
    QString TransactionId;
    QString Version;
    QString UserAgent;
    QString EncryptData;
    QString KeyInfo;
};

struct ResponseAuthData {
    QString TransactionId;
    QString Version;
    QString EncryptData;
    QString KeyInfo;
};

// The deciphered reply.
struct TSipUser {
    QString TransactionId;
    QString StateCode;
    QString StateMessage;
    QString UserName;
    QString Password;
    QString ProxyURI;
    QString PhoneNumber;
    QString Ext;
    std::int32_t Timeout = 0;

    // The reply document's first element's children by name; empty fields for a text that
    // does not parse.
    static TSipUser Decode(const QString& document);
};

// A grant, handed to the caller.
struct TSipAuthInfo {
    QString TransactionId;
    QString CalleeId;
    QString UserName;
    QString Password;
    QString ProxyURI;
    QString PhoneNumber;
    QString Ext;
    std::int32_t Timeout = 0;

    static TSipAuthInfo FromUser(const TSipUser& user, const QString& calleeId);
};

// The request document before encipherment: the XML declaration and RiloAuthData.
QString BuildRiloAuthDocument(const QString& transactionId, const QString& userAgent, const QString& ownId,
    const QString& calleeId, const QString& cpuId, const QString& macAddress);

// The request digest input and the reply digest input, the digest constant last.
QString RequestDigestInput(const RequestAuthData& request, const QString& digestConstant);
QString ReplyDigestInput(const ResponseAuthData& reply, const QString& digestConstant);

// The document/literal request of getAuthentication, UTF-8 with an XML declaration.
QByteArray BuildGetAuthenticationEnvelope(const RequestAuthData& request, const TSipAuthSettings& settings);
// The ResponseAuthData of a 2xx reply; nothing when the reply holds none. Throws TSoapError for a
// fault or a text that is not a SOAP envelope.
std::optional<ResponseAuthData> ReadGetAuthenticationReply(const QByteArray& body);

// Interface AuthServiceSoap over HTTP.
class AuthServiceSoap {
public:
    explicit AuthServiceSoap(const TSipAuthSettings& settings, QString endpoint = {});

    // Throws TSoapError on failure, and once Cancel was called.
    std::optional<ResponseAuthData> getAuthentication(const RequestAuthData& request);
    // Any thread: aborts a call in progress and refuses further ones.
    void Cancel() { transport_.Cancel(); }

    const QString& Endpoint() const { return endpoint_; }

private:
    TSipAuthSettings settings_;
    QString endpoint_;
    TSoapTransport transport_;
};

// The interface on the address, or on the built-in endpoint of the settings without one. In
// WSDL mode the built-in address is the service description's; the call goes to its endpoint.
std::unique_ptr<AuthServiceSoap> GetAuthServiceSoap(
    bool useWsdl, const QString& address, const TSipAuthSettings& settings);

// Machine identifiers sent with each request.
// Leaf 1's EAX and EDX of the processor's identification, 8 upper-case hexadecimal digits each;
// empty where there is none.
QString GetCpuId();
// The first IPv4 address of the host's name; "127.0.0.1" when the name does not resolve.
QString GetLocalIp();
// The hardware address of the interface holding the local address, "%.2x-" six times; for
// none (loopback, no such interface) "00-00-00-00".
QString GetMacAddress();

struct TMachineIds {
    QString CpuId;
    QString MacAddress;
};

// The machine identifiers of the requests, looked up on a thread of their own: the host name's
// look-up may wait on the network, and the GUI thread never waits for it. Copies share one
// look-up.
class TMachineIdsLookUp {
public:
    // Identifiers known from the start.
    TMachineIdsLookUp(TMachineIds ids = {});
    // Runs look on a thread of its own, at once.
    explicit TMachineIdsLookUp(std::function<TMachineIds()> look);
    // The process's identifiers (GetCpuId, GetMacAddress), looked up once, from the first call
    // on: the program calls it early.
    static TMachineIdsLookUp Process();

    // GUI thread: done gets the identifiers, at once when they are known, else on the GUI
    // thread as soon as they are.
    void WhenKnown(std::function<void(const TMachineIds&)> done) const;

private:
    struct TState;
    std::shared_ptr<TState> state_;
};

} // namespace rilo
