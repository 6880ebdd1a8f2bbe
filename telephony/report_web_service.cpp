/*
 * Turns a call record into the SOAP RPC request saveReprot and the answer into a flag and a record
 * id. saveReprot ties the steps together: the settings give the URL and the namespaces, the
 * envelope builder writes the XML, the transport posts it, and the reader takes the returned
 * object out of the body. That object and its members may stand inline or be reached through href
 * references. An answer without a return value yields nullopt, while a reference that cannot be
 * followed throws TSoapError.
 */
#include "telephony/report_web_service.h"

#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

const QString kSoapEncodingNs = u"http://schemas.xmlsoap.org/soap/encoding/"_s;

// Deepest chain of href references followed.
constexpr int kMaxReferenceDepth = 8;

// The value of an attribute by local name, whatever its prefix.
QString AttrByLocalName(const TXMLTag& tag, const QString& localName)
{
    // The sender chooses the prefix, so "xsi:nil" and "nil" both match; the first match in
    // attribute order wins. An absent attribute gives a null string.
    for (const auto& attr : tag.Attributes()) {
        if (SoapLocalName(attr->Name) == localName)
            return attr->Value;
    }
    return QString();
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
    // Each pass follows one reference: href "#id0" leads to the first body entry with id "id0",
    // which is then examined in turn. An element is returned only on a pass that finds no href, so
    // a chain of seven references resolves and an eighth throws. The bound also ends the walk when
    // references form a circle.
    for (int depth = 0; depth < kMaxReferenceDepth; ++depth) {
        const QString href = tag->GetAttr(u"href"_s);
        if (href.isEmpty())
            return tag;
        // Only references into the same body are followed; a reference without the leading "#"
        // throws.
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

// An absent member and a nil one both read as a null string. The body is passed along because a
// member may itself be a reference to another entry.
QString MemberText(const TXMLTag& body, const TXMLTag& object, const QString& member)
{
    const TXMLTag* accessor = SoapChildByLocalName(object, member);
    if (!accessor)
        return QString();
    const TXMLTag* value = Resolve(body, accessor);
    return IsNil(*value) ? QString() : value->Text();
}

void AddMember(TXMLTag& parent, const QString& name, const QString& type, const QString& value)
{
    // The prefixes "xsi" and "xsd" are declared on the envelope, so the parent must end up inside
    // it.
    parent.AddChildWithText(name, value)->SetAttr(u"xsi:type"_s, type);
}

} // namespace

// ---- settings ----

QString TReportServiceSettings::Endpoint() const
{
    return u"http://"_s + ReportHost + u"/axis/services/RiloWebSoap"_s;
}

// Only written into the envelope as an identifier; the request itself goes to Endpoint.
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
    // The members follow the wire order of struct Report. The time is the one sent as xsd:int: 65
    // goes out as the text "65".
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
    const TSoapReply reply = ReadSoapBody(bytes);
    const TXMLTag* body = reply.Body;
    const TXMLTagList entries = body->ChildTags();
    // The response and its return value are taken by position, whatever their names; referenced
    // entries may follow the response in the body.
    const TXMLTag* response = entries.GetTag(0);
    if (!response)
        return std::nullopt;
    const TXMLTagList returns = response->ChildTags();
    const TXMLTag* accessor = returns.GetTag(0);
    if (!accessor)
        return std::nullopt;
    // Resolved before the nil test, because the nil mark may stand on the referenced element
    // instead of the accessor.
    const TXMLTag* value = Resolve(*body, accessor);
    if (IsNil(*value))
        return std::nullopt;
    ResposeInfo info;
    info.flg = MemberText(*body, *value, u"flg"_s);
    info.guID = MemberText(*body, *value, u"guID"_s);
    return info;
}

// ---- ReportWebService ----

ReportWebService::ReportWebService(const TReportServiceSettings& settings)
    : settings_(settings)
    , transport_(u"report service"_s, settings.Limits)
{
}

std::optional<ResposeInfo> ReportWebService::saveReprot(const Report& report)
{
    // The service takes the empty SOAP action.
    return ReadSaveReprotReply(
        transport_.Post(settings_.Endpoint(), QByteArray(), BuildSaveReprotEnvelope(report, settings_)));
}

std::unique_ptr<ReportWebService> GetReportWebService(const TReportServiceSettings& settings)
{
    return std::make_unique<ReportWebService>(settings);
}

} // namespace rilo
