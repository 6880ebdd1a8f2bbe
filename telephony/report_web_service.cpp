#include "telephony/report_web_service.h"

#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"

#include <curl/curl.h>

#include <mutex>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

const QString kSoapEnvelopeNs = u"http://schemas.xmlsoap.org/soap/envelope/"_s;
const QString kSoapEncodingNs = u"http://schemas.xmlsoap.org/soap/encoding/"_s;
const QString kSchemaNs = u"http://www.w3.org/2001/XMLSchema"_s;
const QString kSchemaInstanceNs = u"http://www.w3.org/2001/XMLSchema-instance"_s;

// Deepest chain of href references followed.
constexpr int kMaxReferenceDepth = 8;

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString LocalName(const QString& name)
{
    const qsizetype colon = name.lastIndexOf(u':');
    return colon >= 0 ? name.mid(colon + 1) : name;
}

// The value of an attribute by local name, whatever its prefix.
QString AttrByLocalName(const TXMLTag& tag, const QString& localName)
{
    for (const auto& attr : tag.Attributes()) {
        if (LocalName(attr->Name) == localName)
            return attr->Value;
    }
    return QString();
}

TXMLTag* FirstChildByLocalName(const TXMLTag& tag, const QString& localName)
{
    for (TXMLTag* child : tag.ChildTags()) {
        if (LocalName(child->GetName()) == localName)
            return child;
    }
    return nullptr;
}

bool IsNil(const TXMLTag& tag)
{
    const QString nil = AttrByLocalName(tag, u"nil"_s);
    return nil == "true"_L1 || nil == "1"_L1;
}

// The element an accessor stands for: itself, or the element its href ("#id") names among
// the body's entries.
const TXMLTag* Resolve(const TXMLTag& body, const TXMLTag* tag)
{
    for (int depth = 0; depth < kMaxReferenceDepth; ++depth) {
        const QString href = tag->GetAttr(u"href"_s);
        if (href.isEmpty())
            return tag;
        if (!href.startsWith(u'#'))
            throw TSoapError("unsupported SOAP reference " + href.toStdString());
        const QString id = href.mid(1);
        const TXMLTag* target = nullptr;
        for (TXMLTag* entry : body.ChildTags()) {
            if (entry->GetAttr(u"id"_s) == id) {
                target = entry;
                break;
            }
        }
        if (!target)
            throw TSoapError("SOAP reference to a missing element " + href.toStdString());
        tag = target;
    }
    throw TSoapError("SOAP references nested too deeply");
}

QString MemberText(const TXMLTag& body, const TXMLTag& object, const QString& member)
{
    const TXMLTag* accessor = FirstChildByLocalName(object, member);
    if (!accessor)
        return QString();
    const TXMLTag* value = Resolve(body, accessor);
    return IsNil(*value) ? QString() : value->Text();
}

void AddMember(TXMLTag& parent, const QString& name, const QString& type, const QString& value)
{
    parent.AddChildWithText(name, value)->SetAttr(u"xsi:type"_s, type);
}

size_t CollectBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

} // namespace

// ---- settings ----

QString TReportServiceSettings::Endpoint() const
{
    return u"http://"_s + ReportHost + u"/axis/services/RiloWebSoap"_s;
}

QString TReportServiceSettings::InterfaceNamespace() const
{
    return u"http://"_s + PortalHost + u"/RiloWS/RiloWeb"_s;
}

QString TReportServiceSettings::TypeNamespace() const
{
    return u"http://"_s + TypeHost;
}

// ---- envelope ----

QByteArray BuildSaveReprotEnvelope(const Report& report, const TReportServiceSettings& settings)
{
    TXMLTag envelope(u"soapenv:Envelope"_s);
    envelope.SetAttr(u"xmlns:soapenv"_s, kSoapEnvelopeNs);
    envelope.SetAttr(u"xmlns:xsd"_s, kSchemaNs);
    envelope.SetAttr(u"xmlns:xsi"_s, kSchemaInstanceNs);
    TXMLTag* body = envelope.AddChild(u"soapenv:Body"_s);
    TXMLTag* call = body->AddChild(u"ns1:saveReprot"_s);
    call->SetAttr(u"soapenv:encodingStyle"_s, kSoapEncodingNs);
    call->SetAttr(u"xmlns:ns1"_s, settings.InterfaceNamespace());
    TXMLTag* arg = call->AddChild(u"report"_s);
    arg->SetAttr(u"xsi:type"_s, u"ns2:Report"_s);
    arg->SetAttr(u"xmlns:ns2"_s, settings.TypeNamespace());

    const QString str = u"xsd:string"_s;
    AddMember(*arg, u"accdid"_s, str, report.accdid);
    AddMember(*arg, u"did"_s, str, report.did);
    AddMember(*arg, u"flg"_s, str, report.flg);
    AddMember(*arg, u"guID"_s, str, report.guID);
    AddMember(*arg, u"id"_s, str, report.id);
    AddMember(*arg, u"ip"_s, str, report.ip);
    AddMember(*arg, u"reason"_s, str, report.reason);
    AddMember(*arg, u"sipID"_s, str, report.sipID);
    AddMember(*arg, u"starttime"_s, str, report.starttime);
    AddMember(*arg, u"time"_s, u"xsd:int"_s, QString::number(report.time));
    AddMember(*arg, u"username"_s, str, report.username);
    AddMember(*arg, u"keyid"_s, str, report.keyid);

    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + envelope.ToXml().toUtf8();
}

std::optional<ResposeInfo> ReadSaveReprotReply(const QByteArray& bytes)
{
    TXMLTagParser parser;
    parser.ParseString(QString::fromUtf8(bytes), QString());
    const std::unique_ptr<TXMLTag> envelope = parser.PopTag();
    if (!envelope || LocalName(envelope->GetName()) != "Envelope"_L1)
        throw TSoapError("the reply is not a SOAP envelope");
    const TXMLTag* body = FirstChildByLocalName(*envelope, u"Body"_s);
    if (!body)
        throw TSoapError("the SOAP reply has no body");
    if (const TXMLTag* fault = FirstChildByLocalName(*body, u"Fault"_s)) {
        const TXMLTag* text = FirstChildByLocalName(*fault, u"faultstring"_s);
        throw TSoapError("SOAP fault: " + (text ? text->Text() : QString()).toStdString());
    }

    const TXMLTagList entries = body->ChildTags();
    const TXMLTag* response = entries.GetTag(0);
    if (!response)
        return std::nullopt;
    const TXMLTagList returns = response->ChildTags();
    const TXMLTag* accessor = returns.GetTag(0);
    if (!accessor)
        return std::nullopt;
    const TXMLTag* value = Resolve(*body, accessor);
    if (IsNil(*value))
        return std::nullopt;
    ResposeInfo info;
    info.flg = MemberText(*body, *value, u"flg"_s);
    info.guID = MemberText(*body, *value, u"guID"_s);
    return info;
}

// ---- ReportWebService ----

ReportWebService::ReportWebService(const TReportServiceSettings& settings) : settings_(settings)
{
    InitCurlOnce();
    multi_ = curl_multi_init();
}

ReportWebService::~ReportWebService()
{
    if (multi_)
        curl_multi_cleanup(multi_);
}

void ReportWebService::Cancel()
{
    cancelled_ = true;
    if (multi_)
        curl_multi_wakeup(multi_);
}

std::optional<ResposeInfo> ReportWebService::saveReprot(const Report& report)
{
    if (cancelled_)
        throw TSoapError("the report service was cancelled");
    if (!multi_)
        throw TSoapError("no HTTP client");

    const QByteArray request = BuildSaveReprotEnvelope(report, settings_);
    const QByteArray url = settings_.Endpoint().toUtf8();
    QByteArray reply;

    CURL* easy = curl_easy_init();
    if (!easy)
        throw TSoapError("no HTTP client");
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
    headers = curl_slist_append(headers, "SOAPAction: \"\"");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.constData());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.ConnectTimeoutSecs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(settings_.RequestTimeoutSecs));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A call cancelled while the host name is still being resolved must not wait for the
    // resolver: shut-down joins the uploader right after cancelling.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);

    CURLcode result = CURLE_OK;
    bool done = false;
    curl_multi_add_handle(multi_, easy);
    while (!cancelled_) {
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK)
            break;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || running == 0)
            break;
        // Cancel wakes the poll at once; the time limit only bounds a lost wake-up.
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi_, easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);

    if (cancelled_)
        throw TSoapError("the report call was cancelled");
    if (!done)
        throw TSoapError("the report call did not complete");
    if (result != CURLE_OK)
        throw TSoapError(std::string("report service: ") + curl_easy_strerror(result));
    if (status < 200 || status > 299) {
        std::string detail;
        try {
            ReadSaveReprotReply(reply);
        } catch (const TSoapError& error) {
            detail = std::string(": ") + error.what();
        }
        throw TSoapError("report service answered HTTP " + std::to_string(status) + detail);
    }
    return ReadSaveReprotReply(reply);
}

std::unique_ptr<ReportWebService> GetReportWebService(const TReportServiceSettings& settings)
{
    return std::make_unique<ReportWebService>(settings);
}

} // namespace rilo
