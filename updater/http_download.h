#pragma once

// Downloads one file over HTTP/1.1 into a target path on a worker thread of its own: the bytes
// go to the target name + ".down", an interrupted transfer resumes with a byte range, redirects
// are followed, the announced length is checked against the free disk space, and the finished
// file takes the target's place by a rename and the server's modification time.

#include "core/hand_over.h"
#include "updater/socket_layer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace rilo::updater {

// One progress report: code 2, 1, 3 when the first response starts to be written, then 3 after
// every written block.
struct TDownloadProgress {
    int32_t Code = 0;
    uint32_t Total = 0;
    uint32_t Done = 0;
    QString FileName;
};

// Where progress reports go: the handler runs on the GUI thread through the hand-over, and the
// worker waits until it has run.
struct TProgressWindow {
    THandOver HandOver;
    std::function<void(unsigned message, int wParam, const TDownloadProgress& progress)> Handler;
};

// Free bytes available for the target's folder; nothing when the query fails.
using TFreeSpaceQuery = std::function<std::optional<uint64_t>(const QString& folder)>;

class CHttpDownload {
public:
    // Results of a download.
    enum : int { kDownloaded = 0, kAlreadyComplete = 1, kStopped = 2, kFailed = 3 };
    // Results of one request.
    enum : int {
        kRequestOk = 0,
        kRequestRetry = 1,
        kRequestStopped = 2,
        kRequestFailed = 3,
        kRequestNoSpace = 4
    };
    // Results of parsing a response header.
    enum : int { kHeaderAccept = 0, kHeaderServerError = 1, kHeaderRedirected = 2, kHeaderFailure = 3 };

    CHttpDownload();
    ~CHttpDownload();
    CHttpDownload(const CHttpDownload&) = delete;
    CHttpDownload& operator=(const CHttpDownload&) = delete;

    // Settings.
    QString UserAgent = QStringLiteral("HttpDownload/2.0");
    QString Referer;
    int ConnectTimeout = 10000;
    int ReceiveTimeout = 100000;
    int SendTimeout = 10000;
    int RetryMode = 0; // 0 none, 1 at most MaxRetries, 2 without limit
    int RetryDelay = 0; // ms
    int MaxRetries = 0;
    bool NotifyEnabled = false;
    TProgressWindow NotifyWindow;
    unsigned NotifyMessage = 0;
    bool ServerAuth = false;
    QString User;
    QString Password;
    int ProxyType = 0; // a TProxyType value
    QString ProxyHost;
    uint16_t ProxyPort = 0;
    bool ProxyAuth = false;
    QString ProxyUser;
    QString ProxyPassword;
    // Bounds of one download: redirects followed, and new connections after an interrupted
    // body or a send time-out.
    int MaxRedirects = 10;
    int MaxReconnections = 20;
    // The free-space query; the default asks the file system.
    TFreeSpaceQuery FreeSpace;

    // Stores the address and target and creates the worker, which waits for ResumeWorker.
    // False when the worker cannot be created. An engine performs one download.
    bool StartDownload(const QString& address, const QString& target);
    void ResumeWorker();
    // Waits for the worker's end.
    void WaitWorker();
    // Asks the running download to stop; any thread.
    void Stop();

    // The download itself, on the calling thread.
    int Download(const QString& address, const QString& target, bool force);
    int SendRequest(bool head);
    static bool ParseUrl(const QString& address, QString& host, QString& object, uint16_t& port);
    int ParseResponseHeader(const QByteArray& header, uint32_t& length, int& status, QDateTime& lastModified);
    static QDateTime ParseHttpDate(const QByteArray& text);
    bool CheckDiskSpace(uint64_t& freeBytes) const;
    bool CreateSocket();
    void CloseSocket();

    // The outcome, read after the worker ended.
    int Result() const { return result_; }
    bool DiskShortage() const { return diskShortage_; }

    // State of the download, for the owner and tests.
    const QString& Url() const { return url_; }
    const QString& Host() const { return host_; }
    const QString& Object() const { return object_; }
    uint16_t Port() const { return port_; }
    const QString& FileName() const { return fileName_; }
    const QString& Target() const { return target_; }
    const QString& Temp() const { return temp_; }
    uint32_t Total() const { return total_; }
    uint32_t Done() const { return done_; }
    uint32_t ContentLength() const { return contentLength_; }
    uint32_t ResponseBytes() const { return responseBytes_; }
    bool Resume() const { return resume_; }
    const QByteArray& Header() const { return header_; }
    const QDateTime& LastModified() const { return lastModified_; }
    int Interruptions() const { return interruptions_; }
    int RetryCount() const { return retryCount_; }
    int Redirects() const { return redirects_; }

private:
    struct TWorker;

    bool Stopped() const { return stop_.load() != 0; }
    void Notify(int code);
    QByteArray BuildRequest(bool head, bool& rangeSent);
    int ReadHeader();
    int ReadBody(bool& firstResponse);
    int Finish();

    QString url_;
    QString host_;
    QString object_;
    uint16_t port_ = 80;
    QString fileName_;
    QString target_;
    QString temp_;
    bool force_ = false;
    std::atomic<int> stop_ { 0 };
    bool resume_ = false;
    uint32_t total_ = 0;
    uint32_t done_ = 0;
    uint32_t contentLength_ = 0;
    uint32_t responseBytes_ = 0;
    QByteArray header_;
    int headerLength_ = 0;
    QDateTime lastModified_;
    int interruptions_ = 0;
    int retryCount_ = 0;
    int redirects_ = 0;
    int reconnections_ = 0;
    // The start of the range a 206 answer covers; -1 when the answer named none.
    int64_t rangeStart_ = -1;
    TSock socket_ = kInvalidSock;
    std::unique_ptr<SockReader> reader_;
    std::unique_ptr<TWorker> worker_;
    bool diskShortage_ = false;
    int result_ = kFailed;
};

// Standard Base64, filled up with "=".
QByteArray Base64Encode(const QByteArray& text);

} // namespace rilo::updater
