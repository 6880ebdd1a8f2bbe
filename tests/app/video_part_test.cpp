// The video chat in the program's composition: the start-up's peer media routes video offers
// and stop notices to the video part while it lives.

#include "app/program_objects.h"

#include "core/jabber_session.h"
#include "core/responders.h"
#include "program_part_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using VideoPartTest = test::ProgramPartFixture;

TEST_F(VideoPartTest, TheStartUpsPeerMediaCarriesVideoOffersToTheVideoPart)
{
    MakeConnectedSession();
    std::unique_ptr<TResponders> responders;
    CreateResponders(*session, responders);
    TProgramNotifications notifications(context, log, desktop);
    TProgramObjects objects(context, notifications, log);
    TVideoPart* video = ProgramVideoPart();
    ASSERT_NE(video, nullptr);
    std::unique_ptr<TClientObject> media = objects.CreateUDPController(5224);
    auto* client = dynamic_cast<TClientMedia*>(media.get());
    ASSERT_NE(client, nullptr);
    sent.clear();

    // No main window rings for a video offer: it is answered busy and its task goes.
    const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    Receive(
        uR"(<iq type="set" from="bob@example.net/pc" id="v1"><query xmlns="Vexa:iq:udp"><taskid>%1</taskid>)"
        uR"(<type>video</type><sync>false</sync><host>127.0.0.2:5224</host></query></iq>)"_s.arg(guid));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(uR"(id="v1")"_s)) << sent[0].toStdString();
    EXPECT_TRUE(sent[0].contains(uR"(code="800")"_s)) << sent[0].toStdString();
    EXPECT_EQ(client->Controller().TaskCount(), 0);

    // The peer media gone, nothing of it is left in the video part.
    media.reset();
    EXPECT_FALSE(video->Chat().VideoActive());
    DestroyResponders(responders);
}

} // namespace
} // namespace rilo
