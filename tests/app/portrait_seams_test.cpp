// A contact's portrait reaches the windows that show it through the program's portrait part: the
// chat window, the phone-call panel and the voice chat panel, and changes with the portrait.

#include "program_part_fixture.h"
#include "app/portrait_part.h"
#include "app/program_objects.h"

#include "conversations/chat_form.h"
#include "conversations/chat_windows.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The bare address, without a resource. The message below comes from bob's /pc and the portrait
// answer from his /Vexa, and both must lead to this one contact.
const QString kBob = u"bob@example.net"_s;

// A connected session of alice@example.net with its portrait manager; the built-in faces
// 06.jpg (the default) and 05.jpg have colours of their own.
class PortraitSeamsTest : public test::ProgramPartFixture {
protected:
    void SetUp() override
    {
        ProgramPartFixture::SetUp();
        const QString program = dir.path() + u"/program/"_s;
        ASSERT_TRUE(QDir().mkpath(program + u"Face"_s));
        // Blue therefore means that the default face is shown, and red that the id 05.jpg has
        // reached the picture.
        SaveFace(program + u"Face/06.jpg"_s, Qt::blue);
        SaveFace(program + u"Face/05.jpg"_s, Qt::red);
        MakeConnectedSession();
        TPelkFaceImagMgr::TEnvironment environment;
        environment.ProgramFolder = program;
        // The null label leaves the account's own picture out; these tests look at contacts'
        // portraits. The session is already connected here, so the manager is created by the
        // direct call that follows.
        part = std::make_unique<TPortraitPart>(*session, nullptr, environment);
        part->CreatePortraitManager();
        ASSERT_NE(part->Module().Manager(), nullptr);
    }

    void TearDown() override
    {
        // Runs deletions queued with deleteLater, so that widgets waiting for them go while the
        // part and the session still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        part.reset();
        SessionFixture::TearDown();
    }

    static void SaveFace(const QString& file, Qt::GlobalColor color)
    {
        QImage face(30, 30, QImage::Format_RGB32);
        face.fill(color);
        ASSERT_TRUE(face.save(file, "JPEG"));
    }

    // The server tells bob's portrait id.
    void BobsPortraitBecomes(const QString& id)
    {
        // Hands the answer straight to the result handler, with no request sent first. The change
        // is complete when the call returns, so tests check the picture at once without pumping
        // events. The temporary XML lives until the end of this statement, long enough for the
        // call.
        part->ById()->PortraitIdResult(EventXml,
            test::XmlFixture(u"<iq type=\"result\" from=\"bob@example.net/Vexa\"><vCard xmlns=\"vcard-temp\">"
                             "<portraitid>%1</portraitid></vCard></iq>"_s.arg(id))
                .get());
    }

    static bool Shows(const QImage& image, Qt::GlobalColor color)
    {
        // A missing picture matches no colour, so a label without a pixmap fails the check too.
        if (image.isNull())
            return false;
        // JPEG is lossy, so each channel of the centre pixel may be off by up to 39. Blue (0, 0,
        // 255) and red (255, 0, 0) stay far apart: their red channels differ by 255.
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        const QColor wanted(color);
        return qAbs(centre.red() - wanted.red()) < 40 && qAbs(centre.green() - wanted.green()) < 40
            && qAbs(centre.blue() - wanted.blue()) < 40;
    }
    static bool Shows(const QLabel& label, Qt::GlobalColor color)
    {
        return Shows(label.pixmap().toImage(), color);
    }

    std::unique_ptr<TPortraitPart> part;
};

TEST_F(PortraitSeamsTest, TheChatWindowShowsTheContactsPortraitAndKeepsItsFont)
{
    TProgramNotifications notifications(context, log, desktop);
    TProgramObjects objects(context, notifications, log);
    session->Prefs().SetInt(u"notify_chatset"_s, 4);
    // The result is kept in a variable because a discarded unique_ptr would destroy the factory
    // before the message arrives.
    const std::unique_ptr<TClientObject> factory = objects.CreateGUIFactory(*session);

    Receive(uR"(<message from="bob@example.net/pc" type="chat" id="m1"><body>hi</body></message>)"_s);
    // QPointer becomes null if the window is deleted, so the checks below cannot use a dangling
    // form.
    QPointer<TfrmChat> window = ChatWindowOf(*session, kBob);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(Shows(*window->ImageDisp, Qt::blue));
    BobsPortraitBecomes(u"05.jpg"_s);
    EXPECT_TRUE(Shows(*window->ImageDisp, Qt::red));

    // The font chosen for the contact comes back; the recorded colour stays.
    TPortraitFont recorded;
    recorded.Name = u"Serif"_s;
    // QFont carries no colour, so saving one must leave this value alone. After Monospace 13 bold
    // replaces Serif, the record still has to read 255.
    recorded.Color = 255;
    part->Module().SaveContactFont(session->GetBareJid(), kBob, recorded);
    TProgramChatPortraits portraits;
    QFont font(u"Monospace"_s, 13);
    font.setBold(true);
    portraits.SaveContactFont(session->GetBareJid(), kBob, font);
    const std::optional<QFont> loaded = portraits.LoadContactFont(session->GetBareJid(), kBob);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->family(), u"Monospace"_s);
    EXPECT_EQ(loaded->pointSize(), 13);
    EXPECT_TRUE(loaded->bold());
    EXPECT_FALSE(loaded->italic());
    EXPECT_EQ(part->Module().LoadContactFont(session->GetBareJid(), kBob)->Color, 255);

    // Closed while the notifications, objects and factory are still in scope; TearDown then runs
    // any queued deletions.
    TChatPart::Current()->CloseAllChats();
}

TEST_F(PortraitSeamsTest, ThePhonePanelsPictureFollowsTheCalledContactOnly)
{
    // The returned function remembers whom the label follows, so both calls must go through this
    // same object for the second to replace the first.
    const auto load = FollowingContactPortrait();
    QLabel image;
    image.resize(30, 30);
    load(image, session->GetBareJid(), kBob);
    EXPECT_TRUE(Shows(image, Qt::blue));
    BobsPortraitBecomes(u"05.jpg"_s);
    EXPECT_TRUE(Shows(image, Qt::red));

    // Another call: bob's changes no longer reach the picture.
    load(image, session->GetBareJid(), u"carol@example.net"_s);
    // Carol has no recorded portrait and gets the default, although bob's is red by now.
    EXPECT_TRUE(Shows(image, Qt::blue));
    // Bob already has 05.jpg, so going through 06.jpg makes the second step a real change. It ends
    // on red, which would show if his updates still reached the label.
    BobsPortraitBecomes(u"06.jpg"_s);
    BobsPortraitBecomes(u"05.jpg"_s);
    EXPECT_TRUE(Shows(image, Qt::blue));
}

TEST_F(PortraitSeamsTest, TheVoiceChatPanelGetsThePortraitAndItsChangesUntilItUnfollows)
{
    TProgramAudioPortraits portraits;
    EXPECT_TRUE(Shows(portraits.Portrait(kBob), Qt::blue));
    QList<QImage> shown;
    // Following does not deliver the current picture: the list stays empty until the id changes,
    // then holds one image. The callback writes to a local list, so it must not outlive this test.
    const int id = portraits.FollowPortrait(kBob, [&shown](const QImage& image) { shown << image; });
    ASSERT_GE(id, 0);
    BobsPortraitBecomes(u"05.jpg"_s);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(Shows(shown[0], Qt::red));
    EXPECT_TRUE(Shows(portraits.Portrait(kBob), Qt::red));

    portraits.UnfollowPortrait(id);
    BobsPortraitBecomes(u"06.jpg"_s);
    EXPECT_EQ(shown.size(), 1);
    // Without the program's portraits there is nothing to show or follow.
    part.reset();
    EXPECT_TRUE(portraits.Portrait(kBob).isNull());
    EXPECT_LT(portraits.FollowPortrait(kBob, [](const QImage&) {}), 0);
}

} // namespace
} // namespace rilo
