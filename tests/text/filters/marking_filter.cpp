// Test filter: puts its mark before the text; the text "drop" filters to the empty text.

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char16_t kMark[] = RILO_FILTER_MARK;
const char16_t kDrop[] = u"drop";

size_t Length(const char16_t* text)
{
    // A null text counts as empty.
    size_t n = 0;
    while (text && text[n])
        ++n;
    return n;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t CheckStringUseRex(char16_t** result,
                                                                            const char16_t* text)
{
    const size_t textLength = Length(text);
    char16_t* filtered = nullptr;
    // The lengths are compared first, so memcmp stays inside text; the - 2 leaves out the
    // terminator, giving 8 bytes for "drop".
    if (!(textLength == Length(kDrop) && std::memcmp(text, kDrop, sizeof(kDrop) - 2) == 0)) {
        const size_t markLength = Length(kMark);
        // Mark 1 and text 3 need (1 + 3 + 1) * 2 = 10 bytes.
        filtered = static_cast<char16_t*>(std::malloc((markLength + textLength + 1) * 2));
        if (!filtered)
            return 1;
        std::memcpy(filtered, kMark, markLength * 2);
        if (textLength)
            std::memcpy(filtered + markLength, text, textLength * 2);
        filtered[markLength + textLength] = 0;
    }
    // Freed only now, so a failed malloc leaves the earlier result as it was; "drop" stores null.
    std::free(*result);
    *result = filtered;
    return 0;
}
