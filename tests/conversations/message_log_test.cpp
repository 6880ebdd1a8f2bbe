#include "conversations/message_log.h"

#include "conversations/history_export.h"
#include "conversations_fixture.h"
#include "core/jabber_message.h"
#include "core/xml_tag.h"
#include "support/recording_services.h"

#include <QFileInfo>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::ConversationsData;
using test::ReadBytes;
using test::WriteBytes;

class MessageLogTest : public test::ConversationsTest {
protected:
    // A received normal message as the event record hands it over.
    std::unique_ptr<TJabberMessage> Received(const QString& body = u"晚上好 & 한"_s)
    {
        // The body holds two characters that must change on the way to the file: the ampersand
        // becomes an XML entity, and the Korean syllable, which code page 936 lacks, becomes a
        // question mark.
        auto message = TJabberMessage::CreateTo(u"alice@example.org"_s, u"normal"_s, body, u"通知"_s);
        message->from = u"bob@example.org/Vexa"_s;
        message->id = u"m1"_s;
        message->nick = u"鲍勃"_s;
        message->time = At(21, 7, 0);
        return message;
    }

    test::RecordingUi ui;
};

TEST_F(MessageLogTest, AppendsOneLineInTheSystemCodePagePerMessage)
{
    const QString logPath = Path(u"Logs"_s);
    ASSERT_TRUE(AppendMessageToHisLog(*Received(), logPath, u"alice"_s, &ui));
    // The second append goes to the same file and must leave the first line as it was.
    ASSERT_TRUE(AppendMessageToHisLog(*Received(u"第二"_s), logPath, u"alice"_s, &ui));

    const QByteArray line1
        = WideToCodePage(
              uR"(<message from="bob@example.org/Vexa" id="m1" nick="鲍勃" stamp="2026/12/17 21:07" to="alice@example.org"><subject>通知</subject><body>晚上好 &amp; ?</body><rtf></rtf></message>)"_s,
              936)
        + "\r\n";
    const QByteArray line2
        = WideToCodePage(
              uR"(<message from="bob@example.org/Vexa" id="m1" nick="鲍勃" stamp="2026/12/17 21:07" to="alice@example.org"><subject>通知</subject><body>第二</body><rtf></rtf></message>)"_s,
              936)
        + "\r\n";
    EXPECT_EQ(ReadBytes(logPath + u"/alice/bob.his"_s), line1 + line2);
    // The stored sample pins the exact bytes, so a change in how both the log and the expected
    // line are encoded would still show.
    EXPECT_EQ(ReadBytes(logPath + u"/alice/bob.his"_s).left(line1.size()),
        ReadBytes(ConversationsData(u"log_line.his"_s)));
    EXPECT_TRUE(ui.calls.IsEmpty());
}

TEST_F(MessageLogTest, TheFileIsNamedForThePeerAsAPlainName)
{
    // An incoming message is filed under its sender and an outgoing one under its recipient, by
    // the part before the @ sign. A backslash turns into an underscore, so "..\x" gives
    // ".._x.his", and an address without that part gives just ".his".
    const struct {
        QString from;
        QString to;
        bool outgoing;
        QString file;
    } cases[] = {
        { u"bob@example.org/Vexa"_s, u"alice@example.org"_s, false, u"bob.his"_s },
        { u"alice@example.org"_s, u"carol@example.org"_s, true, u"carol.his"_s },
        { u"..\\x@example.org"_s, QString(), false, u".._x.his"_s },
        { u"..@example.org"_s, QString(), false, u"...his"_s },
        { u"example.org"_s, QString(), false, u".his"_s },
    };
    for (const auto& c : cases) {
        TJabberMessage message;
        message.from = c.from;
        message.to = c.to;
        message.outgoing = c.outgoing;
        const QString file = MessageLogFile(u"/logs/"_s, u"alice"_s, message);
        // Whatever the peer's name holds, the file has to stay directly in the own user's folder.
        EXPECT_EQ(QFileInfo(file).absolutePath(), u"/logs/alice"_s) << c.from.toStdString();
        EXPECT_EQ(QFileInfo(file).fileName(), c.file);
    }
}

TEST_F(MessageLogTest, AFolderThatCannotBeMadeIsReportedByAToast)
{
    // A plain file under the folder's name makes creating the folder fail.
    ASSERT_TRUE(WriteBytes(Path(u"Logs"_s), "a file, not a folder"));
    EXPECT_FALSE(AppendMessageToHisLog(*Received(), Path(u"Logs"_s), u"alice"_s, &ui));
    EXPECT_EQ(
        ui.calls.Of(u"ShowRiser"_s), (QList<QStringList> { { QString::fromLatin1(kInvalidLogFolderText) } }));
}

TEST_F(MessageLogTest, AFileThatCannotBeWrittenRaises)
{
    ASSERT_TRUE(QDir().mkpath(Path(u"Logs/alice/bob.his"_s))); // a folder in the file's place
    EXPECT_THROW(AppendMessageToHisLog(*Received(), Path(u"Logs"_s), u"alice"_s, &ui), std::runtime_error);
}

TEST_F(MessageLogTest, AnOwnUserWithoutAPlainNameWritesNothing)
{
    EXPECT_FALSE(AppendMessageToHisLog(*Received(), Path(u"Logs"_s), u".."_s, &ui));
    // The name is refused before anything is created, so not even the log's root folder appears.
    EXPECT_FALSE(QFileInfo::exists(Path(u"Logs"_s)));
}

// ---- the viewer's export ----

class HistoryExportTest : public test::ConversationsTest {
protected:
    THistoryExportTitles titles { u"日期"_s, u"时间"_s, u"来自"_s, u"发往"_s, u"内容"_s };
};

TEST_F(HistoryExportTest, ExportsNewestFirstInFieldsOfCodePageWidth)
{
    // The children are added newest first, and the export keeps the order of the tree.
    TXMLTag head(u"head"_s);
    for (const char16_t* body : { u"第二条", u"first" }) {
        TXMLTag* entry = head.AddChild(u"message"_s);
        entry->SetAttr(u"Date"_s, u"2026/12/17"_s);
        entry->SetAttr(u"Time"_s, u"09:05:07(am)"_s);
        entry->SetAttr(u"fromnick"_s, u"张三"_s);
        entry->SetAttr(u"tonick"_s, u"a-very-long-name"_s); // longer than a field: kept whole
        entry->AddChildWithText(u"body"_s, QString::fromUtf16(body));
    }
    // Each field but the last is padded to 14 bytes as counted in the code page: the two
    // characters of a title take 4 bytes and get 10 spaces. The 16-byte name is over the width, so
    // the text follows it without a gap.
    const QString expected = u"日期          时间          来自          发往          内容\r\n"_s
                             u"\r\n2026/12/17    09:05:07(am)  张三          a-very-long-name第二条"_s
                             u"\r\n2026/12/17    09:05:07(am)  张三          a-very-long-namefirst"_s;
    EXPECT_EQ(HistoryExportText(head, titles), expected);

    const QString file = Path(u"out.txt"_s);
    ASSERT_TRUE(WriteHistoryExport(file, head, titles));
    EXPECT_EQ(ReadBytes(file), expected.toUtf8());
    // No temporary file may stay behind next to the export.
    EXPECT_EQ(FilesIn(dir.path()), QStringList { u"out.txt"_s });
}

TEST_F(HistoryExportTest, ANameWithoutExtensionGetsTxt)
{
    // A trailing dot counts as no extension, and a dot in a folder's name is not taken for one.
    const struct {
        QString chosen;
        QString written;
    } cases[] = {
        { u"/tmp/a"_s, u"/tmp/a.txt"_s },
        { u"/tmp/a."_s, u"/tmp/a.txt"_s },
        { u"/tmp/a.log"_s, u"/tmp/a.log"_s },
        { u"/tmp/x.y/a"_s, u"/tmp/x.y/a.txt"_s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportFileName(c.chosen), c.written);
}

} // namespace
} // namespace rilo
