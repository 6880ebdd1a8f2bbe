#include "app/start_ahead.h"

#include <dlfcn.h>

namespace rilo {

TStartAhead::TStartAhead(const QString& dataFolder, int codePage, const std::function<void()>& afterWork)
    // The first window's first text would otherwise wait for the system's font files.
    : fonts_([afterWork] {
        using TFcInit = int (*)();
        if (const auto init = reinterpret_cast<TFcInit>(dlsym(RTLD_DEFAULT, "FcInit")))
            init();
        if (afterWork)
            afterWork();
    })
    , language_(dataFolder, codePage, afterWork)
{
}

void TStartAhead::Wait()
{
    if (fonts_.joinable())
        fonts_.join();
    language_.Wait();
}

} // namespace rilo
