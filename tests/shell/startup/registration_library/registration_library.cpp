// A library that registers itself as the program's controls do, for the registration tests.

#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int DllRegisterServer()
{
    if (const char* log = std::getenv("RILO_TEST_REGISTRATION_LOG")) {
        if (std::FILE* file = std::fopen(log, "a")) {
            std::fputs("registered\n", file);
            std::fclose(file);
        }
    }
    return std::getenv("RILO_TEST_REGISTRATION_FAILS") ? 1 : 0;
}
