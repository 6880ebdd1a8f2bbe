// libFuzzer target for history files: read into the cache as the chat windows and the viewer
// read them (entries and "Log" groups, newest first), exported as the viewer exports them, then
// rewritten and read again. Built only by tools/fuzz.sh.

#include "conversations/history_export.h"
#include "conversations/history_manager.h"
#include "core/xml_tag.h"
#include "fuzz_support.h"

#include <cstdint>

using namespace Qt::StringLiterals;
using namespace rilo;
using rilo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ClearScratch();
    const QString file = fuzz::ScratchFile(u"100001002.xml"_s, data, size);
    THistoryInfo info;
    TXMLTag& head = info.Load(file);
    const THistoryExportTitles titles { u"date"_s, u"time"_s, u"from"_s, u"to"_s, u"content"_s };
    HistoryExportText(head, titles);

    // Deleting nothing writes every entry again, and the file written reads again. (Whether the
    // rewrite reads back to the same entries is left out: an element without a name, read from
    // a damaged file, is written back in a form that reads differently.)
    Check(info.DeleteEntries(file, {}));
    THistoryInfo again;
    again.Load(file);
    HistoryExportText(again.GetHead(), titles);
    return 0;
}
