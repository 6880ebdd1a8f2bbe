// Throughput of the tag parser on a received stream of stanzas, next to Qt's
// QXmlStreamReader on the same bytes doing the same work (element trees, or tokens only).
// The ratios are printed at the end: above 1 means ours is faster.

#include "core/xml_parser.h"
#include "core/xml_tag_parser.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

using namespace rilo;
using namespace Qt::StringLiterals;

namespace {

// Name of the element that both parsers must treat as the stream's header. It stays open for the
// whole session, so everything after its start tag has to become a tree of its own instead of its
// child.
const QString kRoot = u"stream:stream"_s;

// What a client receives after logging in: a roster, presences, chats with events and
// formatting, some escaped and Chinese text.
QByteArray StanzaStream(int rounds)
{
    // The header is opened here and never closed, as on a live connection. QXmlStreamReader
    // therefore ends on a premature-end error rather than on a finished document.
    QByteArray out = "<stream:stream xmlns=\"jabber:client\" xmlns:stream=\"http://etherx.jabber.org/streams\" "
                     "from=\"im.example\" id=\"5F3A2C19\" version=\"1.0\">";
    out += "<iq type=\"result\" id=\"jcl_3\"><query xmlns=\"jabber:iq:roster\">";
    for (int i = 0; i < 40; ++i) {
        out += "<item jid=\"1000000" + QByteArray::number(i) + "@im.example\" name=\"联系人" + QByteArray::number(i)
             + "\" subscription=\"both\"><group>同事</group></item>";
    }
    out += "</query></iq>";
    // Each round adds four stanzas: a presence, two messages and a version query. With 500 rounds
    // that is 2000 stanzas, after the header and the one roster result.
    for (int i = 0; i < rounds; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "<presence from=\"10000000" + n + "@im.example/Vexa\" to=\"123456789@im.example/Vexa\">"
               "<show>away</show><status>在开会 &amp; 稍后回复</status><priority>5</priority>"
               "<x xmlns=\"jabber:x:delay\" stamp=\"20261216T10:15:00\"/></presence>\n";
        out += "<message from=\"10000000" + n + "@im.example/Vexa\" to=\"123456789@im.example/Vexa\" type=\"chat\" "
               "id=\"jcl_" + n + "\"><body>你好，今天下午三点的会议改到四点 &lt;会议室 B&gt; thanks!</body>"
               "<x xmlns=\"jabber:x:event\"><composing/><ft name=\"宋体\" size=\"9\" color=\"0\"/>"
               "<el pos=\"3,7\"/></x></message>\n";
        out += "<message from=\"10000000" + n + "@im.example/Vexa\" type=\"chat\" id=\"jcl_t" + n + "\">"
               "<x xmlns=\"jabber:x:event\"><composing/><id>jcl_" + n + "</id></x></message>\n";
        out += "<iq type=\"get\" id=\"v" + n + "\" from=\"im.example\"><query xmlns=\"jabber:iq:version\"/></iq>\n";
    }
    return out;
}

// Builds the stream on the first call and returns the same bytes afterwards, so that all
// benchmarks read identical input and none of them times its making.
const QByteArray& Input()
{
    static const QByteArray bytes = StanzaStream(500);
    return bytes;
}

// Counts everything up to U+0020 as blank, control characters included. A lone line feed or an
// empty text gives false, while one Chinese character is enough for true.
bool HasNonBlank(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x20)
            return true;
    }
    return false;
}

using TagQueue = std::deque<std::unique_ptr<TXMLTag>>;

// Adds one for each tree's root to its node count; an empty queue gives 0. The sum gives the
// benchmark a result that depends on the trees.
std::size_t CountNodes(const TagQueue& queue)
{
    std::size_t count = 0;
    for (const auto& tag : queue)
        count += static_cast<std::size_t>(tag->Nodes().Count()) + 1;
    return count;
}

// Joins the trees in queue order, so the comparison in main also notices stanzas that come out in
// a different order.
QString Serialise(const TagQueue& queue)
{
    QString xml;
    for (const auto& tag : queue)
        xml += tag->ToXml();
    return xml;
}

// Our path: the reader thread's decoding of the received bytes, then the tag parser.
TagQueue OwnParse(const QByteArray& bytes)
{
    // The UTF-8 decoding belongs inside the measured work, because QXmlStreamReader is handed the
    // raw bytes and has to decode them too. PopTag is then called until it returns null.
    TXMLTagParser parser;
    parser.ParseString(QString::fromUtf8(bytes), kRoot);
    TagQueue queue;
    while (auto tag = parser.PopTag())
        queue.push_back(std::move(tag));
    return queue;
}

// The same trees built from QXmlStreamReader's tokens.
TagQueue QtParse(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    // Names must keep their prefix as written, since kRoot is compared with the whole qualified
    // name.
    reader.setNamespaceProcessing(false);
    TagQueue queue;
    // root owns the tree being built and current only points into it, at the innermost open
    // element. Both are null between stanzas.
    std::unique_ptr<TXMLTag> root;
    TXMLTag* current = nullptr;
    // Ends the innermost element. In a presence holding a show, the end of show moves current back
    // to the presence; the end of the presence, which has no parent, moves the finished tree to
    // the queue. With nothing open it does nothing.
    const auto close = [&] {
        if (!current)
            return;
        if (TXMLTag* parent = current->Parent()) {
            current = parent;
        } else {
            queue.push_back(std::move(root));
            current = nullptr;
        }
    };
    // atEnd is also true after an error, which is how the loop stops on the unclosed header.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = reader.qualifiedName().toString();
            if (!current) {
                root = std::make_unique<TXMLTag>(name);
                current = root.get();
            } else {
                current = current->AddChild(name);
            }
            for (const auto& attr : reader.attributes())
                current->SetAttr(attr.qualifiedName().toString(), attr.value().toString());
            // Any declarations reported apart from the attributes are put back as ordinary ones:
            // an empty prefix gives "xmlns", the prefix "stream" gives "xmlns:stream".
            for (const auto& decl : reader.namespaceDeclarations()) {
                current->SetAttr(decl.prefix().isEmpty() ? u"xmlns"_s : u"xmlns:"_s + decl.prefix().toString(),
                                 decl.namespaceUri().toString());
            }
            // Closing the header at its start tag queues it as a tree without children and leaves
            // current null, so the next stanza starts a new root.
            if (name == kRoot)
                close();
            break;
        }
        case QXmlStreamReader::EndElement:
            close();
            break;
        case QXmlStreamReader::Characters:
            // Text outside an open element has no tree to go to; the line feeds between stanzas
            // are dropped this way.
            if (current && HasNonBlank(reader.text()))
                current->AddText(reader.text().toString());
            break;
        default:
            break;
        }
    }
    return queue;
}

// The queue is a temporary that dies before the return, so the measured time covers freeing the
// trees as well as building them. The same holds for QtTrees.
std::size_t OwnTrees(const QByteArray& bytes)
{
    return CountNodes(OwnParse(bytes));
}

std::size_t QtTrees(const QByteArray& bytes)
{
    return CountNodes(QtParse(bytes));
}

// Tokens only: each part's name, text and attribute values taken as strings.
std::size_t OwnTokens(const QByteArray& bytes)
{
    // The buffer and the option are set before StartScan; each Scan then moves to the next part
    // until it returns false.
    TXmlParser scanner;
    scanner.LoadFromBuffer(QString::fromUtf8(bytes));
    scanner.SetNormalize(false);
    scanner.StartScan();
    std::size_t total = 0;
    while (scanner.Scan()) {
        total += static_cast<std::size_t>(scanner.PartName().size() + scanner.PartContent().size());
        for (const auto& attr : scanner.PartAttrs())
            total += static_cast<std::size_t>(attr->Value.size());
    }
    return total;
}

// The views are turned into strings on purpose, so that this side also pays for making them. The
// total only keeps the work alive and is not compared with that of OwnTokens.
std::size_t QtTokens(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    std::size_t total = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        total += static_cast<std::size_t>(reader.qualifiedName().toString().size() + reader.text().toString().size());
        for (const auto& attr : reader.attributes())
            total += static_cast<std::size_t>(attr.value().toString().size());
    }
    return total;
}

// The input is fetched before the timed loop, and DoNotOptimize keeps the compiler from dropping a
// parse whose result is otherwise unused. Throughput counts the UTF-8 bytes, not the decoded
// characters.
void Run(benchmark::State& state, std::size_t (*parse)(const QByteArray&))
{
    const QByteArray& bytes = Input();
    for (auto _ : state)
        benchmark::DoNotOptimize(parse(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}

// RatioReporter looks these functions up by name as text. After a rename that is not repeated in
// Finalize, the ratio is silently left out.
void BM_TagParserTrees(benchmark::State& state) { Run(state, OwnTrees); }
void BM_QXmlStreamReaderTrees(benchmark::State& state) { Run(state, QtTrees); }
void BM_ScannerTokens(benchmark::State& state) { Run(state, OwnTokens); }
void BM_QXmlStreamReaderTokens(benchmark::State& state) { Run(state, QtTokens); }

// Both benchmarks of a pair need the same unit, because their adjusted times are divided by each
// other.
BENCHMARK(BM_TagParserTrees)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QXmlStreamReaderTrees)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScannerTokens)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QXmlStreamReaderTokens)->Unit(benchmark::kMicrosecond);

// Console output plus the ratios of each pair.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Single runs, or the median when runs are repeated; every time is in microseconds.
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            // Repeated runs overwrite each other until the median arrives. Runs of 900, 950 and
            // 1000 leave 1000 first, then the median replaces it with 950, and later single runs
            // cannot undo that.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !medians_.count(name))
                times_[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[name] = run.GetAdjustedRealTime();
                medians_.insert(name);
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        PrintRatio("trees", "BM_QXmlStreamReaderTrees", "BM_TagParserTrees");
        PrintRatio("tokens", "BM_QXmlStreamReaderTokens", "BM_ScannerTokens");
    }

private:
    void PrintRatio(const char* what, const std::string& theirs, const std::string& ours)
    {
        const auto a = times_.find(theirs);
        const auto b = times_.find(ours);
        // A benchmark left out by a filter has no entry, so its pair prints nothing; the last test
        // also prevents a division by zero.
        if (a == times_.end() || b == times_.end() || b->second <= 0)
            return;
        // Their time is the dividend: 3000 against our 1500 prints 2.00.
        std::printf("ratio %s: QXmlStreamReader time / ours = %.2f\n", what, a->second / b->second);
    }

    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

} // namespace

int main(int argc, char** argv)
{
    // Initialize takes its own flags out of the arguments first, so whatever remains is unknown
    // and ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Both sides must agree on the work before their times mean anything.
    if (Serialise(OwnParse(Input())) != Serialise(QtParse(Input()))) {
        std::fprintf(stderr, "the two parsers built different trees\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
