#pragma once

#include "text/language_strings.h"

#include <QString>

#include <functional>
#include <thread>

namespace rilo {

// What the start reads on other threads while the main thread makes the application object:
// the font configuration and the language file. Neither worker touches a QObject, QFile or
// anything else that makes Qt's thread data, since Qt takes the first thread that does for its
// main thread, and a main window made on another one takes no input.
class TStartAhead
{
public:
    // Each worker runs afterWork (when given) on its own thread once its work is done.
    TStartAhead(const QString& dataFolder, int codePage, const std::function<void()>& afterWork = {});
    TStartAhead(const TStartAhead&) = delete;
    TStartAhead& operator=(const TStartAhead&) = delete;

    // Until both workers are done.
    void Wait();

private:
    std::jthread fonts_;
    TLanguagePrefetch language_;
};

} // namespace rilo
