/*
 * Checks how voice mail notices are merged into the store file, and which names, addresses and
 * sizes are accepted on the way. Helpers build a notice stanza from item snippets, and the fixture
 * merges it into an in-memory store for one account, which the merge also writes to disk. Tests
 * therefore look at three results: the return value, the tree in memory and the bytes of the file.
 * Smaller tests cover the field helpers, the download limit and the delete notice sent back to the
 * server.
 */
#include "telephony/voice_mail_store.h"

#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "text/language_strings.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

const QString kHost = u"127.0.0.28"_s;
const QString kAccount = u"100001002"_s;

// Builds one item of a notice. Without a downUrl the address is a valid one on the service host,
// so a test can make the name or the address the single fault. The extra text goes in as raw XML,
// while name and address are escaped.
QString NoticeItem(const QString& fileName, const QString& operation = u"add"_s, const QString& extra = QString(),
    const QString& downUrl = QString())
{
    const QString down
        = downUrl.isEmpty() ? u"http://127.0.0.28/UnloadFile/Download?filename="_s + fileName : downUrl;
    // The jid here differs from the stanza's sender, so a merge that took the sender from the item
    // would show up in the result.
    return u"<item "
           u"jid='someone@else'><filename>%1</filename><filesize>2450</filesize><senddate>2026-12-17</"
           u"senddate>"
           "<downurl>%2</downurl><delfileurl>http://127.0.0.28/UnloadFile/Delete?filename=%1</delfileurl>"
           "%3<operation>%4</operation></item>"_s.arg(
               fileName.toHtmlEscaped(), down.toHtmlEscaped(), extra, operation);
}

// The default sender carries a resource after the slash, which the merge has to cut off.
std::unique_ptr<TXMLTag> Notice(const QString& items, const QString& from = u"100001001@127.0.0.1/Vexa"_s)
{
    return test::ParsedXml(u"<iq type='set' from='%1' to='100001002@127.0.0.1/Vexa' id='jcl_9'>"
                 "<query xmlns='leaveword-temp'>%2</query></iq>"_s.arg(from, items));
}

class VoiceMailStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The expected texts come from the language strings, so a fixed code page is loaded before
        // each test.
        LoadLanguageStrings(QString(), 936);
        path = VoiceMailStorePath(dir.path() + u"/Rilo/"_s);
        host.VoiceMailHost = kHost;
        host.Toast = [this](const QString& text) { toasts << text; };
    }

    // The file names of the account's messages, top first.
    QStringList Files(const TXMLTag& store) const
    {
        QStringList names;
        if (const TXMLTag* node = store.FirstChild(kAccount))
            for (const TXMLTag* message : node->ChildTags())
                names << VoiceMailField(*message, u"filename"_s);
        return names;
    }

    bool Merge(TXMLTag& store, const TXMLTag& notice)
    {
        // True means that a message was added to the store in memory; it stays true when the file
        // could not be written.
        return MergeVoiceMailItem(path, kAccount, store, notice, host);
    }

    QTemporaryDir dir;
    QString path;
    TVoiceMailMergeHost host;
    QStringList toasts;
};

TEST_F(VoiceMailStoreTest, LoadingAMissingStoreWritesAnEmptyUserListInItsNewFolder)
{
    EXPECT_TRUE(path.endsWith(u"/Rilo/SaveAudio/SaveAudio.xml"_s));
    // Loading is not read-only: with no file there, it creates the folder and writes an empty
    // store.
    const std::unique_ptr<TXMLTag> store = LoadVoiceMailStore(path);
    EXPECT_EQ(store->ToXml(), u"<UserList/>"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("<UserList/>\r\n"));
    EXPECT_EQ(VoiceMailFolder(path), dir.path() + u"/Rilo/SaveAudio/"_s);
}

TEST_F(VoiceMailStoreTest, SavedStoreIsReadBackWithAccountNodesNamedByDigits)
{
    // Account nodes are named by digits, and XML doesn't allow an element name to start with one.
    // The round trip shows that the store's own reader takes them all the same.
    std::unique_ptr<TXMLTag> store = LoadVoiceMailStore(path);
    ASSERT_TRUE(Merge(*store, *Notice(NoticeItem(u"{A}.sqa"_s))));
    const std::unique_ptr<TXMLTag> again = LoadVoiceMailStore(path);
    EXPECT_EQ(again->ToXml(), store->ToXml());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().endsWith("</UserList>\r\n"));
}

TEST_F(VoiceMailStoreTest, HasFileComparesTheWholeNameExactly)
{
    // The second message has no filename and must simply not match. The other two lookups differ
    // in case and in length.
    const auto node = test::ParsedXml(u"<n><message><filename>{A}.sqa</filename></message><message/></n>"_s);
    EXPECT_TRUE(VoiceMailHasFile(u"{A}.sqa"_s, *node));
    EXPECT_FALSE(VoiceMailHasFile(u"{a}.sqa"_s, *node));
    EXPECT_FALSE(VoiceMailHasFile(u"{A}"_s, *node));
}

TEST_F(VoiceMailStoreTest, MergeBuildsTheMessageFromTheStanzaSenderAndTheFiveFieldsOnly)
{
    auto store = std::make_unique<TXMLTag>(u"UserList"_s);
    // The item brings its own state and recdate, which must be ignored: a sender could otherwise
    // mark a message as already received. The merge sets state 0 and its own recdate.
    const auto notice = Notice(NoticeItem(u"{A}.sqa"_s, u"add"_s, u"<state>1</state><recdate>x</recdate>"_s));
    ASSERT_TRUE(Merge(*store, *notice));
    const TXMLTag* message = store->FirstChild(kAccount)->FirstChild(u"message"_s);
    ASSERT_NE(message, nullptr);
    // From loses its resource while to keeps it, and both user names are the part of the sender
    // before the @.
    EXPECT_EQ(message->ToXml(),
        u"<message from=\"100001001@127.0.0.1\" to=\"100001002@127.0.0.1/Vexa\" type=\"audio\">"
        "<filename>{A}.sqa</filename><filesize>2450</filesize><senddate>2026-12-17</senddate>"
        "<downurl>http://127.0.0.28/UnloadFile/Download?filename={A}.sqa</downurl>"
        "<delfileurl>http://127.0.0.28/UnloadFile/Delete?filename={A}.sqa</delfileurl>"
        "<typename>%1</typename><usernick>100001001</usernick><username>100001001</username>"
        "<recdate>%2</recdate><state>0</state></message>"_s.arg(
            LangStr("AudioInfoUnit", "001_msg"), LangStr("AudioInfoUnit", "016_fac")));
}

TEST_F(VoiceMailStoreTest, MergeAddsNewItemsAtTheTopAndSkipsKnownDeletedAndUnmarkedOnes)
{
    auto store = std::make_unique<TXMLTag>(u"UserList"_s);
    ASSERT_TRUE(Merge(*store, *Notice(NoticeItem(u"{OLD}.sqa"_s))));
    // Three items must be skipped: {OLD} is known, {D} is a delete and {N} has no operation. Each
    // new one goes on top, so {A} lands above {OLD} and then {B} above {A}.
    const auto notice = Notice(NoticeItem(u"{A}.sqa"_s) + NoticeItem(u"{OLD}.sqa"_s) + NoticeItem(u"{D}.sqa"_s, u"delete"_s)
        + u"<item><filename>{N}.sqa</filename></item>"_s + NoticeItem(u"{B}.sqa"_s));
    EXPECT_TRUE(Merge(*store, *notice));
    EXPECT_EQ(Files(*store), (QStringList { u"{B}.sqa"_s, u"{A}.sqa"_s, u"{OLD}.sqa"_s }));

    const QByteArray saved = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // With nothing to add the merge returns false and leaves the file as it was, byte for byte.
    EXPECT_FALSE(Merge(*store, *Notice(NoticeItem(u"{A}.sqa"_s) + NoticeItem(u"{D2}.sqa"_s, u"delete"_s))));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved);
}

TEST_F(VoiceMailStoreTest, MergeRefusesNamesThatLeaveTheFolderAndAddressesOffTheServiceHost)
{
    struct Case {
        QString fileName;
        QString downUrl;
    };
    // The first cases have a good address and a bad name, the ok ones a good name and a bad
    // address. Backslash and drive letter count as path parts on every platform, and the store's
    // own name is refused in any case.
    const Case cases[] = {
        { u"../escape.sqa"_s, {} },
        { u"sub/dir.sqa"_s, {} },
        { u"..\\up.sqa"_s, {} },
        { u".."_s, {} },
        { u"/etc/passwd"_s, {} },
        { u"c:boot.sqa"_s, {} },
        // The store itself: downloading it would truncate it, a failed download delete it.
        { u"SaveAudio.xml"_s, {} },
        { u"saveaudio.XML"_s, {} },
        { u"ok1.sqa"_s, u"http://127.0.0.99/UnloadFile/Download?filename=ok1.sqa"_s },
        { u"ok2.sqa"_s, u"file:///etc/passwd"_s },
        { u"ok3.sqa"_s, u"ftp://127.0.0.28/ok3.sqa"_s },
        { u"ok4.sqa"_s, u"http://127.0.0.28:8080/ok4.sqa"_s },
        { u"ok5.sqa"_s, u"http://user@127.0.0.28/ok5.sqa"_s },
        { u"ok6.sqa"_s, u"http://127.0.0.28.evil.example/ok6.sqa"_s },
    };
    auto store = std::make_unique<TXMLTag>(u"UserList"_s);
    for (const Case& item : cases)
        EXPECT_FALSE(Merge(*store, *Notice(NoticeItem(item.fileName, u"add"_s, {}, item.downUrl))))
            << item.fileName.toStdString() << " " << item.downUrl.toStdString();
    EXPECT_TRUE(Files(*store).isEmpty());
    // An item that is otherwise fine is refused when the stanza names no sender.
    EXPECT_FALSE(Merge(*store, *Notice(NoticeItem(u"{A}.sqa"_s), QString())));
}

TEST_F(VoiceMailStoreTest, ServiceAddressesMustBeHttpOnTheConfiguredHostAndPort)
{
    struct Case {
        QString url;
        QString host;
        bool allowed;
    };
    // A host without a port stands for the scheme's default port: port 80 is accepted for http but
    // refused for https. A host with a port needs exactly that port, so 4711 refuses both 4712 and
    // an address without one.
    const Case cases[] = {
        { u"http://127.0.0.28/UnloadFile/Download?filename=a"_s, u"127.0.0.28"_s, true },
        { u"HTTP://127.0.0.28:80/x"_s, u"127.0.0.28"_s, true },
        { u"https://127.0.0.28/x"_s, u"127.0.0.28"_s, true },
        { u"http://127.0.0.1:4711/x"_s, u"127.0.0.1:4711"_s, true },
        { u"http://127.0.0.1/x"_s, u"127.0.0.1:4711"_s, false },
        { u"http://127.0.0.1:4712/x"_s, u"127.0.0.1:4711"_s, false },
        { u"https://127.0.0.28:80/x"_s, u"127.0.0.28"_s, false },
        { u"gopher://127.0.0.28/x"_s, u"127.0.0.28"_s, false },
        { u"/UnloadFile/x"_s, u"127.0.0.28"_s, false },
        { u""_s, u"127.0.0.28"_s, false },
        { u"http://127.0.0.28/x"_s, u""_s, false },
    };
    for (const Case& item : cases)
        EXPECT_EQ(IsVoiceMailAddress(item.url, item.host), item.allowed)
            << item.url.toStdString() << " on " << item.host.toStdString();
}

TEST_F(VoiceMailStoreTest, StoreWithoutRoomIsNotWrittenAndTheDiskToastShows)
{
    auto store = std::make_unique<TXMLTag>(u"UserList"_s);
    host.HasFreeSpace = [](const QString&, qint64) { return false; };
    // The message is kept in memory and reported as added although the store could not be saved;
    // the user learns of it through the toast.
    EXPECT_TRUE(Merge(*store, *Notice(NoticeItem(u"{A}.sqa"_s))));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(toasts, QStringList { LangStr("RiloMain", "103_msg") });
}

TEST(VoiceMailDownloadLimitTest, AnnouncedSizeWithRoomForHeaderAndLastBlockElseTheLongestRecording)
{
    constexpr qint64 kSlack = 64 * 1024;
    constexpr qint64 kLongest = 16 * 1024 * 1024;
    // A readable size gets the slack on top: 2060 + 65536 = 67596 bytes. A size above the longest
    // recording is cut to it before the slack is added, and one that is negative or not a number
    // gives the longest recording without slack.
    const std::vector<std::pair<QString, qint64>> cases { { u"2060"_s, 2060 + kSlack }, { u"0"_s, kSlack },
        { u""_s, kLongest }, { u"12k"_s, kLongest }, { u"-5"_s, kLongest },
        { u"99999999999"_s, kLongest + kSlack } };
    for (const auto& [announced, limit] : cases)
        EXPECT_EQ(VoiceMailDownloadLimit(announced), limit) << announced.toStdString();
}

TEST_F(VoiceMailStoreTest, DeleteNoticeGoesToTheOwnServerWithSenderAndFile)
{
    // The stanza has no to attribute, which in XMPP addresses it to the sender's own server; the
    // other party appears only as the item's jid.
    EXPECT_EQ(MakeVoiceMailDeleteNotice(u"jcl_4"_s, u"100001001@127.0.0.1"_s, u"{A}.sqa"_s)->ToXml(),
        u"<iq id=\"jcl_4\" type=\"set\"><query xmlns=\"leaveword-temp\"><item jid=\"100001001@127.0.0.1\">"
        "<filename>{A}.sqa</filename><operation>delete</operation></item></query></iq>"_s);
}

TEST_F(VoiceMailStoreTest, RewrittenFieldsMoveLastAndStatesReadAsNumbers)
{
    auto message = test::ParsedXml(u"<message><state>1</state><recdate>a</recdate></message>"_s);
    // Setting a field removes the old element and appends a new one, so its place among the
    // children changes.
    SetVoiceMailField(*message, u"state"_s, u"3"_s);
    EXPECT_EQ(message->ToXml(), u"<message><recdate>a</recdate><state>3</state></message>"_s);
    EXPECT_EQ(VoiceMailStateOf(*message), 3);
    // An unreadable and a missing state both read as -1, which keeps them apart from 0, the state
    // of a new message.
    EXPECT_EQ(VoiceMailStateOf(*test::ParsedXml(u"<message><state>x</state></message>"_s)), -1);
    EXPECT_EQ(VoiceMailStateOf(*test::ParsedXml(u"<message/>"_s)), -1);
}

} // namespace
} // namespace rilo
