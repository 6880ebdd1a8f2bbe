// libFuzzer target for the relay link's framing: the bytes of the TCP stream, cut into reads
// at the places the first bytes choose, give the same frames as one read, every frame no
// longer than the link takes, and nothing is lost or made up. Built only by tools/fuzz.sh.

#include "fuzz_support.h"
#include "media/relay_frame.h"

#include <QByteArray>

#include <cstdint>
#include <stdexcept>
#include <vector>

using namespace rilo;
using rilo::fuzz::Check;

namespace {

struct TRun {
    std::vector<TVtsFrame> frames;
    bool refused = false;
};

TRun Read(const QByteArray& stream, const std::vector<int>& cuts)
{
    TRun run;
    TVtsFrameReader reader;
    qsizetype at = 0;
    std::size_t cut = 0;
    while (at < stream.size() && !run.refused) {
        const qsizetype step = cuts.empty() ? stream.size() : std::max(1, cuts[cut++ % cuts.size()]);
        reader.Append(stream.mid(at, step));
        at += step;
        try {
            while (auto frame = reader.Next()) {
                Check(frame->Payload.size() == frame->Header.Length);
                Check(frame->Payload.size() <= VtsMaxPayload);
                run.frames.push_back(*frame);
            }
        } catch (const std::length_error&) {
            run.refused = true;
        }
    }
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int cutCount = data[0] % 8;
    if (size < 1u + cutCount)
        return 0;
    std::vector<int> cuts;
    for (int i = 0; i < cutCount; ++i)
        cuts.push_back(data[1 + i] % 64);
    const QByteArray stream(reinterpret_cast<const char*>(data + 1 + cutCount), static_cast<qsizetype>(size - 1 - cutCount));

    const TRun whole = Read(stream, {});
    const TRun pieces = Read(stream, cuts);
    Check(whole.refused == pieces.refused);
    Check(whole.frames.size() == pieces.frames.size());
    qsizetype consumed = 0;
    for (std::size_t i = 0; i < whole.frames.size(); ++i) {
        const TVtsFrame& frame = whole.frames[i];
        Check(frame.Payload == pieces.frames[i].Payload && frame.Header.Flags == pieces.frames[i].Header.Flags);
        // The frame is the bytes where it stood, and packing its header gives them back.
        const QByteArray header = stream.mid(consumed, VtsHeaderSize);
        const TVtsHeader parsed = ParseVtsHeader(header.constData());
        Check(parsed.Length == frame.Header.Length && parsed.Flags == frame.Header.Flags);
        Check(PackVtsHeader(parsed.Length, (parsed.Flags >> 2) & 0xF, (parsed.Flags >> 6) & 0xF, parsed.Flags >> 10,
                  parsed.Flags & 3)
            == header);
        Check(stream.mid(consumed + VtsHeaderSize, frame.Header.Length) == frame.Payload);
        const TVtsFrameClass kind = ClassifyVtsHeader(parsed);
        Check(kind == TVtsFrameClass::None || (parsed.Flags >> 10) == VtsKindSignal || (parsed.Flags >> 10) == VtsKindMedia);
        consumed += VtsHeaderSize + frame.Header.Length;
    }
    return 0;
}
