#pragma once

#include "telephony/curl_request.h"

#include <QByteArray>
#include <QString>

#include <atomic>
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

// SOAP over HTTP POST with libcurl, cancellable from any thread.
class TSoapTransport {
public:
    // service names the service in error texts.
    TSoapTransport(QString service, int connectTimeoutSecs, int requestTimeoutSecs);
    ~TSoapTransport();
    TSoapTransport(const TSoapTransport&) = delete;
    TSoapTransport& operator=(const TSoapTransport&) = delete;

    // The body of a 2xx reply; throws TSoapError on failure, and once Cancel was called.
    QByteArray Post(const QString& url, const QByteArray& soapAction, const QByteArray& envelope);

    // Any thread: aborts a call in progress and refuses further ones.
    void Cancel();

private:
    QString service_;
    int connectTimeoutSecs_;
    int requestTimeoutSecs_;
    TCurlMulti multi_;
    std::atomic<bool> cancelled_ = false;
};

} // namespace rilo
