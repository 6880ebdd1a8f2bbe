/*
 * Checks the XML stream below the socket: the functions that cut text into top-level elements, the
 * framer that keeps unfinished text between chunks, the reader thread that passes chunks on, and
 * the stream's listeners. A chunk goes from the reader to the framer and is handed to the GUI
 * thread as one data record followed by one record for each element cut from it. The reader waits
 * until the GUI thread has handled them, so a test has to pump the event loop while a reader runs.
 * Several tests free the stream in the middle of this, since the reader must cope with losing it
 * at any point.
 */
#include "core/xml_framing.h"
#include "core/xml_stream.h"

#include "support/event_loop.h"
#include "support/queued_call_hook.h"
#include "support/recording_stream.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::EnsureApplication;
using test::PumpUntil;

// The framing code needs the root's name because the root is treated differently: its start tag is
// a fragment by itself, while other elements are held back until their end tag has come.
const QString kStreamRoot = u"stream:stream"_s;

// ------------------------------------------------------------------------------------------
// Framing as pure functions

TEST(XmlFraming, RecognisesTheStreamEndOnlyAtTheChunkStart)
{
    // The test is a case-sensitive prefix match. The root name has 13 characters, so 15 decide:
    // the form without its closing bracket is long enough, and the one that also lacks the last
    // letter is one short.
    struct Case {
        QString chunk;
        bool end;
    };
    const std::vector<Case> cases = {
        {u"</stream:stream>"_s, true},
        {u"</stream:stream"_s, true},
        {u"</stream:streamx>"_s, true}, // the first root-length + 2 characters decide
        {u" </stream:stream>"_s, false},
        {u"<iq/></stream:stream>"_s, false},
        {u"</stream:strea"_s, false},
        {u"</STREAM:STREAM>"_s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsStreamEnd(c.chunk, kStreamRoot), c.end) << c.chunk.toStdString();
}

TEST(XmlFraming, ResynchronisesTextThatDoesNotBeginWithAStanza)
{
    struct Case {
        QString text;
        QString expected;
    };
    // The markers are the start and end tags of iq, message and presence. If a start comes first,
    // the text from there on is kept, including a later stray end tag. If an end comes first, it
    // is skipped and the search goes on to the next start, with nothing left when there is none.
    const std::vector<Case> cases = {
        {u"<iq/>"_s, u"<iq/>"_s},
        {u"no tag at all"_s, u"no tag at all"_s},
        {u"junk<foo/>"_s, u"junk<foo/>"_s},                       // no marker: unchanged
        {u"junk</iq>tail"_s, QString()},                          // only an end marker
        {u"junk<message to='a'/>"_s, u"<message to='a'/>"_s},     // only a start marker
        {u"x<presence/>y</iq>"_s, u"<presence/>y</iq>"_s},        // start before end
        {u"ence></presence><iq id='1'/>"_s, u"<iq id='1'/>"_s},   // end before start
        {u"ge></message>rest"_s, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResyncStreamText(c.text), c.expected) << c.text.toStdString();
}

TEST(XmlFraming, CutsOneFragmentAtATime)
{
    struct Case {
        const char* name;
        QString pending;
        QString fragment; // empty: nothing cut
        QString rest;
        // The name is set once a start tag is complete, as in the row waiting for its end tag, and
        // stays empty for a start tag cut short. Declarations, comments and the root leave it
        // empty too.
        QString currentName; // after the call
    };
    // Nesting counts only elements with exactly the same name. In the "nested namesake" row the
    // depth goes to 1 and 2, the first end tag brings it back to 1, the self-closing element
    // leaves it there, and the last end tag brings it to 0, where the cut is made. Blanks before
    // an element are dropped with the cut, but blank text alone stays pending.
    const std::vector<Case> cases = {
        {"blank", u" \r\n\t"_s, QString(), u" \r\n\t"_s, QString()},
        {"declaration", u"<?xml version='1.0'?><stream:stream>"_s, u"<?xml version='1.0'?>"_s,
            u"<stream:stream>"_s, QString()},
        {"root start tag", u"<stream:stream xmlns='jabber:client' id='5'><a/>"_s,
            u"<stream:stream xmlns='jabber:client' id='5'>"_s, u"<a/>"_s, QString()},
        {"self-closing without blank", u"<alive/>more"_s, u"<alive/>"_s, u"more"_s, u"alive"_s},
        {"self-closing with attributes", u"  <iq type='result' id='7'/><x/>"_s,
            u"<iq type='result' id='7'/>"_s, u"<x/>"_s, u"iq"_s},
        {"incomplete start tag", u"<message to='a"_s, QString(), u"<message to='a"_s, QString()},
        {"waiting for the end tag", u"<message><body>hi</body>"_s, QString(),
            u"<message><body>hi</body>"_s, u"message"_s},
        {"body with > characters", u"<message><body>a > b >> c</body><x xmlns='y'><y/></x></message><iq/>"_s,
            u"<message><body>a > b >> c</body><x xmlns='y'><y/></x></message>"_s, u"<iq/>"_s,
            u"message"_s},
        {"nested namesake", u"<a><a>in</a><a/></a>tail"_s, u"<a><a>in</a><a/></a>"_s, u"tail"_s, u"a"_s},
        {"prefix namesake is no nesting", u"<iq><iqx>1</iqx></iq>"_s, u"<iq><iqx>1</iqx></iq>"_s,
            QString(), u"iq"_s},
        {"end tag with blank", u"<iq><q/></iq >!"_s, u"<iq><q/></iq >"_s, u"!"_s, u"iq"_s},
        {"comment holding >", u"<!-- a > b --><iq/>"_s, u"<!-- a > b -->"_s, u"<iq/>"_s, QString()},
        {"comment without blank", u"<!--x--><iq/>"_s, u"<!--x-->"_s, u"<iq/>"_s, QString()},
        {"a name ends at a <", u"<a<b>x</a>!"_s, u"<a<b>x</a>"_s, u"!"_s, u"a"_s},
        {"comment not closed yet names no element", u"<!-- a > b"_s, QString(), u"<!-- a > b"_s, QString()},
    };
    for (const Case& c : cases) {
        QString pending = c.pending;
        // Empty means that no element is being assembled. The name is passed in and out, so a
        // value left from the previous row would change how this one is read.
        QString name;
        QString fragment;
        const bool cut = CutFragment(pending, name, kStreamRoot, fragment);
        // The return value tells whether something was cut. In the rows where nothing was, the
        // pending text must come back unchanged, ready for more to be appended.
        EXPECT_EQ(cut, !c.fragment.isEmpty()) << c.name;
        EXPECT_EQ(fragment, c.fragment) << c.name;
        EXPECT_EQ(pending, c.rest) << c.name;
        EXPECT_EQ(name, c.currentName) << c.name;
    }
}

TEST(XmlFraming, RefusesNonBlankTextWithoutAnyTag)
{
    QString pending = u"  garbage  "_s;
    QString name;
    QString fragment;
    EXPECT_THROW(CutFragment(pending, name, kStreamRoot, fragment), EXMLStream);

    // The same refusal through the framer: the iq is complete and gets cut, and the words after it
    // then stand alone without any tag.
    TXMLFramer framer(kStreamRoot);
    EXPECT_THROW(framer.Frame(u"<iq/>trailing words"_s), EXMLStream);
}

TEST(XmlFraming, FramesTablesOfChunks)
{
    struct Case {
        const char* name;
        QStringList chunks;
        // One list for each chunk, empty where the chunk completes nothing, so a row also fixes
        // when a fragment comes out and not just that it does.
        std::vector<QStringList> fragments; // per chunk
        QString pendingAfter;
    };
    // Unlike the cutting function, the framer keeps the declaration and comments to itself and
    // returns only elements. In the row where resync drops a start, "x" and the opened "a" hold no
    // marker and stay pending. The message in the next chunk is a marker, so all text before it
    // goes, and the half-built "a" with it.
    const std::vector<Case> cases = {
        {"header, root and features in one chunk",
            {u"<?xml version='1.0'?><stream:stream from='h' id='1'><stream:features><bind/></stream:features>"_s},
            {{u"<stream:stream from='h' id='1'>"_s, u"<stream:features><bind/></stream:features>"_s}}, QString()},
        {"stanza over three chunks",
            {u"<message to='a'><bo"_s, u"dy>hello</body"_s, u"></message>"_s},
            {{}, {}, {u"<message to='a'><body>hello</body></message>"_s}}, QString()},
        {"garbage, stray end tag and an iq",
            {u"xx yy</presence><iq type='get' id='2'/>"_s}, {{u"<iq type='get' id='2'/>"_s}}, QString()},
        {"alive as soon as its /> arrives", {u"<alive"_s, u"/>"_s}, {{}, {u"<alive/>"_s}}, QString()},
        {"keep-alive blanks between stanzas", {u"<iq/>    "_s, u"    <presence/>"_s},
            {{u"<iq/>"_s}, {u"<presence/>"_s}}, QString()},
        {"several stanzas and a partial one", {u"<iq id='1'/><iq id='2'><q/></iq><presence"_s},
            {{u"<iq id='1'/>"_s, u"<iq id='2'><q/></iq>"_s}}, u"<presence"_s},
        {"late end tag of the root stays pending", {u"<iq/></stream:stream>"_s}, {{u"<iq/>"_s}},
            u"</stream:stream>"_s},
        {"comment split across reads", {u"<!-- a > b"_s, u" --><iq/>"_s}, {{}, {u"<iq/>"_s}}, QString()},
        {"resync drops the start of the element being assembled",
            {u"<iq/>x<a>"_s, u"<message><body>hi</body></message>"_s},
            {{u"<iq/>"_s}, {u"<message><body>hi</body></message>"_s}}, QString()},
        {"resync skips every stray end tag", {u"x</iq>y</presence>z<iq id='3'/>"_s}, {{u"<iq id='3'/>"_s}},
            QString()},
    };
    for (const Case& c : cases) {
        // One framer serves all chunks of a row, because the pending text it carries from one to
        // the next is what the row is about.
        TXMLFramer framer(kStreamRoot);
        ASSERT_EQ(c.chunks.size(), static_cast<qsizetype>(c.fragments.size())) << c.name;
        for (qsizetype i = 0; i < c.chunks.size(); ++i)
            EXPECT_EQ(framer.Frame(c.chunks.at(i)), c.fragments.at(static_cast<size_t>(i))) << c.name << " chunk " << i;
        EXPECT_EQ(framer.Pending(), c.pendingAfter) << c.name;
    }
}

// Every framing step must resume correctly wherever a read ends: inside a name, an attribute
// value holding ">" and "/", a comment, CDATA, an end tag with blanks, or the stream root.
TEST(XmlFraming, FramesTheSameFragmentsHoweverTheTextIsSplit)
{
    const QString text = u"<?xml version='1.0'?><stream:stream xmlns='jabber:client' id='s1'>"
                         "<stream:features><bind xmlns='b'/></stream:features>"
                         "<!-- a > b / c -- d -->"
                         "<message to='a@b/c' note='1>2' x='/'><body>x > y / z<![CDATA[p > q / r]]></body>"
                         "<html><body>&lt;i&gt;</body></html></message>"
                         "<presence to='a/b'/><alive/>"
                         "<iq type='get' id='n'><a><a>in</a><a/></a><iqx/></iq  >"
                         "<a><a>in</a><a/></a>"
                         "<message><body>partial"_s;
    // The declaration and the comment are missing here because the framer does not return them,
    // and the unfinished last message shows up as pending text instead. Everything else must match
    // to the character, down to the blanks inside the end tag of the iq.
    const QStringList expected = {
        u"<stream:stream xmlns='jabber:client' id='s1'>"_s,
        u"<stream:features><bind xmlns='b'/></stream:features>"_s,
        u"<message to='a@b/c' note='1>2' x='/'><body>x > y / z<![CDATA[p > q / r]]></body>"
        "<html><body>&lt;i&gt;</body></html></message>"_s,
        u"<presence to='a/b'/>"_s,
        u"<alive/>"_s,
        u"<iq type='get' id='n'><a><a>in</a><a/></a><iqx/></iq  >"_s,
        u"<a><a>in</a><a/></a>"_s,
    };
    // A step of 1 puts a read boundary at every position. The odd steps make the boundaries drift
    // across the tags, and the full length gives the result for unsplit text.
    for (const qsizetype split : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5), qsizetype(7),
             qsizetype(11), qsizetype(64), text.size()}) {
        TXMLFramer framer(kStreamRoot);
        QStringList fragments;
        for (qsizetype at = 0; at < text.size(); at += split)
            fragments += framer.Frame(text.mid(at, split));
        EXPECT_EQ(fragments, expected) << "split " << split;
        EXPECT_EQ(framer.Pending(), u"<message><body>partial"_s) << "split " << split;
        // The last start tag is complete though its element is not, so the framer must know by now
        // which end tag it is waiting for.
        EXPECT_EQ(framer.CurrentName(), u"message"_s) << "split " << split;
    }
}

TEST(XmlFraming, FailsWhenThePendingTextPassesItsCap)
{
    // The cap is 64 characters. The two start tags take 15 and the filler 40, so 55 stay pending
    // and pass. Another 40 make 95, and the call throws.
    TXMLFramer framer(kStreamRoot, 64);
    EXPECT_TRUE(framer.Frame(u"<message><body>"_s + QString(40, u'a')).isEmpty());
    EXPECT_THROW(framer.Frame(QString(40, u'b')), EXMLStream);

    // Complete stanzas larger than the cap pass: only what stays pending counts.
    TXMLFramer big(kStreamRoot, 64);
    const QString stanza = u"<message><body>"_s + QString(200, u'c') + u"</body></message>"_s;
    EXPECT_EQ(big.Frame(stanza), QStringList{stanza});
}

TEST(XmlFraming, HandsOverFragmentsCutBeforeAFailure)
{
    TXMLFramer framer(kStreamRoot);
    QStringList seen;
    // With a callback, each fragment is passed on as soon as it is cut. A returned list would be
    // lost with the exception, and the valid iq before the garbage along with it.
    EXPECT_THROW(framer.Frame(u"<iq id='1'/>garbage"_s, [&](const QString& f) { seen.append(f); }), EXMLStream);
    EXPECT_EQ(seen, QStringList{u"<iq id='1'/>"_s});
}

// ------------------------------------------------------------------------------------------
// The reader base and the hand-over to the GUI thread

using test::RecordingStream;
using test::StreamLog;

// A reader fed from a list of chunks, one per step.
class ChunkThread : public TParseThread {
public:
    // The base gets a plain pointer to the stream. The stream in turn must be given this reader
    // through Attach before the reader is started.
    ChunkThread(TXMLStream* stream, QStringList chunks)
        : TParseThread(stream, kStreamRoot)
        , chunks_(std::move(chunks))
    {
    }
    // Atomic because the reader thread counts while the test may look. Only steps that take a
    // chunk are counted, so the last one, which finds the list empty, does not show.
    std::atomic<int> steps{0};
    // What ended the reader with a failure (read once it has finished).
    QString failure;

protected:
    // Notes the message and then lets the base react as usual, so that recording the failure does
    // not change how the reader ends.
    void HandleException(const std::exception& error) override
    {
        failure = QString::fromUtf8(error.what());
        TParseThread::HandleException(error);
    }
    // One step of the reader, called again until the reader is terminated. Receive frames the
    // chunk and hands it over, so a failure there leaves the remaining chunks in the list
    // untouched.
    void Run() override
    {
        if (chunks_.isEmpty()) {
            Terminate();
            return;
        }
        ++steps;
        Receive(chunks_.takeFirst());
    }

private:
    QStringList chunks_;
};

class ParseThreadTest : public ::testing::Test {
protected:
    // Hand-overs are queued calls to the GUI thread, and these need an application object and its
    // event loop.
    void SetUp() override { EnsureApplication(); }

    // A recording stream with a reader of the chunks, not started yet.
    void MakeReader(const QStringList& chunks)
    {
        // The stream has to exist first because the reader takes its pointer on construction. The
        // test keeps its own share of the reader, which makes it possible to query it after the
        // stream is gone.
        stream = std::make_unique<RecordingStream>(log);
        thread = std::make_shared<ChunkThread>(stream.get(), chunks);
        stream->Attach(thread);
    }
    bool WaitFinished()
    {
        // Polls with a wait of zero while the event loop runs. A blocking wait here would
        // deadlock, since the reader itself waits for this thread to take its hand-overs.
        return PumpUntil([&] { return thread->WaitFinished(0); });
    }
    // Runs a reader over the chunks to its end and returns what the stream recorded, as pairs of
    // code and text. For an element the text is its name.
    std::vector<std::pair<int, QString>> RunChunks(const QStringList& chunks)
    {
        MakeReader(chunks);
        thread->Start();
        EXPECT_TRUE(WaitFinished());
        return log.HandOvers();
    }

    // Outlives the stream, which a test may free early.
    StreamLog log;
    std::unique_ptr<RecordingStream> stream;
    std::shared_ptr<ChunkThread> thread;
};

TEST_F(ParseThreadTest, HandsOverDataBeforeElementsInDocumentOrder)
{
    const QString first = u"<?xml version='1.0'?><stream:stream id='9'><stream:features/>"_s;
    const auto records = RunChunks({first, u"<iq id='a'/><mess"_s, u"age/>"_s});
    // The data record carries the chunk exactly as read, declaration and half a tag included, and
    // comes before the elements that the chunk completes. The message is split over the last two
    // chunks, so it follows the data record of the second part.
    const std::vector<std::pair<int, QString>> expected = {
        {stream_code_data, first},
        {stream_code_tag, u"stream:stream"_s},
        {stream_code_tag, u"stream:features"_s},
        {stream_code_data, u"<iq id='a'/><mess"_s},
        {stream_code_tag, u"iq"_s},
        {stream_code_data, u"age/>"_s},
        {stream_code_tag, u"message"_s},
    };
    EXPECT_EQ(records, expected);
}

TEST_F(ParseThreadTest, StreamEndHandsOverErrorAndStopsReading)
{
    const auto records = RunChunks({u"<iq/>"_s, u"</stream:stream>"_s, u"<presence/>"_s});
    // The end tag still appears as data, but as an error record and not as an element. No earlier
    // record is lost.
    const std::vector<std::pair<int, QString>> expected = {
        {stream_code_data, u"<iq/>"_s},
        {stream_code_tag, u"iq"_s},
        {stream_code_data, u"</stream:stream>"_s},
        {stream_code_error, QString()},
    };
    EXPECT_EQ(records, expected);
    EXPECT_EQ(thread->steps.load(), 2); // the third chunk is never read
}

TEST_F(ParseThreadTest, UnframableTextEndsTheReaderWithAnError)
{
    const auto records = RunChunks({u"<iq/>   words"_s, u"<presence/>"_s});
    // The three records are the data, the iq cut before the stray words, and the error. The good
    // element is still handed over although its chunk fails later on.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], std::make_pair(int(stream_code_tag), u"iq"_s));
    EXPECT_EQ(records[2].first, stream_code_error);
    EXPECT_EQ(thread->steps.load(), 1);
}

TEST_F(ParseThreadTest, FreeingTheStreamWhileTheReaderWaitsDoesNotDeadlock)
{
    MakeReader({u"<iq/>"_s, u"<iq/>"_s});
    thread->Start();
    // The reader is (or soon will be) blocked in its first hand-over, which the GUI thread has
    // not run. Freeing the stream must neither wait for it nor let it reach the dead stream.
    stream.reset();
    EXPECT_TRUE(WaitFinished());
    // The reader ends for good once its stream is gone, even though a second chunk was still
    // waiting.
    EXPECT_TRUE(thread->Terminated());
    EXPECT_FALSE(thread->HasStream());
}

TEST_F(ParseThreadTest, WakesTheGuiThreadOncePerChunk)
{
    // Counts the calls queued to the GUI thread. All records of a chunk travel in one such call,
    // which spares the reader a round trip for each element.
    test::BeforeQueuedCall handOvers;
    const auto records = RunChunks({u"<iq id='1'/><iq id='2'/><presence/><message/>"_s, u"<iq id='3'/>"_s});
    // The first chunk gives one data record and four elements, the second one data record and one
    // element: seven records in only two calls.
    EXPECT_EQ(records.size(), 7u); // every element still handled on its own
    EXPECT_EQ(handOvers.Count(), 2);
}

TEST_F(ParseThreadTest, FreeingTheStreamWhileTheReaderWaitsFailsThatHandOver)
{
    MakeReader({u"<iq/>"_s, u"<iq/>"_s});
    // Frees the stream just before the queued call runs. The reader is then certain to be waiting
    // in a hand-over, which the previous test of this kind leaves to timing. The wait must end
    // with an exception in the reader, not with a call into the freed stream.
    test::BeforeQueuedCall freeing([&] { stream.reset(); });
    thread->Start();
    EXPECT_TRUE(WaitFinished());
    EXPECT_EQ(thread->failure, u"Trying to dispatch to a nil stream"_s);
    EXPECT_EQ(thread->steps.load(), 1);
}

TEST_F(ParseThreadTest, AHandlerFaultReachesTheReaderAndStopsTheRestOfTheChunk)
{
    MakeReader({u"<iq/><presence/><message/>"_s, u"<iq/>"_s});
    // The recording stream throws when it gets this element. The fault arises on the GUI thread
    // but has to surface in the reader that is waiting there.
    stream->failOn = u"presence"_s;
    thread->Start();
    EXPECT_TRUE(WaitFinished());
    const auto records = log.HandOvers();
    // The failing presence is recorded because it did reach the handler. The message after it is
    // skipped, and the reader's own failure handling adds the error record.
    const std::vector<std::pair<int, QString>> expected = {
        {stream_code_data, u"<iq/><presence/><message/>"_s},
        {stream_code_tag, u"iq"_s},
        {stream_code_tag, u"presence"_s},
        {stream_code_error, QString()},
    };
    EXPECT_EQ(records, expected);
    EXPECT_EQ(thread->failure, u"handler fault"_s);
    EXPECT_EQ(thread->steps.load(), 1);
}

TEST_F(ParseThreadTest, AListenerFreeingTheStreamInsideAChunkStopsTheRestOfIt)
{
    StreamLog log;
    // Held by a plain pointer because the listener deletes it. An owning pointer would free it a
    // second time.
    auto* raw = new RecordingStream(log);
    raw->passOn = true;
    QStringList seen;
    raw->RegisterStreamCallback([&](const QString&, TXMLTag* tag) {
        seen.append(tag->GetName());
        if (tag->GetName() == u"presence"_s)
            delete raw;
    });
    auto reader = std::make_shared<ChunkThread>(raw, QStringList{u"<iq/><presence/><message/><iq/>"_s, u"<iq/>"_s});
    raw->Attach(reader);
    reader->Start();
    EXPECT_TRUE(PumpUntil([&] { return reader->WaitFinished(0); }));
    EXPECT_EQ(seen, (QStringList{u"iq"_s, u"presence"_s}));
    EXPECT_EQ(reader->steps.load(), 1);
    EXPECT_TRUE(reader->failure.isEmpty()); // nothing failed: the stream just went away
}

TEST_F(ParseThreadTest, ListenerMayFreeTheStreamOnAHandOver)
{
    // The session frees the stream from its "disconnected" listener.
    class FreeingStream : public RecordingStream {
    public:
        using RecordingStream::RecordingStream;
        void StreamMessage(TStreamCode code) override
        {
            RecordingStream::StreamMessage(code);
            if (code == stream_code_error) {
                // The reader is let go before the listeners run, because one of them may delete
                // this object. For the same reason the callback must stay the last statement:
                // after it no member may be touched.
                ForgetReader();
                DoCallbacks(u"disconnected"_s);
            }
        }
    };
    StreamLog log;
    auto* raw = new FreeingStream(log);
    bool disconnected = false;
    raw->RegisterStreamCallback([&](const QString& event, TXMLTag*) {
        // Stored before the delete, since freeing the stream can also destroy the listener that
        // holds this function.
        disconnected = event == u"disconnected"_s;
        delete raw;
    });
    // Registered after the listener that deletes the stream, so it is next in line. Reaching it
    // would mean that the list was still being walked after the stream had gone.
    raw->RegisterStreamCallback([&](const QString&, TXMLTag*) { ADD_FAILURE() << "called after free"; });
    auto reader = std::make_shared<ChunkThread>(raw, QStringList{u"</stream:stream>"_s});
    raw->Attach(reader);
    reader->Start();
    EXPECT_TRUE(PumpUntil([&] { return reader->WaitFinished(0); }));
    EXPECT_TRUE(disconnected);
}

TEST_F(ParseThreadTest, NotifyOnADetachedStreamIsSuppressedAndDispatchFails)
{
    stream = std::make_unique<RecordingStream>(log);
    thread = std::make_shared<ChunkThread>(stream.get(), QStringList{});
    // Calls the stream straight from this thread without queueing, which is why the record is
    // there at once although the event loop has not run.
    thread->NotifyDirect(stream_code_connected);
    ASSERT_EQ(log.HandOvers().size(), 1u);
    thread->DetachStream();
    // The two ways differ once the stream is detached. Notify drops the message quietly, while the
    // direct call throws so that its caller learns of it. The count of 1 below shows that neither
    // reached the stream.
    EXPECT_NO_THROW(thread->Notify(stream_code_connected));
    EXPECT_THROW(thread->NotifyDirect(stream_code_connected), EXMLStream);
    EXPECT_EQ(log.HandOvers().size(), 1u);
}

TEST(XmlStream, CallsListenersInOrderAndSurvivesAFailingOne)
{
    EnsureApplication();
    StreamLog log;
    RecordingStream stream(log);
    QStringList calls;
    TSignalListener* first = stream.RegisterStreamCallback([&](const QString& event, TXMLTag* tag) {
        // The call is noted before the throw, so the list shows that the first listener ran each
        // time. The second must still be called, and a fault must not remove the first from later
        // events.
        calls.append(u"1:"_s + event + u':' + (tag ? tag->GetName() : u"-"_s));
        throw std::runtime_error("listener fault");
    });
    TSignalListener* second = stream.RegisterStreamCallback([&](const QString& event, TXMLTag* tag) {
        calls.append(u"2:"_s + event + u':' + (tag ? tag->GetName() : u"-"_s));
    });
    EXPECT_LT(first->Id(), second->Id());
    // The tag is handed over by ownership, and the listeners get a plain pointer that they may use
    // during the call. Events without a tag pass null, which the listeners here record as a dash.
    EXPECT_TRUE(stream.DoCallbacks(u"xml"_s, std::make_unique<TXMLTag>(u"iq"_s)));
    EXPECT_TRUE(stream.DoCallbacks(u"connected"_s));
    EXPECT_EQ(calls, (QStringList{u"1:xml:iq"_s, u"2:xml:iq"_s, u"1:connected:-"_s, u"2:connected:-"_s}));
}

TEST(XmlStream, SendTagSerialisesAndDataEventReachesTheHandler)
{
    StreamLog log;
    RecordingStream stream(log);
    TXMLTag tag(u"presence"_s);
    tag.SetAttr(u"type"_s, u"unavailable"_s);
    tag.SetAttr(u"to"_s, u"a@b"_s);
    stream.SendTag(tag);
    // The attributes come out by name, "to" before "type", although they were set the other way
    // round.
    EXPECT_EQ(log.sent, QStringList{u"<presence to=\"a@b\" type=\"unavailable\"/>"_s});

    std::vector<std::pair<int, QString>> data;
    // Without a handler the event is dropped, not kept for later: after one is set, only the
    // second event turns up in the list.
    stream.DoDataEvent(stream_data_in, u"ignored"_s); // no handler yet
    stream.SetDataHandler([&](int direction, const QString& text) { data.emplace_back(direction, text); });
    stream.DoDataEvent(stream_data_out, u"<iq/>"_s);
    EXPECT_EQ(data, (std::vector<std::pair<int, QString>>{{stream_data_out, u"<iq/>"_s}}));
}

} // namespace
} // namespace rilo
