/*
 * Moves one file over the relay link for the transfer window. A signal frame from the link starts
 * either side: the sending side launches a worker that reads, sends and paces the chunks, while
 * the receiving side opens its target and collects media payloads in a buffer. The worker answers
 * through progress calls and the notices Sent, Error and Done, which end in the window's handlers.
 * Mode, SenderStarted, DataSent and two timers then decide whether a lost link means success, a
 * further wait or a failure.
 */
#include "media/relay_file.h"

#include "core/jabber_session.h"
#include "core/session_context.h"
#include "core/timer.h"
#include "media/file_transfer.h"
#include "media/relay_frame.h"
#include "media/udp_datagram.h"
#include "media/vexa_udp_controller.h"
#include "text/language_strings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>

#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {

// A send of exactly 5 ms still counts as fast. The 21st fast send in a row shortens the pause and
// restarts the count, so 20 becomes 15, while a single slow send makes it 25 and the count begins
// again.
void TRelayPacer::Sent(qint64 elapsedMs)
{
    if (elapsedMs <= 5) {
        if (++fast_ > 20) {
            fast_ = 0;
            pause_ -= 5;
            if (pause_ < 10)
                pause_ = 5;
        }
    } else {
        pause_ += 5;
        fast_ = 0;
    }
}

// ---- the sender thread ----

TSendFileDataThread::TSendFileDataThread(const QString& path, TVTSSession::TWriter link, TCallbacks callbacks)
    : state_(std::make_shared<TState>())
{
    state_->Path = path;
    state_->Link = std::move(link);
    state_->Callbacks = std::move(callbacks);
    std::thread([state = state_] {
        Execute(*state);
        state->Ended = true;
    }).detach();
}

TSendFileDataThread::~TSendFileDataThread()
{
    // The order matters: once the hand-over is closed, the send error that the cancel provokes in
    // the worker no longer reaches the window as a failed transfer.
    state_->Running = false;
    state_->HandOver.Close();
    // A write the relay holds up ends now; the link goes with its window anyway.
    state_->Link.Cancel();
}

void TSendFileDataThread::Post(TState& state, TNotice notice)
{
    if (!state.Callbacks.Post)
        return;
    const std::function<void(TNotice)> post = state.Callbacks.Post;
    state.HandOver.Post([post, notice] { post(notice); });
}

bool TSendFileDataThread::Sync(TState& state, int progress)
{
    if (!state.Callbacks.Progress || progress == state.LastProgress)
        return true;
    state.LastProgress = progress;
    bool shown = true;
    const std::function<bool(int)> show = state.Callbacks.Progress;
    // The lambda may capture locals by reference because this call is waited for. At 100 the
    // callback is skipped, and a call that is not run leaves shown true, so neither is taken for a
    // failed bar.
    state.HandOver.Call([&] { shown = progress >= 100 || show(progress); });
    if (!shown) {
        Post(state, TNotice::Error);
        state.Running = false;
    }
    return shown;
}

void TSendFileDataThread::Execute(TState& state)
{
    QElapsedTimer steady;
    steady.start();
    const TCallbacks& callbacks = state.Callbacks;
    const auto now = [&] { return callbacks.Now ? callbacks.Now() : steady.elapsed(); };
    int progress = 0;
    TRelayPacer pacer;
    const auto pause = [&] {
        if (callbacks.Sleep)
            callbacks.Sleep(pacer.Pause());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(pacer.Pause()));
    };
    {
        QFile file(state.Path);
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot open the file");
            const qint64 size = file.size();
            while (state.Running && file.pos() < size) {
                // An empty chunk short of the size means the file shrank or cannot be read;
                // without the throw the loop would not advance.
                const QByteArray chunk = file.read(RelayFileChunk);
                if (chunk.isEmpty())
                    throw std::runtime_error("read error");
                const qint64 before = now();
                if (!state.Link.Send(VtsMediaFrame(chunk)))
                    throw std::runtime_error("send error");
                pacer.Sent(now() - before);
                // Rounding can reach 100 early: 11940 of 12000 bytes is 99.5 and rounds to 100.
                // The cap of 99 keeps 100 for the completed file.
                progress = static_cast<int>(std::lround(static_cast<double>(file.pos()) * 100.0 / size));
                if (!Sync(state, std::min(progress, 99)))
                    break;
                pause();
            }
            // An empty file skips the loop and lands here at once, with position and size both 0,
            // so it counts as sent.
            if (file.pos() == size && state.Running) {
                progress = 100;
                Sync(state, 100);
                Post(state, TNotice::Sent);
            }
        } catch (const std::exception&) {
            // The rounded value may already be 100 when a late frame fails; zero keeps a failed
            // transfer out of the idle phase below.
            progress = 0;
            Post(state, TNotice::Error);
        }
    }
    if (progress < 100)
        return;
    // Empty frames until the relay or the peer drops the link, paced like the data.
    const QByteArray empty = PackVtsHeader(0, 0, 1, VtsKindMedia, 0);
    while (state.Running && state.Link.IsConnected()) {
        if (!state.Link.Send(empty))
            break;
        // The pacer gets no timings here, so the pause stays at what the last data frame left.
        pause();
    }
    Post(state, TNotice::Done);
}

// ---- the transfer window's relay path ----

void TfrmTransfer::StartRelay()
{
    relay_.reset();
    relay_ = std::make_unique<TQeVTSSession>(Session(), u"file"_s);
    relay_->Vsid = GuidText(TaskGuid);
    relay_->Owner = this;
    relay_->Peer = Peer;
    const TLifeToken::TWatch alive = life_.Watch();
    relay_->OnEvent = [this, alive](int) {
        if (alive)
            QMetaObject::invokeMethod(
                this, [this] { RelayError(); }, Qt::QueuedConnection);
    };
    relay_->RequestFileRelay(u"file"_s);
}

void TfrmTransfer::AdoptRelay(std::unique_ptr<TQeVTSSession> negotiation)
{
    relay_ = std::move(negotiation);
    senderHeard_ = true;
}

// A timer already running is not restarted, so repeated calls do not push its next tick back.
void TfrmTransfer::WatchSender()
{
    senderHeard_ = false;
    if (!senderWatch_->IsActive())
        senderWatch_->Start(SenderSilenceMs);
}

void TfrmTransfer::SenderSilenceTimer()
{
    if (Mode != ModeReceive && Mode != ModeRelayReceive) {
        senderWatch_->Stop();
        return;
    }
    // A relay being dialled or awaiting its start is bounded by the link itself.
    const bool linking = Mode == ModeReceive && relay_ && relay_->Link
        && (relay_->Link->Connecting() || relay_->Link->IsConnected());
    // The exchange stands first so that the tick consumes the flag even while linking. A sign of
    // life buys one more tick: data just after a tick is forgiven at the next, and silence from
    // then on ends the receive at the one after.
    if (std::exchange(senderHeard_, false) || linking)
        return;
    senderWatch_->Stop();
    qWarning("file receive: the sender has been silent for %d ms", SenderSilenceMs);
    if (Mode == ModeRelayReceive) {
        // The partial file goes with the window.
        RelayError();
        return;
    }
    transfers_.Ui().Toast(nullptr, LangStr("Transfer", "042_msg"));
    SendUdpClose();
    close();
}

void TfrmTransfer::AttachRelayLink(TVTSSession& link, const QString&)
{
    senderHeard_ = true;
    const TLifeToken::TWatch alive = life_.Watch();
    // As posted messages: the link is inside its own event.
    const auto post = [this, alive](void (TfrmTransfer::*handler)()) {
        return [this, alive, handler](auto&&...) {
            if (alive)
                QMetaObject::invokeMethod(
                    this, [this, handler] { (this->*handler)(); }, Qt::QueuedConnection);
        };
    };
    link.OnConnected = nullptr;
    link.OnDisconnected = post(&TfrmTransfer::RelayDisconnected);
    link.OnEvent = post(&TfrmTransfer::RelayError);
    // Signals and media are handled directly, in the order they arrive, so a start signal opens
    // the file before the data behind it, and data already delivered is dealt with before a posted
    // disconnect.
    link.OnSignal = [this, alive](const TVtsHeader&) {
        if (alive)
            RelayReady();
    };
    link.OnMedia = [this, alive](const QByteArray& payload) {
        if (alive)
            RelayData(payload);
    };
}

// A repeated signal starts nothing twice: the sending side stops at the existing sender_, and the
// receiving side has already left ModeReceive.
void TfrmTransfer::RelayReady()
{
    if (Mode == ModeSending) {
        if (!QFile::exists(FilePath)) {
            const QString text = LangStr("Transfer", "073_msg") + Name() + LangStr("Transfer", "074_msg");
            SendUdpClose();
            ChatNotes(text, true);
            close();
            return;
        }
        if (!relay_ || !relay_->Link || sender_)
            return;
        SenderStarted = true;
        DataSent = false;
        const QPointer<QProgressBar> bar = TabProgress;
        TSendFileDataThread::TCallbacks callbacks;
        callbacks.Progress = [bar](int percent) {
            if (!bar)
                return true;
            bar->setValue(percent);
            return true;
        };
        // On the GUI thread, and only while the thread is the window's: freeing it drops the rest.
        callbacks.Post = [this](TSendFileDataThread::TNotice notice) {
            switch (notice) {
            case TSendFileDataThread::TNotice::Sent:
                RelaySent();
                break;
            case TSendFileDataThread::TNotice::Error:
                RelayError();
                break;
            case TSendFileDataThread::TNotice::Done:
                RelayThreadDone();
                break;
            }
        };
        sender_
            = std::make_unique<TSendFileDataThread>(FilePath, relay_->Link->Writer(), std::move(callbacks));
    } else if (Mode == ModeReceive) {
        SenderStarted = false;
        Mode = ModeRelayReceive;
        DeleteOnDestroy = true;
        RelayWritten = 0;
        RelayBuffer.clear();
        FilePath = edtRCVFileName->text();
        file_.setFileName(FilePath);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            ReceiveWriteFailed();
            return;
        }
        // Data must follow now: a sender silent for the limit ends the receive.
        WatchSender();
        // WatchSender clears the flag, and a timer already running may tick at any moment; setting
        // the flag again spares the sender that first tick.
        senderHeard_ = true;
        // No data will complete an empty file, since RelayData ignores everything once the size is
        // reached.
        if (FileSize <= 0)
            RelayReceiveComplete();
    }
}

void TfrmTransfer::RelayData(const QByteArray& bytes)
{
    if (Mode != ModeRelayReceive || !file_.isOpen())
        return;
    const qint64 have = RelayWritten + RelayBuffer.size();
    if (have >= FileSize)
        return;
    // The sender's empty idle frames do not count as a sign of life.
    if (!bytes.isEmpty())
        senderHeard_ = true;
    // Nothing beyond the announced size.
    const QByteArray take
        = bytes.left(static_cast<qsizetype>(std::min<qint64>(bytes.size(), FileSize - have)));
    const auto flush = [this] {
        if (file_.write(RelayBuffer) != RelayBuffer.size())
            return false;
        RelayWritten += RelayBuffer.size();
        RelayBuffer.clear();
        return true;
    };
    // The old buffer goes out before the new bytes join it. With 60-byte frames it holds 4980
    // after 83; the 84th would make 5040, so 4980 are written and 60 remain. For a 100-byte file
    // the second frame is cut to 40: the first 60 are written here and the last 40 below.
    if ((RelayBuffer.size() + take.size() >= RelayReceiveBuffer || have + take.size() == FileSize)
        && !RelayBuffer.isEmpty() && !flush()) {
        ReceiveWriteFailed();
        return;
    }
    RelayBuffer += take;
    SetProgress(RelayWritten + RelayBuffer.size(), FileSize);
    if (RelayWritten + RelayBuffer.size() < FileSize)
        return;
    if (!flush()) {
        ReceiveWriteFailed();
        return;
    }
    RelayReceiveComplete();
}

void TfrmTransfer::RelayReceiveComplete()
{
    senderWatch_->Stop();
    // Buffered write errors may show up only at the flush, so DeleteOnDestroy is cleared, and
    // success reported, only after it.
    if (!file_.flush()) {
        ReceiveWriteFailed();
        return;
    }
    file_.close();
    DeleteOnDestroy = false;
    ReceivedNotes(LangStr("Transfer", "036_msg"));
    close();
}

void TfrmTransfer::RelayError()
{
    const QString text = LangStr(Mode == ModeSending ? "ChatWin" : "AudioInfoUnit",
                             Mode == ModeSending ? "004_fac" : "017_fac")
        + u": \""_s + Name() + LangStr("Transfer", "075_msg");
    SendUdpClose();
    ChatNotes(text, true);
    close();
}

void TfrmTransfer::RelaySent()
{
    DeleteOnDestroy = false;
    DataSent = true;
}

void TfrmTransfer::RelayDisconnected()
{
    // While the grace timer runs, the decision is left to its handler, which calls this again.
    if (vtsDisconnectTimer_->IsActive())
        return;
    try {
        // Only a sender whose data all went out takes a disconnect as success; the receiving side
        // has cleared SenderStarted and goes on to the wait.
        if (SenderStarted && DataSent) {
            const QString text = u'"' + Name() + u"\","_s + LangStr("Transfer", "055_msg");
            if (TTransferChat* chat = Chat()) {
                chat->LogTransferEvent(text, Peer);
                chat->AppendStatusLine(text);
            }
            transfers_.Ui().Toast(nullptr, text);
            close();
        } else if (!vtsOutTimer_->IsActive()) {
            vtsOutTimer_->Start(RelayOutMs);
        }
    } catch (const std::exception& error) {
        qWarning("relay file: %s", error.what());
    }
}

void TfrmTransfer::RelayThreadDone()
{
    vtsDisconnectTimer_->Start(RelayDisconnectMs);
}

void TfrmTransfer::VTSDisconnectTimerTimer()
{
    // Stopped first, since RelayDisconnected returns at once while this timer is active.
    vtsDisconnectTimer_->Stop();
    RelayDisconnected();
}

// The window was not closed within RelayOutMs of the lost link, so the transfer is given up with a
// note.
void TfrmTransfer::VTSOutTimerTimer()
{
    vtsOutTimer_->Stop();
    ChatNotes(LangStr("Transfer", "076_msg") + Name() + LangStr("Transfer", "077_msg"), true);
    close();
}

void TfrmTransfer::StopSenderThread()
{
    if (sender_)
        sender_->Stop();
    sender_.reset();
}

void TfrmTransfer::FreeRelay()
{
    if (!relay_)
        return;
    // Owner and handlers are detached first, so tearing the session down does not call back into
    // the window through them.
    relay_->Owner = nullptr;
    if (relay_->Link)
        relay_->Link->ClearHandlers();
    relay_.reset();
}

} // namespace rilo
