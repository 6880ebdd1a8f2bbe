// Framing of one large stanza that arrives in 8 KiB reads. Each read must cost what it adds,
// not what is pending: the 4 MiB stanza should take four times as long as the 1 MiB one.

#include "core/xml_framing.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kReadSize = 8192;

// A message of about the given size: a body of small child elements with text, "<", ">" and
// "/" in it, the way a large vCard or formatted message looks.
QString MakeStanza(qsizetype size)
{
    const QString item = u"<span class='x/y'>a &lt; b &gt; c / d &amp; e</span>\n"_s;
    QString body;
    body.reserve(size + item.size());
    while (body.size() < size)
        body += item;
    return u"<message to='a@b/c' id='big'><body>"_s + body + u"</body></message>"_s;
}

// Frames the stanza in 8 KiB reads on every iteration.
void FrameInReads(benchmark::State& state, const QString& stanza)
{
    for (auto _ : state) {
        rilo::TXMLFramer framer(u"stream:stream"_s);
        qsizetype fragments = 0;
        for (qsizetype at = 0; at < stanza.size(); at += kReadSize)
            fragments += framer.Frame(stanza.mid(at, kReadSize)).size();
        if (fragments != 1)
            state.SkipWithError("the stanza was not framed whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(stanza.size()) * 2 * state.iterations());
}

void BM_FrameLargeStanza(benchmark::State& state)
{
    FrameInReads(state, MakeStanza(state.range(0) << 20));
}
BENCHMARK(BM_FrameLargeStanza)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// A hostile start tag whose "name" runs on through "<" characters, and a body that repeats it:
// the search for the end tag must still look at each character about once.
void BM_FrameHostileName(benchmark::State& state)
{
    const qsizetype size = state.range(0) << 20;
    const QString name = u"a<"_s.repeated(size / 32);
    FrameInReads(state, u'<' + name + u'>' + u"<a<"_s.repeated(size / 3) + u"</a>"_s);
}
BENCHMARK(BM_FrameHostileName)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
