/*
 * Turns file data into zlib blocks and back, with one z_stream per object that lives from
 * constructor to destructor. A block can refer back to bytes of earlier ones, so the blocks of a
 * file need one object on each side and an unbroken order. Errors of zlib leave as EZlibError.
 */
#include "media/file_transfer_codec.h"

#include <string>

namespace rilo {

namespace {

// Bytes per round, not a limit on a block: 12,000 bytes of output take three rounds in Piece.
constexpr int kPieceOut = 5000;

[[noreturn]] void Fail(const char* what, int code)
{
    throw EZlibError(std::string(what) + " error " + std::to_string(code));
}

} // namespace

TFileDeflater::TFileDeflater()
{
    if (const int code = deflateInit(&stream_, 9); code != Z_OK)
        Fail("compression", code);
}

TFileDeflater::~TFileDeflater()
{
    deflateEnd(&stream_);
}

QByteArray TFileDeflater::Piece(QByteArrayView data, bool last)
{
    QByteArray out;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    // The partial flush pushes out everything fed so far; without it zlib may hold bytes back and
    // the receiver could not write this piece yet.
    const int flush = last ? Z_FINISH : Z_PARTIAL_FLUSH;
    for (;;) {
        char buffer[kPieceOut];
        stream_.next_out = reinterpret_cast<Bytef*>(buffer);
        stream_.avail_out = sizeof buffer;
        const int code = deflate(&stream_, flush);
        // Z_BUF_ERROR only says that no progress was possible, as when the round before filled the
        // buffer exactly.
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
            Fail("compression", code);
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream_.avail_out));
        if (code == Z_STREAM_END || (!last && stream_.avail_out != 0 && stream_.avail_in == 0))
            return out;
    }
}

TFileInflater::TFileInflater()
{
    if (const int code = inflateInit(&stream_); code != Z_OK)
        Fail("decompression", code);
}

TFileInflater::~TFileInflater()
{
    inflateEnd(&stream_);
}

void TFileInflater::Block(QByteArrayView block, const std::function<void(QByteArrayView)>& write)
{
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    stream_.avail_in = static_cast<uInt>(block.size());
    // A full buffer may leave output inside zlib even when the input is used up.
    bool bufferFilled = false;
    // A block that inflates to 10,000 bytes calls write three times, with 4096, 4096 and 1808
    // bytes. The view points into the local buffer, so write must use or copy it before returning.
    while (stream_.avail_in > 0 || bufferFilled) {
        if (ended_) {
            if (stream_.avail_in > 0)
                throw EZlibError("decompression error: data behind the end of the stream");
            return;
        }
        char buffer[BufferBytes];
        stream_.next_out = reinterpret_cast<Bytef*>(buffer);
        stream_.avail_out = sizeof buffer;
        const int code = inflate(&stream_, Z_NO_FLUSH);
        if (code == Z_BUF_ERROR)
            return; // nothing more until the next block
        if (code != Z_OK && code != Z_STREAM_END)
            Fail("decompression", code);
        ended_ = code == Z_STREAM_END;
        bufferFilled = stream_.avail_out == 0;
        if (const qsizetype produced = static_cast<qsizetype>(sizeof buffer - stream_.avail_out);
            produced > 0)
            write(QByteArrayView(buffer, produced));
    }
}

} // namespace rilo
