// Receive path of the stream: decoded chunks in, framed, parsed and handed to the GUI thread
// once per chunk, where each element is handled on its own. Reports stanzas per second.

#include "core/xml_socket_stream.h"
#include "core/xml_stream.h"

#include "bench_main.h"
#include "counting_stream.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>

using namespace Qt::StringLiterals;

namespace {

// A recorded-looking stream: presences, chats with Chinese bodies, roster pushes and alives.
QByteArray MakeRecordedStream(int stanzas)
{
    QByteArray out = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                     "xmlns:stream='http://etherx.jabber.org/streams' id='b1' from='127.0.0.1'>";
    for (int i = 0; i < stanzas; ++i) {
        const QByteArray n = QByteArray::number(i);
        switch (i % 4) {
        case 0:
            out += "<presence from='" + n + "@127.0.0.1/Rilo'><show>away</show><status>\xe5\xbc\x80\xe4\xbc\x9a\xe4\xb8\xad "
                + n + "</status><priority>5</priority></presence>";
            break;
        case 1:
            out += "<message type='chat' from='" + n + "@127.0.0.1/Rilo' id='m" + n
                + "'><body>\xe4\xbd\xa0\xe5\xa5\xbd, a &gt; b &amp; c " + n
                + "</body><x xmlns='jabber:x:event'><composing/></x></message>";
            break;
        case 2:
            out += "<iq type='set' id='r" + n + "'><query xmlns='jabber:iq:roster'><item jid='" + n
                + "@127.0.0.1' name='\xe5\xbc\xa0\xe4\xb8\x89' subscription='both'><group>\xe6\x9c\x8b\xe5\x8f\x8b</group></item></query></iq>";
            break;
        default:
            out += "<alive/>";
            break;
        }
    }
    return out;
}

using rilo::bench::CountingStream;

// Feeds the recorded bytes in 8192-byte reads through the socket reader's decoding; ends the
// event loop when it has ended (every hand-over was handled by then).
class ReplayThread : public rilo::TParseThread {
public:
    ReplayThread(rilo::TXMLStream* stream, const QByteArray* bytes, QEventLoop* loop)
        : TParseThread(stream, u"stream:stream"_s)
        , bytes_(bytes)
        , loop_(loop)
    {
    }

protected:
    void Finished() override { QMetaObject::invokeMethod(loop_, &QEventLoop::quit, Qt::QueuedConnection); }

    void Run() override
    {
        if (offset_ >= bytes_->size()) {
            Terminate();
            return;
        }
        pending_ += bytes_->mid(offset_, 8192);
        offset_ += 8192;
        const QString text = rilo::TakeUtf8Text(pending_);
        if (!text.isEmpty())
            Receive(rilo::DecodeWireText(text, {}));
    }

private:
    const QByteArray* bytes_;
    QEventLoop* loop_;
    qsizetype offset_ = 0;
    QByteArray pending_;
};

void BM_ReceivePath(benchmark::State& state)
{
    const int stanzas = static_cast<int>(state.range(0));
    const QByteArray recorded = MakeRecordedStream(stanzas);
    long total = 0;
    for (auto _ : state) {
        QEventLoop loop;
        CountingStream stream;
        auto thread = std::make_shared<ReplayThread>(&stream, &recorded, &loop);
        stream.Attach(thread);
        thread->Start();
        loop.exec();
        total += stream.elements;
    }
    state.counters["stanzas/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(recorded.size()) * state.iterations());
}
BENCHMARK(BM_ReceivePath)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Framing alone, for comparison: how much of the path the hand-over costs.
void BM_FramingOnly(benchmark::State& state)
{
    const QString recorded = QString::fromUtf8(MakeRecordedStream(static_cast<int>(state.range(0))));
    long total = 0;
    for (auto _ : state) {
        rilo::TXMLFramer framer(u"stream:stream"_s);
        for (qsizetype at = 0; at < recorded.size(); at += 8192)
            total += framer.Frame(recorded.mid(at, 8192)).size();
    }
    state.counters["fragments/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramingOnly)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return rilo::bench::RunInApplication(argc, argv);
}
