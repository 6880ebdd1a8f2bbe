#pragma once

// The compression of file data over UDP: one zlib stream (RFC 1950) over all blocks of a file,
// deflated at level 9 a piece at a time with a partial flush after each piece and the finish
// with the last; the receiver inflates the blocks in order through a 4,096-byte buffer.

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <stdexcept>

#include <zlib.h>

namespace rilo {

// A zlib call returned an error code.
class EZlibError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TFileDeflater {
public:
    TFileDeflater();
    ~TFileDeflater();
    TFileDeflater(const TFileDeflater&) = delete;
    TFileDeflater& operator=(const TFileDeflater&) = delete;

    // The block for one piece; with last the stream is finished behind it.
    QByteArray Piece(QByteArrayView data, bool last);

private:
    z_stream stream_ {};
};

class TFileInflater {
public:
    static constexpr int BufferBytes = 4096;

    TFileInflater();
    ~TFileInflater();
    TFileInflater(const TFileInflater&) = delete;
    TFileInflater& operator=(const TFileInflater&) = delete;

    // Inflates one block; each filled buffer, and what is left at the end of the block, goes to
    // write. Bytes behind the stream's end are an error.
    void Block(QByteArrayView block, const std::function<void(QByteArrayView)>& write);
    // zlib reported the stream's end.
    bool Ended() const { return ended_; }

private:
    z_stream stream_ {};
    bool ended_ = false;
};

} // namespace rilo
