#pragma once

#include "core/xml_stream.h"

#include <QString>

#include <memory>
#include <utility>

namespace rilo::bench {

// A stream that keeps nothing, so that it adds no work of its own to what is measured: it
// counts the characters sent and the elements its reader hands over.
class CountingStream : public TXMLStream {
public:
    CountingStream()
        : TXMLStream(QStringLiteral("stream:stream"))
    {
    }
    void Connect(TJabberProfile&) override {}
    void Send(const QString& text) override { sentChars += text.size(); }
    void Disconnect() override {}
    void StreamMessage(TStreamCode code) override
    {
        if (code == stream_code_tag && ReaderThread()->PopTag())
            ++elements;
        if (code == stream_code_data)
            ReaderThread()->PopData();
    }
    void Attach(std::shared_ptr<TParseThread> thread) { SetReaderThread(std::move(thread)); }

    long long sentChars = 0;
    long elements = 0;
};

} // namespace rilo::bench
