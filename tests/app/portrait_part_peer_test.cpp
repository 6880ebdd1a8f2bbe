// Portraits between two client sessions of the test Prosody with the service's module: one
// account's custom portrait goes up in its vCard, the other asks the id, fetches the data
// from the account's "Vexa" resource and shows it.

#include "app/portrait_part.h"

#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/prosody_fixture.h"

#include "prosody_server.h"
#include "slix_client.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::PumpUntil;

constexpr char kPassword[] = "Pr0sodyPw";
const QString kGuidName = u"{8C1A3D0E-5B7F-4E21-9A6C-2F4D8E0B1C37}.jpg"_s;

// A JPEG picture of the size in one colour, as Base64.
std::string JpegBase64(const QSize& size, const QColor& color)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(color);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return jpeg.toBase64().toStdString();
}

// A client of the server with its portraits.
struct PortraitClient {
    PortraitClient(test::ProsodyClient& client)
        : client(client)
    {
        TPelkFaceImagMgr::TEnvironment environment;
        environment.ProgramFolder = client.context.PrefEnvironment.ProgramFolder();
        environment.Toast = [this](const QString& text) { toasts << text; };
        part = std::make_unique<TPortraitPart>(*client.session, &own, environment);
        // The answers from other accounts (the portrait requests), counted as they pass, those
        // from a "Vexa" resource (the data requests) and the own account's apart.
        replies = client.session->Listen(u"/packet/iq"_s, [this](const QString&, TXMLTag* tag) {
            const QString from = tag ? tag->GetAttr(u"from"_s) : QString();
            const QString type = tag ? tag->GetAttr(u"type"_s) : QString();
            if (type != u"result"_s && type != u"error"_s)
                return;
            // The own account's answers come without "from".
            if (from.isEmpty())
                ++ownReplies;
            if (!from.contains(u'@'))
                return;
            if (from.startsWith(Bare()))
                return;
            ++portraitReplies;
            if (from.endsWith(u"/Vexa"_s))
                ++dataReplies;
        });
    }
    ~PortraitClient() { part.reset(); }

    QString Bare() const { return client.session->GetBareJid(); }
    TPelkFaceImagMgr& Manager() { return *part->Module().Manager(); }

    test::ProsodyClient& client;
    QLabel own;
    QStringList toasts;
    std::unique_ptr<TPortraitPart> part;
    TListenerHandle replies;
    int portraitReplies = 0;
    int dataReplies = 0;
    int ownReplies = 0;
};

class PortraitPartPeerTest : public test::ProsodyClientTest {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        ProsodyClientTest::SetUp();
        server.AddAccount("alice", kPassword);
        server.AddAccount("bob", kPassword);
    }

    void TearDown() override
    {
        alice.reset();
        bob.reset();
        ProsodyClientTest::TearDown();
    }

    std::unique_ptr<PortraitClient> LogIn(const char* user)
    {
        test::ProsodyClient& client
            = AddClient(server, QString::fromLatin1(user), QString::fromLatin1(kPassword), u"Vexa"_s);
        EXPECT_TRUE(client.LogIn()) << client.Events();
        auto portraits = std::make_unique<PortraitClient>(client);
        portraits->part->CreatePortraitManager();
        portraits->part->AttachOwnPortrait(portraits->Bare());
        return portraits;
    }

    // Stores a card for the account as another of its clients would.
    void StoreCard(const std::string& user, const std::string& children)
    {
        peers::SlixClient other(server, user, kPassword, { .resource = "desk" });
        ASSERT_EQ(other.Iq("set", {}, "<vCard xmlns=\"vcard-temp\">" + children + "</vCard>").type, "result");
    }

    // Bob asks for alice's portrait id and waits for the replies expected.
    void BobAsksForAlice(int replies)
    {
        bob->part->RequestPortraitId(alice->Bare());
        ASSERT_TRUE(PumpUntil([&] { return bob->portraitReplies >= replies; })) << bob->portraitReplies;
    }

    peers::ProsodyServer server;
    std::unique_ptr<PortraitClient> alice;
    std::unique_ptr<PortraitClient> bob;
};

TEST_F(PortraitPartPeerTest, CustomPortraitOfOneSessionReachesTheOther)
{
    alice = LogIn("alice");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 40));
    const QString picked = dir.filePath(u"picked.jpg"_s);
    ASSERT_TRUE(picture.save(picked, "JPEG"));
    alice->Manager().SetOwnPortrait(true, alice->Bare(), picked);
    const QString uploaded
        = QFileInfo(alice->Manager().AccountElement(alice->Bare(), false)->GetAttr(u"facefile"_s)).fileName();
    ASSERT_TRUE(IsGuidFileName(uploaded));
    EXPECT_FALSE(alice->own.pixmap().isNull());
    // The upload is stored once alice's own request after it is answered, and changes nothing.
    alice->part->RequestPortraitId(alice->Bare());
    ASSERT_TRUE(PumpUntil([&] { return alice->ownReplies >= 2; }));
    EXPECT_EQ(QFileInfo(alice->Manager().GetOwnPortraitFile(alice->Bare())).fileName(), uploaded);

    bob = LogIn("bob");
    QLabel shown;
    bob->part->Module().AttachContactPortrait(&shown, alice->Bare() + u"/Vexa"_s);
    BobAsksForAlice(2);
    EXPECT_EQ(bob->dataReplies, 1);

    const QString file = bob->Manager().GetContactPortraitFile(bob->Bare(), alice->Bare());
    EXPECT_EQ(QFileInfo(file).fileName(), uploaded.toLower());
    EXPECT_EQ(QFileInfo(file).absolutePath() + u'/', bob->Manager().CustomFaceFolder());
    const QImage received(file);
    ASSERT_EQ(received.size(), QSize(64, 48));
    EXPECT_GT(received.pixelColor(32, 24).red(), 150);
    EXPECT_FALSE(shown.pixmap().isNull());

    // Kept in bob's portrait file when the manager goes.
    const QString portraitFile = bob->Manager().PortraitFile();
    bob->part->FreePortraitManager();
    QFile saved(portraitFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains(("<alice@" + server.Host() + ">").c_str()));
}

TEST_F(PortraitPartPeerTest, OwnCustomPortraitStoredOnTheServerIsFetchedOnAnotherComputer)
{
    StoreCard("alice",
        "<portraitid>" + kGuidName.toStdString() + "</portraitid><portraitdata>"
            + JpegBase64({ 30, 30 }, QColor(20, 40, 220)) + "</portraitdata>");
    alice = LogIn("alice");
    alice->part->RequestPortraitId(alice->Bare());
    ASSERT_TRUE(PumpUntil([&] {
        return QFileInfo(alice->Manager().GetOwnPortraitFile(alice->Bare())).fileName()
            == kGuidName.toLower();
    }));
    EXPECT_EQ(QImage(alice->Manager().GetOwnPortraitFile(alice->Bare())).size(), QSize(30, 30));
    EXPECT_FALSE(alice->own.pixmap().isNull());
}

TEST_F(PortraitPartPeerTest, PortraitUploadAndProfileSetEachKeepTheOthersFields)
{
    StoreCard("alice", "<nickname>Ally</nickname><sign>hello</sign>");
    alice = LogIn("alice");
    QDir().mkpath(alice->Manager().FaceFolder());
    QImage(8, 8, QImage::Format_RGB32).save(alice->Manager().FaceFolder() + u"03.jpg"_s, "JPEG");
    const int before = alice->ownReplies;
    alice->Manager().SetOwnPortrait(false, alice->Bare(), alice->Manager().FaceFolder() + u"03.jpg"_s);
    ASSERT_TRUE(PumpUntil([&] { return alice->ownReplies > before; }));

    peers::SlixClient other(server, "alice", kPassword, { .resource = "desk" });
    const std::string card = "<vCard xmlns=\"vcard-temp\"/>";
    const peers::SlixStanza uploaded = other.Iq("get", server.Jid("alice"), card);
    EXPECT_TRUE(uploaded.Contains("Ally")) << uploaded.xml;
    EXPECT_TRUE(uploaded.Contains("hello")) << uploaded.xml;
    EXPECT_TRUE(uploaded.Contains("03.jpg")) << uploaded.xml;

    // The profile editor's set carries no portrait: the portrait stays.
    ASSERT_EQ(
        other.Iq("set", {}, "<vCard xmlns=\"vcard-temp\"><nickname>Alice</nickname><sign/></vCard>").type,
        "result");
    const peers::SlixStanza edited = other.Iq("get", server.Jid("alice"), card);
    EXPECT_TRUE(edited.Contains("Alice")) << edited.xml;
    EXPECT_FALSE(edited.Contains("hello")) << edited.xml;
    EXPECT_TRUE(edited.Contains("03.jpg")) << edited.xml;
}

TEST_F(PortraitPartPeerTest, BuiltInPortraitIdIsRecordedAndTheFormerCustomFileDeleted)
{
    StoreCard("alice", "<portraitid>01.jpg</portraitid>");
    alice = LogIn("alice");
    bob = LogIn("bob");
    const QString former = bob->Manager().CustomFaceFolder() + kGuidName.toLower();
    QImage(8, 8, QImage::Format_RGB32).save(former, "JPEG");
    ASSERT_TRUE(bob->Manager().SetContactPortraitFile(true, bob->Bare(), alice->Bare(), kGuidName.toLower()));
    QDir().mkpath(bob->Manager().FaceFolder());
    QImage(8, 8, QImage::Format_RGB32).save(bob->Manager().FaceFolder() + u"01.jpg"_s, "JPEG");

    BobAsksForAlice(1);
    EXPECT_EQ(bob->Manager().GetContactPortraitFile(bob->Bare(), alice->Bare()),
        bob->Manager().FaceFolder() + u"01.jpg"_s);
    EXPECT_FALSE(QFileInfo::exists(former));
}

// Every account of the computer keeps its pictures in the one custom folder: a picture that
// another account records (carol's contact's, in carol's portrait file) is neither fetched over
// nor deleted through bob's session.
TEST_F(PortraitPartPeerTest, APictureAnotherAccountOfTheComputerKeepsIsNeitherOverwrittenNorDeleted)
{
    StoreCard("alice",
        "<portraitid>" + kGuidName.toStdString() + "</portraitid><portraitdata>"
            + JpegBase64({ 30, 30 }, Qt::blue) + "</portraitdata>");
    alice = LogIn("alice");
    bob = LogIn("bob");
    const QString kept = bob->Manager().CustomFaceFolder() + kGuidName.toLower();
    QFile carols(QFileInfo(bob->Manager().PortraitFile()).absolutePath() + u"/carol.xml"_s);
    ASSERT_TRUE(carols.open(QIODevice::WriteOnly));
    carols.write((u"<userlist><carol@example.net><facelist><dave@example.net>%1</dave@example.net></facelist>"
                  "</carol@example.net></userlist>"_s)
                     .arg(kept)
                     .toUtf8());
    carols.close();
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(kept, "JPEG"));

    BobAsksForAlice(1);
    // A data request would be answered before a second id request to the same server.
    BobAsksForAlice(2);
    EXPECT_EQ(bob->dataReplies, 0);
    EXPECT_EQ(QImage(kept).size(), QSize(8, 8));
    EXPECT_EQ(bob->Manager().AccountChild(bob->Bare(), u"facelist"_s, false), nullptr);

    // Bob recorded with it from before: alice moving to a built-in face leaves it in place.
    ASSERT_TRUE(bob->Manager().SetContactPortraitFile(true, bob->Bare(), alice->Bare(), kGuidName.toLower()));
    QDir().mkpath(bob->Manager().FaceFolder());
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(bob->Manager().FaceFolder() + u"01.jpg"_s, "JPEG"));
    StoreCard("alice", "<portraitid>01.jpg</portraitid>");
    BobAsksForAlice(3);
    EXPECT_EQ(bob->Manager().GetContactPortraitFile(bob->Bare(), alice->Bare()),
        bob->Manager().FaceFolder() + u"01.jpg"_s);
    EXPECT_TRUE(QFileInfo::exists(kept));
}

TEST_F(PortraitPartPeerTest, PortraitIdThatIsNoPlainNameIsIgnored)
{
    StoreCard("alice", "<portraitid>../../FaceSet/bob.xml</portraitid><portraitdata>eA==</portraitdata>");
    alice = LogIn("alice");
    bob = LogIn("bob");
    BobAsksForAlice(1);
    // A data request would be answered before a second id request to the same server.
    BobAsksForAlice(2);
    EXPECT_EQ(bob->dataReplies, 0);
    EXPECT_EQ(bob->Manager().AccountChild(bob->Bare(), u"facelist"_s, false), nullptr);
}

TEST_F(PortraitPartPeerTest, PortraitDataThatIsNoPictureIsRefused)
{
    StoreCard("alice",
        "<portraitid>" + kGuidName.toStdString() + "</portraitid><portraitdata>"
            + QByteArray("this is no picture at all").toBase64().toStdString() + "</portraitdata>");
    alice = LogIn("alice");
    bob = LogIn("bob");
    BobAsksForAlice(2);
    EXPECT_EQ(bob->dataReplies, 1);
    EXPECT_EQ(bob->Manager().AccountChild(bob->Bare(), u"facelist"_s, false), nullptr);
    EXPECT_FALSE(QFileInfo::exists(bob->Manager().CustomFaceFolder() + kGuidName.toLower()));
}

} // namespace
} // namespace rilo
