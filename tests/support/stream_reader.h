#pragma once

#include "core/xml_stream.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <memory>

namespace rilo::test {

// Keeps a stream's reader from its connect on, so that a test can wait for it even after the
// stream has let go of it (a failed connection forgets its reader while the thread still
// frees its state): no reader thread may outlive the test.
class StreamReaderKeeper {
public:
    void Keep(const TXMLStream& stream)
    {
        if (stream.ReaderThread())
            reader_ = stream.ReaderThread();
    }

    // Frees the stream and waits until the last reader kept has ended.
    template <class Stream>
    void FreeAndWait(std::unique_ptr<Stream>& stream)
    {
        if (stream)
            Keep(*stream);
        stream.reset();
        if (reader_) {
            EXPECT_TRUE(PumpUntil([&] { return reader_->WaitFinished(0); }));
        }
    }

private:
    std::shared_ptr<TParseThread> reader_;
};

} // namespace rilo::test
