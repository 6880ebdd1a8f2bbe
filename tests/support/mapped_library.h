#pragma once

// Whether a library is mapped into the test's own process: what a loaded-on-demand library's
// tests check before and after its first use.

#include <fstream>
#include <string>

namespace rilo::test {

// Whether a library whose file name begins with the text is mapped into this process.
inline bool Mapped(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const std::string path = line.substr(line.rfind(' ') + 1);
        if (path.compare(path.rfind('/') + 1, name.size(), name) == 0)
            return true;
    }
    return false;
}

} // namespace rilo::test
