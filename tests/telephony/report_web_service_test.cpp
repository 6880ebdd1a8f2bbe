/*
 * Checks the SOAP exchange that saves a report without any network: the addresses built from the
 * settings, the request envelope, and the reading of replies. The envelope is parsed again with
 * Qt's reader and compared member by member. Replies are literal XML, mostly wrapped by Reply so
 * that the cases differ just in the body. Reading one has three outcomes that callers must keep
 * apart: a value, no value, or a TSoapError.
 */
#include "telephony/report_web_service.h"

#include "telephony/telephony_test_support.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The three hosts differ, so an address built from the wrong one fails its comparison.
TReportServiceSettings Settings()
{
    TReportServiceSettings settings;
    settings.ReportHost = u"127.0.0.1:8080"_s;
    settings.PortalHost = u"127.0.0.2"_s;
    settings.TypeHost = u"127.0.0.3"_s;
    return settings;
}

TEST(ReportWebService, AddressesComeFromTheHostSettings)
{
    const TReportServiceSettings settings = Settings();
    // The port is part of ReportHost and passes into the address unchanged.
    EXPECT_EQ(settings.Endpoint(), u"http://127.0.0.1:8080/axis/services/RiloWebSoap"_s);
    EXPECT_EQ(settings.InterfaceNamespace(), u"http://127.0.0.2/RiloWS/RiloWeb"_s);
    EXPECT_EQ(settings.TypeNamespace(), u"http://127.0.0.3"_s);
    EXPECT_EQ(TReportServiceSettings().Endpoint(), u"http://127.0.0.1/axis/services/RiloWebSoap"_s);
}

TEST(ReportWebService, EnvelopeCarriesTheReportMembersInOrderWithTheirTypes)
{
    // The user name holds angle brackets and non-ASCII characters: unescaped, <三> would be read as
    // markup instead of text.
    const QByteArray envelope = BuildSaveReprotEnvelope(test::MakeWebReport(u"{G}"_s, u"张<三>"_s), Settings());
    ASSERT_TRUE(envelope.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    // Read with namespaces resolved, independently of the project's parser.
    QXmlStreamReader reader(envelope);
    // Grows at each start element and is not shortened at end elements. Its size equals the depth
    // just because the first four elements nest: Envelope 1, Body 2, saveReprot 3, report 4.
    std::vector<std::pair<QString, QString>> path; // namespace, local name of each element
    std::vector<std::pair<QString, QString>> members;
    QString reportType;
    QString encodingStyle;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        path.emplace_back(reader.namespaceUri().toString(), reader.name().toString());
        // The attribute is found by namespace, whatever its prefix, but its value is plain text,
        // so a prefix inside it, as in xsd:string, is compared as written.
        const QString type = reader.attributes().value(u"http://www.w3.org/2001/XMLSchema-instance"_s, u"type"_s).toString();
        if (path.size() == 3)
            encodingStyle = reader.attributes().value(u"http://schemas.xmlsoap.org/soap/envelope/"_s, u"encodingStyle"_s).toString();
        if (reader.name() == "report"_L1) {
            reportType = type;
            EXPECT_EQ(reader.namespaceUri(), QString());
            // The type's prefix is not fixed by the test: report must declare exactly one
            // namespace, the type namespace, and its type must use that same prefix.
            EXPECT_EQ(reader.namespaceDeclarations().size(), 1);
            EXPECT_EQ(reader.namespaceDeclarations().value(0).namespaceUri(), u"http://127.0.0.3"_s);
            EXPECT_EQ(reader.namespaceDeclarations().value(0).prefix().toString() + u":Report"_s, type);
        } else if (path.size() == 5) {
            // Copied before readElementText moves the reader on to the end of the element, since
            // name() is a view of the current token.
            const QString name = reader.name().toString();
            members.emplace_back(name + u'|' + type, reader.readElementText());
            // Brings the size from 5 back to 4, so the next sibling is counted as 5 again and is
            // also taken as a member.
            path.pop_back();
        }
    }
    // atEnd is also true after a parse error, so a broken envelope would end the loop quietly;
    // this check tells the two apart.
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // Stops the test before path[0] to path[2] are read from a vector that is too short.
    ASSERT_GE(path.size(), 4u);
    EXPECT_EQ(path[0], std::make_pair(u"http://schemas.xmlsoap.org/soap/envelope/"_s, u"Envelope"_s));
    EXPECT_EQ(path[1], std::make_pair(u"http://schemas.xmlsoap.org/soap/envelope/"_s, u"Body"_s));
    EXPECT_EQ(path[2], std::make_pair(u"http://127.0.0.2/RiloWS/RiloWeb"_s, u"saveReprot"_s));
    EXPECT_EQ(encodingStyle, u"http://schemas.xmlsoap.org/soap/encoding/"_s);
    EXPECT_FALSE(reportType.isEmpty());

    // The comparison covers order as well as content. The record's id appears twice, as guID and
    // as id, and time is the one member typed xsd:int.
    const std::vector<std::pair<QString, QString>> expected = {
        {u"accdid|xsd:string"_s, u"10001"_s},      {u"did|xsd:string"_s, u"862088880000"_s},
        {u"flg|xsd:string"_s, u"1"_s},             {u"guID|xsd:string"_s, u"{G}"_s},
        {u"id|xsd:string"_s, u"{G}"_s},            {u"ip|xsd:string"_s, u"127.0.0.9"_s},
        {u"reason|xsd:string"_s, u"5,8,9,"_s},     {u"sipID|xsd:string"_s, u"brenvar"_s},
        {u"starttime|xsd:string"_s, u"2026-03-07 10:00:00"_s},
        {u"time|xsd:int"_s, u"42"_s},              {u"username|xsd:string"_s, u"张<三>"_s},
        {u"keyid|xsd:string"_s, u"rilo"_s},
    };
    EXPECT_EQ(members, expected);
}

// Leaves Envelope and Body open for kTail to close. The prefixes soapenv, xsd and xsi are declared
// here, so a body may use them, but it must declare others such as ns1 itself.
const char* const kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>";
const char* const kTail = "</soapenv:Body></soapenv:Envelope>";

QByteArray Reply(const char* body)
{
    return QByteArray(kHead) + body + kTail;
}

TEST(ReportWebService, ReadsTheReplyInlineOrThroughReferences)
{
    struct Case {
        const char* name;
        QByteArray body;
        const char* flg;  // nullptr: no reply
        const char* guID;
    };
    // References are followed by id wherever the target stands: in the third case saveReprotReturn
    // leads to id0, whose guID leads to the earlier id1. The multiRef case swaps the two members,
    // so they must be found by name, while r and ret show that the wrappers' names do not matter.
    const Case cases[] = {
        {"inline",
         Reply("<ns1:saveReprotResponse xmlns:ns1=\"urn:x\"><saveReprotReturn xsi:type=\"ns1:ResposeInfo\">"
               "<flg xsi:type=\"xsd:string\">1</flg><guID xsi:type=\"xsd:string\">{G}</guID>"
               "</saveReprotReturn></ns1:saveReprotResponse>"),
         "1", "{G}"},
        {"multiRef",
         Reply("<ns1:saveReprotResponse xmlns:ns1=\"urn:x\"><saveReprotReturn href=\"#id0\"/>"
               "</ns1:saveReprotResponse>"
               "<multiRef id=\"id0\" xsi:type=\"ns2:ResposeInfo\" xmlns:ns2=\"urn:x\">"
               "<guID xsi:type=\"xsd:string\">{G}</guID><flg xsi:type=\"xsd:string\">0</flg></multiRef>"),
         "0", "{G}"},
        {"members by reference too",
         Reply("<ns1:saveReprotResponse xmlns:ns1=\"urn:x\"><saveReprotReturn href=\"#id0\"/>"
               "</ns1:saveReprotResponse>"
               "<multiRef id=\"id1\">{G}</multiRef>"
               "<multiRef id=\"id0\"><flg>1</flg><guID href=\"#id1\"/></multiRef>"),
         "1", "{G}"},
        {"entities in values",
         Reply("<r><ret><flg>1</flg><guID>a&amp;b</guID></ret></r>"), "1", "a&b"},
        {"nil return", Reply("<ns1:saveReprotResponse xmlns:ns1=\"urn:x\"><saveReprotReturn xsi:nil=\"true\"/>"
                             "</ns1:saveReprotResponse>"),
         nullptr, nullptr},
        {"no return", Reply("<ns1:saveReprotResponse xmlns:ns1=\"urn:x\"/>"), nullptr, nullptr},
        {"empty body", Reply(""), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ResposeInfo> reply = ReadSaveReprotReply(c.body);
        // A missing return is a valid answer without a value, so nothing may be thrown and guID is
        // not looked at.
        if (!c.flg) {
            EXPECT_FALSE(reply.has_value());
            continue;
        }
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->flg, QString::fromUtf8(c.flg));
        EXPECT_EQ(reply->guID, QString::fromUtf8(c.guID));
    }
}

TEST(ReportWebService, FaultsAndUnreadableRepliesAreErrors)
{
    // The third case refers to itself and must end in an error, not in an endless search. A
    // reference to another address is not followed. An envelope without a Body is an error,
    // whereas the empty Body in the test above just gives no value.
    const QByteArray cases[] = {
        Reply("<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>no</faultstring></soapenv:Fault>"),
        Reply("<r><ret href=\"#missing\"/></r>"),
        Reply("<r><ret href=\"#a\"/></r><m id=\"a\" href=\"#a\"/>"),
        Reply("<r><ret href=\"http://127.0.0.1/elsewhere\"/></r>"),
        QByteArray("<html><body>502 Bad Gateway</body></html>"),
        QByteArray("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"/>"),
        QByteArray(),
    };
    for (const QByteArray& body : cases)
        EXPECT_THROW(ReadSaveReprotReply(body), TSoapError) << body.constData();
}

} // namespace
} // namespace rilo
