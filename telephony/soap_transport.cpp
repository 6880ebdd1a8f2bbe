/*
 * Posts SOAP envelopes over HTTP with libcurl and reads the replies. Post runs one transfer at a
 * time to its end and turns its failures into TSoapError. It returns a 2xx body unparsed, so a
 * fault inside one shows only when the body is given to ReadSoapBody. Cancel raises a flag that is
 * not lowered again, so a cancelled transport stays unusable.
 */
#include "telephony/soap_transport.h"

#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace rilo {

const QString kSoapEnvelopeNs = u"http://schemas.xmlsoap.org/soap/envelope/"_s;
const QString kSchemaNs = u"http://www.w3.org/2001/XMLSchema"_s;
const QString kSchemaInstanceNs = u"http://www.w3.org/2001/XMLSchema-instance"_s;

// Cuts after the last colon: "soap:Body" gives "Body", and a name without a colon comes back
// whole.
QString SoapLocalName(const QString& name)
{
    const qsizetype colon = name.lastIndexOf(u':');
    return colon >= 0 ? name.mid(colon + 1) : name;
}

TXMLTag* SoapChildByLocalName(const TXMLTag& tag, const QString& localName)
{
    for (TXMLTag* child : tag.ChildTags()) {
        if (SoapLocalName(child->GetName()) == localName)
            return child;
    }
    return nullptr;
}

TSoapReply ReadSoapBody(const QByteArray& bytes)
{
    TXMLTagParser parser;
    parser.ParseString(QString::fromUtf8(bytes), QString());
    TSoapReply reply;
    reply.Envelope = parser.PopTag();
    if (!reply.Envelope || SoapLocalName(reply.Envelope->GetName()) != "Envelope"_L1)
        throw TSoapError("the reply is not a SOAP envelope");
    // Body points into the tree that Envelope owns, so it is valid only as long as the envelope is
    // kept.
    reply.Body = SoapChildByLocalName(*reply.Envelope, u"Body"_s);
    if (!reply.Body)
        throw TSoapError("the SOAP reply has no body");
    if (const TXMLTag* fault = SoapChildByLocalName(*reply.Body, u"Fault"_s)) {
        const TXMLTag* text = SoapChildByLocalName(*fault, u"faultstring"_s);
        throw TSoapError("SOAP fault: " + (text ? text->Text() : QString()).toStdString());
    }
    return reply;
}

TSoapTransport::TSoapTransport(QString service, TSoapLimits limits)
    : service_(std::move(service))
    , limits_(std::move(limits))
{
}

TSoapTransport::~TSoapTransport() = default;

void TSoapTransport::Cancel()
{
    // The flag is set before the wake, so that a transfer woken by it already finds it set.
    cancelled_ = true;
    multi_.Wake();
}

QByteArray TSoapTransport::Post(const QString& url, const QByteArray& soapAction, const QByteArray& envelope)
{
    const std::string service = service_.toStdString();
    if (cancelled_)
        throw TSoapError("the " + service + " was cancelled");
    if (!multi_)
        throw TSoapError("no HTTP client");

    const QByteArray address = url.toUtf8();
    const QByteArray actionHeader = "SOAPAction: \"" + soapAction + '"';
    TCurlReply reply(limits_.MaxReplyBytes);

    CURL* easy = curl_easy_init();
    if (!easy)
        throw TSoapError("no HTTP client");
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
    headers = curl_slist_append(headers, actionHeader.constData());
    // An empty Expect header keeps libcurl from sending "Expect: 100-continue" and waiting for the
    // answer before a larger body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(envelope.size()));
    // libcurl does not copy the posted bytes or the header list: the envelope must outlive the
    // run, and the list is freed only after it.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, envelope.constData());
    reply.Attach(easy);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.ConnectTimeoutSecs));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A call cancelled while the host name is still being resolved must not wait for the
    // resolver: shut-down joins the worker right after cancelling.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);

    // The limit is widened before it is multiplied, so seconds become milliseconds without int
    // overflow: 30 gives 30000.
    const TCurlOutcome outcome
        = multi_.Run(easy, cancelled_, { qint64(limits_.RequestTimeoutSecs) * 1000, limits_.Clock });
    const auto result = static_cast<CURLcode>(outcome.result);
    const long status = outcome.status;
    curl_slist_free_all(headers);

    // Cancellation comes first, so it is reported even when the transfer had finished. The length
    // and time limits are tested before the general curl result, so that the error names the
    // specific cause.
    if (cancelled_)
        throw TSoapError("the " + service + " call was cancelled");
    if (reply.TooLong(outcome))
        throw TSoapError(service + ": the reply is longer than the call can return");
    if (outcome.timedOut)
        throw TSoapError(service + ": the call took longer than its time limit");
    if (!outcome.done)
        throw TSoapError("the " + service + " call did not complete");
    if (result != CURLE_OK)
        throw TSoapError(service + ": " + curl_easy_strerror(result));
    if (status < 200 || status > 299) {
        // The body is parsed only for the error it throws: a fault's text is added after the
        // status, and a body that is no envelope adds that message instead. A readable envelope
        // without a fault adds nothing.
        std::string detail;
        try {
            ReadSoapBody(reply.Bytes());
        } catch (const TSoapError& error) {
            detail = std::string(": ") + error.what();
        }
        throw TSoapError(service + " answered HTTP " + std::to_string(status) + detail);
    }
    return reply.Bytes();
}

} // namespace rilo
