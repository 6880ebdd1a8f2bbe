// A call that a portal page starts in the program: the phone-call panel, made at the first call
// of a run, gets that call whole, as it gets every later one. The session's host answers the
// panel's UDP probe on both ports, so that no call waits out the probe.

#include "app/voip_part.h"
#include "app/web_part.h"
#include "core/jabber_session.h"
#include "program_window_fixture.h"
#include "support/fake_wave_devices.h"
#include "support/recording_stream.h"
#include "telephony/call_windows.h"
#include "telephony/sip_auth_service.h"
#include "telephony/udp_ping.h"
#include "telephony/voip_form.h"

#include "loopback_lease.h"
#include "udp_probe_responder.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The call as a page of the kind hands it to the web part.
struct TPageCall {
    const char* name;
    QString number;
    QString extension;
    QString callee;
    // The card page names the number as the contact; the phone-book page names none.
    bool fromCard;
};

void PrintTo(const TPageCall& call, std::ostream* out)
{
    *out << call.name;
}

class WebCallPeerTest : public test::ProgramWindowFixture, public ::testing::WithParamInterface<TPageCall> {
protected:
    QString Account() const override { return u"100001001@"_s + QString::fromStdString(address.Host()); }
    void BeforeMainWindow() override
    {
        // The phone-call panel's control and its SIP stack, as the build lays them out.
        program.Link(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Brenvar.so"), u"Brenvar.so"_s);
        program.Link(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Rilo/Dlls/SipStack.so"), u"Rilo/Dlls/SipStack.so"_s);
        context.Streams = [this](int, const QString& rootName) {
            return std::make_unique<test::RecordingStream>(streamLog, rootName);
        };
    }

    // What the panel keeps of the call it was given: what it dials, redials and writes into the
    // recent calls.
    static QStringList KeptCall(const TfrmVoip& panel)
    {
        return { panel.CallNumber, panel.CallDtmf, panel.CallName, panel.CallJid,
            panel.CallIsBook ? u"book"_s : u"-"_s, panel.CallIsWebCard ? u"card"_s : u"-"_s };
    }
    static QStringList Expected(const TPageCall& call)
    {
        return { call.number, call.extension, call.callee, call.fromCard ? call.number : QString(), u"book"_s,
            call.fromCard ? u"card"_s : u"-"_s };
    }

    peers::LoopbackLease address = peers::LoopbackLease::Address();
    peers::UdpProbeResponder sipPort { address.Host(), 5060 };
    peers::UdpProbeResponder relayPort { address.Host(), TUDPPing::kSecondPort };
    test::FakeSound sound;
    test::StreamLog streamLog;
};

TEST_P(WebCallPeerTest, TheFirstCallOfARunIsTheSameCallAsTheNext)
{
    const TPageCall& call = GetParam();
    client->Session()->Connect();
    ASSERT_TRUE(client->Session()->Active());
    window->CreateVoipPanel();
    TVoipPart* voip = window->Voip();
    ASSERT_TRUE(voip);
    ASSERT_FALSE(voip->Panel());

    for (const char* which : { "first call, which makes the panel", "second call" }) {
        SCOPED_TRACE(which);
        window->Web()->StartPhoneCall(
            call.number, call.extension, call.callee, call.fromCard ? call.number : QString(), true, call.fromCard);
        TfrmVoip* panel = voip->Panel();
        ASSERT_TRUE(panel);
        EXPECT_EQ(KeptCall(*panel), Expected(call));
        EXPECT_EQ(panel->CalleeName, call.callee);
    }

    // The grant writes the recent-call entry of the kind of call; its redial is that call again.
    TfrmVoip& panel = *voip->Panel();
    panel.OnAuthRequest(u"100001001"_s, call.number, 7);
    auto grant = std::make_unique<TSipAuthInfo>();
    grant->CalleeId = call.number;
    grant->PhoneNumber = call.number;
    grant->Ext = call.extension;
    // No SIP password: the set-up stops right after the entry, before the control registers.
    grant->UserName = u"100001001"_s;
    panel.AuthResult(0, std::move(grant), 7);
    TfrmRecentCall* recent = GetRecentCallForm();
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->List().Count(), 1);
    const TCallerInfo& entry = recent->List().Entries().front();
    EXPECT_EQ(entry.phone, call.number);
    EXPECT_TRUE(entry.isbook);
    EXPECT_EQ(entry.iswebcard, call.fromCard);
    panel.ResetCall();
    recent->lRecentCallClick(0);
    EXPECT_EQ(panel.CallIsBook, true);
    EXPECT_EQ(panel.CallIsWebCard, call.fromCard);
    EXPECT_EQ(panel.CallNumber, call.number);
    CloseRecentCallForm();
}

INSTANTIATE_TEST_SUITE_P(Pages, WebCallPeerTest,
    ::testing::Values(TPageCall { "FromThePhoneBookPage", u"862088881111"_s, u"12#"_s, u"Bob"_s, false },
        TPageCall { "FromTheCardPage", u"862088880000"_s, u"803"_s, u"Carol"_s, true },
        TPageCall { "FromTheCardPageWithoutExtension", u"862088880000"_s, QString(), u"Carol"_s, true }),
    [](const ::testing::TestParamInfo<TPageCall>& info) { return std::string(info.param.name); });

} // namespace
} // namespace rilo
