#pragma once

// The video coder: the Xvid (MPEG-4) library loaded at run time from the program folder
// ("Rilov.so"), an encoder for the camera's frames and a decoder for the peer's.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace rilo {

// The coder library's file in the program folder.
inline constexpr char XvidLibraryName[] = "Rilov.so";

// The largest picture decoded from a peer's stream; larger ones are dropped.
inline constexpr int XvidMaxWidth = 1920;
inline constexpr int XvidMaxHeight = 1088;

class TXvidCodec {
public:
    TXvidCodec() = default;
    ~TXvidCodec();
    TXvidCodec(const TXvidCodec&) = delete;
    TXvidCodec& operator=(const TXvidCodec&) = delete;

    // The library's absolute path (the program folder's Rilov.so when not set).
    void SetLibraryPath(const QString& path) { libraryPath_ = path; }
    QString LibraryPath() const;

    // Closes an open codec, loads the library when needed and makes an encoder for frames of
    // that size and a decoder; false (and everything closed) on any failure.
    bool OpenVideoCodec(int width, int height);
    // A new encoder for another frame size.
    bool ResizeVideoEncoder(int width, int height);
    void CloseVideoCodec();
    bool IsOpen() const { return open_; }
    QSize EncoderSize() const { return encoderSize_; }

    // One frame (any format; converted to 24-bit BGR of the encoder's size) as a coded frame;
    // empty when the coder produced nothing. Throws on a coder error.
    QByteArray Encode(const QImage& frame, bool keyFrame);
    // One coded frame as a picture; a null image when it held no picture (or one larger than
    // the limit). The output buffer follows the stream's own size. Throws on a coder error.
    QImage Decode(const QByteArray& coded);
    // The size the decoder's stream announced last.
    QSize DecoderSize() const { return decoderSize_; }

private:
    bool Load();
    bool CreateEncoder(int width, int height);
    void DestroyEncoder();
    void Unload();

    QString libraryPath_;
    void* library_ = nullptr;
    using TEntry = int (*)(void*, int, void*, void*);
    TEntry global_ = nullptr;
    TEntry decore_ = nullptr;
    TEntry encore_ = nullptr;
    bool initialised_ = false;
    bool open_ = false;
    void* encoder_ = nullptr;
    void* decoder_ = nullptr;
    QSize encoderSize_;
    QSize decoderSize_;
    QByteArray bitstream_;
};

} // namespace rilo
