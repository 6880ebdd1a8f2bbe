// libFuzzer target for the RTF reader of the rich-edit control: whatever it reads, the writer
// writes it so that the reader reads the same back, and every picture it keeps decodes or is
// refused without reading outside its bytes. Built only by tools/fuzz.sh.

#include "conversations/rich_edit/dib.h"
#include "conversations/rich_edit/rtf_reader.h"
#include "conversations/rich_edit/rtf_writer.h"
#include "fuzz_support.h"
#include "platform/system_text.h"

#include <QByteArray>

#include <cstdint>

using namespace rilo;
using rilo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool codePageSet = (SetSystemCodePage(936), true);
    (void)codePageSet;
    const QByteArray rtf
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const TRtfDocument document = ReadRtf(rtf);
    Check(!document.paragraphs.empty());
    for (const auto& paragraph : document.paragraphs) {
        for (const auto& run : paragraph.runs) {
            Check(run.isPicture || !run.text.isEmpty());
            Check(run.format.halfPoints > 0);
            if (run.isPicture) {
                const QImage image = DibToImage(run.dib);
                Check(image.isNull() || qint64(image.width()) * image.height() <= kMaxDibPixels);
            }
        }
    }

    const QByteArray written = WriteRtf(document);
    Check(ReadRtf(written) == document);
    return 0;
}
