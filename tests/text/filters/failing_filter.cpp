// Test filter: every call assigns a partial result and then reports an error.

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

int32_t g_calls = 0;

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t FilterCallCount()
{
    return g_calls;
}

extern "C" __attribute__((visibility("default"))) int32_t CheckStringUseRex(char16_t** result,
                                                                            const char16_t*)
{
    ++g_calls;
    static const char16_t partial[] = u"partial";
    auto* copy = static_cast<char16_t*>(std::malloc(sizeof(partial)));
    if (copy)
        std::memcpy(copy, partial, sizeof(partial));
    std::free(*result);
    *result = copy;
    return 1;
}
