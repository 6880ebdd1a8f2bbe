// The phone-call panel with the real call-agent control ("Brenvar.so" and its SIP stack), the
// real authorisation controller and cipher, against the rig's authorisation service, SIP
// registrar and far end. The panel's own timers run in simulated time.

#include "../voip_test_support.h"
#include "callagent/brenvar_api.h"
#include "sip_auth_server.h"
#include "sip_far_end.h"
#include "sip_registrar.h"
#include "support/component_library.h"
#include "support/event_loop.h"
#include "telephony/cipher_component.h"
#include "telephony/sip_auth_controller.h"
#include "text/language_strings.h"
#include "ui/image_button.h"

#include <gtest/gtest.h>

#include <QDir>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo::test {
namespace {

const QString kKey = u"0123456789ABCDEF0123456789abcdef0123456789ABCDEF"_s;
// The session's own user is the caller; the service grants it this SIP password.
const peers::SipAccount kCaller { "alice", "alice-sip-pw" };
// The far end registers as the callee's number; the grant for the second number carries digits
// to send after the answer.
const peers::SipAccount kFarEnd { "862088880000", "far-end-pw" };
const peers::SipAccount kFarEndWithDigits { "862088881111", "far-end-pw" };
constexpr char kBusy[] = "486";
constexpr char kNotFound[] = "404";

class VoipPanelPeerTest : public VoipPanelFixture {
protected:
    static void SetUpTestSuite() { LoadLanguageStrings(QString(), 936); }

    void SetUp() override
    {
        VoipPanelFixture::SetUp();
        peers::SipRegistrarOptions registrarOptions;
        registrarOptions.accounts = { kCaller, kFarEnd, kFarEndWithDigits };
        registrarOptions.fixedAnswers = { { kBusy, 486 }, { kNotFound, 404 } };
        registrar.emplace(registrarOptions);
        peers::SipAuthServerOptions authOptions;
        authOptions.key = kKey.toStdString();
        // As the local service gives it: the registrar's host, which the control dials at.
        authOptions.proxy = registrar->Host();
        authOptions.accounts = { { kCaller.user, kCaller.password } };
        authOptions.extensions = { { kFarEndWithDigits.user, "12#" } };
        auth.emplace(authOptions);
        ASSERT_TRUE(brenvar.Loaded()) << brenvar.Error().toStdString();

        TVoipServices services = Services([this] {
            TComPtr<callagent::IBrenvar> control;
            EXPECT_EQ(brenvar.create(&callagent::CLSID_Brenvar, &callagent::DIID__DBrenvar, control.Out()), kOk);
            return control;
        });
        services.Authorizer = [this] {
            TSipAuthSettings settings;
            settings.AuthHost = QString::fromStdString(auth->Address());
            settings.CipherKey = kKey;
            return MakeSipAuthorizer(std::make_unique<TSipAuthController>(
                settings, &cipher, TMachineIds { u"000906EA178BFBFF"_s, u"00-00-00-00"_s }, clock.Source()));
        };
        panel = std::make_unique<TfrmVoip>(std::move(services));
    }
    void TearDown() override
    {
        panel.reset();
        farEnd.reset();
        VoipPanelFixture::TearDown();
    }

    // A far end registered at the registrar as the account.
    void StartFarEnd(const peers::SipAccount& account)
    {
        peers::SipFarEndOptions options;
        options.user = account.user;
        options.password = account.password;
        farEnd.emplace(registrar->Host(), options);
    }
    void Call(const std::string& number)
    {
        panel->StartPhoneCall(QString::fromStdString(number), QString(), u"张三"_s, QString(), false, false);
    }
    // Runs the GUI thread until the condition holds; fails with what happened when it never does.
    void PumpUntil(const std::function<bool()>& done, const std::string& what)
    {
        ASSERT_TRUE(test::PumpUntil(done))
            << "never: " << what << "\nstate " << panel->State << ", lines "
            << Lines().join(u" | "_s).toStdString() << "\nregistrar:\n"
            << registrar->Log() << (farEnd ? "\nfar end:\n" + farEnd->Log() : std::string());
    }
    void PumpUntilState(int state)
    {
        PumpUntil([&] { return panel->State == state; }, "state " + std::to_string(state));
    }
    void PumpUntilHeard(size_t digits)
    {
        PumpUntil([&] { return farEnd->Count("CALL_DTMF_START") >= digits; },
            std::to_string(digits) + " digits at the far end");
    }
    QStringList CallRecordKinds() const
    {
        QStringList kinds;
        for (const QStringList& record : log.Of(u"CallRecord"_s))
            kinds.append(record.value(2));
        return kinds;
    }

    ComponentLibrary brenvar { QDir(QStringLiteral(RILO_PROGRAM_DIR)).absoluteFilePath(u"Brenvar.so"_s) };
    TCipherComponent cipher { QString::fromUtf8(RILO_PROGRAM_DIR) };
    std::optional<peers::SipRegistrar> registrar;
    std::optional<peers::SipAuthServer> auth;
    std::optional<peers::SipFarEnd> farEnd;
};

TEST_F(VoipPanelPeerTest, CallsTheFarEndWhichHearsTheStarThenTheUserHangsUp)
{
    StartFarEnd(kFarEnd);
    Call(kFarEnd.user);
    const peers::ScriptEvent request = auth->WaitForRequest(1);
    EXPECT_EQ(request.at("errors"), "");
    EXPECT_EQ(request.at("from"), kCaller.user);
    EXPECT_EQ(request.at("to"), kFarEnd.user);

    // Granted, registered with the grant's account, dialled and answered.
    PumpUntilState(8);
    EXPECT_EQ(farEnd->WaitForEvent("CALL_ESTABLISHED")["peer"], registrar->Uri(kCaller.user));
    EXPECT_TRUE(panel->IsTalking());
    EXPECT_TRUE(panel->HoldsAudioDevice());
    EXPECT_EQ(panel->status[0]->text(), Voip("1525_msg") + u" 60:00"_s);
    EXPECT_EQ(CallRecordKinds(), QStringList({ u"0"_s, u"1"_s }));
    // Without digits in the grant one "*" goes at the answer.
    EXPECT_EQ(farEnd->WaitForDtmf(1), "*");

    panel->btnHangupClick(true);
    farEnd->WaitForEvent("CALL_CLOSED");
    EXPECT_EQ(CallRecordKinds(), QStringList({ u"0"_s, u"1"_s, u"2"_s }));
    EXPECT_EQ(Lines(), QStringList({ Voip("1503_fac"), Countdown(5), QString(), QString() }));
    clock.Seconds(6);
    EXPECT_EQ(Lines(), QStringList({ QString(), QString(), QString(), QString() }));
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    EXPECT_EQ(log.Of(u"Dock"_s).last(), QStringList { u"pagRoster"_s });
}

TEST_F(VoipPanelPeerTest, TheGrantsDigitsAndTheKeypadReachTheFarEndAndItsHangUpEndsTheCall)
{
    StartFarEnd(kFarEndWithDigits);
    Call(kFarEndWithDigits.user);
    PumpUntilState(8);
    farEnd->WaitForEvent("CALL_ESTABLISHED");
    EXPECT_TRUE(panel->panPhoneNumber->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->panPhoneNumber->isEnabled());
    // The digits go after five seconds, one a second.
    clock.Advance(4999);
    EXPECT_EQ(farEnd->Count("CALL_DTMF_START"), 0u);
    // Each tone is let through before the next second: the stack sends one tone at a time.
    clock.Advance(1);
    PumpUntilHeard(1);
    clock.Second();
    PumpUntilHeard(2);
    EXPECT_FALSE(panel->panPhoneNumber->isEnabled());
    clock.Second();
    EXPECT_EQ(farEnd->WaitForDtmf(3), "12#");
    EXPECT_TRUE(panel->panPhoneNumber->isEnabled());
    panel->imgNum[7]->OnClick();
    PumpUntilHeard(4);
    panel->imgNum[10]->OnClick();
    EXPECT_EQ(farEnd->WaitForDtmf(5), "12#7*");

    farEnd->HangUp();
    PumpUntil([&] { return panel->CountdownLabel != nullptr; }, "the auto-close countdown");
    EXPECT_EQ(Lines(), QStringList({ Voip("1509_fac"), Countdown(5), QString(), QString() }));
    EXPECT_FALSE(panel->IsTalking());
}

struct FailedNumber {
    const char* name;
    const char* number;
    // The keys of the lines' texts; "countdown" is the auto-close countdown.
    std::vector<const char*> lines;
};
void PrintTo(const FailedNumber& number, std::ostream* out)
{
    *out << number.name;
}

class VoipPanelFailedCallPeerTest : public VoipPanelPeerTest, public ::testing::WithParamInterface<FailedNumber> { };

// The registrar's answer ends the call with its lines, the auto-close and the voice-mail offer.
TEST_P(VoipPanelFailedCallPeerTest, ShowsTheAnswerHangsUpAndOffersVoiceMail)
{
    QStringList lines;
    QString toast;
    for (const char* key : GetParam().lines) {
        const bool countdown = std::string(key) == "countdown";
        lines.append(countdown ? Countdown(5) : *key ? Voip(key) : QString());
        toast += countdown || !*key ? QString() : Voip(key);
    }
    Call(GetParam().number);
    PumpUntil([&] { return panel->CountdownLabel != nullptr; }, "the auto-close countdown");
    EXPECT_EQ(Lines(), lines);
    EXPECT_EQ(log.Of(u"VoiceMailToast"_s),
        QList<QStringList>({ { toast + Voip("1524_msg"), QString::fromUtf8(GetParam().number) + u"@127.0.0.5"_s } }));
    EXPECT_EQ(CallRecordKinds(), QStringList { u"0"_s });
    clock.Seconds(6);
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
}

INSTANTIATE_TEST_SUITE_P(Numbers, VoipPanelFailedCallPeerTest,
    ::testing::Values(FailedNumber { "Busy", kBusy, { "1512_fac", "countdown", "", "" } },
        FailedNumber { "NotFound", kNotFound, { "1511_fac", "1527_msg", "countdown", "" } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace rilo::test
