// libFuzzer target for history files: read into the cache as the chat windows and the viewer
// read them (entries and "Log" groups, newest first), exported as the viewer exports them, then
// rewritten; what the client itself wrote reads back to entries of the same elements and
// attributes. Built only by tools/fuzz.sh.

#include "conversations/history_export.h"
#include "conversations/history_manager.h"
#include "core/xml_tag.h"
#include "fuzz_support.h"

#include <QStringList>

#include <cstdint>

using namespace Qt::StringLiterals;
using namespace rilo;
using rilo::fuzz::Check;

namespace {

// An entry's elements and the names of their attributes, without texts and values: a CDATA
// section is written with a blank on each side and reads back as text, and a text holding an
// entity reference ("&amp;") is written with the reference kept, which reads back expanded.
QString Shape(const TXMLTag& tag)
{
    QString shape = u'<' + tag.GetName();
    for (const auto& attr : tag.Attributes())
        shape += u' ' + attr->Name;
    shape += u'>';
    for (const TXMLTag* child : tag.ChildTags())
        shape += Shape(*child);
    return shape + u"</>"_s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ClearScratch();
    const QString file = fuzz::ScratchFile(u"100001002.xml"_s, data, size);
    THistoryInfo info;
    TXMLTag& head = info.Load(file);
    const THistoryExportTitles titles { u"date"_s, u"time"_s, u"from"_s, u"to"_s, u"content"_s };
    HistoryExportText(head, titles);

    // Deleting nothing writes every entry again. What the client wrote itself reads back whole:
    // a second rewrite gives entries of the same elements as the first.
    Check(info.DeleteEntries(file, {}));
    THistoryInfo first;
    QStringList written;
    for (const TXMLTag* entry : first.Load(file).ChildTags())
        written << Shape(*entry);
    HistoryExportText(first.GetHead(), titles);
    Check(first.DeleteEntries(file, {}));
    THistoryInfo second;
    QStringList again;
    for (const TXMLTag* entry : second.Load(file).ChildTags())
        again << Shape(*entry);
    Check(again == written);
    return 0;
}
