#pragma once

#include "telephony/curl_request.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

namespace rilo {

class TXMLTag;

// A failed call: transport error, a reply that is not 2xx, a SOAP fault or a reply that cannot
// be read.
class TSoapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

extern const QString kSoapEnvelopeNs;
extern const QString kSchemaNs;
extern const QString kSchemaInstanceNs;

// The part of an element or attribute name after its prefix.
QString SoapLocalName(const QString& name);
// The first child whose name has this local name, whatever its prefix.
TXMLTag* SoapChildByLocalName(const TXMLTag& tag, const QString& localName);

// A parsed reply envelope and its Body element.
struct TSoapReply {
    std::unique_ptr<TXMLTag> Envelope;
    const TXMLTag* Body = nullptr;
};

// Parses a reply; throws TSoapError for a SOAP fault or a text that is not a SOAP envelope.
TSoapReply ReadSoapBody(const QByteArray& bytes);

// How long a call may take and how much its reply may hold. A reply longer than the bound, or a
// call that outlasts its time (a server that trickles), fails.
struct TSoapLimits {
    int ConnectTimeoutSecs = 30;
    int RequestTimeoutSecs = 120;
    qint64 MaxReplyBytes = 16 * 1024;
    // Tests: the steady clock (milliseconds) of the request's time; empty: the system's.
    std::function<qint64()> Clock;
};

// SOAP over HTTP POST with libcurl, cancellable from any thread.
class TSoapTransport {
public:
    // service names the service in error texts.
    TSoapTransport(QString service, TSoapLimits limits);
    ~TSoapTransport();
    TSoapTransport(const TSoapTransport&) = delete;
    TSoapTransport& operator=(const TSoapTransport&) = delete;

    // The body of a 2xx reply; throws TSoapError on failure, and once Cancel was called.
    QByteArray Post(const QString& url, const QByteArray& soapAction, const QByteArray& envelope);

    // Any thread: aborts a call in progress and refuses further ones.
    void Cancel();

private:
    QString service_;
    TSoapLimits limits_;
    TCurlMulti multi_;
    std::atomic<bool> cancelled_ = false;
};

} // namespace rilo
