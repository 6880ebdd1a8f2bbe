#pragma once

#include "telephony/soap_transport.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace rilo {

// Where the report service is and how long a call may take.
struct TReportServiceSettings {
    // The report service: "http://" + ReportHost + "/axis/services/RiloWebSoap".
    QString ReportHost = QStringLiteral("127.0.0.1");
    // The interface's namespace: "http://" + PortalHost + "/RiloWS/RiloWeb".
    QString PortalHost = QStringLiteral("127.0.0.1");
    // The namespace of the type Report: "http://" + TypeHost.
    QString TypeHost = QStringLiteral("127.0.0.1");
    // The reply is a flag and a record id.
    TSoapLimits Limits {
        .ConnectTimeoutSecs = 30, .RequestTimeoutSecs = 120, .MaxReplyBytes = 16 * 1024, .Clock = {}
    };

    QString Endpoint() const;
    QString InterfaceNamespace() const;
    QString TypeNamespace() const;
};

// SOAP type Report of the report service; members in wire order.
struct Report {
    QString accdid;
    QString did;
    QString flg;
    QString guID;
    QString id;
    QString ip;
    QString reason;
    QString sipID;
    QString starttime;
    std::int32_t time = 0;
    QString username;
    QString keyid;
};

// SOAP reply type (spelled so on the wire).
struct ResposeInfo {
    QString flg;
    QString guID;
};

// The RPC/encoded request of saveReprot, UTF-8 with an XML declaration.
QByteArray BuildSaveReprotEnvelope(const Report& report, const TReportServiceSettings& settings);

// Reads the body of a 2xx reply: the ResposeInfo, inline or through href/multiRef references;
// nothing when the reply holds no return value (or a nil one). Throws TSoapError for a SOAP
// fault or a body that is not a SOAP envelope.
std::optional<ResposeInfo> ReadSaveReprotReply(const QByteArray& body);

// Interface ReportWebService over HTTP.
class ReportWebService {
public:
    explicit ReportWebService(const TReportServiceSettings& settings);
    ReportWebService(const ReportWebService&) = delete;
    ReportWebService& operator=(const ReportWebService&) = delete;

    // Throws TSoapError on failure, and once Cancel was called.
    std::optional<ResposeInfo> saveReprot(const Report& report);

    // Any thread: aborts a call in progress and refuses further ones.
    void Cancel() { transport_.Cancel(); }

    const TReportServiceSettings& Settings() const { return settings_; }

private:
    TReportServiceSettings settings_;
    TSoapTransport transport_;
};

// The interface on the endpoint of the settings.
std::unique_ptr<ReportWebService> GetReportWebService(const TReportServiceSettings& settings);

} // namespace rilo
