#include "conversations/history_manager.h"

#include "conversations_fixture.h"
#include "core/jabber_message.h"
#include "core/xml_tag.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::ConversationsData;
using test::ReadBytes;
using test::WriteBytes;

class HistoryManagerTest : public test::ConversationsTest {
protected:
    void SetUp() override
    {
        ConversationsTest::SetUp();
        file = Path(u"李四.xml"_s);
        ASSERT_TRUE(QFile::copy(ConversationsData(u"log_and_messages.xml"_s), file));
    }

    // The bodies of a newest-first list, joined by "|".
    static QString Bodies(const TXMLTag& head)
    {
        QStringList bodies;
        for (const TXMLTag* entry : head.ChildTags())
            bodies << entry->ChildText(u"body"_s);
        return bodies.join(u'|');
    }

    // What a chat window logs: the entry goes to the file, then to the cache.
    void LogFromChat(THistoryInfo& info, const QString& body)
    {
        auto message = TJabberMessage::CreateTo(u"李四@example.org"_s, u"chat"_s, body, QString());
        message->time = At(10, 0, 0);
        auto entry = BuildHistoryEntry(u"张三"_s, u"李四"_s, *message, nullptr, nullptr);
        AppendHistoryEntry(dir.path(), u"李四"_s, *entry);
        info.Add(std::move(entry));
    }

    QString file;
    THistoryManager manager;
};

TEST_F(HistoryManagerTest, LoadWalksBackwardsThroughMessagesAndLogElements)
{
    THistoryInfo& info = manager.GetInfo(u"李四"_s);
    EXPECT_EQ(Bodies(info.Load(file)), u"丁 D|丙 C|乙 B|甲 A"_s);
    EXPECT_TRUE(info.Loaded());
}

// Of a "Log" group only its messages are entries: anything else in it would be written back as
// an entry of its own and lost at the next read.
TEST_F(HistoryManagerTest, ALogGroupGivesOnlyItsMessagesAndARewriteKeepsThemAll)
{
    ASSERT_TRUE(WriteBytes(file,
        "<message><body>one</body></message><Log><body>stray</body><message><body>two</body></message>"
        "<x/></Log>"));
    for (int rewrite = 0; rewrite < 2; ++rewrite) {
        THistoryInfo info;
        EXPECT_EQ(Bodies(info.Load(file)), u"two|one"_s) << rewrite;
        ASSERT_TRUE(info.DeleteEntries(file, {}));
    }
}

TEST_F(HistoryManagerTest, AHalfWrittenLastEntryIsLeftOut)
{
    ASSERT_TRUE(WriteBytes(file, ReadBytes(file) + QByteArray("<message Date=\"2026/12/3\"><body>半")));
    EXPECT_EQ(Bodies(manager.GetInfo(u"李四"_s).Load(file)), u"丁 D|丙 C|乙 B|甲 A"_s);
}

TEST_F(HistoryManagerTest, EntriesAppendedAfterAHalfWrittenOneStillLoad)
{
    // An entry cut short anywhere (a crash or a full disk), then two more appended.
    auto message = TJabberMessage::CreateTo(u"李四@example.org"_s, u"chat"_s, u"半 & <half>"_s, QString());
    message->time = At(10, 0, 0);
    TXMLTag ft(u"ft"_s);
    ft.SetAttr(u"ftn"_s, u"宋体"_s);
    TXMLTag el(u"el"_s);
    el.AddChild(u"e"_s)->SetAttr(u"p"_s, u"1"_s);
    const QByteArray half = HistoryEntryBytes(*BuildHistoryEntry(u"张三"_s, u"李四"_s, *message, &ft, &el));
    QByteArray later;
    for (const QString& body : { u"后一"_s, u"后二"_s }) {
        message->SetBody(body);
        later += HistoryEntryBytes(*BuildHistoryEntry(u"李四"_s, u"张三"_s, *message, &ft, &el));
    }
    const QByteArray before = ReadBytes(file);

    // Cut inside its end tag, the entry has all it holds and is kept.
    const qsizetype endTag = half.lastIndexOf("</message>") + 2;
    for (qsizetype cut = 1; cut < half.size(); ++cut) {
        ASSERT_TRUE(WriteBytes(file, before + half.left(cut) + later));
        THistoryInfo info;
        EXPECT_EQ(Bodies(info.Load(file)),
            cut >= endTag ? u"后二|后一|半 & <half>|丁 D|丙 C|乙 B|甲 A"_s : u"后二|后一|丁 D|丙 C|乙 B|甲 A"_s)
            << half.left(cut).toStdString();
    }
}

TEST_F(HistoryManagerTest, ADeleteAfterAHalfWrittenEntryDropsOnlyWhatWasChosen)
{
    ASSERT_TRUE(WriteBytes(file,
        ReadBytes(file) + "<message Date=\"2026/12/3\"><body>半"
            + "<message Date=\"2026/12/4\" Time=\"01:00:00(am)\" fromnick=\"李四\" tonick=\"张三\"><body>戊 E</body></message>"));
    THistoryInfo& info = manager.GetInfo(u"李四"_s);
    info.Acquire();
    const TXMLTagList rows = info.Load(file).ChildTags(); // E D C B A
    ASSERT_EQ(rows.Count(), 5);
    ASSERT_TRUE(info.DeleteEntries(file, { rows.GetTag(2) }));

    THistoryInfo reread;
    EXPECT_EQ(Bodies(reread.Load(file)), u"戊 E|丁 D|乙 B|甲 A"_s);
    EXPECT_FALSE(ReadBytes(file).contains("半"));
}

// A "Log" group an older client or a crash left open: the entries appended after it still load,
// and a delete writes them back with the rest.
TEST_F(HistoryManagerTest, AnUnclosedLogGroupHidesNoEntryAppendedAfterIt)
{
    const auto entry = [](const char* body) {
        return "<message Date=\"2026/12/1\" Time=\"09:30:00(am)\" fromnick=\"张三\" tonick=\"李四\"><body>"
            + QByteArray(body) + "</body></message>";
    };
    const QByteArray later = entry("D") + "\r\n" + entry("E");
    const struct {
        const char* what;
        QByteArray bytes;
        QString loaded;
    } rows[] = {
        { "open group", entry("A") + "<Log>" + entry("B") + entry("C") + later, u"E|D|C|B|A"_s },
        { "open group, last entry cut short", entry("A") + "<Log>" + entry("B") + "<message><body>C" + later,
            u"E|D|B|A"_s },
        { "open group, a tag cut off", entry("A") + "<Log>" + entry("B") + "<mess" + later, u"E|D|B|A"_s },
        { "open group at the end", entry("A") + "<Log>" + entry("B"), u"B|A"_s },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(WriteBytes(file, row.bytes));
        THistoryInfo info;
        info.Acquire();
        const TXMLTagList loaded = info.Load(file).ChildTags();
        EXPECT_EQ(Bodies(*info.Head()), row.loaded);
        // The viewer deletes the oldest entry.
        ASSERT_TRUE(info.DeleteEntries(file, { loaded.GetTag(loaded.Count() - 1) }));
        THistoryInfo reread;
        EXPECT_EQ(Bodies(reread.Load(file)), row.loaded.chopped(2));
        info.Release();
    }
}

TEST_F(HistoryManagerTest, EntriesAreFoundIgnoringCaseAndNeverRemoved)
{
    THistoryInfo& info = manager.GetInfo(u"Bob"_s);
    EXPECT_EQ(&manager.GetInfo(u"bOB"_s), &info);
    EXPECT_EQ(info.UseCount(), 0);
    EXPECT_FALSE(info.Loaded());
    EXPECT_EQ(info.Head(), nullptr);
    info.Acquire();
    info.Release();
    EXPECT_EQ(&manager.GetInfo(u"bob"_s), &info);
    EXPECT_EQ(manager.Count(), 1);
}

TEST_F(HistoryManagerTest, AMissingFileLoadsAsAnEmptyHistory)
{
    THistoryInfo& info = manager.GetInfo(u"nobody"_s);
    EXPECT_EQ(info.Load(Path(u"nobody.xml"_s)).ChildTags().Count(), 0);
    EXPECT_TRUE(info.Loaded());
}

TEST_F(HistoryManagerTest, AddWithoutALoadedViewerFreesTheEntry)
{
    THistoryInfo& info = manager.GetInfo(u"李四"_s);
    info.Acquire(); // a chat window
    LogFromChat(info, u"新的"_s);
    EXPECT_EQ(info.Head(), nullptr);
    EXPECT_FALSE(info.Loaded());
    // The file has it: a viewer opened now reads it from there.
    EXPECT_EQ(Bodies(info.Load(file)), u"新的|丁 D|丙 C|乙 B|甲 A"_s);
}

TEST_F(HistoryManagerTest, AViewerSeesMessagesThatArriveWhileItPagesWithoutRereadingTheFile)
{
    THistoryInfo& info = manager.GetInfo(u"李四"_s);
    info.Acquire(); // the viewer
    TXMLTag& head = info.Load(file);
    const TXMLTag* newestShown = head.ChildTags().GetTag(0);
    info.Acquire(); // a chat window of the same contact

    LogFromChat(info, u"一"_s);
    LogFromChat(info, u"二"_s);
    EXPECT_EQ(Bodies(info.GetHead()), u"二|一|丁 D|丙 C|乙 B|甲 A"_s);
    // Rows the viewer holds stay valid and move down.
    EXPECT_EQ(head.ChildTags().GetTag(2), newestShown);

    // A refresh shows the cache even when the file changed underneath.
    ASSERT_TRUE(WriteBytes(file, "<message><body>changed</body></message>"));
    EXPECT_EQ(Bodies(info.Load(file)), u"二|一|丁 D|丙 C|乙 B|甲 A"_s);
}

TEST_F(HistoryManagerTest, TheLastReleaseEmptiesTheSharedEntry)
{
    THistoryInfo& info = manager.GetInfo(u"李四"_s);
    info.Acquire(); // the viewer
    info.Acquire(); // a chat window
    info.Load(file);

    info.Release(); // one of them closes
    ASSERT_NE(info.Head(), nullptr);
    EXPECT_EQ(info.Head()->ChildTags().Count(), 4);
    EXPECT_TRUE(info.Loaded());

    info.Release();
    EXPECT_EQ(info.Head(), nullptr);
    EXPECT_FALSE(info.Loaded());
    info.Release(); // below zero stays at zero
    EXPECT_EQ(info.UseCount(), 0);
}

TEST_F(HistoryManagerTest, DeletingSomeEntriesRewritesTheFileOldestFirstWithoutThem)
{
    THistoryInfo& info = manager.GetInfo(u"李四"_s);
    info.Acquire();
    const TXMLTagList rows = info.Load(file).ChildTags(); // D C B A
    ASSERT_TRUE(info.DeleteEntries(file, { rows.GetTag(1), rows.GetTag(3) }));

    EXPECT_EQ(Bodies(info.GetHead()), u"丁 D|乙 B"_s);
    const QString b
        = uR"x(<message Date="2026/12/1" Time="09:30:00(am)" fromnick="张三" tonick="李四"><body>乙 B</body></message>)x"_s;
    const QString d
        = uR"x(<message Date="2026/12/2" Time="11:45:30(pm)" fromnick="李四" tonick="张三"><body>丁 D</body></message>)x"_s;
    EXPECT_EQ(ReadBytes(file), (b + d).toUtf8());
    EXPECT_EQ(FilesIn(dir.path()), QStringList { u"李四.xml"_s });
}

TEST_F(HistoryManagerTest, AFailedDeleteKeepsTheFileAndTheCache)
{
    THistoryInfo& info = manager.GetInfo(u"李四"_s);
    info.Acquire();
    const TXMLTagList rows = info.Load(file).ChildTags();
    const QByteArray before = ReadBytes(file);
    const TSaveFileCommit failingRename = [](QSaveFile& saving) {
        saving.cancelWriting();
        return saving.commit();
    };

    EXPECT_FALSE(info.DeleteEntries(file, { rows.GetTag(0) }, failingRename));
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(Bodies(info.GetHead()), u"丁 D|丙 C|乙 B|甲 A"_s);
    EXPECT_EQ(FilesIn(dir.path()), QStringList { u"李四.xml"_s });
}

TEST_F(HistoryManagerTest, DeletingAllRemovesTheFileAndEmptiesTheCache)
{
    THistoryInfo& info = manager.GetInfo(u"李四"_s);
    info.Acquire();
    info.Load(file);
    ASSERT_TRUE(info.DeleteAll(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(info.GetHead().ChildTags().Count(), 0);

    // Logging goes on into a new file.
    LogFromChat(info, u"再来"_s);
    EXPECT_EQ(Bodies(info.GetHead()), u"再来"_s);
    EXPECT_TRUE(QFileInfo::exists(file));
}

} // namespace
} // namespace rilo
