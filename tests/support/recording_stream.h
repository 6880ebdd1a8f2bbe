#pragma once

// The recording fake of the XMPP stream. What it sees goes to a StreamLog of the test's, which
// outlives the stream (the session frees its stream, a listener may too).

#include "core/jabber_profile.h"
#include "core/xml_stream.h"
#include "core/xml_tag.h"
#include "support/call_log.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace rilo::test {

// What a recording stream saw.
struct StreamLog {
    // Every text sent, in order.
    QStringList sent;
    // Connect (the profile's port), Disconnect, Free (the stream's end) and every hand-over of
    // the reader thread: StreamMessage (the code, and the data text or the element's name).
    CallLog calls;

    // The hand-overs as (code, text), in order.
    std::vector<std::pair<int, QString>> HandOvers() const
    {
        std::vector<std::pair<int, QString>> handOvers;
        for (const QStringList& args : calls.Of(QStringLiteral("StreamMessage")))
            handOvers.emplace_back(args.at(0).toInt(), args.at(1));
        return handOvers;
    }
};

// A stream driven by the test: the test fires its events (DoCallbacks) or attaches a reader
// thread whose hand-overs it takes as the real streams do.
class RecordingStream : public TXMLStream {
public:
    explicit RecordingStream(StreamLog& log, const QString& rootName = QStringLiteral("stream:stream"))
        : TXMLStream(rootName)
        , log_(log)
    {
    }
    ~RecordingStream() override { log_.calls.Add(QStringLiteral("Free")); }

    void Connect(TJabberProfile& profile) override
    {
        log_.calls.Add(QStringLiteral("Connect"), { QString::number(profile.Port) });
    }
    void Send(const QString& text) override { log_.sent.append(text); }
    void Disconnect() override { log_.calls.Add(QStringLiteral("Disconnect")); }

    // Takes what the reader handed over (data text, element) off its queues.
    void StreamMessage(TStreamCode code) override
    {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        QString text;
        if (code == stream_code_data)
            text = ReaderThread()->PopData();
        if (code == stream_code_tag) {
            std::unique_ptr<TXMLTag> tag = ReaderThread()->PopTag();
            text = tag ? tag->GetName() : QStringLiteral("<none>");
        }
        log_.calls.Add(QStringLiteral("StreamMessage"), { QString::number(code), text });
        if (code == stream_code_tag && text == failOn)
            throw std::runtime_error("handler fault");
        if (code == stream_code_tag && passOn)
            DoCallbacks(QStringLiteral("xml"), std::make_unique<TXMLTag>(text));
    }

    void SetActive(bool active) { active_ = active; }
    void Attach(std::shared_ptr<TParseThread> thread) { SetReaderThread(std::move(thread)); }

    // A handler fault on the hand-over of the element of this name.
    QString failOn;
    // Handed-over elements go on to the listeners (as a bare element of that name).
    bool passOn = false;

private:
    StreamLog& log_;
};

} // namespace rilo::test
