/*
 * Checks how a contact's chat history is written, read back and replaced on disk, and how its
 * default folder is chosen. A message becomes an entry with its font and picture tags, entries are
 * appended to the file named after the contact, and a rewrite replaces that file as a whole. One
 * stored data file joins the sides: appending two known entries must produce its bytes, reading it
 * must give those entries back, and a rewrite must arrive at the same bytes. The folder tests then
 * follow the default path from code page and user name into the profile and its mirror.
 */
#include "conversations/history_file.h"

#include "conversations/format_extension.h"
#include "conversations/history_folder.h"
#include "conversations_fixture.h"
#include "core/jabber_message.h"
#include "core/jabber_profile.h"
#include "core/xml_tag.h"
#include "support/pref_fixture.h"

#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::ConversationsData;
using test::ReadBytes;
using test::WriteBytes;

// The entries are built from fixed times under the fixture's Chinese locale, so they come out the
// same on any machine and can be compared byte for byte. A new entry is built on each call, as the
// caller owns the result.
class HistoryFileTest : public test::ConversationsTest {
protected:
    // The first fixture entry: alice's message to bob with a bold red font and a picture.
    std::unique_ptr<TXMLTag> SentEntry()
    {
        // The Korean syllable does not exist in code page 936, so the byte comparison also covers
        // text that the code page cannot hold.
        auto message = TJabberMessage::CreateTo(u"bob@example.org"_s, u"chat"_s, u"你好 한"_s, QString());
        // 15:05:09 is stored as 03:05:09(pm). The other entry, one second after midnight, becomes
        // 12:00:01(am), so the pair covers both halves of the day.
        message->time = At(15, 5, 9);
        message->outgoing = true;
        TFontSpec font { u"宋体"_s, 9, 255, true, false, false, false };
        auto ft = BuildFontTag(font);
        auto el = BuildEmoticonListTag({ { 2, 5 } }, 1);
        return BuildHistoryEntry(u"alice"_s, u"bob"_s, *message, ft.get(), el.get());
    }

    // The second: bob's action, received, in a system colour, without pictures.
    std::unique_ptr<TXMLTag> ReceivedEntry()
    {
        // The ampersand and angle brackets have to be escaped in the file and come back unchanged
        // when the body is read.
        auto message
            = TJabberMessage::CreateTo(u"alice@example.org"_s, u"chat"_s, u"/me 笑了 & <ok>"_s, QString());
        message->time = At(0, 0, 1);
        auto ft = BuildFontTag({ u"Arial"_s, 10, -16777208, false, false, false, false });
        auto el = BuildEmoticonListTag({}, 0);
        return BuildHistoryEntry(u"bob"_s, u"alice"_s, *message, ft.get(), el.get());
    }
};

TEST_F(HistoryFileTest, AppendedEntriesAreTheFixtureByteForByte)
{
    const QString folder = Path(u"history/deep"_s);
    // Both calls name bob, although he is the receiver of the first message and the sender of the
    // second: the file follows the contact, not the direction. The first call also has to create
    // both levels of the folder.
    AppendHistoryEntry(folder, u"bob"_s, *SentEntry());
    AppendHistoryEntry(folder, u"bob"_s, *ReceivedEntry());

    EXPECT_EQ(ReadBytes(folder + u"/bob.xml"_s), ReadBytes(ConversationsData(u"two_entries.xml"_s)));
}

TEST_F(HistoryFileTest, TheFixtureReadsBackAsTheEntriesThatWroteIt)
{
    const auto elements = ReadHistoryElements(ConversationsData(u"two_entries.xml"_s));
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0]->ToXml(), SentEntry()->ToXml());
    EXPECT_EQ(elements[1]->ToXml(), ReceivedEntry()->ToXml());
    // Equal XML on both sides could hide a shared escaping error, so the decoded text is compared
    // as well.
    EXPECT_EQ(elements[1]->ChildText(u"body"_s), u"/me 笑了 & <ok>"_s);
}

TEST_F(HistoryFileTest, APeersFormattingCannotSmuggleInAnEntry)
{
    auto message = TJabberMessage::CreateTo(u"alice@example.org"_s, u"chat"_s, u"hi"_s, QString());
    TXMLTag ft(u"ft"_s);
    ft.SetAttr(u"ftn"_s, u"Arial"_s);
    // Both tags carry nested elements that look like entries. Building the entry takes over the
    // attributes of ft and the e children of el, but nothing nested inside them.
    ft.AddChild(u"message"_s)->AddChildWithText(u"body"_s, u"forged"_s);
    TXMLTag el(u"el"_s);
    el.AddChild(u"e"_s)->AddChild(u"Log"_s)->AddChild(u"message"_s);
    AppendHistoryEntry(Path(u"h"_s), u"bob"_s, *BuildHistoryEntry(u"bob"_s, u"alice"_s, *message, &ft, &el));

    const auto elements = ReadHistoryElements(Path(u"h/bob.xml"_s));
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0]->ChildText(u"body"_s), u"hi"_s);
    EXPECT_EQ(elements[0]->SelectFirstByPath(u"/message/x/ft"_s)->GetAttr(u"ftn"_s), u"Arial"_s);
    EXPECT_FALSE(elements[0]->ToXml().contains(u"forged"_s));
    // The e element itself survives; what it contained does not.
    EXPECT_EQ(elements[0]->SelectFirstByPath(u"/message/x/el/e"_s)->ChildTags().Count(), 0);
}

TEST_F(HistoryFileTest, TimeIsATwelveHourClockWithTwoDigitsAndAmPm)
{
    // Hours 0 and 12 are both written as 12 and differ in the suffix alone; from 13 on, 12 is
    // subtracted, so 23 becomes 11.
    const struct {
        QTime time;
        QString text;
    } cases[] = {
        { QTime(0, 0, 0), u"12:00:00(am)"_s },
        { QTime(9, 5, 7), u"09:05:07(am)"_s },
        { QTime(12, 0, 0), u"12:00:00(pm)"_s },
        { QTime(13, 30, 59), u"01:30:59(pm)"_s },
        { QTime(23, 59, 59), u"11:59:59(pm)"_s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistoryTimeText(QDateTime(QDate(2026, 1, 2), c.time)), c.text)
            << c.time.toString().toStdString();
}

TEST_F(HistoryFileTest, LogMessageTagKeepsTheStanzaBodyAndNicknamesInNameOrder)
{
    auto message = TJabberMessage::CreateTo(u"bob@example.org"_s, u"chat"_s, u"/ME waves "_s, QString());
    message->time = At(8, 0, 0, 3);
    // The day has no leading zero, while the hour has one. The command is lowered to "/me" and the
    // blank at the end is cut, whereas the word after the command keeps its spelling.
    EXPECT_EQ(BuildLogMessageTag(u"bob"_s, u"alice"_s, *message)->ToXml(),
        uR"x(<message Date="2026/12/3" Time="08:00:00(am)" fromnick="bob" tonick="alice"><body>/me waves</body></message>)x"_s);

    message->SetBody(u"  plain \t"_s);
    EXPECT_EQ(BuildLogMessageTag(u"alice"_s, u"bob"_s, *message)->ChildText(u"body"_s), u"plain"_s);
    message->SetBody(QString());
    EXPECT_EQ(BuildLogMessageTag(u"alice"_s, u"bob"_s, *message)->ChildText(u"body"_s), QString());
    // An empty body still gets its element, which the empty text above does not settle by itself.
    EXPECT_TRUE(BuildLogMessageTag(u"alice"_s, u"bob"_s, *message)->HasChild(u"body"_s));
}

TEST_F(HistoryFileTest, PeerNamesBecomePlainNamesInsideTheFolder)
{
    const struct {
        QString user;
        QString name; // empty: refused
    } cases[] = {
        { u"../x"_s, u".._x"_s },
        { u"a/b"_s, u"a_b"_s },
        { u"a\\b"_s, u"a_b"_s },
        { u".."_s, QString() },
        { u"."_s, QString() },
        { QString(), QString() },
        { u"a\nb\u0001"_s, u"a_b_"_s },
        { u"张三"_s, u"张三"_s },
        { u"/etc/passwd"_s, u"_etc_passwd"_s },
    };
    const QString folder = Path(u"h"_s);
    for (const auto& c : cases) {
        // Separators and control characters become one underscore each, so "a\nb" plus a control
        // character gives "a_b_". Dots may stay inside a name, but "." and ".." on their own are
        // refused, as they would stand for a folder.
        EXPECT_EQ(SafePlainName(c.user), c.name) << c.user.toStdString();
        const QString file = HistoryFilePath(folder, c.user);
        if (c.name.isEmpty()) {
            EXPECT_TRUE(file.isEmpty()) << c.user.toStdString();
        } else {
            // The parent must be exactly the history folder, which shows that no part of the name
            // was taken as a path.
            EXPECT_EQ(QFileInfo(file).absolutePath(), folder) << c.user.toStdString();
            EXPECT_EQ(QFileInfo(file).fileName(), c.name + u".xml"_s);
        }
    }
}

TEST_F(HistoryFileTest, AContactIsOneFileWhateverTheCaseOfItsName)
{
    const QString folder = Path(u"h"_s);
    AppendHistoryEntry(folder, u"Bob"_s, *SentEntry());
    AppendHistoryEntry(folder, u"bob"_s, *ReceivedEntry());
    // The path depends on what is on disk: an existing file that differs in case wins, so the
    // first spelling used stays. On a file system that tells case apart, "bob" would otherwise
    // start a second file and split the history.
    EXPECT_EQ(HistoryFilePath(folder, u"BOB"_s), folder + u"/Bob.xml"_s);
    EXPECT_EQ(FilesIn(folder), QStringList { u"Bob.xml"_s });
    EXPECT_EQ(ReadBytes(folder + u"/Bob.xml"_s), ReadBytes(ConversationsData(u"two_entries.xml"_s)));
}

TEST_F(HistoryFileTest, AnEntryForARefusedNameRaisesAndWritesNothing)
{
    const QString folder = Path(u"h/inner"_s);
    // The name is checked before the folder is made, which is why the folder must not exist after
    // the two refusals.
    EXPECT_THROW(AppendHistoryEntry(folder, u".."_s, *SentEntry()), std::runtime_error);
    EXPECT_THROW(AppendHistoryEntry(folder, QString(), *SentEntry()), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(Path(u"h/inner.xml"_s)));

    // A name with a separator is altered and accepted, not refused, and its file lands inside the
    // folder.
    AppendHistoryEntry(folder, u"../escape"_s, *SentEntry());
    EXPECT_EQ(FilesIn(folder), QStringList { u".._escape.xml"_s });
}

TEST_F(HistoryFileTest, AFileThatCannotBeWrittenRaises)
{
    ASSERT_TRUE(WriteBytes(Path(u"blocker"_s), "a file where the folder should be"));
    // A plain file occupies the folder's path, so the folder cannot be created. Appending reports
    // this by raising, while a rewrite reports failure through its result.
    EXPECT_THROW(AppendHistoryEntry(Path(u"blocker"_s), u"bob"_s, *SentEntry()), std::runtime_error);
}

TEST_F(HistoryFileTest, RewriteGoesOldestFirstThroughATemporaryFile)
{
    const QString file = Path(u"bob.xml"_s);
    ASSERT_TRUE(WriteBytes(file, "old"));
    TXMLTag head(u"head"_s);
    // The list runs from newest to oldest, and the rewrite walks it backwards. The file thus keeps
    // the order that appending gives it, and later entries can go on at its end.
    head.AddNode(ReceivedEntry()); // newest first
    head.AddNode(SentEntry());

    ASSERT_TRUE(RewriteHistoryFile(file, head.ChildTags()));
    EXPECT_EQ(ReadBytes(file), ReadBytes(ConversationsData(u"two_entries.xml"_s)));
    // The temporary file lies in the same folder while writing, so a leftover would show up in
    // this listing.
    EXPECT_EQ(FilesIn(dir.path()), QStringList { u"bob.xml"_s });
}

TEST_F(HistoryFileTest, AFailedRewriteLeavesTheOldFileWhole)
{
    const QString file = Path(u"bob.xml"_s);
    const QByteArray old = ReadBytes(ConversationsData(u"two_entries.xml"_s));
    ASSERT_TRUE(WriteBytes(file, old));
    TXMLTag head(u"head"_s);
    head.AddNode(SentEntry());

    // The rename fails after the new bytes went into the temporary file.
    const TSaveFileCommit failingRename = [](QSaveFile& saving) {
        saving.cancelWriting();
        return saving.commit();
    };
    EXPECT_FALSE(RewriteHistoryFile(file, head.ChildTags(), failingRename));
    EXPECT_EQ(ReadBytes(file), old);
    EXPECT_EQ(FilesIn(dir.path()), QStringList { u"bob.xml"_s });
}

TEST_F(HistoryFileTest, RewritingWithoutEntriesDeletesTheFile)
{
    const QString file = Path(u"bob.xml"_s);
    ASSERT_TRUE(WriteBytes(file, "<message/>"));
    EXPECT_TRUE(RewriteHistoryFile(file, TXMLTagList()));
    EXPECT_FALSE(QFileInfo::exists(file));
    // The file is already gone here. Having nothing to delete counts as success, so clearing a
    // history twice is no error.
    EXPECT_TRUE(RewriteHistoryFile(file, TXMLTagList()));
}

// ---- the default folder ----

TEST(HistoryFolderTest, DefaultFolderIsFormedByCodePage)
{
    // Code page 936 picks the simplified name for the last folder and 950 the traditional one;
    // 1252 has none. The user part follows the rules for plain names, so "../x" becomes
    // "rilo.._x", and a refused name means no folder at all.
    const struct {
        int codePage;
        QString user;
        QString folder; // empty: none
    } cases[] = {
        { 936, u"12345"_s, u"/docs/RILO接收到的文件/rilo12345/历史记录"_s },
        { 950, u"12345"_s, u"/docs/RILO接收到的文件/rilo12345/歷史記錄"_s },
        { 1252, u"12345"_s, QString() },
        { 936, u"../x"_s, u"/docs/RILO接收到的文件/rilo.._x/历史记录"_s },
        { 936, u".."_s, QString() },
        { 936, QString(), QString() },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultHistoryFolder(u"/docs"_s, c.user, c.codePage), c.folder)
            << c.codePage << " " << c.user.toStdString();
    }
}

// Runs the step that settles the folder for a profile, with a counter in place of the real save.
// The folder path is prepared but not created, so a test decides whether the default already
// exists.
class ApplyHistoryFolderTest : public test::PrefFixture {
protected:
    void Apply(TJabberProfile& profile)
    {
        ApplyDefaultHistoryFolder(folder, profile, mirror, [this] { ++saves; });
    }

    QString folder = dir.filePath(u"docs/RILO接收到的文件/rilo12345/历史记录"_s);
    TRecentCallSettings mirror;
    int saves = 0;
};

TEST_F(ApplyHistoryFolderTest, AMissingDefaultIsCreatedAndReplacesTheProfilesFolder)
{
    TJabberProfile profile(u"p"_s, environment);
    profile.Path_RecentCall = u"/elsewhere"_s;
    profile.Save_RecentCall = true;
    Apply(profile);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(profile.Path_RecentCall, folder);
    // The profile was changed, so it is saved once. The mirror takes over the path and the save
    // flag from the profile after the change.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(mirror.PathRecentCall, folder);
    EXPECT_TRUE(mirror.SaveRecentCall);
}

TEST_F(ApplyHistoryFolderTest, AnExistingDefaultFillsOnlyAnEmptyProfileFolder)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    TJabberProfile chosen(u"chosen"_s, environment);
    chosen.Path_RecentCall = u"/elsewhere"_s;
    // The folder's existence is what protects the user's choice: with the default on disk,
    // "/elsewhere" stays, while in the test before it was replaced.
    Apply(chosen);
    EXPECT_EQ(chosen.Path_RecentCall, u"/elsewhere"_s);
    EXPECT_EQ(mirror.PathRecentCall, u"/elsewhere"_s);

    TJabberProfile empty(u"empty"_s, environment);
    empty.Path_RecentCall.clear();
    Apply(empty);
    EXPECT_EQ(empty.Path_RecentCall, folder);
    EXPECT_EQ(mirror.PathRecentCall, folder);
    // Covers both profiles: even filling the empty path did not ask for a save, unlike creating
    // the folder. The mirror was brought up to date in both cases.
    EXPECT_EQ(saves, 0);
}

} // namespace
} // namespace rilo
