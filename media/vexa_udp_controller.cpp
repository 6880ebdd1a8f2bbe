#include "media/vexa_udp_controller.h"

#include "core/jabber_id.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "media/udp_datagram.h"
#include "platform/tcp_socket.h"
#include "text/language_strings.h"

#include <QDebug>
#include <QtEndian>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QVariant>

#include <algorithm>
#include <mutex>
#include <thread>
#include <exception>

namespace rilo {

namespace {

const QString NsUdp = QStringLiteral("Vexa:iq:udp");
const QByteArray ProbeText = QByteArrayLiteral("QUVO GET UDP INFO");
constexpr int ReceiveBufferBytes = 32768;

// The context's active session.
class TContextSessionLink : public TUdpSessionLink {
public:
    explicit TContextSessionLink(TSessionContext& context)
        : context_(context)
    {
    }
    bool Active() const override { return context_.ActiveSession && context_.ActiveSession->Active(); }
    QString LocalAddress() const override
    {
        TXMLStream* stream = context_.ActiveSession ? context_.ActiveSession->Stream() : nullptr;
        return stream ? stream->LocalAddress() : QString();
    }
    QString ServerHost() const override
    {
        return context_.ActiveSession ? context_.ActiveSession->GetServer() : QString();
    }

private:
    TSessionContext& context_;
};

// The first address of this computer's name, looked up once per process on a thread of its
// own (the name may go to a name server); until that answers, the first IPv4 address of an
// interface that is up, which needs no look-up.
QString FirstHostAddress()
{
    // Never freed: the look-up may still run while the process ends.
    struct TOwnName {
        std::mutex Lock;
        QString Found;
        bool Started = false;
    };
    static TOwnName* const own = new TOwnName;
    {
        std::lock_guard guard(own->Lock);
        if (!own->Found.isEmpty())
            return own->Found;
        if (!own->Started) {
            own->Started = true;
            std::thread([] {
                try {
                    const QByteArray bytes = ResolveIPv4(QHostInfo::localHostName());
                    if (bytes.size() == 4) {
                        const QString text = QHostAddress(qFromBigEndian<quint32>(bytes.constData())).toString();
                        std::lock_guard guard(own->Lock);
                        own->Found = text;
                    }
                } catch (const ESocketError&) {
                }
            }).detach();
        }
    }
    for (const QNetworkInterface& face : QNetworkInterface::allInterfaces()) {
        if (!face.flags().testFlag(QNetworkInterface::IsUp) || face.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : face.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

QString Ipv4Text(const QHostAddress& address)
{
    return QHostAddress(address.toIPv4Address()).toString();
}

} // namespace

TVexaUDPController::TVexaUDPController(TSessionContext& context, quint16 port, TUdpControllerOptions options)
    : context_(context)
    , options_(std::move(options))
    , link_(options_.Session)
{
    if (!link_) {
        ownLink_ = std::make_unique<TContextSessionLink>(context_);
        link_ = ownLink_.get();
    }
    // Peers send to the endpoints this socket announces, so it never goes through a proxy; this
    // also spares binding the system's proxy look-up at start.
    socket_.setProxy(QNetworkProxy::NoProxy);
    // The next port while one is taken, up to the last there is.
    for (quint32 candidate = port; candidate <= 65535 && !bound_; ++candidate) {
        bound_ = socket_.bind(options_.BindAddress, static_cast<quint16>(candidate));
        if (bound_)
            port_ = static_cast<quint16>(candidate);
    }
    if (bound_) {
        socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(ReceiveBufferBytes));
        connect(&socket_, &QUdpSocket::readyRead, this, &TVexaUDPController::ReadPending);
    } else {
        qWarning() << "No free UDP port from" << port;
    }
    probeTimer_ = MakeTimer();
    probeTimer_->SetHandler([this] { ProbeTick(); });
    probeTimer_->Start(ProbeIntervalMs);
}

TVexaUDPController::~TVexaUDPController()
{
    // A look-up still running ends by itself; its answer is dropped.
    lookup_.Close();
    probeTimer_->Stop();
    socket_.close();
    while (!tasks_.empty()) {
        std::shared_ptr<TVexaBaseUDPTask> task = tasks_.back();
        try {
            task->Destroy();
        } catch (const std::exception& error) {
            qWarning() << "Freeing a UDP task failed:" << error.what();
        }
        if (!tasks_.empty() && tasks_.back() == task)
            tasks_.pop_back();
        task.reset();
    }
    life_.Expire();
}

qint64 TVexaUDPController::Now() const
{
    if (options_.Now)
        return options_.Now();
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

std::unique_ptr<TTimer> TVexaUDPController::MakeTimer() const
{
    return rilo::MakeTimer(options_.Timers ? options_.Timers : context_.Timers);
}

// ---- registry ----

std::weak_ptr<TVexaBaseUDPTask> TVexaUDPController::CreateTask(const QUuid& guid, QObject* owner)
{
    tasks_.push_back(std::make_shared<TVexaBaseUDPTask>(*this, owner, guid));
    return tasks_.back();
}

std::weak_ptr<TVexaBaseUDPTask> TVexaUDPController::FindTaskByGuid(const QUuid& guid) const
{
    const auto found = std::find_if(tasks_.begin(), tasks_.end(),
        [&](const auto& task) { return task->Guid() == guid && !task->Destroyed(); });
    return found == tasks_.end() ? std::weak_ptr<TVexaBaseUDPTask>() : *found;
}

std::weak_ptr<TVexaBaseUDPTask> TVexaUDPController::FindTask(const QString& guidText) const
{
    const auto guid = GuidFromText(guidText);
    return guid ? FindTaskByGuid(*guid) : std::weak_ptr<TVexaBaseUDPTask>();
}

void TVexaUDPController::RemoveTask(TVexaBaseUDPTask& task)
{
    // Whoever is inside the task holds it until they return.
    std::erase_if(tasks_, [&](const auto& held) { return held.get() == &task; });
}

// ---- datagrams ----

void TVexaUDPController::SendDatagram(const QHostAddress& address, quint16 port, const QByteArray& datagram)
{
    // Errors are swallowed: the task's timer resends.
    socket_.writeDatagram(datagram, address, port);
}

void TVexaUDPController::ReadPending()
{
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        if (!datagram.isValid())
            continue;
        const QHostAddress from = datagram.senderAddress();
        const quint16 port = static_cast<quint16>(datagram.senderPort());
        if (filter_ && !filter_(datagram.data(), from, port))
            continue;
        ProcessDatagram(datagram.data(), from, port);
    }
}

void TVexaUDPController::ProcessDatagram(const QByteArray& datagram, const QHostAddress& from, quint16 port)
{
    if (!link_->Active())
        return;
    if (port == port_ && Ipv4Text(from) == link_->LocalAddress())
        return;
    // Probes go out only after 30 s without anything coming in.
    probeTimer_->Stop();
    probeTimer_->Start(ProbeIntervalMs);

    if (datagram.size() < UdpHeaderSize) {
        // A probe reply counts only from the server's probe port.
        if (port != options_.ProbePort || !from.isEqual(ServerAddress(), QHostAddress::TolerantConversion))
            return;
        const QString text = QString::fromLatin1(datagram);
        const qsizetype colon = text.indexOf(u':');
        bool numeric = false;
        const uint publicPort = text.mid(colon + 1).toUInt(&numeric);
        const QString publicIp = text.left(colon);
        const QHostAddress publicAddress(publicIp);
        // Dotted quads only: the address goes out again as a candidate's text.
        if (colon < 0 || !numeric || publicPort == 0 || publicPort > 65535
            || publicAddress.protocol() != QAbstractSocket::IPv4Protocol
            || publicAddress.toString() != publicIp)
            return;
        PublicKnown = true;
        ProbeOutstanding = false;
        PublicIp = publicIp;
        PublicPort = static_cast<quint16>(publicPort);
        if (ProbeAddress.isEmpty())
            ProbeAddress = Ipv4Text(from);
        return;
    }
    const auto header = DecodeUdpHeader(datagram);
    if (!header)
        return;
    // The registry's hold keeps the task while it handles the datagram, even if it ends itself.
    if (const std::shared_ptr<TVexaBaseUDPTask> task = FindTaskByGuid(header->Guid).lock())
        task->DatagramReceived(datagram, *header, from, port);
}

// ---- endpoints and probes ----

QHostAddress TVexaUDPController::ServerAddress()
{
    const QString host = link_->ServerHost();
    const QHostAddress address(host);
    if (!address.isNull() || host.isEmpty())
        return address;
    if (resolvedHost_ == host)
        return resolvedAddress_;
    if (lookupHost_ != host) {
        lookupHost_ = host;
        // The answer comes on the GUI thread; with the controller gone it is dropped.
        lookup_.Close();
        lookup_ = THandOver();
        // On a thread of its own: the resolver may take as long as it likes. Its answer comes
        // back to the GUI thread while the controller lives and this host is still wanted.
        std::thread([host, handOver = lookup_, this] {
            QHostAddress found;
            try {
                const QByteArray bytes = ResolveIPv4(host);
                if (bytes.size() == 4)
                    found = QHostAddress(qFromBigEndian<quint32>(bytes.constData()));
            } catch (const ESocketError&) {
            }
            handOver.Post([this, host, found] {
                if (lookupHost_ != host)
                    return;
                lookupHost_.clear();
                if (found.isNull())
                    return;
                resolvedHost_ = host;
                resolvedAddress_ = found;
                // The probe that waited for the address goes now.
                if (ProbeOutstanding && link_->Active())
                    SendProbe();
            });
        }).detach();
    }
    return {};
}

QStringList TVexaUDPController::GetLocalEndpoints()
{
    QStringList endpoints;
    QString local = link_->LocalAddress();
    if (local.isEmpty() || local == QStringLiteral("127.0.0.1"))
        local = options_.HostAddress ? options_.HostAddress() : FirstHostAddress();
    endpoints.append(local + u':' + QString::number(port_));
    const QString publicEndpoint = PublicIp + u':' + QString::number(PublicPort);
    if (!PublicIp.trimmed().isEmpty() && publicEndpoint != endpoints.first())
        endpoints.append(publicEndpoint);
    if (!PublicKnown && link_->Active())
        SendProbe();
    return endpoints;
}

void TVexaUDPController::SendProbe()
{
    const QHostAddress to = ProbeAddress.isEmpty() ? ServerAddress() : QHostAddress(ProbeAddress);
    ProbeOutstanding = true;
    // A server name still being looked up: the probe goes when the address is known.
    if (to.isNull())
        return;
    if (socket_.writeDatagram(ProbeText, to, options_.ProbePort) < 0)
        ProbeAddress.clear();
}

void TVexaUDPController::ProbeTick()
{
    probeTimer_->Stop();
    if (ProbeOutstanding)
        PublicKnown = false;
    if (link_->Active())
        SendProbe();
    probeTimer_->Start(ProbeIntervalMs);
}

// ---- negotiation ----

void TVexaUDPController::SendIq(std::unique_ptr<TXMLTag> iq)
{
    if (TJabberSession* session = Session(); session && session->Active())
        session->SendTag(std::move(iq));
}

void TVexaUDPController::SendUdpTaskClose(const QString& jid, const QString& guidText)
{
    TJabberSession* session = Session();
    if (!session)
        return;
    auto iq = std::make_unique<TXMLTag>(QStringLiteral("iq"));
    iq->SetAttr(QStringLiteral("type"), QStringLiteral("set"));
    iq->SetAttr(QStringLiteral("to"), jid);
    iq->SetAttr(QStringLiteral("id"), session->NewID());
    TXMLTag* query = iq->AddChild(QStringLiteral("query"));
    query->SetAttr(QStringLiteral("xmlns"), NsUdp);
    query->AddChildWithText(QStringLiteral("taskid"), guidText);
    query->AddChild(QStringLiteral("close"));
    SendIq(std::move(iq));
}

namespace {

std::unique_ptr<TXMLTag> ErrorIq(const QString& jid, const QString& id, const QString& text)
{
    auto iq = std::make_unique<TXMLTag>(QStringLiteral("iq"));
    iq->SetAttr(QStringLiteral("type"), QStringLiteral("error"));
    iq->SetAttr(QStringLiteral("to"), jid);
    iq->SetAttr(QStringLiteral("id"), id);
    iq->AddChildWithText(QStringLiteral("error"), text);
    return iq;
}

void AddContent(TXMLTag& offer, const QString& type, const QString& text, const QString& button = QString())
{
    TXMLTag* content = offer.AddChildWithText(QStringLiteral("content"), text);
    content->SetAttr(QStringLiteral("type"), type);
    if (!button.isEmpty())
        content->SetAttr(QStringLiteral("buttype"), button);
}

} // namespace

void TVexaUDPController::SendIqError(const QString& jid, const QString& id, const QString& code)
{
    // Only answers to a request: without its id there is nothing to answer.
    if (id.isEmpty())
        return;
    auto iq = ErrorIq(jid, id, LangStr("P2P", "122"));
    iq->FirstChild(QStringLiteral("error"))->SetAttr(QStringLiteral("code"), code);
    SendIq(std::move(iq));
}

void TVexaUDPController::SendShareRefusal(const QString& jid, const QString& id)
{
    if (!id.isEmpty())
        SendIq(ErrorIq(jid, id, LangStr("Transfer", "015_msg")));
}

void TVexaUDPController::WithdrawOffer(TVexaBaseUDPTask& task, bool notify)
{
    if (offerView_)
        offerView_->WithdrawOffer(task, notify);
}

void TVexaUDPController::HandleUdpNegotiation(TXMLTag& iq)
{
    TJabberSession* session = Session();
    TXMLTag* query = iq.FirstChild(QStringLiteral("query"));
    if (!session || !query || !query->HasChild(QStringLiteral("taskid")))
        return;
    // Answers go to the full JID: a query to the bare JID would reach no resource.
    const QString sender = iq.GetAttr(QStringLiteral("from"));
    const QString from = TJabberID(sender).BareJid();
    const QString id = iq.GetAttr(QStringLiteral("id"));
    const auto guid = GuidFromText(query->ChildText(QStringLiteral("taskid")));
    if (!guid)
        return;
    QStringList hosts;
    for (TXMLTag* host : query->ChildTagsNamed(QStringLiteral("host"))) {
        if (hosts.size() == MaxPeerCandidates)
            break;
        hosts.append(host->Text());
    }

    if (const std::shared_ptr<TVexaBaseUDPTask> task = FindTaskByGuid(*guid).lock()) {
        // Only the task's own peer may close it or move it to other endpoints.
        if (from.compare(TJabberID(task->PeerJid).BareJid(), Qt::CaseInsensitive) != 0)
            return;
        if (query->HasChild(QStringLiteral("close"))) {
            // A transfer window running the task ends it its own way.
            if (task->OnPeerClose) {
                const TVexaBaseUDPTask::TTaskEvent event = task->OnPeerClose;
                event(*task);
                return;
            }
            task->OfferState = 2;
            task->Destroy();
            return;
        }
        // The peer's own connect may have made the connection before its answer came.
        if (task->Connected)
            return;
        task->CandidateIndex = 0;
        task->Connect(hosts);
        return;
    }
    if (query->HasChild(QStringLiteral("close")))
        return;
    const QString type = query->ChildText(QStringLiteral("type"));
    if (!query->HasChild(QStringLiteral("type")) || type == QStringLiteral("balance"))
        return;

    const std::shared_ptr<TVexaBaseUDPTask> task = CreateTask(*guid).lock();
    task->PeerJid = from;
    task->PeerAddress = sender;
    TXMLTag* desc = query->FirstChild(QStringLiteral("desc"));
    task->Desc = desc ? desc->Text() : QString();
    const TJabberRosterItem* item = session->Roster().Find(from);
    const QString name = item ? item->GetDisplayName() : from;

    if (type == QStringLiteral("file") || type == QStringLiteral("sharefile")) {
        const bool file = type == QStringLiteral("file");
        if (file ? session->IsDenied(from) : session->IsUnshared(from)) {
            if (file)
                SendUdpTaskClose(sender, GuidText(*guid));
            else
                SendShareRefusal(sender, id);
            task->Destroy();
            return;
        }
        task->TaskType = type;
        task->FileName = desc ? desc->GetAttr(QStringLiteral("filename")) : QString();
        task->OfferHosts = hosts;
        TXMLTag offer(type);
        if (file) {
            task->FileSize = desc ? desc->GetAttr(QStringLiteral("filesize")).toLongLong() : 0;
            // No file has a negative size: such an offer cannot be received.
            if (task->FileSize < 0) {
                SendUdpTaskClose(sender, GuidText(*guid));
                task->Destroy();
                return;
            }
            AddContent(offer, QStringLiteral("0"), name + u' ' + LangStr("Transfer", "068_msg"));
            AddContent(offer, QStringLiteral("1"), LangStr("AudioInfoUnit", "017_fac"), QStringLiteral("01"));
            AddContent(offer, QStringLiteral("0"), LangStr("Transfer", "067_msg"));
            AddContent(offer, QStringLiteral("1"), LangStr("Transfer", "069_msg"), QStringLiteral("02"));
        } else {
            task->RequestId = id;
            AddContent(offer, QStringLiteral("0"),
                QStringLiteral("请求下载您共享的\"%1\"文件?").arg(task->FileName));
            AddContent(offer, QStringLiteral("1"), QStringLiteral("同意"), QStringLiteral("01"));
            AddContent(offer, QStringLiteral("0"), QStringLiteral(","));
            AddContent(offer, QStringLiteral("1"), QStringLiteral("不同意"), QStringLiteral("02"));
        }
        AddContent(offer, QStringLiteral("0"), QStringLiteral("."));
        const QString stopKind = file ? QStringLiteral("filestop") : QStringLiteral("filenamestop");
        if (offerView_ && offerView_->ShowTransferOffer(*task, stopKind, from, offer) && file) {
            task->StopKind = stopKind;
            task->OfferState = 1;
        }
        // Shown or not, an unanswered offer goes in time: a peer's offers must not pile up.
        task->SetOfferTimeout(true, true);
    } else if (type == QStringLiteral("audio")) {
        if (session->IsDenied(from)) {
            SendIqError(sender, id, QStringLiteral("406"));
            task->Destroy();
        } else if (audioRequest_) {
            audioRequest_(*task, from, id, hosts);
        } else {
            // No voice chat to take the call: it goes unanswered.
            task->SetOfferTimeout(true, true);
        }
    } else if (type == QStringLiteral("video")) {
        if (videoRequest_)
            videoRequest_(*task, from, id, hosts);
        else
            // Nobody takes the video: the offer goes with its task in time.
            task->SetOfferTimeout(true, true);
    } else {
        task->Destroy();
    }
}

} // namespace rilo
