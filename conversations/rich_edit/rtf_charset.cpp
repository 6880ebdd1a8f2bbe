/*
 * Translates RTF charset numbers to Windows code pages and back by scanning one table in either
 * direction; no number repeats within its column, so a listed pair survives the round trip.
 */
#include "conversations/rich_edit/rtf_charset.h"

#include <array>
#include <utility>

namespace rilo {

namespace {

constexpr std::array<std::pair<int, int>, 14> kCharsets { {
    { 0, 1252 },
    { 128, 932 },
    { 129, 949 },
    { 134, 936 },
    { 136, 950 },
    { 161, 1253 },
    { 162, 1254 },
    { 163, 1258 },
    { 177, 1255 },
    { 178, 1256 },
    { 186, 1257 },
    { 204, 1251 },
    { 222, 874 },
    { 238, 1250 },
} };

} // namespace

int CharsetOfCodePage(int codePage)
{
    for (const auto& [charset, page] : kCharsets) {
        if (page == codePage)
            return charset;
    }
    // Also the result for 1252, which callers therefore cannot tell from an unlisted page.
    return 0;
}

int CodePageOfCharset(int charset)
{
    for (const auto& [set, page] : kCharsets) {
        if (set == charset)
            return page;
    }
    return 0;
}

} // namespace rilo
