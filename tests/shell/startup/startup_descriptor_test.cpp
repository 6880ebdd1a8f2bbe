/*
 * Writes small XML descriptors into a temporary folder, has TStartupActions read them, and checks
 * what a read leaves behind: the queue of actions, the connect element with its JID, and the
 * descriptor on disk. The same connect and jid objects go into every read of a test, so a second
 * read shows what it keeps and what it replaces. The queue is checked by its size or by running it
 * against a recording target, and running it also empties it.
 */
#include "shell/startup/startup_descriptor.h"

#include "core/jabber_id.h"
#include "core/xml_tag.h"
#include "support/recording_shell_services.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class StartupDescriptorTest : public ::testing::Test {
protected:
    QString Write(const QString& name, const QByteArray& content) const
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::WriteBytes(path, content));
        return path;
    }
    void Read(const QString& path) { actions.ReadStartupDescriptor(path, connect, jid); }
    // The calls the queued actions make.
    std::vector<test::Call> Run()
    {
        // Cleared first, so the result holds the calls of this run alone. A second run of an empty
        // queue then gives an empty list, not the calls of the first.
        target.calls.Clear();
        actions.RunStartupActions(target);
        return target.calls.All();
    }

    QTemporaryDir dir;
    TStartupActions actions;
    std::unique_ptr<TXMLTag> connect;
    TJabberID jid;
    test::RecordingStartupActions target;
};

TEST_F(StartupDescriptorTest, QueuedActionsRunInDocumentOrderAndOnlyOnce)
{
    Read(Write(u"start.xml"_s,
        "<anything><chat jid=\"a@x\"/><unknown jid=\"z@x\"/><subscribe jid=\"123456789\"/><vcard "
        "jid=\"c@x\"/>"
        "<chat jid=\"\"/><chat/></anything>"));
    // The queue counts elements, not calls: the unknown element and the two chats without a usable
    // jid are queued too. Only three of the six make a call when they run.
    EXPECT_EQ(actions.Actions().size(), 6u);
    EXPECT_EQ(connect, nullptr);

    EXPECT_EQ(Run(),
        (std::vector<test::Call> { { u"OpenChatWindow"_s, { u"a@x"_s } },
            { u"ShowAddContactForm"_s, { u"123456789"_s } }, { u"ShowProfile"_s, { u"c@x"_s } } }));
    EXPECT_TRUE(actions.Actions().empty());
    EXPECT_TRUE(Run().empty());
}

TEST_F(StartupDescriptorTest, ConnectGivesItsElementAndHostJidAndIsNotQueued)
{
    Read(Write(u"start.xml"_s,
        "<s><connect><host>alice@example.org/res</host></connect><chat jid=\"b@x\"/>"
        "<connect><host>bob@example.net</host><port>80</port></connect></s>"));
    ASSERT_NE(connect, nullptr);
    // The last one counts.
    EXPECT_EQ(connect->ChildText(u"port"_s), u"80"_s);
    EXPECT_EQ(jid.BareJid(), u"bob@example.net"_s);
    // Of the three child elements only the chat is queued; both connects went to the out
    // parameters.
    EXPECT_EQ(actions.Actions().size(), 1u);
}

TEST_F(StartupDescriptorTest, DeleteRemovesTheDescriptorItselfAndNoPathItNames)
{
    const QString victim = Write(u"victim.xml"_s, "keep");
    // The victim is named in three ways: as the text of one delete, and as the path and file
    // attributes of another. None of them may choose what is removed.
    const QString descriptor = Write(u"start.xml"_s,
        u"<s><delete>%1</delete><delete path=\"%1\" file=\"%1\"/><connect><host>a@x</host></connect></s>"_s
            .arg(victim)
            .toUtf8());
    Read(descriptor);

    EXPECT_FALSE(QFile::exists(descriptor));
    EXPECT_TRUE(QFile::exists(victim));
    // The whole file was read before it went.
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(jid.BareJid(), u"a@x"_s);
}

TEST_F(StartupDescriptorTest, DeleteThroughALinkRemovesTheLinkNotItsTarget)
{
    const QString target = Write(u"target.xml"_s, "<s><delete/><chat jid=\"a@x\"/></s>");
    const QString link = dir.filePath(u"link.xml"_s);
    ASSERT_TRUE(QFile::link(target, link));
    Read(link);

    // isSymLink looks at the link itself, while exists follows a link to its target.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(actions.Actions().size(), 1u);
}

TEST_F(StartupDescriptorTest, AMissingOrEmptyDescriptorLeavesEverythingAsItWas)
{
    Read(Write(u"first.xml"_s, "<s><chat jid=\"a@x\"/><connect><host>a@x</host></connect></s>"));
    ASSERT_NE(connect, nullptr);

    // Neither a file that can't be opened nor one without a root element may touch connect, jid or
    // the queue filled by the first read.
    Read(dir.filePath(u"missing.xml"_s));
    Read(Write(u"empty.xml"_s, "no element at all"));
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(jid.BareJid(), u"a@x"_s);
    EXPECT_EQ(Run(), (std::vector<test::Call> { { u"OpenChatWindow"_s, { u"a@x"_s } } }));
}

TEST_F(StartupDescriptorTest, ANewDescriptorReplacesTheQueueAndClearDropsIt)
{
    Read(Write(u"first.xml"_s, "<s><chat jid=\"a@x\"/></s>"));
    Read(Write(u"second.xml"_s, "<s><vcard jid=\"b@x\"/></s>"));
    // Only the vcard runs: the second read replaced the queued chat instead of adding to it.
    EXPECT_EQ(Run(), (std::vector<test::Call> { { u"ShowProfile"_s, { u"b@x"_s } } }));

    Read(Write(u"third.xml"_s, "<s><vcard jid=\"c@x\"/></s>"));
    actions.ClearStartupActions();
    EXPECT_TRUE(Run().empty());
}

} // namespace
} // namespace rilo
