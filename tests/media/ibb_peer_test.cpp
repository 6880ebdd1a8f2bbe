// In-band bytestream requests of a real slixmpp peer through the test Prosody, answered by the
// transfer windows: a pushed file is received byte for byte into the window's target once the
// user accepts; a push that continues an accepted UDP receive goes on in that window, with its
// progress on the chat window's transfer page; refusals, cancels and broken block counts end
// the receive without a file; a request for a shared file is refused and nothing of the user's
// files goes out; the share list is only acknowledged.

#include "media/file_transfer.h"
#include "media/ibb_controller.h"
#include "media/ibb_receive.h"
#include "media/media_services.h"
#include "media/udp_datagram.h"
#include "media/vexa_udp_task.h"

#include "core/jabber_id.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/responders.h"
#include "text/language_strings.h"

#include "slix_client.h"

#include "support/gui_application.h"
#include "support/manual_clock.h"
#include "support/prosody_fixture.h"
#include "support/random_bytes.h"
#include "support/shown_text.h"
#include "support/transfer_client.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTabWidget>

#include <zlib.h>

#include <algorithm>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using peers::SlixClient;
using test::PumpUntil;
using test::Q;

// The chat window of a transfer: its file pages, and the notes written into it.
class RecordingChat : public TTransferChat {
public:
    RecordingChat() { pages = new QTabWidget(&widget); }
    QWidget* ChatWidget() override { return &widget; }
    QTabWidget* FilePages() override { return pages; }
    void CheckFilePanel() override { }
    void RemoveFilePage(const QString& caption) override { removed << caption; }
    void LogTransferEvent(const QString& text, const QString&) override { events << text; }
    void AppendStatusLine(const QString& text) override { lines << text; }
    void AppendLinkLine(const QString& text) override { lines << text; }
    void AlertIncoming(bool, const QString& text) override { lines << text; }

    QWidget widget;
    QTabWidget* pages;
    QStringList removed;
    QStringList events;
    QStringList lines;
};

// A client whose transfer windows answer in-band requests.
struct IbbClient : test::TransferClient {
    IbbClient(const QString& folder, const peers::ProsodyServer& server, const QString& user,
        test::ManualClock& clock)
        : TransferClient(folder, server, user, clock)
    {
        ibb = std::make_unique<TJabberIBBController>(context, &media->Controller(), transfers.get());
        transfers->SetIbb(ibb.get());
        static_cast<TClientMediaServices&>(media->Services()).OnIbbPacket
            = [this](TXMLTag& iq) { ibb->HandleIbbPacket(iq); };
    }
    bool End() override
    {
        static_cast<TClientMediaServices&>(media->Services()).OnIbbPacket = nullptr;
        transfers->SetIbb(nullptr);
        ibb.reset();
        return TransferClient::End();
    }
    // The only open transfer window.
    TfrmTransfer* Window() const
    {
        const QList<TfrmTransfer*> open = transfers->OpenWindows();
        return open.size() == 1 ? open.first() : nullptr;
    }

    std::unique_ptr<TJabberIBBController> ibb;
};

// The file as a sender writes it: one deflate stream over blocks of up to 4,096 bytes, each
// block flushed, the last one finishing the stream; one data packet per block.
std::vector<std::string> DeflatedBlocks(const QByteArray& file, int blocks, bool finish = true)
{
    z_stream zip {};
    deflateInit(&zip, Z_DEFAULT_COMPRESSION);
    std::vector<std::string> out;
    const qsizetype step = blocks > 0 ? (file.size() + blocks - 1) / std::max(1, blocks) : 0;
    for (int i = 0; i < blocks; ++i) {
        QByteArray input = file.mid(i * step, step);
        const bool last = finish && i + 1 == blocks;
        zip.next_in = reinterpret_cast<Bytef*>(input.data());
        zip.avail_in = static_cast<uInt>(input.size());
        QByteArray produced;
        int result = Z_OK;
        do {
            char buffer[8192];
            zip.next_out = reinterpret_cast<Bytef*>(buffer);
            zip.avail_out = sizeof buffer;
            result = deflate(&zip, last ? Z_FINISH : Z_PARTIAL_FLUSH);
            produced.append(buffer, sizeof buffer - zip.avail_out);
        } while (zip.avail_out == 0 || (last && result != Z_STREAM_END));
        out.push_back(produced.toBase64().toStdString());
    }
    deflateEnd(&zip);
    return out;
}

class IbbPeerTest : public test::ProsodyClientTest {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        test::ProsodyClientTest::SetUp();
        LoadLanguageStrings(QString(), 936);
        server.emplace();
        for (const char* user : { "alice", "bob" })
            server->AddAccount(user, "pw");
        // Bob is a contact of alice's under a name with markup (where his own nickname notices
        // end up); only a test that fetches the roster sees it.
        server->SetRoster("alice", { { .jid = server->Jid("bob"), .name = test::kMarkupName.toStdString() } });
        alice = &AddClient<IbbClient>(*server, QStringLiteral("alice"), clock);
        ASSERT_TRUE(alice->LogIn()) << alice->Events();
        // The peer is an independent client.
        bob.emplace(*server, "bob", "pw");
        aliceJid = alice->session->GetFullJid().toStdString();
    }

    std::string Query(const std::string& sid, const std::string& attributes, const std::string& children)
    {
        return "<query xmlns='http://jabber.org/protocol/ibb' sid='" + sid + "'" + attributes + ">" + children
            + "</query>";
    }
    void Set(const std::string& id, const std::string& query)
    {
        bob->Send("<iq type='set' to='" + aliceJid + "' id='" + id + "'>" + query + "</iq>");
    }
    // Bob pushes a file of that name: the request, then (after the answer) its data packets.
    void Push(const std::string& sid, const std::string& name)
    {
        Set("push-" + sid,
            Query(sid, "", "<taskinfo tasktype='sendfile'><filename>" + name + "</filename></taskinfo>"));
    }
    void SendData(const std::string& sid, const std::vector<std::string>& blocks, int total)
    {
        for (size_t i = 0; i < blocks.size(); ++i) {
            const bool last = i + 1 == blocks.size();
            Set("d" + std::to_string(i),
                Query(sid, " seq='" + std::to_string(i) + "' totalseq='" + std::to_string(total) + "'",
                    "<data>" + blocks[i] + "</data>" + (last ? "<close/>" : "")));
        }
    }
    std::optional<peers::SlixStanza> Answer(const std::string& id)
    {
        return bob->Find([&](const peers::SlixStanza& s) { return s.name == "iq" && s.id == id; });
    }
    // The close alice sent for the stream.
    std::optional<peers::SlixStanza> CloseOf(const std::string& sid)
    {
        return bob->Find([&](const peers::SlixStanza& s) {
            return s.name == "iq" && s.type == "set" && s.Contains("sid=\"" + sid + "\"")
                && s.Contains("<close");
        });
    }
    // Bob pushes; alice's new window opens for it.
    TfrmTransfer* PushIntoNewWindow(const std::string& sid, const std::string& name)
    {
        Push(sid, name);
        EXPECT_TRUE(PumpUntil([&] { return alice->Window() && alice->Window()->IbbSid == Q(sid); }));
        return alice->Window();
    }
    // The user types where the file goes and presses OK.
    void AcceptInto(TfrmTransfer& window, const QString& target)
    {
        window.edtRCVFileName->setText(target);
        window.btnOKClick();
    }

    test::ManualClock clock;
    std::optional<peers::ProsodyServer> server;
    IbbClient* alice = nullptr;
    std::optional<SlixClient> bob;
    std::string aliceJid;
};

TEST_F(IbbPeerTest, APushedFileIsReceivedByteForByteIntoANewWindowOnceTheUserAccepts)
{
    QByteArray file(150000, '\0');
    for (qsizetype i = 0; i < file.size(); ++i)
        file[i] = char(QRandomGenerator::global()->bounded(i % 3 == 0 ? 256 : 8));
    TfrmTransfer* window = PushIntoNewWindow("s1", "../photos/photo.jpg");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Mode, TfrmTransfer::ModeReceive);
    EXPECT_EQ(window->Peer, Q(bob->FullJid()));
    EXPECT_EQ(window->txtFrom->text(), Q(server->Jid("bob")));
    EXPECT_EQ(alice->ui.notices, QStringList { LangStr("Transfer", "019_msg") + Q(server->Jid("bob")) });
    QList<int> progress;
    QObject::connect(window->bar1, &QProgressBar::valueChanged, [&](int value) { progress << value; });
    // Nothing is answered before the user's OK (a later request's answer marks the wait's end).
    Set("list0", Query("l0", "", "<taskinfo tasktype='getsharelist'/>"));
    ASSERT_TRUE(PumpUntil([&] { return Answer("list0").has_value(); }));
    EXPECT_FALSE(Answer("push-s1"));
    const QString target = alice->folder + u"/photo.jpg"_s;
    AcceptInto(*window, target);
    EXPECT_EQ(window->lblStatus->text(), LangStr("Transfer", "025_msg"));
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(PumpUntil([&] { return Answer("push-s1").has_value(); }));
    EXPECT_EQ(Answer("push-s1")->type, "result");
    EXPECT_TRUE(Answer("push-s1")->Contains("sid=\"s1\""));

    // Blocks of 4,096 bytes at most, so that no packet inflates past a block.
    const int blocks = static_cast<int>((file.size() + 3071) / 3072);
    SendData("s1", DeflatedBlocks(file, blocks), blocks);
    ASSERT_TRUE(PumpUntil([&] { return alice->OpenTransfers() == 0; }));
    EXPECT_EQ(test::ReadBytes(target), file) << "the file arrived changed";
    EXPECT_EQ(alice->ui.toasts, QStringList { LangStr("Transfer", "070_msg") });
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(alice->ibb->Count(), 0);
    // The stream ended with the peer's close: none goes back.
    EXPECT_FALSE(CloseOf("s1"));
}

TEST_F(IbbPeerTest, APushContinuingAnAcceptedUdpReceiveGoesOnInItsWindowWithTheChatWindowsPage)
{
    // Bob offers a file over UDP; alice accepts it into a chat window's transfer page.
    const QUuid guid = QUuid::createUuid();
    const std::string sid = GuidText(guid).toStdString();
    const QByteArray file = test::RandomBytes(20000, 7);
    bob->Send("<iq type='set' to='" + aliceJid + "' id='offer1'><query xmlns='Vexa:iq:udp'><taskid>" + sid
        + "</taskid><type>file</type><desc filename='movie.avi' filesize='20000'>hi</desc>"
          "<host>127.0.0.1:9</host></query></iq>");
    ASSERT_TRUE(PumpUntil([&] { return !alice->media->Controller().FindTaskByGuid(guid).expired(); }));
    const std::shared_ptr<TVexaBaseUDPTask> task = alice->media->Controller().FindTaskByGuid(guid).lock();
    RecordingChat chat;
    const QString target = alice->folder + u"/movie.avi"_s;
    alice->ui.saveAs = target;
    TfrmTransfer* window = alice->transfers->StartFileReceive(
        *task, task->PeerAddress, task->Desc, &chat, task->OfferHosts, task->FileSize, task->FileName);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(chat.pages->count(), 1);
    ASSERT_TRUE(window->TabProgress);
    QList<int> tab;
    QObject::connect(window->TabProgress, &QProgressBar::valueChanged, [&](int value) { tab << value; });
    // Another contact's push with that id is no continuation of bob's transfer.
    server->AddAccount("carol", "pw");
    SlixClient carol(*server, "carol", "pw");
    carol.Send("<iq type='set' to='" + aliceJid + "' id='c1'>"
        + Query(sid, "", "<taskinfo tasktype='sendfile'><filename>movie.avi</filename></taskinfo>")
        + "</iq>");
    ASSERT_TRUE(PumpUntil([&] { return alice->transfers->OpenWindows().size() == 2; }));
    EXPECT_FALSE(window->InBand());
    alice->transfers->OpenWindows().last()->close();
    ASSERT_TRUE(PumpUntil([&] {
        return carol.Find([](const peers::SlixStanza& s) { return s.name == "iq" && s.Contains("<close"); })
            .has_value();
    }));

    // Bob goes on in-band with the task id as the stream id: accepted at once, no new window.
    Push(sid, "movie.avi");
    ASSERT_TRUE(PumpUntil([&] { return Answer("push-" + sid).has_value(); }));
    EXPECT_EQ(Answer("push-" + sid)->type, "result");
    ASSERT_EQ(alice->transfers->OpenWindows(), QList<TfrmTransfer*> { window });
    EXPECT_TRUE(window->InBand());
    // The UDP task went quietly.
    EXPECT_TRUE(alice->media->Controller().FindTaskByGuid(guid).expired());
    const int blocks = static_cast<int>((file.size() + 3071) / 3072);
    SendData(sid, DeflatedBlocks(file, blocks), blocks);
    ASSERT_TRUE(PumpUntil([&] { return alice->OpenTransfers() == 0; }));
    EXPECT_EQ(test::ReadBytes(target), file);
    ASSERT_FALSE(tab.isEmpty());
    EXPECT_EQ(tab.last(), 100);
    EXPECT_GT(tab.size(), 2) << "the page showed no progress on the way";
    EXPECT_EQ(chat.pages->count(), 0);
    ASSERT_EQ(chat.events.size(), 2) << chat.events.join(u'\n').toStdString();
    EXPECT_EQ(
        chat.events[1], LangStr("Transfer", "026_msg") + u"movie.avi "_s + LangStr("Transfer", "053_msg"));
    EXPECT_EQ(alice->ui.toasts, QStringList { LangStr("Transfer", "070_msg") });
}

TEST_F(IbbPeerTest, APeersNameAndFileNamesShowAsTheyWereSentNeverAsMarkup)
{
    // Bob's name carries markup, and so do his file names (no "/", which would cut them to
    // their base name).
    alice->session->Roster().Fetch();
    ASSERT_TRUE(PumpUntil([&] { return alice->session->Roster().Received(); }));
    const QString nick = test::kMarkupName;
    const TJabberRosterItem* item = alice->session->Roster().Find(Q(server->Jid("bob")));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->GetDisplayName(), nick);
    const QString fileName = u"<font color=white>report<img src=p.png>.exe"_s;

    // The in-band window of a push.
    TfrmTransfer* pushed = PushIntoNewWindow("n1", fileName.toHtmlEscaped().toStdString());
    ASSERT_NE(pushed, nullptr);

    // The UDP window of an offer accepted into a chat window's transfer page, with the name's
    // own tool tip.
    const QUuid guid = QUuid::createUuid();
    bob->Send("<iq type='set' to='" + aliceJid + "' id='offer1'><query xmlns='Vexa:iq:udp'><taskid>"
        + GuidText(guid).toStdString() + "</taskid><type>file</type><desc filename='"
        + fileName.toHtmlEscaped().toStdString() + "' filesize='20000'>hi</desc><host>127.0.0.1:9</host></query></iq>");
    ASSERT_TRUE(PumpUntil([&] { return !alice->media->Controller().FindTaskByGuid(guid).expired(); }));
    const std::shared_ptr<TVexaBaseUDPTask> task = alice->media->Controller().FindTaskByGuid(guid).lock();
    RecordingChat chat;
    alice->ui.saveAs = alice->folder + u"/report.exe"_s;
    TfrmTransfer* offered = alice->transfers->StartFileReceive(
        *task, task->PeerAddress, task->Desc, &chat, task->OfferHosts, task->FileSize, task->FileName);
    ASSERT_NE(offered, nullptr);
    auto* tabName = chat.pages->findChild<QLabel*>(u"PagFileName1"_s);
    ASSERT_NE(tabName, nullptr);

    const struct {
        const char* window;
        const QLabel* label;
        QString shown;
    } labels[] = {
        { "in-band receive: sender", pushed->txtFrom, nick },
        { "receive: sender", offered->txtFrom, nick },
        { "transfer page: file name", tabName, LangStr("Transfer", "062_msg") + fileName },
    };
    for (const auto& c : labels) {
        EXPECT_EQ(test::ShownText(*c.label), c.shown) << c.window;
        EXPECT_EQ(c.label->textFormat(), Qt::PlainText) << c.window;
    }
    EXPECT_EQ(test::ShownTip(tabName->toolTip()), LangStr("Transfer", "062_msg") + fileName);
    offered->close();
    pushed->close();
}

TEST_F(IbbPeerTest, APacketThatInflatesPastOneBlockIsWrittenWhole)
{
    // One packet carries 40,000 bytes of a very compressible file.
    QByteArray file(40000, 'a');
    for (qsizetype i = 0; i < file.size(); i += 97)
        file[i] = 'b';
    TfrmTransfer* window = PushIntoNewWindow("s2", "notes.txt");
    ASSERT_NE(window, nullptr);
    const QString target = alice->folder + u"/notes.txt"_s;
    AcceptInto(*window, target);
    SendData("s2", DeflatedBlocks(file, 1), 1);
    ASSERT_TRUE(PumpUntil([&] { return alice->OpenTransfers() == 0; }));
    EXPECT_EQ(test::ReadBytes(target), file);
}

// The last packet is only flushed, as a sender of a one-packet file leaves it: what inflate
// holds after taking its last bytes belongs to the file too.
TEST_F(IbbPeerTest, ALastPacketThatInflatesPastOneBlockEndsTheFileWholeWithoutAFinishedStream)
{
    struct Case {
        qsizetype size;
        int blocks;
    } cases[] = { { 4097, 1 }, { 40000, 1 }, { 3000 + 40000, 2 } };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QByteArray file(c.size, 'a');
        for (qsizetype i = 0; i < file.size(); i += 97)
            file[i] = char('b' + i % 5);
        const std::string sid = "f" + std::to_string(++run);
        TfrmTransfer* window = PushIntoNewWindow(sid, "notes.txt");
        ASSERT_NE(window, nullptr);
        const QString target = alice->folder + u"/notes%1.txt"_s.arg(run);
        AcceptInto(*window, target);
        SendData(sid, DeflatedBlocks(file, c.blocks, false), c.blocks);
        ASSERT_TRUE(PumpUntil([&] { return alice->OpenTransfers() == 0; }));
        EXPECT_EQ(test::ReadBytes(target), file);
    }
}

TEST_F(IbbPeerTest, BrokenBlockCountsEarlyDataAndEarlyClosesEndTheReceiveWithoutAFile)
{
    struct Case {
        const char* name;
        bool accept;
        int total;
        int blocks;
        const char* toast;
        bool closeSent; // alice ends the stream (else the peer did)
    };
    const Case cases[] = {
        { "a total of 0", true, 0, 2, "042_msg", true },
        { "a sequence beyond the total", true, 1, 3, "042_msg", true },
        { "data before the user's OK", false, 1, 1, "042_msg", false },
        { "a close before the last block", true, 4, 2, "046_msg", false },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alice->ui.toasts.clear();
        const std::string sid = "bad" + std::to_string(n++);
        TfrmTransfer* window = PushIntoNewWindow(sid, "x.bin");
        ASSERT_NE(window, nullptr);
        const QString target = alice->folder + u"/x.bin"_s;
        if (c.accept)
            AcceptInto(*window, target);
        else
            window->edtRCVFileName->setText(target);
        SendData(sid, DeflatedBlocks(QByteArray(9000, 'z'), c.blocks), c.total);
        ASSERT_TRUE(PumpUntil([&] { return alice->OpenTransfers() == 0; }));
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_EQ(alice->ui.toasts, QStringList { LangStr("Transfer", c.toast) });
        if (c.closeSent) {
            EXPECT_TRUE(PumpUntil([&] { return CloseOf(sid).has_value(); }));
        }
        EXPECT_EQ(alice->ibb->Count(), 0);
    }
}

TEST_F(IbbPeerTest, ClosingTheNewWindowRefusesThePushAndAPeersErrorClosesIt)
{
    TfrmTransfer* window = PushIntoNewWindow("r1", "a.txt");
    ASSERT_NE(window, nullptr);
    window->btnCancelClick();
    ASSERT_TRUE(PumpUntil([&] { return CloseOf("r1").has_value(); }));
    EXPECT_FALSE(Answer("push-r1"));
    EXPECT_EQ(alice->OpenTransfers(), 0);
    EXPECT_EQ(alice->ibb->Count(), 0);

    window = PushIntoNewWindow("r2", "b.txt");
    ASSERT_NE(window, nullptr);
    AcceptInto(*window, alice->folder + u"/b.txt"_s);
    bob->Send("<iq type='error' to='" + aliceJid + "' id='e2'>" + Query("r2", "", "") + "</iq>");
    ASSERT_TRUE(PumpUntil([&] { return alice->OpenTransfers() == 0; }));
    EXPECT_FALSE(CloseOf("r2"));
    EXPECT_EQ(alice->ibb->Count(), 0);
}

TEST_F(IbbPeerTest, ASharedFileRequestIsRefusedAndTheShareListOnlyAcknowledged)
{
    QFile secret(dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("private words");
    secret.close();
    const size_t mark = bob->Mark();
    Set("get1",
        Query("g1", "",
            "<taskinfo tasktype='getsharefile'><filename>" + secret.fileName().toStdString()
                + "</filename></taskinfo>"));
    ASSERT_TRUE(PumpUntil([&] { return Answer("get1").has_value(); }));
    EXPECT_EQ(Answer("get1")->type, "error");
    EXPECT_TRUE(Answer("get1")->Contains(LangStr("Transfer", "015_msg").toStdString()));

    Set("list1", Query("l1", "", "<taskinfo tasktype='getsharelist'/>"));
    ASSERT_TRUE(PumpUntil([&] { return Answer("list1").has_value(); }));
    EXPECT_EQ(Answer("list1")->type, "result");
    // Nothing else came: no data of any file, no list.
    PumpUntil([] { return false; }, 300);
    for (const auto& stanza : bob->Stanzas()) {
        if (stanza.index >= mark) {
            EXPECT_FALSE(stanza.Contains("<data")) << stanza.xml;
        }
    }
    EXPECT_EQ(alice->ibb->Count(), 0);

    // A request of a kind this client does not know creates nothing.
    Set("odd1", Query("o1", "", "<taskinfo tasktype='sendlist'/>"));
    Set("bare0", Query("b0", "", ""));
    ASSERT_TRUE(PumpUntil([&] { return alice->ibb->Count() == 1; }));
    EXPECT_TRUE(alice->ibb->Find(u"b0"_s));
    // An error for a stream ends it.
    bob->Send("<iq type='error' to='" + aliceJid + "' id='e1'>" + Query("b0", "", "") + "</iq>");
    ASSERT_TRUE(PumpUntil([&] { return alice->ibb->Count() == 0; }));

    // A bare stream is tracked until its peer closes it (its id is read without regard to case).
    Set("bare1", Query("b1", "", ""));
    ASSERT_TRUE(PumpUntil([&] { return alice->ibb->Count() == 1; }));
    // Another contact cannot close it.
    server->AddAccount("carol", "pw");
    SlixClient carol(*server, "carol", "pw");
    carol.Send("<iq type='set' to='" + aliceJid + "' id='c1'>" + Query("b1", "", "<close/>") + "</iq>");
    Set("list3", Query("l3", "", "<taskinfo tasktype='getsharelist'/>"));
    ASSERT_TRUE(PumpUntil([&] { return Answer("list3").has_value(); }));
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(alice->ibb->Count(), 1);
    Set("bare2", Query("B1", "", "<close/>"));
    ASSERT_TRUE(PumpUntil([&] { return alice->ibb->Count() == 0; }));
}

TEST_F(IbbPeerTest, AStreamThatSkipsABlockIsNoFileEvenWhenItClosesAtTheLastOne)
{
    const QByteArray file = test::RandomBytes(12000, 7);
    const std::vector<std::string> blocks = DeflatedBlocks(file, 3);
    TfrmTransfer* window = PushIntoNewWindow("k1", "k.bin");
    ASSERT_NE(window, nullptr);
    const QString target = alice->folder + u"/k.bin"_s;
    AcceptInto(*window, target);
    Set("k0", Query("k1", " seq='0' totalseq='3'", "<data>" + blocks[0] + "</data>"));
    Set("k2", Query("k1", " seq='2' totalseq='3'", "<data>" + blocks[2] + "</data><close/>"));
    ASSERT_TRUE(PumpUntil([&] { return alice->OpenTransfers() == 0; }));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(alice->ui.toasts, QStringList { LangStr("Transfer", "042_msg") });
    EXPECT_EQ(alice->ibb->Count(), 0);

    // Counts at the integer limit are refused the same way, with nothing overflowing.
    alice->ui.toasts.clear();
    window = PushIntoNewWindow("k2", "k.bin");
    ASSERT_NE(window, nullptr);
    AcceptInto(*window, target);
    Set("m0", Query("k2", " seq='2147483646' totalseq='2147483647'", "<data>" + blocks[0] + "</data><close/>"));
    ASSERT_TRUE(PumpUntil([&] { return alice->OpenTransfers() == 0; }));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(alice->ui.toasts, QStringList { LangStr("Transfer", "042_msg") });
}

TEST_F(IbbPeerTest, BareStreamsAreTrackedOnlySoManyForEachPeer)
{
    const int most = TJabberIBBController::MaxBareStreamsPerPeer;
    for (int i = 0; i <= most; ++i)
        Set("bare" + std::to_string(i), Query("b" + std::to_string(i), "", ""));
    // The share list's acknowledgement comes after every request before it was handled.
    Set("list1", Query("l1", "", "<taskinfo tasktype='getsharelist'/>"));
    ASSERT_TRUE(PumpUntil([&] { return Answer("list1").has_value(); }));
    EXPECT_EQ(alice->ibb->Count(), most);
    EXPECT_FALSE(alice->ibb->Find(u"b"_s + QString::number(most)));

    // Another peer's stream is still taken; a closed one makes room again.
    server->AddAccount("carol", "pw");
    SlixClient carol(*server, "carol", "pw");
    carol.Send("<iq type='set' to='" + aliceJid + "' id='c1'>" + Query("c1", "", "") + "</iq>");
    ASSERT_TRUE(PumpUntil([&] { return alice->ibb->Count() == most + 1; }));
    Set("close0", Query("b0", "", "<close/>"));
    Set("again", Query("b9", "", ""));
    ASSERT_TRUE(PumpUntil([&] { return alice->ibb->Find(u"b9"_s) != nullptr; }));
    EXPECT_EQ(alice->ibb->Count(), most + 1);
}

} // namespace
} // namespace rilo
