/*
 * Carries parsed XML from a reader thread to the stream's listeners. The reader loops over Run
 * until it is terminated, puts texts and tags into locked queues and notes a code for each in
 * gathered_. HandOverGathered passes a batch of codes to the GUI thread, where StreamMessage
 * fetches the matching entries with PopData and PopTag, and DoCallbacks tells the listeners.
 * Either side can end first: the stream detaches its reader before letting go, and the running
 * thread holds a reference to its reader.
 */
#include "core/xml_stream.h"

#include "platform/tls_socket.h"

#include <chrono>
#include <condition_variable>
#include <thread>

using namespace Qt::StringLiterals;

namespace rilo {

// ---------------------------------------------------------------------------------------------
// TXMLStream

TXMLStream::TXMLStream(const QString& rootName)
    : rootName_(rootName)
{
}

TXMLStream::~TXMLStream()
{
    // Expires first, so that a DoCallbacks still running further up the stack finds the stream
    // gone and stops.
    life_.Expire();
    listeners_.clear();
    ForgetReader();
}

// The returned pointer stays good when the vector grows, because the vector moves only the owning
// pointers.
TSignalListener* TXMLStream::RegisterStreamCallback(TStreamEvent callback)
{
    listeners_.push_back(std::make_unique<TSignalListener>(std::move(callback)));
    return listeners_.back().get();
}

void TXMLStream::DoDataEvent(TStreamDataDirection direction, const QString& text)
{
    if (dataHandler_)
        dataHandler_(direction, text);
}

// Gives the same tag to the listeners in turn and frees it on return; it is null for events
// without one. A listener that throws is logged and the next is still called. After false the
// caller must not touch the stream.
bool TXMLStream::DoCallbacks(const QString& event, std::unique_ptr<TXMLTag> tag)
{
    const TLifeToken::TWatch alive = Watch();
    // By index: a listener may register another one.
    for (size_t i = 0; i < listeners_.size(); ++i) {
        TSignalListener* listener = listeners_[i].get();
        try {
            listener->Call(event, tag.get());
        } catch (const std::exception& error) {
            qWarning("Stream listener %d failed on \"%s\": %s", listener->Id(), qUtf8Printable(event),
                error.what());
        } catch (...) {
            qWarning("Stream listener %d failed on \"%s\"", listener->Id(), qUtf8Printable(event));
        }
        // Has to come before the loop condition, which reads listeners_ again.
        if (!alive)
            return false; // a listener freed the stream
    }
    return true;
}

void TXMLStream::SendTag(const TXMLTag& tag)
{
    Send(tag.ToXml());
}

void TXMLStream::SetReaderThread(std::shared_ptr<TParseThread> thread)
{
    ForgetReader();
    thread_ = std::move(thread);
}

void TXMLStream::ForgetReader()
{
    if (!thread_)
        return;
    // Emptying the member first makes a nested call harmless, and the local reference keeps the
    // reader alive through both calls below.
    std::shared_ptr<TParseThread> thread = std::move(thread_);
    thread_.reset();
    // Detached before it is terminated, so its ending is not reported to this stream.
    thread->DetachStream();
    thread->Terminate();
}

// ---------------------------------------------------------------------------------------------
// TParseThread

// Outlives the reader object, so that a waiter learns of the end only once the thread has let
// go of the reader.
struct TParseThread::FinishState {
    std::mutex lock;
    std::condition_variable cond;
    // Guarded by lock; set once, when the thread is done.
    bool finished = false;
};

TParseThread::TParseThread(TXMLStream* stream, const QString& rootName)
    : stream_(stream)
    , rootName_(rootName)
    , framer_(rootName)
    , finish_(std::make_shared<FinishState>())
{
}

TParseThread::~TParseThread() = default;

// A second call does nothing. The reader must be owned by a shared_ptr, or shared_from_this
// throws.
void TParseThread::Start()
{
    if (started_.exchange(true))
        return;
    std::thread([self = shared_from_this()]() mutable {
        self->Execute();
        // Copied out because the next line may destroy the reader.
        const std::shared_ptr<FinishState> finish = self->finish_;
        self.reset();
        // Before the end is reported: whoever waits for it may end the program next.
        ReleaseTlsThreadState();
        {
            std::lock_guard<std::mutex> guard(finish->lock);
            finish->finished = true;
        }
        finish->cond.notify_all();
    }).detach();
}

void TParseThread::Terminate()
{
    // Only raises a flag that the loop tests between two calls of Run; a blocked Run is not
    // interrupted by it.
    terminated_.store(true);
}

// True when the thread has ended or was never started, false when the time runs out first.
bool TParseThread::WaitFinished(int timeoutMs)
{
    if (!started_.load())
        return true;
    const std::shared_ptr<FinishState> finish = finish_;
    std::unique_lock<std::mutex> guard(finish->lock);
    return finish->cond.wait_for(guard, std::chrono::milliseconds(timeoutMs),
        [&] { return finish->finished; });
}

// An exception from Run is reported through HandleException and ends the loop. Nothing may escape
// from here, since an exception leaving a thread's function ends the program.
void TParseThread::Execute()
{
    while (!Terminated()) {
        try {
            Run();
        } catch (const std::exception& error) {
            try {
                HandleException(error);
            } catch (...) {
                // The stream has gone away meanwhile: nobody is left to tell.
            }
            Terminate();
        } catch (...) {
            try {
                HandleException(EXMLStream(u"Unknown error"_s));
            } catch (...) {
            }
            Terminate();
        }
    }
    try {
        Finished();
    } catch (...) {
    }
}

void TParseThread::HandleException(const std::exception& error)
{
    qWarning("Stream reader failed: %s", error.what());
    NotifyQuietly(stream_code_error);
}

void TParseThread::GatherData(const QString& text)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        dataQueue_.push_back(text);
    }
    // One code for one queued text, so that each data code finds its own entry.
    gathered_.push_back(stream_code_data);
}

void TParseThread::QueueData(const QString& text)
{
    GatherData(text);
    HandOverGathered();
}

// The raw text is queued ahead of the tags cut from it. A chunk that completes two elements gives
// data, tag, tag in a single hand-over.
void TParseThread::Receive(const QString& chunk)
{
    GatherData(chunk);
    if (IsStreamEnd(chunk, rootName_)) {
        // The server has closed the stream: nothing more is read.
        Terminate();
        Notify(stream_code_error);
        return;
    }
    // A failure hands over what was cut before it together with the error (HandleException).
    framer_.Frame(chunk, [this](const QString& fragment) { ParseFragment(fragment); });
    HandOverGathered();
}

// A refused element is only logged; reading goes on, and tags the parser has ready are still
// queued.
void TParseThread::ParseFragment(const QString& fragment)
{
    parser_.ParseString(fragment, rootName_);
    if (!parser_.LastError().isEmpty())
        qWarning("Received element refused: %s", qUtf8Printable(parser_.LastError()));
    std::lock_guard<std::mutex> guard(lock_);
    while (std::unique_ptr<TXMLTag> tag = parser_.PopTag()) {
        tagQueue_.push_back(std::move(tag));
        gathered_.push_back(stream_code_tag);
    }
}

// Gives the oldest text, or an empty one when the queue is empty.
QString TParseThread::PopData()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (dataQueue_.empty())
        return QString();
    QString text = std::move(dataQueue_.front());
    dataQueue_.pop_front();
    return text;
}

std::unique_ptr<TXMLTag> TParseThread::PopTag()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (tagQueue_.empty())
        return nullptr;
    std::unique_ptr<TXMLTag> tag = std::move(tagQueue_.front());
    tagQueue_.pop_front();
    return tag;
}

void TParseThread::DetachStream()
{
    // Cleared before the hand-over closes, so work that still runs finds no stream.
    stream_.store(nullptr);
    handOver_.Close();
}

void TParseThread::Dispatch(TStreamCode code)
{
    TXMLStream* stream = stream_.load();
    if (!stream)
        throw EXMLStream(u"Trying to dispatch to a nil stream"_s);
    stream->StreamMessage(code);
}

void TParseThread::DispatchAll(const std::vector<TStreamCode>& codes)
{
    for (size_t i = 0; i < codes.size(); ++i) {
        // A handler has detached the reader: the stream has ended or is gone.
        if (i > 0 && !HasStream())
            return;
        Dispatch(codes[i]);
    }
}

void TParseThread::NotifyDirect(TStreamCode code)
{
    Dispatch(code);
}

void TParseThread::Notify(TStreamCode code)
{
    gathered_.push_back(code);
    HandOverGathered();
}

void TParseThread::HandOverGathered()
{
    if (gathered_.empty())
        return;
    std::vector<TStreamCode> codes;
    // Emptied before the call: if a handler throws, the error code sent next does not bring the
    // same codes along again.
    codes.swap(gathered_);
    // Whatever no handler took (a stream that has ended or gone) goes with the hand-over.
    struct DropLeftovers {
        TParseThread* reader;
        // Runs on exceptions too, so entries of a failed batch cannot be taken for those of the
        // next one.
        ~DropLeftovers()
        {
            std::lock_guard<std::mutex> guard(reader->lock_);
            reader->dataQueue_.clear();
            reader->tagQueue_.clear();
        }
    } dropLeftovers { this };
    if (!HasStream())
        return;
    // The work keeps the reader alive; the stream pointer is read again on the GUI thread,
    // where the stream clears it when it goes away.
    std::shared_ptr<TParseThread> self = shared_from_this();
    THandOver::TResult result = THandOver::TResult::Done;
    try {
        // The lambda's own reference keeps the reader alive while the codes are dispatched.
        result = handOver_.Call([self, codes = std::move(codes)] { self->DispatchAll(codes); });
    } catch (const EXMLStream&) {
        throw;
    } catch (const std::exception& error) {
        // Handler failures reach the caller as EXMLStream, whatever type they had.
        throw EXMLStream(QString::fromUtf8(error.what()));
    } catch (...) {
        throw EXMLStream(u"Stream handler failed"_s);
    }
    if (result == THandOver::TResult::Closed)
        throw EXMLStream(u"Trying to dispatch to a nil stream"_s);
}

// For reports made while handling an error, where a second failure can only be logged.
void TParseThread::NotifyQuietly(TStreamCode code)
{
    try {
        Notify(code);
    } catch (const std::exception& error) {
        qWarning("Stream hand-over %d failed: %s", int(code), error.what());
    }
}

} // namespace rilo
