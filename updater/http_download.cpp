/*
 * Fetches one file over plain HTTP, on a worker thread or on the caller's own, and puts it in
 * place with a rename. Download loops over SendRequest, which connects, sends, reads the header
 * and follows redirects, and ReadBody, which writes the body to the temporary file. When a body
 * breaks off, the next pass takes the size of that file from the disk and asks for the rest, so
 * the file itself is the record of progress. Other threads reach the worker through the start gate
 * and the stop flag; the result is to be read after the join.
 */
#include "updater/http_download.h"

#include "platform/system_text.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace rilo::updater {

namespace {

constexpr int kBufferSize = 10240;
constexpr int kLineSize = 1024;
// A header longer than this is no answer of a web server.
constexpr qsizetype kMaxHeaderBytes = 65536;

// An entry takes four characters with its comma, so ParseHttpDate gets the month from the
// position: "mar" is found at 8, and 8 / 4 + 1 = 3.
const QByteArray kMonths = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";

QByteArray TrimBytes(const QByteArray& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // The cast matters: where char is signed, bytes from 0x80 up would be negative and be cut off
    // like white space.
    while (start < end && static_cast<unsigned char>(text[start]) <= 0x20)
        ++start;
    while (end > start && static_cast<unsigned char>(text[end - 1]) <= 0x20)
        --end;
    return text.mid(start, end - start);
}

// The value after the name up to the end of its line, trimmed, taken from the original header
// at the place the lower-cased copy shows; false when the name or the line end is missing.
bool FieldValue(const QByteArray& header, const QByteArray& lower, const char* name, QByteArray& value)
{
    const qsizetype at = lower.indexOf(name);
    if (at < 0)
        return false;
    const qsizetype start = at + qsizetype(std::strlen(name));
    // ReadHeader ends complete lines with CR LF, so the last field of the header has a line end to
    // find as well.
    const qsizetype end = lower.indexOf("\r\n", start);
    if (end < 0)
        return false;
    value = TrimBytes(header.mid(start, end - start));
    return true;
}

// The C library's reading of a decimal number: leading white space and sign, digits up to
// the first other character.
long long ReadNumber(const QByteArray& text)
{
    return std::strtoll(text.constData(), nullptr, 10);
}

// Counts the blocks open to ordinary users, without those reserved for root, and widens to 64 bits
// before multiplying. A failed query gives nothing, which keeps it apart from a full disk's 0.
std::optional<uint64_t> FileSystemFreeSpace(const QString& folder)
{
    struct statvfs info { };
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

} // namespace

// The thread with its start gate. Go is set and read under Mutex, so a ResumeWorker that comes
// before the thread begins to wait is not lost.
struct CHttpDownload::TWorker {
    std::thread Thread;
    std::mutex Mutex;
    std::condition_variable Resumed;
    bool Go = false;
};

CHttpDownload::CHttpDownload() = default;

CHttpDownload::~CHttpDownload()
{
    // A worker that was never resumed still waits at the gate and has to be let through, or the
    // join would not end. The stop flag is set first, so that such a worker gives up in
    // SendRequest before it connects.
    if (worker_ && worker_->Thread.joinable()) {
        Stop();
        ResumeWorker();
        worker_->Thread.join();
    }
    CloseSocket();
}

bool CHttpDownload::StartDownload(const QString& address, const QString& target)
{
    // worker_ stays set after the thread has ended, so a second download on the same engine is
    // refused.
    if (worker_)
        return false;
    url_ = address;
    target_ = target;
    // The thread waits on members of this object, so it has to exist before the thread starts.
    worker_ = std::make_unique<TWorker>();
    try {
        worker_->Thread = std::thread([this, address, target] {
            {
                std::unique_lock lock(worker_->Mutex);
                worker_->Resumed.wait(lock, [this] { return worker_->Go; });
            }
            result_ = Download(address, target, false);
        });
    } catch (const std::system_error&) {
        worker_.reset();
        return false;
    }
    return true;
}

void CHttpDownload::ResumeWorker()
{
    if (!worker_)
        return;
    std::lock_guard lock(worker_->Mutex);
    worker_->Go = true;
    worker_->Resumed.notify_all();
}

// Needs a ResumeWorker before it, since the join cannot end while the worker waits at the gate. A
// repeated call returns at once, as the thread is no longer joinable.
void CHttpDownload::WaitWorker()
{
    if (worker_ && worker_->Thread.joinable())
        worker_->Thread.join();
}

void CHttpDownload::Stop()
{
    // The worker reads the flag before every block and between the steps of a request; its
    // waits are bounded by the time-outs, so it notices without a change of priority.
    stop_.store(1);
}

// Runs requests until one of them settles the result. The counters start afresh here but the stop
// flag does not, so a Stop made before the call still holds.
int CHttpDownload::Download(const QString& address, const QString& target, bool force)
{
    force_ = force;
    retryCount_ = 0;
    redirects_ = 0;
    reconnections_ = 0;
    url_ = Trim(address);
    if (url_.isEmpty())
        return kFailed;
    if (!ParseUrl(url_, host_, object_, port_)) {
        url_ = QStringLiteral("http://") + url_;
        if (!ParseUrl(url_, host_, object_, port_))
            return kFailed;
    }
    target_ = Trim(target);
    if (target_.isEmpty())
        return kFailed;
    // The temporary file lies in the target's folder, so the rename in Finish needs no copy across
    // file systems.
    temp_ = target_ + QStringLiteral(".down");
    total_ = done_ = contentLength_ = responseBytes_ = 0;
    bool firstResponse = true;

    for (;;) {
        const int request = SendRequest(false);
        if (request == kRequestOk) {
            const int body = ReadBody(firstResponse);
            if (body >= 0)
                return body;
            // The body broke off: a new connection resumes from the temporary file.
            ++interruptions_;
            // The counter is shared with the send time-outs in SendRequest and is not reset by
            // progress in between. If only bodies break off, a limit of 20 makes the 21st break
            // final.
            if (++reconnections_ > MaxReconnections) {
                CloseSocket();
                return kFailed;
            }
            continue;
        }
        CloseSocket();
        switch (request) {
        case kRequestRetry:
            if (Stopped())
                return kStopped;
            // Mode 2 passes both branches and tries again without counting; mode 0 ends at the
            // first failed request.
            if (RetryMode == 1) {
                if (retryCount_ > MaxRetries)
                    return kFailed;
                ++retryCount_;
            } else if (RetryMode != 2) {
                return kFailed;
            }
            if (RetryDelay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(RetryDelay));
            continue;
        case kRequestStopped:
            return kStopped;
        case kRequestNoSpace:
            diskShortage_ = true;
            return kFailed;
        default:
            return kFailed;
        }
    }
}

// Writes the body of an accepted response into the temporary file. The download's result, or
// -1 when the connection broke off before the body was complete.
int CHttpDownload::ReadBody(bool& firstResponse)
{
    if (contentLength_ == 0) {
        CloseSocket();
        return kFailed;
    }
    const QByteArray tempName = QFile::encodeName(temp_);
    // Opened without O_TRUNC, because the bytes already there are what a resumed download
    // continues. Whether they are kept is decided below, by resume_.
    const int file = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) {
        CloseSocket();
        return kFailed;
    }
    auto closeWith = [&](int result) {
        ::close(file);
        // A broken body may leave its socket open here: the next CreateSocket closes it, and
        // Download does so when it gives up.
        if (result != -1)
            CloseSocket();
        return result;
    };

    struct stat status { };
    if (!force_ && ::fstat(file, &status) == 0 && static_cast<uint64_t>(status.st_size) == total_
        && std::llabs(static_cast<long long>(status.st_mtime) - lastModified_.toSecsSinceEpoch()) <= 2)
        return closeWith(kAlreadyComplete);
    // A resumed body goes after the existing bytes. Any other response starts at byte 0, so the
    // old content is dropped first; otherwise a shorter new file would keep the tail of the old
    // one.
    const bool positioned = resume_ ? ::lseek(file, 0, SEEK_END) >= 0
                                    : ::ftruncate(file, 0) == 0 && ::lseek(file, 0, SEEK_SET) == 0;
    if (!positioned)
        return closeWith(kFailed);

    fileName_ = object_;
    qsizetype slash = object_.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        slash = object_.lastIndexOf(QLatin1Char('\\'));
    // The object "/files/a.zip" gives "a.zip", while a bare "/" has nothing after its slash and is
    // kept whole.
    if (object_.size() > 1 && slash >= 0)
        fileName_ = object_.mid(slash + 1);

    // The flag belongs to Download and outlives this call, so a resumed transfer does not announce
    // its start again.
    if (firstResponse && NotifyEnabled) {
        Notify(2);
        Notify(1);
        Notify(3);
    }
    firstResponse = false;

    std::vector<char> buffer(kBufferSize + 1, 0);
    responseBytes_ = 0;
    do {
        if (Stopped())
            return closeWith(kStopped);
        std::fill(buffer.begin(), buffer.end(), 0);
        // Never more than the answer announced: what follows it is no part of the file.
        const int wanted = static_cast<int>(std::min<uint32_t>(kBufferSize, contentLength_ - responseBytes_));
        const int got = SockReadBlock(*reader_, buffer.data(), wanted, ReceiveTimeout);
        // A closed connection and a time-out end alike here. What has been written stays in the
        // temporary file and sets the start of the next range.
        if (got <= 0)
            return closeWith(-1);
        if (::write(file, buffer.data(), static_cast<size_t>(got)) != got)
            return closeWith(kFailed);
        // The first counter covers this response, the second the whole file: with 500 bytes on
        // disk and 300 announced, they end at 300 and 800.
        responseBytes_ += static_cast<uint32_t>(got);
        done_ += static_cast<uint32_t>(got);
        if (NotifyEnabled)
            Notify(3);
    } while (responseBytes_ < contentLength_);

    ::close(file);
    CloseSocket();
    return Finish();
}

// The temporary file takes the server's time and then the target's place in one rename, so
// that a failed rename leaves the old target as it was.
int CHttpDownload::Finish()
{
    const QByteArray tempName = QFile::encodeName(temp_);
    // The access time is left as it is. A failure to set the time does not keep the file from
    // being renamed.
    const timespec times[2]
        = { { 0, UTIME_OMIT }, { static_cast<time_t>(lastModified_.toSecsSinceEpoch()), 0 } };
    ::utimensat(AT_FDCWD, tempName.constData(), times, 0);
    if (::rename(tempName.constData(), QFile::encodeName(target_).constData()) != 0)
        return kFailed;
    // Download does not clear this flag, so an engine that has finished stops at its next request.
    stop_.store(1);
    return kDownloaded;
}

void CHttpDownload::Notify(int code)
{
    if (!NotifyWindow.Handler)
        return;
    const TDownloadProgress progress { code, total_, done_, fileName_ };
    // The lambda refers to the local report, so Call must not return before the handler has run.
    NotifyWindow.HandOver.Call([&] { NotifyWindow.Handler(NotifyMessage, 2, progress); });
}

// Besides building the text, this sets done_ from the size of the temporary file, which
// SendRequest relies on when it checks the answer. rangeSent tells it whether a partial answer was
// asked for.
QByteArray CHttpDownload::BuildRequest(bool head, bool& rangeSent)
{
    QByteArray request = head ? "HEAD " : "GET ";
    // An HTTP proxy needs the full address to know where to forward the request; otherwise the
    // server gets just the path.
    request += WideToAnsi(ProxyType == static_cast<int>(TProxyType::Http) ? url_ : object_) + " HTTP/1.1\r\n";
    if (ProxyType == static_cast<int>(TProxyType::Http) && ProxyAuth)
        request += "Proxy-Authorization: Basic " + Base64Encode(WideToAnsi(ProxyUser + u':' + ProxyPassword))
            + "\r\n";
    if (ServerAuth)
        request += "Authorization: Basic " + Base64Encode(WideToAnsi(User + u':' + Password)) + "\r\n";
    request += "Host: " + WideToAnsi(host_) + "\r\n";
    request += "Accept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";
    request += "User-Agent: " + WideToAnsi(UserAgent) + "\r\n";
    if (!Referer.isEmpty())
        request += "Referer: " + WideToAnsi(Referer) + "\r\n";
    request += "Connection: close\r\n";
    rangeSent = false;
    struct stat status { };
    // A forced download ignores what is on disk and asks for the whole file. Otherwise 500 bytes
    // there lead to "Range: bytes=500-", which starts at the first byte still wanted.
    if (!force_ && ::stat(QFile::encodeName(temp_).constData(), &status) == 0) {
        done_ = static_cast<uint32_t>(status.st_size);
        if (done_ > 0) {
            request += "Range: bytes=" + QByteArray::number(done_) + "-\r\n";
            rangeSent = true;
        }
    }
    return request + "\r\n";
}

// Reads the header lines up to the empty line into header_.
int CHttpDownload::ReadHeader()
{
    char line[kLineSize + 1];
    for (;;) {
        if (Stopped())
            return kRequestStopped;
        int state = 0;
        if (SockReadLine(*reader_, line, sizeof line, state, ReceiveTimeout) != 0)
            return kRequestRetry;
        if (state == 0 && line[0] == 0)
            return kRequestOk;
        header_ += line;
        // A nonzero state leaves the line open, so that the next piece read is joined to it. The
        // empty line that ends the header is not stored.
        if (state == 0)
            header_ += "\r\n";
        if (header_.size() > kMaxHeaderBytes)
            return kRequestRetry;
    }
}

// Makes one request and follows redirects within the same call, with a new connection for each
// pass. On kRequestOk the socket stays open with the body still unread, and total_, done_ and
// resume_ are set for ReadBody.
int CHttpDownload::SendRequest(bool head)
{
    for (;;) {
        header_.clear();
        headerLength_ = 0;
        done_ = 0;
        contentLength_ = 0;
        if (!CreateSocket())
            return kRequestFailed;
        if (Stopped())
            return kRequestStopped;

        const TProxySettings proxy { ProxyType, WideToAnsi(ProxyHost), ProxyPort, ProxyAuth,
            WideToAnsi(ProxyUser), WideToAnsi(ProxyPassword) };
        const TConnectResult connected = ProxyConnect(socket_, *reader_, proxy, WideToAnsi(host_), port_,
            { ConnectTimeout, SendTimeout, ReceiveTimeout });
        if (connected != TConnectResult::Connected)
            return connected == TConnectResult::Failure ? kRequestFailed : kRequestRetry;
        if (Stopped())
            return kRequestStopped;

        bool rangeSent = false;
        const QByteArray request = BuildRequest(head, rangeSent);
        const int size = static_cast<int>(request.size());
        if (SockSendAll(socket_, request.constData(), size, SendTimeout) < size) {
            // A send time-out starts over with a new socket while the shared allowance lasts.
            // Other send errors go back to Download, where RetryMode decides.
            if (SockGetLastError() == kSockErrTimedOut && ++reconnections_ <= MaxReconnections)
                continue;
            return kRequestRetry;
        }
        if (Stopped())
            return kRequestStopped;

        const int read = ReadHeader();
        if (read != kRequestOk)
            return read;
        headerLength_ = static_cast<int>(header_.size());
        uint32_t length = 0;
        int status = 0;
        const int parsed = ParseResponseHeader(header_, length, status, lastModified_);

        uint64_t freeBytes = 0;
        CheckDiskSpace(freeBytes);
        // Redirects and errors leave the length at 0 and therefore pass this test. A failed query
        // counts as 0 free bytes, so an announced body is then refused.
        if (freeBytes < length)
            return kRequestNoSpace;

        switch (parsed) {
        case kHeaderAccept:
            contentLength_ = length;
            resume_ = false;
            if (!rangeSent) {
                total_ = length;
            } else if (status == 206) {
                // Only the rest of the file this one continues: a range from anywhere else
                // would be written after bytes it does not follow.
                if (rangeStart_ != static_cast<int64_t>(done_))
                    return kRequestFailed;
                // The sum is formed in 64 bits, because in 32 bits it would wrap and pass as a
                // small total.
                if (uint64_t(done_) + length > UINT32_MAX)
                    return kRequestFailed;
                resume_ = true;
                total_ = done_ + length;
            } else {
                // The server ignored the range and sends the whole file, so the count goes back to
                // 0 and ReadBody empties the temporary file.
                done_ = 0;
                total_ = length;
            }
            return kRequestOk;
        case kHeaderServerError:
            return kRequestRetry;
        case kHeaderRedirected:
            if (++redirects_ > MaxRedirects)
                return kRequestFailed;
            // The parser has already stored the new host, port and object, so the next pass
            // connects to the new place.
            continue;
        default:
            return kRequestFailed;
        }
    }
}

bool CHttpDownload::ParseUrl(const QString& address, QString& host, QString& object, uint16_t& port)
{
    const QString text = Trim(address);
    host.clear();
    object.clear();
    port = 0;
    const qsizetype scheme = text.indexOf(QStringLiteral("://"));
    if (scheme < 0 || text.left(scheme + 3).toLower() != QStringLiteral("http://"))
        return false;
    const QString rest = text.mid(scheme + 3);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    object = rest.mid(slash);
    const QString hostPort = rest.left(slash);
    const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        host = hostPort;
        port = 80;
    } else {
        host = hostPort.left(colon);
        port = static_cast<uint16_t>(std::atoi(hostPort.mid(colon + 1).toLatin1().constData()));
    }
    return true;
}

// Does more than parse: a redirect rewrites the address, its parts and the Referer, and
// rangeStart_ is set from the answer. The reset at the top keeps values of an earlier response
// from counting for this one.
int CHttpDownload::ParseResponseHeader(
    const QByteArray& header, uint32_t& length, int& status, QDateTime& lastModified)
{
    length = 0;
    status = 0;
    rangeStart_ = -1;
    lastModified = QDateTime::currentDateTimeUtc();
    // Names are found in a lower-cased copy; values are taken from the header as sent. The
    // copy changes ASCII letters only, so the places are the same.
    const QByteArray lower = header.toLower();

    const qsizetype lineEnd = lower.indexOf("\r\n");
    if (lineEnd < 0)
        return kHeaderFailure;
    const QByteArray statusLine = TrimBytes(lower.left(lineEnd));
    const qsizetype space = statusLine.indexOf(' ');
    const qsizetype nextSpace = space < 0 ? -1 : statusLine.indexOf(' ', space + 1);
    if (nextSpace < 0)
        return kHeaderFailure;
    status = static_cast<int>(ReadNumber(statusLine.mid(space + 1, nextSpace - space - 1)));

    if (status >= 300 && status <= 399) {
        QByteArray location;
        if (!FieldValue(header, lower, "location:", location))
            return kHeaderFailure;
        // Taken before url_ changes, so the next request names the page that redirected it.
        Referer = url_;
        QString value = AnsiToWide(location);
        if (value.toLower().contains(QStringLiteral("http://"))) {
            url_ = value;
            return ParseUrl(url_, host_, object_, port_) ? kHeaderRedirected : kHeaderFailure;
        }
        value.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (value.startsWith(QLatin1Char('/'))) {
            object_ = value;
            // The address follows the object, so that a proxy request line and the next
            // redirect's base name the new place.
            url_ = QStringLiteral("http://") + host_
                + (port_ == 80 ? QString() : u':' + QString::number(port_)) + object_;
            return kHeaderRedirected;
        }
        int up = 0;
        for (qsizetype at = value.indexOf(QStringLiteral("../")); at >= 0;
             at = value.indexOf(QStringLiteral("../"))) {
            value = value.mid(at + 3);
            ++up;
        }
        QString base = url_;
        for (int i = 0; i <= up; ++i)
            base = base.left(std::max<qsizetype>(0, base.lastIndexOf(QLatin1Char('/'))));
        url_ = base + u'/' + value;
        return ParseUrl(url_, host_, object_, port_) ? kHeaderRedirected : kHeaderFailure;
    }
    if (status >= 500)
        return kHeaderServerError;
    if (status >= 400)
        return kHeaderFailure;

    QByteArray value;
    // ReadBody knows the end of the body by this count alone, so an answer without a length is
    // refused.
    if (!FieldValue(header, lower, "content-length:", value))
        return kHeaderFailure;
    // Lengths are counted in 32 bits: a length that is no number, is negative or does not fit
    // would read as a full disk or wrap to a small size that then counts as the whole file.
    const QByteArray digits = TrimBytes(value);
    // The largest 32-bit value, 4294967295, has ten digits. Longer text is refused here, and ten
    // digits above that value by the comparison below.
    bool numeric = !digits.isEmpty() && digits.size() <= 10;
    for (const char c : digits)
        numeric = numeric && c >= '0' && c <= '9';
    const qulonglong announced = numeric ? digits.toULongLong(&numeric) : 0;
    if (!numeric || announced > UINT32_MAX)
        return kHeaderFailure;
    length = static_cast<uint32_t>(announced);
    if (FieldValue(header, lower, "last-modified:", value)) {
        const QDateTime parsed = ParseHttpDate(value.toLower());
        if (parsed.isValid())
            lastModified = parsed;
    }
    if (FieldValue(header, lower, "content-range:", value)) {
        const QByteArray range = value.toLower();
        if (range.startsWith("bytes ") && range.size() > 6 && range[6] >= '0' && range[6] <= '9')
            rangeStart_ = ReadNumber(range.mid(6));
    }
    return kHeaderAccept;
}

// Reads by fixed positions after the comma: "tue, 05 mar 2024 10:20:30 gmt" gives day 05 at 0, the
// month at 3, then the year up to the next blank and the time after it. An unknown month becomes
// January; with no comma the result is invalid, and the caller keeps the current time.
QDateTime CHttpDownload::ParseHttpDate(const QByteArray& text)
{
    const qsizetype comma = text.indexOf(',');
    if (comma < 0)
        return {};
    QByteArray rest = text.mid(comma + 1);
    while (rest.startsWith(' '))
        rest.remove(0, 1);
    const int day = std::atoi(rest.left(2).constData());
    const qsizetype monthAt = kMonths.indexOf(rest.mid(3, 3).toLower());
    const int month = monthAt < 0 || rest.mid(3, 3).size() < 3 ? 1 : static_cast<int>(monthAt / 4 + 1);
    QByteArray tail = rest.mid(6);
    while (tail.startsWith(' '))
        tail.remove(0, 1);
    int year = 2000;
    int hour = 0;
    int minute = 0;
    int second = 0;
    qsizetype separator = -1;
    for (qsizetype i = 0; i < tail.size(); ++i) {
        if (tail[i] == ' ' || tail[i] == '\t') {
            separator = i;
            break;
        }
    }
    if (separator >= 0) {
        year = std::atoi(tail.left(separator).constData());
        const QByteArray time = tail.mid(separator + 1);
        hour = std::atoi(time.left(2).constData());
        minute = std::atoi(time.mid(3, 2).constData());
        second = std::atoi(time.mid(6, 2).constData());
    }
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

bool CHttpDownload::CheckDiskSpace(uint64_t& freeBytes) const
{
    // The space that matters is that of the folder the file is written to.
    const QString folder = QFileInfo(target_).absolutePath();
    const std::optional<uint64_t> found = FreeSpace ? FreeSpace(folder) : FileSystemFreeSpace(folder);
    freeBytes = found.value_or(0);
    return found.has_value();
}

// Closes the previous connection first, so the repeated passes of SendRequest do not pile up open
// sockets.
bool CHttpDownload::CreateSocket()
{
    CloseSocket();
    socket_ = SockCreate(AF_INET, SOCK_STREAM, 0);
    if (socket_ == kInvalidSock)
        return false;
    reader_ = SockReaderCreate(socket_, kBufferSize);
    if (!reader_) {
        CloseSocket();
        return false;
    }
    return true;
}

void CHttpDownload::CloseSocket()
{
    SockReaderFree(std::move(reader_), false);
    if (socket_ != kInvalidSock)
        SockClose(socket_, true);
    // The marker keeps a later call from closing the same descriptor twice; several paths close
    // more than once.
    socket_ = kInvalidSock;
}

QByteArray Base64Encode(const QByteArray& text)
{
    // Qt puts no line breaks into the result, so long credentials stay within one header line.
    return text.toBase64();
}

} // namespace rilo::updater
