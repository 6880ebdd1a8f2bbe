/*
 * Finds the service's addresses and sends one recording to a list of recipients. TLeaveWordService
 * asks the server and ends with its answer or the built-in addresses. TLeaveWordUploader then runs
 * a detached worker that builds a form, posts it and has a notice sent, one recipient after
 * another. The worker touches the uploader, session and host only inside functions given to the
 * hand-over, which run on the GUI thread; what both sides need directly lies in the shared TState.
 * Closing the hand-over ends the worker's access to the uploader.
 */
#include "telephony/leave_word_upload.h"

#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "platform/system_text.h"
#include "telephony/voice_mail_http.h"
#include "text/language_strings.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QUuid>

#include <cmath>
#include <thread>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

const QByteArray kCrLf = "\r\n";
const QString kLeaveWordNamespace = u"c1:leaveword"_s;
constexpr int kQueryTimeoutSecs = 300;
constexpr int kMaxQueries = 3;

} // namespace

QString DefaultVoiceMailHost()
{
    // The macro has to expand to a string literal, since QStringLiteral takes nothing else.
    return QStringLiteral(RILO_VOICE_MAIL_HOST);
}

// ---- the form ----

TMsMultiPartFormDataStream::TMsMultiPartFormDataStream(const QDateTime& now)
    : boundary_(MakeBoundary(now))
{
}

QByteArray TMsMultiPartFormDataStream::MakeBoundary(const QDateTime& now)
{
    // The result is 42 characters long: 27 hyphens and 15 digits.
    return QByteArray(27, '-') + now.toString(u"MMddyyHHmmsszzz"_s).toLatin1();
}

// The leading line break ends the part before, which is why the methods that add parts write none
// after their content.
void TMsMultiPartFormDataStream::OpenPart()
{
    data_ += kCrLf + "--" + boundary_ + kCrLf;
}

void TMsMultiPartFormDataStream::AddFormField(const QString& name, const QString& value)
{
    OpenPart();
    data_ += "Content-Disposition: form-data; name=\"" + WideToAnsi(name) + "\"" + kCrLf + kCrLf;
    data_ += WideToAnsi(value);
}

// The file is opened before anything is appended, so a failure leaves the form as it was.
bool TMsMultiPartFormDataStream::AddFile(
    const QString& fieldName, const QString& localPath, const QString& remoteName, const QString& contentType)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    AddStream(fieldName, remoteName, contentType, file);
    return true;
}

void TMsMultiPartFormDataStream::AddStream(
    const QString& fieldName, const QString& remoteName, const QString& contentType, QIODevice& stream)
{
    // Reads from the stream's present position to its end. The whole content is held in memory
    // because its length is written ahead of it.
    const QByteArray bytes = stream.readAll();
    OpenPart();
    data_ += "Content-Disposition: form-data; name=\"" + WideToAnsi(fieldName) + "\"; filename=\""
        + WideToAnsi(remoteName) + "\"" + kCrLf;
    data_ += "Content-Length: " + QByteArray::number(bytes.size()) + kCrLf;
    data_ += "Content-Type: " + WideToAnsi(contentType) + kCrLf + kCrLf;
    data_ += bytes;
}

// Call this once, after the last part: the two closing hyphens end the form, and a reader ignores
// what follows them.
void TMsMultiPartFormDataStream::CloseBody()
{
    data_ += kCrLf + "--" + boundary_ + "--" + kCrLf;
}

// ---- the service's addresses ----

TLeaveWordAddresses BuiltInLeaveWordAddresses(const QString& host)
{
    const QString base = u"http://"_s + host;
    return { base + u"/UnloadFile/fileupload"_s, base + u"/UnloadFile/Download?filename="_s,
        base + u"/UnloadFile/Delete?filename="_s };
}

// One child with a missing or empty field rejects the whole reply, even if the others are
// complete; the caller then decides whether to ask again.
std::optional<TLeaveWordAddresses> ParseLeaveWordReply(
    const TXMLTag& reply, const std::function<int(int)>& pick)
{
    if (reply.GetAttr(u"type"_s) != u"result"_s)
        return std::nullopt;
    const TXMLTagList children = reply.ChildTags();
    if (children.IsEmpty())
        return std::nullopt;
    std::vector<TLeaveWordAddresses> choices;
    for (const TXMLTag* child : children) {
        QStringList fields;
        // The order counts: below, field 0 is the host and 1 to 3 are the upload, download and
        // delete paths. They are joined with nothing in between, so the paths must bring their own
        // leading slash.
        for (const QString& name : { u"ping"_s, u"upload"_s, u"download"_s, u"delfile"_s }) {
            const TXMLTag* field = child->FirstChild(name);
            if (!field || field->Text().isEmpty())
                return std::nullopt;
            fields += field->Text();
        }
        const QString base = u"http://"_s + fields[0];
        choices.push_back({ base + fields[1], base + fields[2], base + fields[3] });
    }
    const int chosen = pick(static_cast<int>(choices.size()));
    // An index out of range is pulled in: with three choices, 5 picks the last and -1 the first.
    // There is at least one choice here, as an empty reply was turned away above.
    return choices[static_cast<size_t>(std::clamp(chosen, 0, static_cast<int>(choices.size()) - 1))];
}

TLeaveWordService::TLeaveWordService(TJabberSession& session, QString voiceMailHost, TDone done)
    : session_(session)
    , host_(std::move(voiceMailHost))
    , done_(std::move(done))
{
}

// Callbacks test whether the flag still exists, not its value, so no other lasting shared_ptr to
// it may be kept.
TLeaveWordService::~TLeaveWordService()
{
    *alive_ = false;
}

void TLeaveWordService::Start()
{
    attempts_ = 0;
    Query();
}

void TLeaveWordService::Query()
{
    // Counted before sending, so attempts_ includes the query whose reply is being handled.
    ++attempts_;
    // A weak pointer, so that the waiting callback does not keep the flag alive itself; once the
    // service is gone, lock() fails and this is not touched.
    std::weak_ptr<bool> alive = alive_;
    TJabberIQ* iq = TJabberIQ::Create(
        session_, kQueryTimeoutSecs,
        [this, alive](const QString& event, TXMLTag* tag) {
            if (alive.lock())
                Reply(event, tag);
        },
        session_.NewID());
    iq->Namespace = kLeaveWordNamespace;
    iq->Type = u"get"_s;
    iq->To = session_.GetServer();
    iq->Send();
}

// A timeout or a missing tag goes straight to the built-in addresses. A reply that came but cannot
// be used is asked for again until the limit; the third such reply also ends with the built-in
// ones.
void TLeaveWordService::Reply(const QString& event, TXMLTag* tag)
{
    if (event == u"timeout"_s || !tag) {
        done_(BuiltInLeaveWordAddresses(host_));
        return;
    }
    // bounded() gives 0 to count - 1 and needs a count above 0, which ParseLeaveWordReply ensures
    // before it calls pick.
    const auto pick = [](int count) { return static_cast<int>(QRandomGenerator::global()->bounded(count)); };
    if (std::optional<TLeaveWordAddresses> addresses = ParseLeaveWordReply(*tag, pick)) {
        done_(*addresses);
        return;
    }
    if (attempts_ >= kMaxQueries)
        done_(BuiltInLeaveWordAddresses(host_));
    else
        Query();
}

// ---- the notice ----

std::unique_ptr<TXMLTag> MakeLeaveWordNotice(const QString& id, const TLeaveWordNotice& notice)
{
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"id"_s, id);
    // A resource is appended here, so Recipient has to be a bare JID.
    iq->SetAttr(u"to"_s, notice.Recipient + u"/Vexa"_s);
    iq->SetAttr(u"type"_s, u"set"_s);
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, u"leaveword-temp"_s);
    TXMLTag* item = query->AddChild(u"item"_s);
    // This is the sender's JID; the recipient stands only in the iq's address.
    item->SetAttr(u"jid"_s, notice.OwnBareJid);
    item->AddChildWithText(u"filename"_s, notice.RemoteName);
    item->AddChildWithText(u"filesize"_s, QString::number(notice.FileSize));
    item->AddChildWithText(u"senddate"_s, notice.SendDate);
    item->AddChildWithText(u"downurl"_s, notice.Addresses.Download + notice.RemoteName);
    item->AddChildWithText(u"delfileurl"_s, notice.Addresses.Delete + notice.RemoteName);
    item->AddChildWithText(u"operation"_s, u"add"_s);
    return iq;
}

// ---- the uploader ----

struct TLeaveWordUploader::TState {
    TVoiceMailHttp http;
    // Cleared by Stop, by the destructor or by the worker at its end; the worker checks it before
    // each line.
    std::atomic<bool> sending = false;
    // Marks the body being sent as an upload, for the send bar.
    std::atomic<bool> uploading = false;
    // The last percentage posted, kept so that the same one is not posted twice in a row.
    int percent = 0;
};

TLeaveWordUploader::TLeaveWordUploader(TJabberSession& session, TLeaveWordUploadHost& host)
    : session_(session)
    , host_(host)
{
}

TLeaveWordUploader::~TLeaveWordUploader()
{
    // Closed first, so that the worker can no longer reach this object when the broken connection
    // wakes it. The worker is not joined; it keeps its own reference to the state.
    handOver_.Close();
    if (state_) {
        state_->sending = false;
        state_->http.CloseConnection();
    }
}

bool TLeaveWordUploader::Sending() const
{
    return state_ && state_->sending;
}

// Leaves the hand-over open, unlike the destructor: the worker still reports the line in hand and
// calls UploadFinished. Sending() is false at once, even while the worker is finishing.
void TLeaveWordUploader::Stop()
{
    if (!Sending())
        return;
    state_->sending = false;
    state_->http.CloseConnection();
}

// Decides on the GUI thread whether a line is uploaded. Skip means already sent and does not spoil
// the overall result, while SkipFailed does. A denied or blocked recipient gets a new text but
// keeps the old state, so a line at 0 is looked at again in the next send.
TLeaveWordUploader::TStep TLeaveWordUploader::PrepareLine(int index)
{
    TLeaveWordRecipient& line = recipients_[static_cast<size_t>(index)];
    if (line.State == 2 && !line.Selected)
        return TStep::SkipFailed;
    if (line.State == 1)
        return TStep::Skip;
    bool byUser = false;
    if (session_.IsDenied(line.Jid)) {
        host_.RecipientChanged(index, line.Name + LangStr("MsgAudioRecorder", "014_msg"), line.State);
        return TStep::SkipFailed;
    }
    // A block for which byUser comes back true does not stop the upload.
    if (session_.CheckBlock(line.Jid, byUser) && !byUser) {
        host_.RecipientChanged(index, line.Name + LangStr("MsgAudioRecorder", "015_msg"), line.State);
        return TStep::SkipFailed;
    }
    host_.RecipientChanged(index, line.Name + LangStr("MsgAudioRecorder", "014_fac"), line.State);
    return TStep::Upload;
}

void TLeaveWordUploader::LineResult(int index, bool sent)
{
    TLeaveWordRecipient& line = recipients_[static_cast<size_t>(index)];
    line.State = sent ? 1 : 2;
    host_.RecipientChanged(
        index, line.Name + LangStr("MsgAudioRecorder", sent ? "015_fac" : "016_fac"), line.State);
}

bool TLeaveWordUploader::Start(const TLeaveWordAddresses& addresses, const QString& localPath,
    const QString& extension, std::vector<TLeaveWordRecipient> recipients, const QDate& today)
{
    if (Sending())
        return false;
    recipients_ = std::move(recipients);
    // A new state each send: a stopped worker may still be closing the old connection.
    state_ = std::make_shared<TState>();
    // Set before the thread exists, so Sending() is already true when Start returns and a second
    // Start is refused.
    state_->sending = true;
    host_.UploadStarted();

    // Made once, so all notices of this send carry the same date even if it runs past midnight.
    const QString sendDate = QLocale::system().toString(today, QLocale::ShortFormat);
    const int count = static_cast<int>(recipients_.size());
    std::shared_ptr<TState> state = state_;
    THandOver handOver = handOver_;
    // The worker owns copies of what it needs. It also holds a plain this, which may be used only
    // inside functions passed to handOver; anywhere else the uploader might already be gone.
    auto run = [this, state, handOver, addresses, localPath, extension, sendDate, count] {
        bool allSent = true;
        TVoiceMailHttpProgress progress;
        progress.Begin = [state, handOver, this](qint64) {
            if (!state->uploading)
                return;
            state->percent = 0;
            handOver.Post([this] { host_.SendBarBegin(); });
        };
        progress.Progress = [state, handOver, this](qint64 done, qint64 total) {
            if (!state->uploading || total <= 0)
                return;
            // Rounded to the nearest whole number: 1 of 3 gives 33, and 995 of 1000 gives 100.
            const int percent = static_cast<int>(std::lround(100.0 * static_cast<double>(done) / total));
            if (percent == state->percent)
                return;
            state->percent = percent;
            handOver.Post([this, percent] { host_.SendBarProgress(percent); });
        };
        progress.End = [state, handOver, this] {
            // The exchange lets one end through for each upload, even if End is called again.
            if (!state->uploading.exchange(false))
                return;
            handOver.Post([this] { host_.SendBarEnd(); });
        };
        for (int index = 0; index < count && state->sending; ++index) {
            state->uploading = true;
            TStep step = TStep::Skip;
            // The function writes to this thread's locals by reference, so Call must be done with
            // it before returning. Closed means that the uploader is going, and the worker leaves
            // without a further report.
            if (handOver.Call([&] { step = PrepareLine(index); }) == THandOver::TResult::Closed)
                return;
            if (step != TStep::Upload) {
                allSent = allSent && step == TStep::Skip;
                continue;
            }
            QString recipient;
            // recipients_ belongs to the GUI thread, so the JID is copied out there.
            if (handOver.Call([&] { recipient = recipients_[static_cast<size_t>(index)].Jid; })
                == THandOver::TResult::Closed)
                return;
            // A fresh name for each recipient, so every one has a copy that can be deleted
            // separately. Upper case is applied before the extension is added, which keeps the
            // extension as given.
            const QString remoteName = QUuid::createUuid().toString(QUuid::WithBraces).toUpper() + extension;
            bool uploaded = false;
            qint64 size = 0;
            // Any standard exception turns into a failed line and the loop goes on; if one left
            // the thread function, the program would be terminated.
            try {
                TMsMultiPartFormDataStream form;
                form.AddFormField(u"PersonName"_s, recipient);
                form.AddFormField(u"Description"_s, LangStr("Roster", "370"));
                QFile file(localPath);
                if (!file.open(QIODevice::ReadOnly))
                    throw TVoiceMailHttpError("the recording cannot be read");
                size = file.size();
                form.AddStream(u"file"_s, remoteName, u"*/*"_s, file);
                form.CloseBody();
                state->http.Post(addresses.Upload, form.ContentType(), form.Data(), progress);
                uploaded = true;
            } catch (const std::exception&) {
                uploaded = false;
            }
            state->uploading = false;
            bool sent = false;
            const THandOver::TResult result = handOver.Call([&] {
                // The session is checked again because it may have dropped during the upload. A
                // file that arrived without its notice counts as failed, and a retry uploads it
                // anew under another name.
                if (uploaded && session_.Active() && session_.Authenticated()) {
                    TLeaveWordNotice notice { recipient, session_.GetBareJid(), remoteName, size, sendDate,
                        addresses };
                    session_.SendTag(MakeLeaveWordNotice(session_.NewID(), notice));
                    sent = true;
                }
                LineResult(index, sent);
            });
            if (result == THandOver::TResult::Closed)
                return;
            allSent = allSent && sent;
        }
        // Cleared before the last report, so the host already sees Sending() as false in
        // UploadFinished.
        state->sending = false;
        handOver.Call([&] { host_.UploadFinished(allSent); });
    };
    std::thread(std::move(run)).detach();
    return true;
}

} // namespace rilo
