#pragma once

#include "core/event_bus.h"
#include "core/hand_over.h"
#include "core/life_token.h"
#include "core/xml_framing.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace rilo {

class TJabberProfile;
class TParseThread;

// The message a reader thread delivers to its stream on the GUI thread.
enum TStreamMessage : int { stream_message = 6246 };

// The codes of that message: what the reader hands over.
enum TStreamCode : int {
    stream_code_tag = 8025,          // one parsed element waits in the element queue
    stream_code_error = 8027,        // the stream ended or failed
    stream_code_socket_close = 8028, // disconnect the socket (sent by nobody)
    stream_code_connected = 8030,
    stream_code_disconnected = 8031, // orderly end
    stream_code_data = 8034,         // one received text waits in the data queue
    stream_code_timeout = 8035,      // the last connection attempt timed out
};

// Directions of the data handler.
enum TStreamDataDirection : int {
    stream_data_in = 0,
    stream_data_out = 1,
};

// Stream listener: (event, element or nullptr). The events are "connected", "disconnected",
// "commerror", "commtimeout" (no element) and "xml" (one element, freed by the stream after
// the call: listeners copy what they keep).
using TStreamEvent = TSignalEvent;
// Data handler: (direction, text): every text sent and received.
using TStreamDataEvent = std::function<void(TStreamDataDirection direction, const QString& text)>;

// The abstract XMPP stream the session talks to. Lives on the GUI thread; everything but the
// reader thread runs there.
class TXMLStream {
public:
    explicit TXMLStream(const QString& rootName);
    virtual ~TXMLStream();
    TXMLStream(const TXMLStream&) = delete;
    TXMLStream& operator=(const TXMLStream&) = delete;

    // The profile is not owned and must outlive the connection.
    virtual void Connect(TJabberProfile& profile) = 0;
    virtual void Send(const QString& text) = 0;
    virtual void Disconnect() = 0;
    // The hand-over of a code from the reader thread, on the GUI thread.
    virtual void StreamMessage(TStreamCode code) = 0;

    // Appends a listener (its id comes from the listener counter of the event bus).
    TSignalListener* RegisterStreamCallback(TStreamEvent callback);
    void SetDataHandler(TStreamDataEvent handler) { dataHandler_ = std::move(handler); }

    void DoDataEvent(TStreamDataDirection direction, const QString& text);
    // Calls every listener in order of registration, then frees the element. A listener's
    // error is logged and does not stop the others. A listener may free the stream: the
    // result is false then, and the caller must not touch the stream any more.
    bool DoCallbacks(const QString& event, std::unique_ptr<TXMLTag> tag = nullptr);
    // Serialises the element and sends the text.
    void SendTag(const TXMLTag& tag);

    const QString& ServerName() const { return serverName_; }
    const QString& LocalAddress() const { return localAddress_; }
    bool Active() const { return active_; }
    const QString& RootName() const { return rootName_; }
    // The running reader, or nullptr once the stream has ended.
    const std::shared_ptr<TParseThread>& ReaderThread() const { return thread_; }

protected:
    // Tells afterwards whether a call out of the stream has freed it.
    TLifeToken::TWatch Watch() const { return life_.Watch(); }
    // Attaches a new reader (the stream kind starts it).
    void SetReaderThread(std::shared_ptr<TParseThread> thread);
    // Detaches the reader (no further hand-over reaches this stream), asks it to terminate
    // and forgets it.
    void ForgetReader();

    QString serverName_;
    QString localAddress_;
    bool active_ = false;

private:
    QString rootName_;
    std::vector<std::unique_ptr<TSignalListener>> listeners_;
    TStreamDataEvent dataHandler_;
    std::shared_ptr<TParseThread> thread_;
    // Ends with the stream, so that a loop over the listeners notices that one of them freed
    // it.
    TLifeToken life_;
};

// The reader thread of a stream: receives text, frames it and parses the fragments, and hands
// the results to the GUI thread by blocking calls, in order. A received chunk is parsed whole
// and handed over once; the GUI thread still handles each of its results as a hand-over of its
// own. The running thread keeps the object alive (shared ownership) and drops it when it ends,
// so the stream never waits for it.
class TParseThread : public std::enable_shared_from_this<TParseThread> {
public:
    // Hand-overs go to the application's main thread (the GUI thread). Created not running.
    TParseThread(TXMLStream* stream, const QString& rootName);
    virtual ~TParseThread();
    TParseThread(const TParseThread&) = delete;
    TParseThread& operator=(const TParseThread&) = delete;

    // Starts the thread: it repeats Run until terminated, then ends by itself.
    void Start();
    // Asks the thread to end after its current step. Any thread.
    virtual void Terminate();
    bool Terminated() const { return terminated_.load(); }
    bool Started() const { return started_.load(); }
    // True once the thread's body has returned; waits at most timeoutMs. Only for a detached
    // reader (after the stream was freed or has forgotten it), which cannot wait for the GUI
    // thread any more.
    bool WaitFinished(int timeoutMs);

    // Queues the text for the data event and hands over 8034.
    void QueueData(const QString& text);
    // Entry point of every decoded chunk: data event, stream-end test, framing and parsing;
    // then one hand-over of the chunk's data and elements.
    void Receive(const QString& chunk);
    // GUI thread: the first queued text (empty when none), the first queued element.
    QString PopData();
    std::unique_ptr<TXMLTag> PopTag();

    // Hands the codes gathered from the chunk so far, then this one, to the stream on the GUI
    // thread, each on its own, and waits until they were handled. A handler that detaches the
    // reader (a listener that frees the stream) stops the rest. Does nothing when the stream
    // is detached. Throws EXMLStream("Trying to dispatch to a nil stream") when the stream was
    // detached while the call waited, and EXMLStream with the handler's message when a
    // handler failed.
    void Notify(TStreamCode code);
    // The dispatch of one code on the calling thread (the GUI thread).
    void NotifyDirect(TStreamCode code);

    // GUI thread: no further hand-over reaches the stream; a reader waiting in one is let go.
    void DetachStream();
    bool HasStream() const { return stream_.load() != nullptr; }
    const QString& RootName() const { return rootName_; }

    TXMLFramer& Framer() { return framer_; }

protected:
    // One step of the thread's loop.
    virtual void Run() = 0;
    // An error escaped Run; the thread terminates after this. The base hands over 8027.
    virtual void HandleException(const std::exception& error);
    // Runs on the reader thread just before its body returns.
    virtual void Finished() {}

    // Hands over the code and ignores a stream that has gone away meanwhile.
    void NotifyQuietly(TStreamCode code);
    // Queues the work for the GUI thread without waiting; dropped once the stream is detached.
    void PostToGui(std::function<void()> work) const { handOver_.Post(std::move(work)); }

private:
    void Execute();
    void GatherData(const QString& text);
    void ParseFragment(const QString& fragment);
    void Dispatch(TStreamCode code);
    // GUI thread: dispatches the codes in order while the stream stays attached.
    void DispatchAll(const std::vector<TStreamCode>& codes);
    // Reader thread: one blocking hand-over of the gathered codes.
    void HandOverGathered();

    struct FinishState;

    std::atomic<TXMLStream*> stream_;
    QString rootName_;
    THandOver handOver_;

    // Filled on the reader thread, emptied on the GUI thread while the reader waits.
    std::mutex lock_;
    std::deque<QString> dataQueue_;
    std::deque<std::unique_ptr<TXMLTag>> tagQueue_;
    // Reader thread only: the codes of the chunk not handed over yet.
    std::vector<TStreamCode> gathered_;

    TXMLFramer framer_;
    TXMLTagParser parser_;

    std::atomic<bool> terminated_{false};
    std::atomic<bool> started_{false};
    std::shared_ptr<FinishState> finish_;
};

} // namespace rilo
