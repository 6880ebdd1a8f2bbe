#include "fuzz_support.h"

#include <QtGlobal>

#include <cstring>
#include <string>

namespace rilo::fuzz {

QString DecodeText(const std::uint8_t* data, std::size_t size, bool utf8)
{
    if (utf8)
        return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    return QString::fromStdU16String(units);
}

} // namespace rilo::fuzz

// Refusals are logged; thousands of them a second would only slow the runs down.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}
