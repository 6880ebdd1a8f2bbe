// libFuzzer target for history files: read into the cache as the chat windows and the viewer
// read them (entries and "Log" groups, newest first), exported as the viewer exports them, then
// rewritten; what the client itself wrote reads back to the same entries. Built only by
// tools/fuzz.sh.

#include "conversations/history_export.h"
#include "conversations/history_manager.h"
#include "core/xml_tag.h"
#include "fuzz_support.h"

#include <QStringList>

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

    // Deleting nothing writes every entry again. What the client wrote itself reads back whole:
    // a second rewrite gives the same entries as the first.
    Check(info.DeleteEntries(file, {}));
    THistoryInfo first;
    QStringList written;
    for (const TXMLTag* entry : first.Load(file).ChildTags())
        written << entry->ToXml();
    HistoryExportText(first.GetHead(), titles);
    Check(first.DeleteEntries(file, {}));
    THistoryInfo second;
    QStringList again;
    for (const TXMLTag* entry : second.Load(file).ChildTags())
        again << entry->ToXml();
    Check(again == written);
    return 0;
}
