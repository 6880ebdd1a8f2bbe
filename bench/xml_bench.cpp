// Cost of the XML layer on typical stanzas: serialising, path queries and packet matching.

#include "core/jabber_const.h"
#include "core/xml_tag.h"
#include "core/xpath_lite.h"
#include "platform/system_text.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace rilo;

namespace {

// Builds one stanza that works both sides of the XML layer: the body carries text that must be
// escaped, and the type and the event extension are what several paths in kListenerPaths ask for.
// The caller owns the returned root; the raw pointers from AddChild are used only to fill in the
// tree.
std::unique_ptr<TXMLTag> ChatMessage()
{
    auto message = std::make_unique<TXMLTag>(u"message"_s);
    message->SetAttr(u"type"_s, u"chat"_s);
    message->SetAttr(u"to"_s, u"123456789@127.0.0.1/Vexa"_s);
    message->SetAttr(u"from"_s, u"987654321@127.0.0.1/Vexa"_s);
    message->SetAttr(u"id"_s, u"jcl_42"_s);
    message->AddChildWithText(u"thread"_s, u"a9993e364706816aba3e25717850c26c9cd0d89d"_s);
    // The angle brackets, ampersand and quotes make the serialiser escape characters, and the
    // Chinese text keeps the body from being plain ASCII.
    message->AddChildWithText(u"body"_s, u"你好，明天下午三点开会 <议程> & \"纪要\" 请准备 :-)"_s);
    TXMLTag* x = message->AddChild(u"x"_s);
    x->SetAttr(u"xmlns"_s, u"jabber:x:event"_s);
    x->AddChild(u"composing"_s);
    x->AddChild(u"delivered"_s);
    TXMLTag* font = x->AddChild(u"ft"_s);
    font->SetAttr(u"n"_s, u"宋体"_s);
    font->SetAttr(u"s"_s, u"9"_s);
    font->SetAttr(u"c"_s, u"$000000"_s);
    x->AddChildWithText(u"el"_s, u"12,3;20,7"_s);
    return message;
}

// The stanza has no type attribute, so the plain "/presence" listener path fits it, while the
// "sub*" path has to test an attribute that is absent.
std::unique_ptr<TXMLTag> Presence()
{
    auto presence = std::make_unique<TXMLTag>(u"presence"_s);
    presence->SetAttr(u"from"_s, u"987654321@127.0.0.1/Vexa"_s);
    presence->SetAttr(u"to"_s, u"123456789@127.0.0.1"_s);
    presence->AddChildWithText(u"show"_s, u"away"_s);
    presence->AddChildWithText(u"status"_s, u"开会中，稍后回复"_s);
    presence->AddChildWithText(u"priority"_s, u"5"_s);
    TXMLTag* x = presence->AddChild(u"x"_s);
    x->SetAttr(u"xmlns"_s, u"vcard-temp:x:update"_s);
    x->AddChildWithText(u"photo"_s, u"01b87fcd030b72895ff8e88db57ec525450f000d"_s);
    return presence;
}

// The tree grows linearly with items: one item tag and one group child for each, all under a
// single query. With 0 the query stays empty.
std::unique_ptr<TXMLTag> RosterPush(int items)
{
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    // This type and the query's xmlns are the two conditions of the first path in kListenerPaths;
    // changing either alters what BM_DispatchMatch measures for this stanza.
    iq->SetAttr(u"type"_s, u"set"_s);
    iq->SetAttr(u"id"_s, u"push1"_s);
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, u"jabber:iq:roster"_s);
    for (int i = 0; i < items; ++i) {
        TXMLTag* item = query->AddChild(u"item"_s);
        // The step of 7919 keeps the addresses distinct without making them consecutive: item 2
        // gets 100015838, and the last of 500 gets 103951581, still nine digits.
        item->SetAttr(u"jid"_s, u"%1@127.0.0.1"_s.arg(100000000 + i * 7919));
        item->SetAttr(u"name"_s, u"联系人%1"_s.arg(i));
        // Every fifth item is "to", so 100 of 500.
        item->SetAttr(u"subscription"_s, i % 5 == 0 ? u"to"_s : u"both"_s);
        item->AddChildWithText(u"group"_s, i % 3 == 0 ? u"同事"_s : u"朋友"_s);
    }
    return iq;
}

std::unique_ptr<TXMLTag> VCard()
{
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"type"_s, u"result"_s);
    // The same id stands in the "/iq[@id=...]" path of kListenerPaths; keep the two equal, or the
    // vCard no longer fits that listener.
    iq->SetAttr(u"id"_s, u"jcl_7"_s);
    TXMLTag* card = iq->AddChild(u"vCard"_s);
    card->SetAttr(u"xmlns"_s, u"vcard-temp"_s);
    card->AddChildWithText(u"FN"_s, u"张三"_s);
    card->AddChildWithText(u"NICKNAME"_s, u"小张"_s);
    TXMLTag* n = card->AddChild(u"N"_s);
    n->AddChildWithText(u"FAMILY"_s, u"张"_s);
    n->AddChildWithText(u"GIVEN"_s, u"三"_s);
    card->AddChildWithText(u"BDAY"_s, u"1980-01-01"_s);
    TXMLTag* adr = card->AddChild(u"ADR"_s);
    adr->AddChild(u"HOME"_s);
    adr->AddChildWithText(u"STREET"_s, u"中山路100号"_s);
    adr->AddChildWithText(u"LOCALITY"_s, u"上海"_s);
    adr->AddChildWithText(u"PCODE"_s, u"200000"_s);
    TXMLTag* tel = card->AddChild(u"TEL"_s);
    tel->AddChild(u"CELL"_s);
    tel->AddChildWithText(u"NUMBER"_s, u"13800000000"_s);
    card->AddChildWithText(u"DESC"_s, u"我的个人简介，喜欢音乐和旅行。"_s);
    TXMLTag* photo = card->AddChild(u"PHOTO"_s);
    photo->AddChildWithText(u"TYPE"_s, u"image/jpeg"_s);
    // 4096 characters in one text node, by far the longest in the corpus, so this stanza shows the
    // cost of bulk text rather than of many tags.
    photo->AddChildWithText(u"BINVAL"_s, QString(4096, u'A'));
    return iq;
}

// The values serve as benchmark arguments and as indexes into the label table, so they must stay
// contiguous from 0 and in the order of that table.
enum Corpus { kMessage, kPresence, kRoster, kVCard };

std::unique_ptr<TXMLTag> Make(int which)
{
    switch (which) {
    case kMessage:
        return ChatMessage();
    case kPresence:
        return Presence();
    case kRoster:
        return RosterPush(500);
    // Takes kVCard and also any value outside the enum, so a new stanza kind needs its own case
    // above.
    default:
        return VCard();
    }
}

void SetCorpusLabel(benchmark::State& state)
{
    static const char* names[] = {"message", "presence", "roster push of 500", "vCard"};
    // The index is not checked, so this suits only benchmarks registered with a Corpus argument,
    // and a new enumerator needs a name at the same position.
    state.SetLabel(names[state.range(0)]);
}

void BM_Serialise(benchmark::State& state)
{
    SetSystemCodePage(936);
    const auto tag = Make(static_cast<int>(state.range(0)));
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QString xml = tag->ToXml();
        // QString holds UTF-16, two bytes per unit, so the rate is for the string in memory: a
        // two-character Chinese name counts as 4 bytes, not the 6 it takes in UTF-8.
        bytes += xml.size() * 2;
        benchmark::DoNotOptimize(xml.constData());
    }
    state.SetBytesProcessed(bytes);
    SetCorpusLabel(state);
}
// DenseRange includes both ends, giving four runs with arguments 0 to 3.
BENCHMARK(BM_Serialise)->DenseRange(kMessage, kVCard);

void BM_SelectRosterItems(benchmark::State& state)
{
    const auto iq = RosterPush(500);
    // Built before the loop, so only the selection is timed; BM_CompileAndSelectData passes its
    // paths as text on each pass instead.
    const TXPLite path(u"/iq/query/item"_s);
    for (auto _ : state) {
        const TXMLTagList items = path.SelectTags(*iq, false);
        benchmark::DoNotOptimize(items.Count());
    }
    // The 500 must equal the argument of RosterPush above, or the items per second are wrong.
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_SelectRosterItems);

void BM_CompileAndSelectData(benchmark::State& state)
{
    const auto iq = VCard();
    for (auto _ : state) {
        benchmark::DoNotOptimize(iq->SelectData(u"/iq/vCard/ADR/LOCALITY"_s));
        // Reads an attribute of the vCard tag, where the line before goes one level deeper for a
        // child's text.
        benchmark::DoNotOptimize(iq->SelectData(u"/iq/vCard@xmlns"_s));
    }
}
BENCHMARK(BM_CompileAndSelectData);

// The packet listeners a logged-in client keeps, tried against every received stanza.
const QString kListenerPaths[] = {
    u"/iq[@type=\"set\"]/query[@xmlns=\"jabber:iq:roster\"]"_s,
    u"/iq[@type=\"result\"]/query[@xmlns=\"jabber:iq:roster\"]"_s,
    u"/iq[@type=\"get\"]/query[@xmlns=\"jabber:iq:version\"]"_s,
    u"/iq[@type=\"get\"]/query[@xmlns=\"jabber:iq:time\"]"_s,
    u"/iq[@type=\"get\"]/query[@xmlns=\"jabber:iq:last\"]"_s,
    u"/iq[@type=\"get\"]/query[@xmlns=\"jabber:iq:browse\"]"_s,
    u"/iq[@type=\"get\"]/query[@xmlns=\"http://jabber.org/protocol/disco#info\"]"_s,
    u"/iq[@type=\"set\"]/query[@xmlns=\"jabber:iq:oob\"]"_s,
    u"/iq[@type=\"set\"]/query[@xmlns=\"Vexa:iq:udp\"]"_s,
    u"/iq[@id=\"jcl_7\"]"_s,
    u"/presence"_s,
    u"/presence[@type=\"sub*\"]"_s,
    u"/message[@type=\"chat\"]"_s,
    u"/message[@type=\"headline\"]"_s,
    u"/message[@type=\"broadcast\"]"_s,
    u"/message[@type=\"sms\"]"_s,
    u"/message/x[@xmlns=\"jabber:x:event\"]/composing"_s,
    u"/message/*[@xmlns=\"jabber:x:event\"]"_s,
    u"/message/x[@xmlns=\"jabber:x:data\"]"_s,
    u"/message[@type=\"error\"]"_s,
};

void BM_DispatchMatch(benchmark::State& state)
{
    std::vector<std::unique_ptr<TXPLite>> listeners;
    for (const QString& path : kListenerPaths)
        listeners.push_back(std::make_unique<TXPLite>(path));
    const auto tag = Make(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int matched = 0;
        // There is no early exit after a match, so each pass tries all the paths whichever stanza
        // is used.
        for (const auto& listener : listeners)
            matched += listener->Matches(*tag) ? 1 : 0;
        benchmark::DoNotOptimize(matched);
    }
    // An item is one path tried, not one stanza: with 20 paths, 1,000 iterations count as 20,000
    // items.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(listeners.size()));
    SetCorpusLabel(state);
}
BENCHMARK(BM_DispatchMatch)->DenseRange(kMessage, kVCard);

void BM_MessageExtensions(benchmark::State& state)
{
    const auto message = ChatMessage();
    // Addresses of ready-made path objects, so no path text is parsed in the loop; the reported
    // time covers all five lookups together.
    const TXPLite* paths[] = {&PathMsgXData, &PathMsgEvent, &PathMsgComposing, &PathMsgDelay, &PathMsgOob};
    for (auto _ : state) {
        for (const TXPLite* path : paths)
            benchmark::DoNotOptimize(message->SelectFirst(*path));
    }
}
BENCHMARK(BM_MessageExtensions);

void BM_CopyRosterPush(benchmark::State& state)
{
    const auto iq = RosterPush(500);
    for (auto _ : state) {
        // The copy is destroyed at the end of each pass, so the time covers freeing the 500 items
        // as well as copying them.
        auto copy = TXMLTag::CreateCopy(*iq);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_CopyRosterPush);

} // namespace

// The macro supplies main and creates no Qt application object, so benchmarks added here must not
// depend on one.
BENCHMARK_MAIN();
