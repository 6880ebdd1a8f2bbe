#pragma once

// The sending side of voice messages: the lookup of the voice-mail service's addresses
// ("c1:leaveword"), the multipart upload of a recording once per recipient, and the
// "leaveword-temp" notice that tells each recipient where the file lies.

#include "core/hand_over.h"
#include "core/listener_handle.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace rilo {

class TJabberSession;
class TXMLTag;

// The host of the voice-mail service's built-in addresses ("host" or "host:port").
QString DefaultVoiceMailHost();

// A multipart form in memory, built piece by piece as the service reads it.
class TMsMultiPartFormDataStream {
public:
    // The boundary comes from the local time given.
    explicit TMsMultiPartFormDataStream(const QDateTime& now = QDateTime::currentDateTime());

    // 27 hyphens and the time as month, day, two-digit year, hour, minute, second, milliseconds.
    static QByteArray MakeBoundary(const QDateTime& now);

    const QByteArray& Boundary() const { return boundary_; }
    QByteArray ContentType() const { return "multipart/form-data; boundary=" + boundary_; }
    const QByteArray& Data() const { return data_; }

    // Names and values go in as the system code page's text, as they stand.
    void AddFormField(const QString& name, const QString& value);
    // False when the file cannot be read.
    bool AddFile(const QString& fieldName, const QString& localPath, const QString& remoteName,
        const QString& contentType);
    void AddStream(
        const QString& fieldName, const QString& remoteName, const QString& contentType, QIODevice& stream);
    void CloseBody();

private:
    void OpenPart();

    QByteArray boundary_;
    QByteArray data_;
};

// The three addresses of the voice-mail service.
struct TLeaveWordAddresses {
    QString Upload;
    QString Download; // prefix of a download address: + remote name
    QString Delete; // prefix of a delete address: + remote name
};

// The addresses on a host from its built-in paths.
TLeaveWordAddresses BuiltInLeaveWordAddresses(const QString& host);
// The addresses of a "c1:leaveword" reply: one of the reply iq's children, picked by pick(count)
// (0 .. count - 1); nothing when the reply is not a result or a child lacks a field.
std::optional<TLeaveWordAddresses> ParseLeaveWordReply(
    const TXMLTag& reply, const std::function<int(int)>& pick);

// Asks the own server for the service's addresses (at most three queries), falling back to
// the built-in ones; done is called once on the GUI thread.
class TLeaveWordService {
public:
    using TDone = std::function<void(const TLeaveWordAddresses&)>;
    TLeaveWordService(TJabberSession& session, QString voiceMailHost, TDone done);
    ~TLeaveWordService();

    void Start();
    int Attempts() const { return attempts_; }

private:
    void Query();
    void Reply(const QString& event, TXMLTag* tag);

    TJabberSession& session_;
    QString host_;
    TDone done_;
    int attempts_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The notice to a recipient of a file uploaded for them.
struct TLeaveWordNotice {
    QString Recipient;
    QString OwnBareJid;
    QString RemoteName;
    qint64 FileSize = 0;
    QString SendDate;
    TLeaveWordAddresses Addresses;
};
std::unique_ptr<TXMLTag> MakeLeaveWordNotice(const QString& id, const TLeaveWordNotice& notice);

// One line of the recorder's recipient list.
struct TLeaveWordRecipient {
    QString Jid;
    QString Name;
    // 0 not sent, 1 sent, 2 failed.
    int State = 0;
    // Selected in the list box: a failed line is sent again only then.
    bool Selected = false;
};

// What the uploader changes in the recorder; every call on the GUI thread.
class TLeaveWordUploadHost {
public:
    virtual ~TLeaveWordUploadHost() = default;
    // Replay, recipients and re-record off.
    virtual void UploadStarted() = 0;
    virtual void RecipientChanged(int index, const QString& text, int state) = 0;
    // The send bar: an upload began, its percentage, it ended.
    virtual void SendBarBegin() = 0;
    virtual void SendBarProgress(int percent) = 0;
    virtual void SendBarEnd() = 0;
    // Caption back, the send button off when everything was sent, replay, recipients and
    // re-record on, the list's scroll extent.
    virtual void UploadFinished(bool allSent) = 0;
};

// Uploads a recording to every recipient on a worker thread of its own, which ends by itself.
// Going (or Stop) closes the upload's connection; the thread then touches nothing of the host.
class TLeaveWordUploader {
public:
    TLeaveWordUploader(TJabberSession& session, TLeaveWordUploadHost& host);
    ~TLeaveWordUploader();
    TLeaveWordUploader(const TLeaveWordUploader&) = delete;
    TLeaveWordUploader& operator=(const TLeaveWordUploader&) = delete;

    // The file's extension (".sqa", ".wav") names the remote copies. False while sending.
    bool Start(const TLeaveWordAddresses& addresses, const QString& localPath, const QString& extension,
        std::vector<TLeaveWordRecipient> recipients, const QDate& today = QDate::currentDate());
    // The send button pressed while sending: the upload running fails and the loop stops.
    void Stop();
    bool Sending() const;

    // The recipients as the last send left them.
    const std::vector<TLeaveWordRecipient>& Recipients() const { return recipients_; }

private:
    struct TState;
    // On the GUI thread: what to do with line i.
    enum class TStep { Skip, SkipFailed, Upload };
    TStep PrepareLine(int index);
    void LineResult(int index, bool sent);

    TJabberSession& session_;
    TLeaveWordUploadHost& host_;
    THandOver handOver_;
    std::shared_ptr<TState> state_;
    std::vector<TLeaveWordRecipient> recipients_;
};

} // namespace rilo
