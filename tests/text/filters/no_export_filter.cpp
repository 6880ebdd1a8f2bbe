// Test filter: a library that loads but lacks the filter export.

#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t CheckString(char16_t**, const char16_t*)
{
    return 0;
}
