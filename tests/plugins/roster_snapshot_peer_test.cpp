// The roster snapshot of a client session logged in to a real XMPP server, with contacts that
// are independent XMPP clients (slixmpp), as another program of the user reads it.

#include "plugins/roster_snapshot.h"

#include "core/jabber_session.h"
#include "plugins/snapshot_reader.h"
#include "support/code_page_scope.h"
#include "support/event_loop.h"
#include "support/prosody_fixture.h"

#include "prosody_server.h"
#include "slix_client.h"

#include <gtest/gtest.h>


#include <unistd.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::PumpUntil;

// The section's line as the reader writes it for the records (zeros after them).
QString Section(const QList<QPair<quint8, QByteArray>>& records)
{
    QByteArray bytes(4, '\0');
    bytes[0] = static_cast<char>(records.size());
    for (const auto& [code, text] : records) {
        const int length = static_cast<int>(text.size()) + 1;
        bytes += QByteArray("\xFF\xFF") + static_cast<char>(length & 0xFF) + static_cast<char>(length >> 8)
            + static_cast<char>(code) + text;
    }
    bytes.append(QByteArray(kRosterSectionSize - bytes.size(), '\0'));
    return u"mode 600 size %1 %2"_s.arg(bytes.size()).arg(QString::fromLatin1(bytes.toHex()));
}

class RosterSnapshotPeerTest : public test::ProsodyClientTest {
protected:
    test::CodePageScope codePage { 936 };
    QString name = u"Vexa_ROSTER_peer_%1"_s.arg(::getpid());
};

TEST_F(RosterSnapshotPeerTest, LoginPublishesTheRosterAndTheLogoutTakesItBack)
{
    peers::ProsodyServer server;
    server.AddAccount("alice", "Pw-alice");
    server.AddAccount("bob", "Pw-bob");
    server.AddAccount("carol", "Pw-carol");
    server.SetRoster("alice",
        { { .jid = server.Jid("bob"), .name = "鲍勃", .subscription = "both" },
            { .jid = server.Jid("carol"), .name = "Carol", .subscription = "both" } });
    server.SetRoster("bob", { { .jid = server.Jid("alice"), .name = "Alice", .subscription = "both" } });
    peers::SlixClient bob(server, "bob", "Pw-bob");
    bob.SendPresence({ .show = "dnd" });

    test::ProsodyClient& alice = AddClient(server, u"alice"_s, u"Pw-alice"_s);
    TRosterSnapshotPublisher publisher(*alice.session, name);
    ASSERT_TRUE(alice.LogIn()) << alice.Events();
    alice.session->Roster().Fetch();
    const QString bobJid = QString::fromStdString(server.Jid("bob"));
    const QByteArray bobText = (bobJid + u"\r\n"_s).toLatin1() + "\xB1\xAB\xB2\xAA";
    const QByteArray carolText = (QString::fromStdString(server.Jid("carol")) + u"\r\nCarol"_s).toLatin1();
    // The records follow the roster's order, which is the server's. The own account is a
    // record only while it has a presence (it sees its own).
    const auto expected = [&](quint8 bobCode, bool ownOnline) {
        QList<QPair<quint8, QByteArray>> records;
        const TJabberRoster& roster = alice.session->Roster();
        for (int i = 0; i < roster.Count(); ++i) {
            const QString jid = roster.GetItem(i)->jid->BareJid();
            if (jid == bobJid)
                records.append({ bobCode, bobText });
            else if (jid != alice.session->GetBareJid())
                records.append({ 0, carolText });
            else if (ownOnline)
                records.append({ 1, (jid + u"\r\nalice"_s).toLatin1() });
        }
        return Section(records);
    };
    ASSERT_TRUE(PumpUntil([&] { return alice.session->Roster().Count() == 3 && test::ReadSnapshot(name) == expected(0, false); }, 30000, 50))
        << test::ReadSnapshot(name).toStdString();

    // Presences change the snapshot with the contact list's next refresh.
    ASSERT_TRUE(PumpUntil([&] {
        return alice.session->PPDB().FindPres(bobJid, QString())
            && alice.session->PPDB().FindPres(alice.session->GetBareJid(), QString());
    }));
    publisher.Write();
    EXPECT_EQ(test::ReadSnapshot(name), expected(4, true));

    EXPECT_TRUE(alice.End());
    EXPECT_EQ(test::ReadSnapshot(name), u"none"_s);
}

} // namespace
} // namespace rilo
