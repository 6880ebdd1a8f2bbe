// The outgoing-text filter library: our own layer, which lets every text pass unchanged.
//
// Boundary rules: a wide string is a NUL-terminated char16_t string allocated with
// malloc, the empty string is a null pointer, and assigning the caller's variable frees
// its old value with free first. No exception leaves the library.

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A malloc'd copy of text, or null for the empty text (and when memory runs out).
char16_t* CopyWide(const char16_t* text, bool& failed)
{
    failed = false;
    if (!text || !*text)
        return nullptr;
    size_t length = 0;
    while (text[length])
        ++length;
    auto* copy = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
    if (!copy) {
        failed = true;
        return nullptr;
    }
    std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
    return copy;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t CheckStringUseRex(char16_t** result,
                                                                            const char16_t* text)
{
    if (!result)
        return 1;
    bool failed = false;
    char16_t* filtered = CopyWide(text, failed);
    if (failed)
        return 1;
    std::free(*result);
    *result = filtered;
    return 0;
}
