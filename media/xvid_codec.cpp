/*
 * Loads the Xvid library at run time and drives it through three entry points, to code camera
 * frames and decode the peer's stream. OpenVideoCodec loads the library, then makes the encoder
 * and the decoder; on failure it calls CloseVideoCodec, which undoes whatever was made. Encode and
 * Decode work on those handles and return an empty result without them. The picture size for
 * decoding comes from the stream and is kept between calls, so coded frames must be passed in
 * order.
 */
#include "media/xvid_codec.h"

#include <xvid.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace rilo {

namespace {

// The interface revision the coder is driven with (1.0.0, API 4.0).
constexpr int XvidMakeVersion(int major, int minor, int patch)
{
    // Minor and patch take eight bits each, so 1, 0, 0 gives 1 << 16 = 65536.
    return (major << 16) | (minor << 8) | patch;
}
constexpr int CoderVersion = XvidMakeVersion(1, 0, 0);

constexpr int EncoderProfile = 0x91;
constexpr int MaxKeyInterval = 300;
constexpr int VolFlags = 4;
constexpr int VopFlags = 26;
constexpr int MotionFlags = 0x2080;
constexpr int Quantiser = 6;
constexpr int DecoderFlags = 13;

} // namespace

TXvidCodec::~TXvidCodec()
{
    CloseVideoCodec();
}

QString TXvidCodec::LibraryPath() const
{
    if (!libraryPath_.isEmpty())
        return libraryPath_;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(XvidLibraryName));
}

bool TXvidCodec::Load()
{
    // A set library_ counts as loaded even when a later step here failed, so a failed Load needs
    // an Unload before the next try; OpenVideoCodec does this through CloseVideoCodec.
    if (library_)
        return true;
    const QString path = LibraryPath();
    // A bare file name would make dlopen search the system's library folders.
    if (!QDir::isAbsolutePath(path))
        return false;
    library_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library_)
        return false;
    global_ = reinterpret_cast<TEntry>(dlsym(library_, "xvid_global"));
    decore_ = reinterpret_cast<TEntry>(dlsym(library_, "xvid_decore"));
    encore_ = reinterpret_cast<TEntry>(dlsym(library_, "xvid_encore"));
    if (!global_ || !decore_ || !encore_)
        return false;
    // Only a library of the 1.x line speaks the interface revision used here.
    xvid_gbl_info_t info {};
    info.version = CoderVersion;
    if (global_(nullptr, XVID_GBL_INFO, &info, nullptr) < 0 || XVID_VERSION_MAJOR(info.actual_version) != 1)
        return false;
    xvid_gbl_init_t init {};
    init.version = CoderVersion;
    initialised_ = global_(nullptr, XVID_GBL_INIT, &init, nullptr) >= 0;
    return initialised_;
}

bool TXvidCodec::CreateEncoder(int width, int height)
{
    // The limits also bound the output buffer: 1920 x 1088 x 3 is 6,266,880 bytes, which fits the
    // int length Encode passes on.
    if (width <= 0 || height <= 0 || width > XvidMaxWidth || height > XvidMaxHeight)
        return false;
    xvid_enc_create_t create {};
    create.version = CoderVersion;
    create.profile = EncoderProfile;
    create.width = width;
    create.height = height;
    create.max_key_interval = MaxKeyInterval;
    if (encore_(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0 || !create.handle)
        return false;
    encoder_ = create.handle;
    encoderSize_ = QSize(width, height);
    // A key frame of 24-bit pictures never codes larger than the picture itself.
    bitstream_.resize(qsizetype(width) * height * 3);
    return true;
}

void TXvidCodec::DestroyEncoder()
{
    if (encoder_)
        encore_(encoder_, XVID_ENC_DESTROY, nullptr, nullptr);
    encoder_ = nullptr;
    encoderSize_ = QSize();
}

bool TXvidCodec::OpenVideoCodec(int width, int height)
{
    CloseVideoCodec();
    // The order matters: the entry points are null until Load has succeeded.
    bool ok = Load() && CreateEncoder(width, height);
    if (ok) {
        xvid_dec_create_t create {};
        create.version = CoderVersion;
        ok = decore_(nullptr, XVID_DEC_CREATE, &create, nullptr) >= 0 && create.handle;
        // Stored even when the call failed, so that CloseVideoCodec destroys any handle it left.
        decoder_ = create.handle;
    }
    if (!ok) {
        CloseVideoCodec();
        return false;
    }
    open_ = true;
    return true;
}

bool TXvidCodec::ResizeVideoEncoder(int width, int height)
{
    // The entry points are null without a loaded library. When making the new encoder fails, the
    // decoder stays usable and Encode returns empty bytes until a resize succeeds.
    if (!initialised_)
        return false;
    DestroyEncoder();
    return CreateEncoder(width, height);
}

void TXvidCodec::CloseVideoCodec()
{
    open_ = false;
    // Both handles must go before Unload, because the code that destroys them lives in the
    // library. A second call finds them null and skips them.
    DestroyEncoder();
    if (decoder_)
        decore_(decoder_, XVID_DEC_DESTROY, nullptr, nullptr);
    decoder_ = nullptr;
    decoderSize_ = QSize();
    Unload();
}

void TXvidCodec::Unload()
{
    if (library_)
        dlclose(library_);
    library_ = nullptr;
    global_ = decore_ = encore_ = nullptr;
    initialised_ = false;
}

QByteArray TXvidCodec::Encode(const QImage& frame, bool keyFrame)
{
    if (!encoder_)
        return QByteArray();
    QImage picture = frame.convertToFormat(QImage::Format_BGR888);
    if (picture.size() != encoderSize_)
        picture = picture.scaled(encoderSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    xvid_enc_frame_t enc {};
    enc.version = CoderVersion;
    enc.vol_flags = VolFlags;
    enc.vop_flags = VopFlags;
    enc.motion = MotionFlags;
    enc.input.csp = XVID_CSP_BGR;
    enc.input.plane[0] = picture.bits();
    // QImage pads its rows to four bytes, so the stride can exceed width * 3: a width of 322 gives
    // 968, not 966.
    enc.input.stride[0] = static_cast<int>(picture.bytesPerLine());
    enc.type = keyFrame ? XVID_TYPE_IVOP : XVID_TYPE_AUTO;
    enc.quant = Quantiser;
    enc.bitstream = bitstream_.data();
    enc.length = static_cast<int>(bitstream_.size());
    const int length = encore_(encoder_, XVID_ENC_ENCODE, &enc, nullptr);
    if (length < 0)
        throw std::runtime_error("video encoder error");
    return QByteArray(bitstream_.constData(), length);
}

QImage TXvidCodec::Decode(const QByteArray& coded)
{
    if (!decoder_ || coded.isEmpty())
        return QImage();
    QByteArray input = coded;
    // The coder may read a little past the end of the stream.
    input.append(QByteArray(16, '\0'));
    int used = 0;
    QImage picture;
    // One coded frame may hold a header and then a picture. With 1,000 bytes and a header of 40,
    // the first pass learns the size and the second decodes the other 960 into a picture. Bytes
    // after the first picture are not read.
    while (used < coded.size()) {
        // Until the stream's header told the size, nothing is drawn.
        const bool sized = !decoderSize_.isEmpty();
        if (sized && picture.size() != decoderSize_)
            picture = QImage(decoderSize_, QImage::Format_RGB888);
        xvid_dec_frame_t dec {};
        xvid_dec_stats_t stats {};
        dec.version = CoderVersion;
        stats.version = CoderVersion;
        dec.general = DecoderFlags;
        dec.bitstream = input.data() + used;
        // The 16 padding bytes are left out of the length.
        dec.length = static_cast<int>(coded.size() - used);
        if (sized) {
            // Qt's RGB888 lays the bytes out in the order the coder calls "RGB".
            dec.output.csp = XVID_CSP_RGB;
            dec.output.plane[0] = picture.bits();
            dec.output.stride[0] = static_cast<int>(picture.bytesPerLine());
        } else {
            dec.output.csp = XVID_CSP_NULL;
        }
        const int consumed = decore_(decoder_, XVID_DEC_DECODE, &dec, &stats);
        if (consumed < 0)
            throw std::runtime_error("video decoder error");
        if (stats.type == XVID_TYPE_VOL) {
            const QSize size(stats.data.vol.width, stats.data.vol.height);
            const bool fits = size.width() > 0 && size.height() > 0 && size.width() <= XvidMaxWidth
                && size.height() <= XvidMaxHeight;
            // An unfit size clears the stored one, so later calls draw nothing until a header with
            // a fitting size arrives.
            decoderSize_ = fits ? size : QSize();
            if (!fits)
                return QImage();
        } else if (stats.type > XVID_TYPE_NOTHING && sized) {
            return picture;
        }
        // Without progress the same pass would repeat forever.
        if (consumed == 0)
            break;
        used += consumed;
    }
    return QImage();
}

} // namespace rilo
