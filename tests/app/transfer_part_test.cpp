// File transfers in the program's composition: the start-up's peer media shows file offers in
// the sender's chat window, relay requests of kind "file" reach the transfer windows, and
// in-band bytestream requests are answered by them while the peer media lives.

#include "app/program_objects.h"

#include "conversations/chat_form.h"
#include "conversations/chat_transfers.h"
#include "conversations/chat_windows.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_session.h"
#include "core/responders.h"
#include "media/ibb_controller.h"
#include "media/udp_datagram.h"
#include "program_part_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Plays the peer's side of file transfers by feeding stanzas to a connected session, then checks
// the windows that open and the replies collected in the sent list. Each test builds the program
// objects first and then the peer media, which it must keep alive for as long as requests are to
// be handled. Replies are picked out by stanza id or by clearing the list beforehand. The fixture
// adds the responders after the session is connected, and takes down chats, then responders,
// before the base fixture.
class TransferPartTest : public test::ProgramPartFixture {
protected:
    void SetUp() override
    {
        ProgramPartFixture::SetUp();
        MakeConnectedSession();
        CreateResponders(*session, responders);
    }
    void TearDown() override
    {
        CloseAllChats(*session);
        DestroyResponders(responders);
        ProgramPartFixture::TearDown();
    }

    // The sent stanzas that hold the text.
    QStringList SentWith(const QString& text) const { return sent.filter(text); }

    std::unique_ptr<TResponders> responders;
};

TEST_F(TransferPartTest, AFileOfferOfTheStartUpsPeerMediaShowsInTheSendersChatWindow)
{
    TProgramNotifications notifications(context, log, desktop);
    TProgramObjects objects(context, notifications, log);
    ASSERT_NE(TTransferPart::Current(), nullptr);
    const std::unique_ptr<TClientObject> media = objects.CreateUDPController(5224);
    // Upper case with braces, because the chat window's text is searched for exactly this form
    // further down.
    const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    Receive(
        uR"(<iq type="set" from="bob@example.net/pc" id="f1"><query xmlns="Vexa:iq:udp"><taskid>%1</taskid>)"
        uR"(<type>file</type><desc filename="a.txt" filesize="3">hi</desc><host>127.0.0.2:5224</host>)"
        uR"(</query></iq>)"_s.arg(guid));
    TfrmChat* window = ChatWindowOf(*session, u"bob@example.net"_s);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Transfers()->UdpTaskCount(), 1);
    EXPECT_TRUE(window->MsgList->Text().contains(guid));

    // The peer withdraws it: the window forgets the task.
    Receive(
        uR"(<iq type="set" from="bob@example.net/pc" id="f2"><query xmlns="Vexa:iq:udp"><taskid>%1</taskid>)"
        uR"(<close/></query></iq>)"_s.arg(guid));
    // The close element carries the same task id as the offer, which is how the window knows which
    // task to drop.
    EXPECT_EQ(window->Transfers()->UdpTaskCount(), 0);
}

TEST_F(TransferPartTest, RelayRequestsOfKindFileReachTheTransferWindowOfTheirTask)
{
    TProgramNotifications notifications(context, log, desktop);
    TProgramObjects objects(context, notifications, log);
    const std::unique_ptr<TClientObject> media = objects.CreateUDPController(5224);
    // The arguments follow the placeholder numbers, not their place in the text: %1 is the vsid
    // although %2, the stanza id, comes first.
    const auto request = [&](const QString& vsid, const QString& id) {
        Receive(uR"(<iq type="set" from="bob@example.net/pc" id="%2"><query xmlns="c1:voip:voicestream" )"
                uR"(vsid="%1" type="file"/></iq>)"_s.arg(vsid, id));
    };

    // No transfer runs that task: refused.
    request(QUuid::createUuid().toString(QUuid::WithBraces).toUpper(), u"r1"_s);
    // This test never clears the sent list, so replies are told apart by the id of their request.
    ASSERT_EQ(SentWith(u"id=\"r1\""_s).size(), 1);
    EXPECT_TRUE(SentWith(u"id=\"r1\""_s)[0].contains(u"code=\"800\""_s));

    // A send to bob: its offer goes out, and bob's relay request for it is accepted.
    const QString file = dir.filePath(u"report.txt"_s);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("report");
    // Closing flushes the six bytes of "report" to disk before the transfer looks at the file; the
    // offer must then say filesize="6".
    out.close();
    TTransferPart::Current()->StartFileSend(u"bob@example.net/pc"_s, file);
    ASSERT_EQ(TTransferPart::Current()->Transfers().OpenWindows().size(), 1);
    TfrmTransfer* transfer = TTransferPart::Current()->Transfers().OpenWindows().first();
    const QStringList offers = SentWith(u"Vexa:iq:udp"_s);
    ASSERT_EQ(offers.size(), 1);
    EXPECT_TRUE(offers[0].contains(u"filename=\"report.txt\""_s)) << offers[0].toStdString();
    EXPECT_TRUE(offers[0].contains(u"filesize=\"6\""_s));
    // The offer carries the window's own task id, which the peer gives back as the vsid of its
    // relay request.
    EXPECT_TRUE(offers[0].contains(GuidText(transfer->TaskGuid)));

    // The same request as the refused one, except that its vsid now names a task with an open
    // window.
    request(GuidText(transfer->TaskGuid), u"r2"_s);
    ASSERT_EQ(SentWith(u"id=\"r2\""_s).size(), 1);
    EXPECT_TRUE(SentWith(u"id=\"r2\""_s)[0].contains(u"type=\"result\""_s))
        << SentWith(u"id=\"r2\""_s)[0].toStdString();
    EXPECT_NE(transfer->RelaySession(), nullptr);
}

TEST_F(TransferPartTest, InBandRequestsOfTheStartUpsPeerMediaAreAnsweredByTheTransferWindows)
{
    TProgramNotifications notifications(context, log, desktop);
    TProgramObjects objects(context, notifications, log);
    TTransferPart* part = TTransferPart::Current();
    ASSERT_NE(part, nullptr);
    // In-band handling appears only with the peer media, so the pointer is null until
    // CreateUDPController has run.
    EXPECT_EQ(part->Ibb(), nullptr);
    std::unique_ptr<TClientObject> media = objects.CreateUDPController(5224);
    ASSERT_NE(part->Ibb(), nullptr);
    sent.clear();

    // A request for a shared file is refused.
    Receive(
        uR"(<iq type="set" from="bob@example.net/pc" id="g1"><query xmlns="http://jabber.org/protocol/ibb" )"
        uR"(sid="s1"><taskinfo tasktype="getsharefile"><filename>/etc/passwd</filename></taskinfo></query></iq>)"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(uR"(type="error")"_s)) << sent[0].toStdString();
    // The refusal must not carry the text of the requested file, where an entry for root would be
    // expected.
    EXPECT_FALSE(sent[0].contains(u"root"_s));

    // A pushed file opens a transfer window, which answers once the user accepts.
    sent.clear();
    Receive(
        uR"(<iq type="set" from="bob@example.net/pc" id="p1"><query xmlns="http://jabber.org/protocol/ibb" )"
        uR"(sid="s2"><taskinfo tasktype="sendfile"><filename>a.txt</filename></taskinfo></query></iq>)"_s);
    ASSERT_EQ(part->Transfers().OpenWindows().size(), 1);
    TfrmTransfer* window = part->Transfers().OpenWindows().first();
    EXPECT_EQ(window->IbbSid, u"s2"_s);
    // Opening the window sends nothing: the request p1 stays unanswered until OK is clicked below.
    EXPECT_TRUE(sent.isEmpty());
    const QString target = dir.filePath(u"a.txt"_s);
    // The target path has to be in the field before the click, since the data arriving afterwards
    // is written there.
    window->edtRCVFileName->setText(target);
    window->btnOKClick();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(uR"(type="result")"_s) && sent[0].contains(uR"(id="p1")"_s))
        << sent[0].toStdString();
    const QByteArray text("pushed words");
    // qCompress puts a four-byte length in front of the zlib stream, here 0, 0, 0, 12 for the
    // twelve bytes of text. mid(4) removes it, so the stanza carries a plain zlib stream in
    // Base64.
    const QString data = QString::fromLatin1(qCompress(text).mid(4).toBase64());
    // Block 0 of a total of 1, with the close element in the same stanza, so this single request
    // completes the transfer.
    Receive(
        uR"(<iq type="set" from="bob@example.net/pc" id="p2"><query xmlns="http://jabber.org/protocol/ibb" )"
        uR"(sid="s2" seq="0" totalseq="1"><data>%1</data><close/></query></iq>)"_s.arg(data));
    // No event loop runs in the test, so widgets released with deleteLater would stay; this
    // carries out their deletion before the open windows are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(part->Transfers().OpenWindows().isEmpty());
    QFile received(target);
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), text);

    // A contact the user blocked pushes in vain.
    Receive(uR"(<iq type="set" id="r1"><query xmlns="jabber:iq:roster">)"
            uR"(<item jid="bob@example.net" subscription="both" action="deny"/></query></iq>)"_s);
    ASSERT_TRUE(session->IsDenied(u"bob@example.net/pc"_s));
    sent.clear();
    Receive(
        uR"(<iq type="set" from="bob@example.net/pc" id="p3"><query xmlns="http://jabber.org/protocol/ibb" )"
        uR"(sid="s3"><taskinfo tasktype="sendfile"><filename>b.txt</filename></taskinfo></query></iq>)"_s);
    EXPECT_TRUE(part->Transfers().OpenWindows().isEmpty());
    // Zero also shows that the finished transfer s2 has left no session behind.
    EXPECT_EQ(part->Ibb()->Count(), 0);
    // Nothing opens or accepts it.
    EXPECT_TRUE(sent.filter(u"type=\"result\""_s).isEmpty()) << sent.join(u'\n').toStdString();

    // The peer media gone, nothing answers in-band any more.
    media.reset();
    // The transfer part outlives the peer media, so its pointer must go back to null rather than
    // keep the destroyed controller.
    EXPECT_EQ(part->Ibb(), nullptr);
}

} // namespace
} // namespace rilo
