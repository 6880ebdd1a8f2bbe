// libFuzzer target for the XML scanner and the tag parser. Built only by tools/fuzz.sh.
// The first byte chooses how the rest is read: bit 0 UTF-8 (else raw UTF-16), bit 1 the
// scanner's normalising, bit 2 the stream root name for the tag parser.

#include "core/xml_parser.h"
#include "core/xml_tag_parser.h"
#include "fuzz_support.h"

#include <QString>

#include <cstdint>

using namespace rilo;
using rilo::fuzz::Check;

namespace {

// No reference and no cut may let U+0000 into what the scanner hands out.
bool HasNul(const QString& text)
{
    return text.contains(QChar(0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    const QString text = fuzz::DecodeText(data + 1, size - 1, mode & 1);

    TXmlParser scanner;
    scanner.LoadFromBuffer(text);
    scanner.SetNormalize(mode & 2);
    scanner.StartScan();
    qsizetype produced = 0;
    while (scanner.Scan()) {
        Check(scanner.PartKind() != TXmlPartKind::None);
        Check(!HasNul(scanner.PartName()) && !HasNul(scanner.PartContent()));
        for (const auto& attr : scanner.PartAttrs())
            Check(!HasNul(attr->Name) && !HasNul(attr->Value));
        produced += scanner.PartContent().size();
        Check(produced <= text.size() + TXmlParser::kMaxEntityExpansion);
    }
    Check(!scanner.Scan()); // the end, or a refusal, stays

    TXMLTagParser parser;
    parser.ParseString(text, (mode & 4) ? QStringLiteral("stream:stream") : QString());
    while (auto tag = parser.PopTag()) {
        Check(tag->Parent() == nullptr);
        tag->ToXml();
    }
    return 0;
}
