// One received message as large as the server lets through (a stanza of 256 KiB, the limit
// Prosody puts on a logged-in client's stanzas), drawn into a message view: a chat message
// whose formatting data ("el") asks for a picture in every entry, and a broadcast whose body
// is nothing but emoticon codes. Each runs at an eighth, a quarter, a half and the whole of
// that size, so that the cost is seen to grow linearly with the message (the pictures it
// places are capped; the text is laid out and scanned for links once).

#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_message.h"
#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "platform/registry_store.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The server's limit on a stanza of a logged-in client, in bytes.
constexpr int kStanzaLimit = 256 * 1024;

struct TViewRig {
    QTemporaryDir dir;
    rilo::TPrefEnvironment environment { dir.path() };
    rilo::TRegistryStore registry { dir.filePath(u"registry.ini"_s) };
    std::unique_ptr<rilo::TPrefController> prefs;
    rilo::TMessageDisplay display;
    rilo::TQeRichEdit view;
    rilo::TQeRichEdit scratch;

    TViewRig()
    {
        environment.LoadDefaultDocuments();
        prefs = std::make_unique<rilo::TPrefController>(dir.filePath(u"RILO.xml"_s), environment, &registry);
        prefs->SetBool(u"emoticons"_s, true);
        rilo::ApplyDisplayPrefs(display, *prefs);
        view.resize(400, 300);
        view.SetAutoUrlDetect(true);
        view.setReadOnly(true);
    }
};

// Made once the application exists, gone before it.
std::unique_ptr<TViewRig> rig;

TViewRig& Rig()
{
    return *rig;
}

// A chat stanza of about the bytes: a one-line body and an "el" entry per picture, each at the
// start of the text.
std::unique_ptr<rilo::TXMLTag> PictureStanza(int bytes)
{
    const QString entry = u"<e i=\"1\" p=\"0\" t=\"0\"/>"_s;
    const QString head
        = u"<message type=\"chat\" from=\"bob@example.net/Vexa\"><body>see http://example.com/ "
          "and more</body><x xmlns=\"jabber:x:event\"><ft ftn=\"x\" fts=\"9\" ftc=\"0\"/><el>"_s;
    const QString tail = u"</el></x></message>"_s;
    QString xml = head;
    while (xml.size() + entry.size() + tail.size() <= bytes)
        xml += entry;
    xml += tail;
    rilo::TXMLTagParser parser;
    parser.ParseString(xml, QString());
    return parser.PopTag();
}

// A broadcast whose body of about the bytes is emoticon codes apart by blanks, with a link.
std::unique_ptr<rilo::TJabberMessage> CodesBroadcast(int bytes)
{
    auto message = std::make_unique<rilo::TJabberMessage>();
    message->nick = u"bob"_s;
    message->subject = u"codes"_s;
    QString body = u"http://example.com/ "_s;
    while (body.size() + 3 <= bytes)
        body += u":) "_s;
    message->SetBody(body);
    return message;
}

void BM_ChatMessagePlacingPictures(benchmark::State& state)
{
    TViewRig& rig = Rig();
    const auto stanza = PictureStanza(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        rig.view.clear();
        state.ResumeTiming();
        rilo::DisplayReceivedChatMessage(rig.display, *rig.prefs, *stanza, u"bob"_s, rig.view);
        QApplication::processEvents();
    }
    state.SetComplexityN(state.range(0));
    state.counters["pictures"] = rig.view.PictureCount();
}

void BM_BroadcastOfEmoticonCodes(benchmark::State& state)
{
    TViewRig& rig = Rig();
    const auto message = CodesBroadcast(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        rig.view.clear();
        state.ResumeTiming();
        rilo::DisplayBroadcastMessage(rig.display, *rig.prefs, *message, rig.view, rig.scratch, true);
        QApplication::processEvents();
    }
    state.SetComplexityN(state.range(0));
    state.counters["pictures"] = rig.view.PictureCount();
}

BENCHMARK(BM_ChatMessagePlacingPictures)
    ->RangeMultiplier(2)
    ->Range(kStanzaLimit / 8, kStanzaLimit)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_BroadcastOfEmoticonCodes)
    ->RangeMultiplier(2)
    ->Range(kStanzaLimit / 8, kStanzaLimit)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    rig = std::make_unique<TViewRig>();
    benchmark::RunSpecifiedBenchmarks();
    rig.reset();
    benchmark::Shutdown();
    return 0;
}
