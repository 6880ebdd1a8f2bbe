// The roster snapshot: its bytes as another program of the user reads them.

#include "plugins/roster_snapshot.h"


#include "core/event_names.h"
#include "plugins/snapshot_reader.h"
#include "support/code_page_scope.h"
#include "support/event_loop.h"
#include "support/session_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>


#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The bytes followed by zeros up to the section's size.
QByteArray Padded(const QByteArray& bytes, qsizetype size = kRosterSectionSize)
{
    return bytes + QByteArray(size - bytes.size(), '\0');
}

// The reader's line for a section of the size holding the bytes.
QString Section(const QByteArray& bytes, qsizetype size = kRosterSectionSize)
{
    return u"mode 600 size %1 %2"_s.arg(size).arg(QString::fromLatin1(Padded(bytes, size).toHex()));
}

QByteArray Record(quint8 code, const QByteArray& text)
{
    QByteArray record;
    record.append('\xFF').append('\xFF');
    const quint16 length = static_cast<quint16>(text.size() + 1);
    record.append(static_cast<char>(length & 0xFF)).append(static_cast<char>(length >> 8));
    record.append(static_cast<char>(code));
    return record + text;
}

QByteArray Snapshot(const QList<QByteArray>& records)
{
    QByteArray bytes(4, '\0');
    bytes[0] = static_cast<char>(records.size() & 0xFF);
    bytes[1] = static_cast<char>((records.size() >> 8) & 0xFF);
    for (const QByteArray& record : records)
        bytes += record;
    return bytes;
}

class RosterSnapshotTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        MakeConnectedSession();
        static int serial = 0;
        name = u"Vexa_ROSTER_test_%1_%2"_s.arg(::getpid()).arg(++serial);
    }

    void Push(const QString& items)
    {
        Receive(uR"(<iq type="set" id="push1"><query xmlns="jabber:iq:roster">)"_s + items + u"</query></iq>"_s);
    }

    void Available(const QString& from, const QString& show = {})
    {
        Receive(uR"(<presence from="%1">%2</presence>)"_s.arg(
            from, show.isEmpty() ? QString() : u"<show>%1</show>"_s.arg(show)));
    }

    test::CodePageScope codePage { 936 };
    QString name;
};

TEST_F(RosterSnapshotTest, RecordsCarryJidNameAndPresenceCodeInRosterOrder)
{
    Push(uR"(<item jid="bob@example.net" name="鲍勃" subscription="both"/>)"
         uR"(<item jid="carol@example.net" subscription="both"/>)"
         uR"(<item jid="dave@example.net" name="Dave" subscription="to"/>)"
         uR"(<item jid="erin@example.net" name="Erin" subscription="both"/>)"
         uR"(<item jid="frank@example.net" name="Frank" subscription="both"/>)"
         uR"(<item jid="gina@example.net" name="Gina" subscription="from"/>)"_s);
    Available(u"bob@example.net/pc"_s, u"dnd"_s);
    Available(u"dave@example.net/pc"_s, u"away"_s);
    Available(u"erin@example.net/pc"_s, u"xa"_s);
    Available(u"frank@example.net/pc"_s, u"chat"_s);
    Available(u"gina@example.net/pc"_s);

    EXPECT_EQ(BuildRosterSnapshot(*session),
        Snapshot({
            Record(4, "bob@example.net\r\n\xB1\xAB\xB2\xAA"),
            // No name: the display name is the JID.
            Record(0, "carol@example.net\r\ncarol@example.net"),
            Record(2, "dave@example.net\r\nDave"),
            Record(3, "erin@example.net\r\nErin"),
            Record(1, "frank@example.net\r\nFrank"),
            Record(1, "gina@example.net\r\nGina"),
        }));
}

TEST_F(RosterSnapshotTest, OwnAccountTransportsAndRemovedItemsAreLeftOut)
{
    Push(uR"(<item jid="alice@example.net" name="Me" subscription="both"/>)"
         uR"(<item jid="msn.example.net" name="Transport" subscription="both"/>)"
         uR"(<item jid="bob@example.net" name="Bob" subscription="both"/>)"_s);
    session->Roster().Find(u"bob@example.net"_s)->subscription = u"remove"_s;
    EXPECT_EQ(BuildRosterSnapshot(*session), QByteArray(4, '\0'));

    // The own account with a presence of another resource is a contact like the others.
    Available(u"alice@example.net/phone"_s, u"away"_s);
    EXPECT_EQ(BuildRosterSnapshot(*session), Snapshot({ Record(2, "alice@example.net\r\nMe") }));
}

TEST_F(RosterSnapshotTest, NameTooLongForTheLengthFieldIsCutBetweenCharacters)
{
    // 40,000 characters of two bytes each: far beyond what 16 bits can count.
    Push(uR"(<item jid="bob@example.net" name="%1" subscription="both"/>)"_s.arg(QString(40000, QChar(0x5F20))));
    const QByteArray snapshot = BuildRosterSnapshot(*session);

    const QByteArray head = "bob@example.net\r\n";
    // The name gets what is left of 65,534 bytes, in whole characters.
    const qsizetype nameBytes = (kMaxRosterRecordText - head.size()) / 2 * 2;
    QByteArray name;
    for (qsizetype i = 0; i < nameBytes / 2; ++i)
        name += "\xD5\xC5";
    EXPECT_EQ(snapshot, Snapshot({ Record(0, head + name) }));
    EXPECT_LE(snapshot.size() - 4 - 5, kMaxRosterRecordText);
}

TEST_F(RosterSnapshotTest, SnapshotBeyond64KiBCountsEveryRecord)
{
    QString items;
    QList<QByteArray> records;
    for (int i = 0; i < 700; ++i) {
        const QString jid = u"user%1@example.net"_s.arg(i, 4, 10, QChar(u'0'));
        const QString nick = QString(100, QChar(u'a' + i % 26));
        items += uR"(<item jid="%1" name="%2" subscription="both"/>)"_s.arg(jid, nick);
        records.append(Record(0, (jid + u"\r\n"_s + nick).toLatin1()));
    }
    Push(items);
    TRosterMapping mapping(name);
    ASSERT_TRUE(mapping.CreateRosterMapping());
    ASSERT_TRUE(mapping.WriteRosterSnapshot(*session));

    const QByteArray expected = Snapshot(records);
    ASSERT_GT(expected.size(), 0x10000);
    const qsizetype grown = mapping.SectionSize();
    EXPECT_GE(grown, expected.size() + 0x10000) << "grown with room to spare";
    EXPECT_EQ(grown % 0x8000, 0);
    EXPECT_EQ(test::ReadSnapshot(name), Section(expected, grown));

    // The next connection's section has the grown size from the start.
    mapping.CloseRosterMapping();
    ASSERT_TRUE(mapping.CreateRosterMapping());
    EXPECT_EQ(test::ReadSnapshot(name), Section(QByteArray(4, '\0'), grown));
}

TEST_F(RosterSnapshotTest, SectionFollowsTheConnectionAndKeepsItsSize)
{
    TRosterSnapshotPublisher publisher(*session, name);
    EXPECT_EQ(test::ReadSnapshot(name), u"none"_s);

    session->FireEvent(EventSessionConnected, nullptr);
    EXPECT_EQ(test::ReadSnapshot(name), Section(QByteArray(4, '\0')));

    Push(uR"(<item jid="bob@example.net" name="Bob" subscription="both"/>)"
         uR"(<item jid="carol@example.net" name="Carol" subscription="both"/>)"_s);
    session->FireRosterEvent(EventRosterEnd, nullptr, nullptr);
    const QByteArray two = Snapshot({ Record(0, "bob@example.net\r\nBob"), Record(0, "carol@example.net\r\nCarol") });
    EXPECT_EQ(test::ReadSnapshot(name), Section(two));

    // A shorter snapshot leaves nothing of the longer one behind.
    Push(uR"(<item jid="carol@example.net" subscription="remove"/>)"_s);
    Available(u"bob@example.net/pc"_s, u"dnd"_s);
    publisher.Write();
    EXPECT_EQ(test::ReadSnapshot(name), Section(Snapshot({ Record(4, "bob@example.net\r\nBob") })));

    session->FireEvent(EventSessionDisconnected, nullptr);
    EXPECT_EQ(test::ReadSnapshot(name), u"none"_s);
    publisher.Write();
    EXPECT_EQ(test::ReadSnapshot(name), u"none"_s);

    session->FireEvent(EventSessionConnected, nullptr);
    EXPECT_EQ(test::ReadSnapshot(name), Section(QByteArray(4, '\0')));
    session->FireEvent(EventSessionStreamReconnected, nullptr);
    EXPECT_EQ(test::ReadSnapshot(name), u"none"_s);
}

TEST_F(RosterSnapshotTest, RequestsCloseTogetherMakeOneRewriteAtMostOncePerInterval)
{
    constexpr int kInterval = 1000;
    TRosterSnapshotPublisher publisher(*session, name, kInterval);
    session->FireEvent(EventSessionConnected, nullptr);
    Push(uR"(<item jid="bob@example.net" name="Bob" subscription="both"/>)"_s);
    session->FireRosterEvent(EventRosterEnd, nullptr, nullptr);
    const QString offline = Section(Snapshot({ Record(0, "bob@example.net\r\nBob") }));
    ASSERT_EQ(test::ReadSnapshot(name), offline);

    // Asked for right after a rewrite: not at the next turn but once the interval has passed,
    // with what the roster holds then.
    Available(u"bob@example.net/pc"_s, u"dnd"_s);
    publisher.WriteSoon();
    publisher.WriteSoon();
    clock.Advance(kInterval - 1);
    EXPECT_EQ(test::ReadSnapshot(name), offline);
    Available(u"bob@example.net/pc"_s, u"away"_s);
    publisher.WriteSoon();
    clock.Advance(1);
    EXPECT_EQ(test::ReadSnapshot(name), Section(Snapshot({ Record(2, "bob@example.net\r\nBob") })));

    // Asked for once the interval has passed since the last rewrite: at the next turn.
    clock.Advance(kInterval);
    Available(u"bob@example.net/pc"_s, u"dnd"_s);
    publisher.WriteSoon();
    clock.Advance(1);
    EXPECT_EQ(test::ReadSnapshot(name), Section(Snapshot({ Record(4, "bob@example.net\r\nBob") })));

    // A rewrite asked for before the connection ends is dropped with the section.
    Available(u"bob@example.net/pc"_s, u"away"_s);
    publisher.WriteSoon();
    session->FireEvent(EventSessionDisconnected, nullptr);
    session->FireEvent(EventSessionConnected, nullptr);
    clock.Advance(2 * kInterval);
    EXPECT_EQ(test::ReadSnapshot(name), Section(QByteArray(4, '\0')));
}

TEST_F(RosterSnapshotTest, ReaderThatKeepsTheSectionOpenKeepsItsBytesAfterTheClose)
{
    Push(uR"(<item jid="bob@example.net" name="Bob" subscription="both"/>)"_s);
    TRosterMapping mapping(name);
    ASSERT_TRUE(mapping.CreateRosterMapping());
    ASSERT_TRUE(mapping.WriteRosterSnapshot(*session));
    const TSharedMemory kept = TSharedMemory::OpenReadOnly(name);
    ASSERT_TRUE(kept.IsOpen());

    mapping.CloseRosterMapping();
    EXPECT_FALSE(mapping.WriteRosterSnapshot(*session));
    EXPECT_EQ(kept.Contents(), Padded(Snapshot({ Record(0, "bob@example.net\r\nBob") })));
    EXPECT_EQ(test::ReadSnapshot(name), u"none"_s);
}

TEST_F(RosterSnapshotTest, AReaderMayReadAllItMappedWhileShorterSnapshotsFollow)
{
    QString items;
    for (int i = 0; i < 700; ++i)
        items += uR"(<item jid="user%1@example.net" name="%2" subscription="both"/>)"_s.arg(i).arg(QString(100, u'n'));
    Push(items);
    TRosterMapping mapping(name);
    ASSERT_TRUE(mapping.CreateRosterMapping());
    ASSERT_TRUE(mapping.WriteRosterSnapshot(*session));
    // Another program maps the long snapshot, then the roster shrinks to one contact.
    const TSharedMemory reader = TSharedMemory::OpenReadOnly(name);
    ASSERT_TRUE(reader.IsOpen());
    ASSERT_GT(reader.Size(), 0x10000);
    QString removed;
    for (int i = 1; i < 700; ++i)
        removed += uR"(<item jid="user%1@example.net" subscription="remove"/>)"_s.arg(i);
    Push(removed);
    ASSERT_TRUE(mapping.WriteRosterSnapshot(*session));

    // Every page the reader mapped is still there: the new snapshot, then zeros.
    const QByteArray one = Snapshot({ Record(0, "user0@example.net\r\n" + QByteArray(100, 'n')) });
    EXPECT_EQ(reader.Contents(), Padded(one, reader.Size()));
    EXPECT_EQ(test::ReadSnapshot(name), Section(one, reader.Size()));
}

TEST_F(RosterSnapshotTest, ALargerSectionAnotherProgramHoldsIsUsedWholeAndNeverCut)
{
    const QByteArray systemName = TSharedMemory::SystemName(name);
    const int fd = ::shm_open(systemName.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    constexpr qsizetype kHeld = 0x30000;
    ASSERT_EQ(::ftruncate(fd, kHeld), 0);
    void* view = ::mmap(nullptr, kHeld, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(view, MAP_FAILED);
    std::memset(view, 'x', kHeld);

    Push(uR"(<item jid="bob@example.net" name="Bob" subscription="both"/>)"_s);
    TRosterMapping mapping(name);
    ASSERT_TRUE(mapping.CreateRosterMapping());
    EXPECT_EQ(mapping.SectionSize(), kHeld);
    ASSERT_TRUE(mapping.WriteRosterSnapshot(*session));
    // Read through the other program's own view, to its last byte.
    const QByteArray seen(static_cast<const char*>(view), kHeld);
    EXPECT_EQ(seen, Padded(Snapshot({ Record(0, "bob@example.net\r\nBob") }), kHeld));
    ::munmap(view, kHeld);
}

TEST_F(RosterSnapshotTest, SectionLeftOpenToOthersIsNarrowedToTheUser)
{
    const QByteArray systemName = TSharedMemory::SystemName(name);
    EXPECT_TRUE(systemName.startsWith('/' + name.toUtf8() + '.'));
    EXPECT_TRUE(systemName.endsWith('.' + QByteArray::number(::geteuid())));
    const int fd = ::shm_open(systemName.constData(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ::close(fd);

    TRosterMapping mapping(name);
    ASSERT_TRUE(mapping.CreateRosterMapping());
    EXPECT_EQ(test::ReadSnapshot(name), Section(QByteArray(4, '\0')));
}

TEST_F(RosterSnapshotTest, SectionOfAnotherUserIsNeverUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the section to another user needs root";
    const QByteArray systemName = TSharedMemory::SystemName(name);
    const int fd = ::shm_open(systemName.constData(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ::close(fd);

    TRosterMapping mapping(name);
    EXPECT_FALSE(mapping.CreateRosterMapping());
    EXPECT_FALSE(mapping.WriteRosterSnapshot(*session));
    EXPECT_EQ(test::ReadSnapshot(name), u"none"_s);
    ::shm_unlink(systemName.constData());
}

} // namespace
} // namespace rilo
