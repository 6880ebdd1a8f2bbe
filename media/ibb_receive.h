#pragma once

// The receiving side of a file pushed in-band: each packet's Base64 data is inflated (one
// deflate stream across the packets) into the target file, with the progress, the end and the
// failure shown by the transfer window that owns the receive.

#include <QFile>
#include <QString>

#include <zlib.h>

namespace rilo {

class TXMLTag;

// What the receive shows in its transfer window.
class TIbbReceiveView {
public:
    virtual ~TIbbReceiveView() = default;
    // The file the user chose to receive into (the window's edtRCVFileName).
    virtual QString ReceiveTarget() = 0;
    // The progress bar (0 to 100) and the chat window's transfer tab (0 to 100).
    virtual void ShowProgress(int bar, int tab) = 0;
    virtual void ShowStatus(const QString& text) = 0;
    virtual void Toast(const QString& text) = 0;
    // A transfer event in the peer's chat window.
    virtual void LogTransferEvent(const QString& text) = 0;
    // The file is whole: it is kept, and the window's button opens it.
    virtual void ReceiveComplete() = 0;
    virtual void CloseWindow() = 0;
};

class TIbbFileReceiver {
public:
    // A packet inflating to more than this is no block of a peer's file.
    static constexpr qsizetype MaxPacketOutput = 1024 * 1024;

    TIbbFileReceiver(TIbbReceiveView& view, const QString& filePath);
    ~TIbbFileReceiver();
    TIbbFileReceiver(const TIbbFileReceiver&) = delete;
    TIbbFileReceiver& operator=(const TIbbFileReceiver&) = delete;

    // The window's reaction to a packet of its stream.
    void IbbPacketReceived(TXMLTag& iq);
    // The user accepted the file: data may come from now on (data before it ends the receive).
    void Accept() { accepted_ = true; }
    bool Accepted() const { return accepted_; }

    int IbbSeq() const { return seq_; }
    int IbbTotal() const { return total_; }
    bool Finished() const { return finished_; }
    bool Succeeded() const { return succeeded_; }
    qint64 Written() const { return written_; }

private:
    bool Open();
    bool WriteData(const QString& base64);
    void Fail();
    void EndStream();

    TIbbReceiveView& view_;
    QString filePath_;
    QFile file_;
    z_stream zip_ {};
    bool zipOpen_ = false;
    int seq_ = 0;
    int total_ = 0;
    // The block due next: a stream that skips one cannot be whole.
    int nextSeq_ = 0;
    qint64 written_ = 0;
    bool accepted_ = false;
    bool finished_ = false;
    bool succeeded_ = false;
};

} // namespace rilo
