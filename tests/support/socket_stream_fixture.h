#pragma once

#include "core/jabber_profile.h"
#include "core/xml_socket_stream.h"
#include "core/xml_tag.h"
#include "support/event_loop.h"
#include "support/manual_clock.h"
#include "support/stream_reader.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace rilo::test {

// A socket stream with a keep-alive timer the test drives. It records the stream's events
// ("event", or "event:" and the element's XML) and the text it received and sent; its reader
// is kept, so that Finish (and the end of the test) waits for it.
class SocketStreamFixture : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
    void TearDown() override { Finish(); }

    void Make(TSocketStreamSettings settings = {})
    {
        auto owned = std::make_unique<ManualTimer>();
        timer = owned.get();
        stream = std::make_unique<TXMLSocketStream>(
            QStringLiteral("stream:stream"), std::move(settings), std::move(owned));
        stream->RegisterStreamCallback([this](const QString& event, TXMLTag* tag) {
            events.append(tag ? event + u':' + tag->ToXml() : event);
        });
        stream->SetDataHandler([this](int direction, const QString& text) {
            (direction == stream_data_in ? received : sent).append(text);
        });
    }

    // Makes the stream and connects it with the profile.
    void Connect(TSocketStreamSettings settings = {})
    {
        Make(std::move(settings));
        stream->Connect(profile);
        readers.Keep(*stream);
    }

    bool WaitEvent(const QString& event)
    {
        return PumpUntil([&] { return events.contains(event); });
    }
    // An event that starts so ("xml:<stream:features") came; waits for one.
    bool HasEventStarting(const QString& start) const
    {
        for (const QString& event : events) {
            if (event.startsWith(start))
                return true;
        }
        return false;
    }
    bool WaitEventStarting(const QString& start)
    {
        return PumpUntil([&] { return HasEventStarting(start); });
    }

    // What the stream reported, for failure messages.
    std::string Trace() const
    {
        return (QStringLiteral("events: ") + events.join(QStringLiteral(" | "))
            + QStringLiteral("\nreceived: ") + received.join(QStringLiteral(" | ")))
            .toStdString();
    }

    // Frees the stream and waits until its reader has ended.
    void Finish() { readers.FreeAndWait(stream); }

    TJabberProfile profile { QStringLiteral("test") };
    std::unique_ptr<TXMLSocketStream> stream;
    ManualTimer* timer = nullptr;
    StreamReaderKeeper readers;
    QStringList events;
    QStringList received;
    QStringList sent;
};

} // namespace rilo::test
