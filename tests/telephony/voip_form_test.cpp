/*
 * Drives the phone panel through whole calls, with the real call-agent control on top of a
 * simulated SIP component and a clock that the tests move by hand. A call runs from the entry to
 * an authorisation request, its grant, the SIP registration, the dialling and the answer, and it
 * ends in a hang-up with a short auto-close or in an immediate close. The tests feed in results,
 * registrations and states in that order and read back the status lines, the log of outside
 * effects and the recorded SIP calls. The hold on the sound devices is shared program-wide, so
 * many tests check that it is taken at the grant and given back at the close.
 */
#include "callagent/pondarel_ctrl.h"
#include "support/log_capture.h"
#include "support/simulated_sip_component.h"
#include "support/skin_name_cases.h"
#include "telephony/report_info_voip.h"
#include "telephony/sniffer_voip.h"
#include "telephony/voip_form.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/rx_slider.h"
#include "voip_test_support.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo::test {
namespace {

// The panel on the call-agent control with a simulated SIP component.
class VoipPanelTest : public VoipPanelFixture {
protected:
    // The texts are loaded once for the suite, before the first panel is made and before a test
    // compares a status line with them.
    static void SetUpTestSuite() { LoadLanguageStrings(QString(), 936); }
    void SetUp() override
    {
        VoipPanelFixture::SetUp();
        // Some tests write PhoneEnd.wav here, and QFile does not create missing folders.
        ASSERT_TRUE(QDir().mkpath(programFolder + u"Rilo/Wave"_s));
    }
    void MakeSimulatedPanel()
    {
        MakePanel([this] {
            callagent::TBrenvarServices services;
            services.Components = sip.Factory();
            // The control's own delays run on the test clock too, so a test can stop one
            // millisecond before a digit is due.
            services.Timers = clock.Source();
            services.SoundCards.Inputs = [] { return QStringList { u"mic"_s }; };
            services.SoundCards.Outputs = [] { return QStringList { u"speaker"_s }; };
            services.ShowStopMessage = [](const QString&, const QString&) {};
            services.Settings = { u"127.0.0.25"_s, u"anonymous"_s, QString() };
            control = new callagent::CPondarelCtrl(std::move(services));
            // Attach takes over the reference the new object starts with. The member control is
            // therefore a borrowed pointer, which the next call of this method replaces.
            return TComPtr<callagent::IBrenvar>::Attach(control);
        });
    }
    // A call to the number up to the grant, the logs cleared.
    void StartCall(const QString& ext = QString(), int timeout = 5, const QString& jid = QString())
    {
        // An empty jid lets the panel build one from the number. The logs are cleared after the
        // grant, so its registration, ring-back sound and recent-call entry are gone from them; a
        // test that needs those makes the two calls itself.
        panel->StartPhoneCall(u"862088880000"_s, QString(), u"张三"_s, jid, false, false);
        GiveGrant(u"862088880000"_s, ext, timeout);
        log.Clear();
        sip.calls.Clear();
    }
    // The control registers, the call goes out, rings and is answered.
    std::shared_ptr<SimulatedSipCall> AnsweredCall()
    {
        // The registration has to come first: it makes the control dial, and only then does the
        // component hold the call to be answered.
        sip.Registration(callagent::kRegistrationRegistered);
        auto call = sip.lastCreatedCall;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(call);
        sip.OutgoingRings();
        sip.Connected(call);
        return call;
    }
    // The control reports a state of its own.
    void State(int state) { control->OnAgentState(state, 0); }
    // The codes in the order they were sent. Digits stand for themselves, 10 is the star and 11
    // the hash key.
    QStringList DtmfSent() const
    {
        QStringList codes;
        for (const QStringList& args : sip.calls.Of(u"SendDtmf"_s))
            codes.append(args.value(0));
        return codes;
    }

    SimulatedSip sip;
    callagent::CPondarelCtrl* control = nullptr;
};

TEST_F(VoipPanelTest, ACallIsAuthorisedProvisionedDialledOnRegistrationAndAnswered)
{
    MakeSimulatedPanel();
    EXPECT_EQ(panel->labTitle->text(), u"电话呼叫"_s);
    EXPECT_EQ(panel->labClose->text(), u"关闭"_s);
    EXPECT_EQ(sip.calls.Count(u"Start"_s), 1); // InitComm made the component
    panel->StartPhoneCall(u"862088880000"_s, QString(), u"张三丰大侠客"_s, QString(), false, false);
    // The entry probes the server and asks for authorisation, but takes no sound device yet; that
    // waits for the grant.
    EXPECT_EQ(log.Of(u"Probe"_s), QList<QStringList>({ { u"example.net"_s } }));
    EXPECT_EQ(log.Of(u"Request"_s),
        QList<QStringList>({ { u"alice"_s, u"862088880000"_s, u"Rilo 2.00.2405 Beta"_s } }));
    EXPECT_EQ(log.Of(u"Dock"_s), QList<QStringList>({ { u"pagVoip"_s } }));
    EXPECT_EQ(panel->ExpectedCallee, u"862088880000"_s);
    EXPECT_EQ(panel->CalleeJid, u"862088880000@127.0.0.5"_s);
    // The name has six characters, so the label keeps five and adds dots, while the tip holds all
    // of it.
    EXPECT_EQ(panel->labMoney->text(), u"张三丰大侠..."_s);
    EXPECT_EQ(panel->labMoney->toolTip(), u"张三丰大侠客"_s);
    // A name from a page or a peer shows as text, in the label and its tip alike.
    EXPECT_EQ(panel->labMoney->textFormat(), Qt::PlainText);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(AudioDeviceBusy().IsSet());

    GiveGrant(u"862088880000"_s);
    EXPECT_EQ(control->Agent().Server(), u"127.0.0.25"_s);
    EXPECT_EQ(sip.calls.Count(u"Register"_s), 1);
    EXPECT_TRUE(panel->HoldsAudioDevice());
    EXPECT_TRUE(AudioDeviceBusy().IsSet());
    // The ring-back sound starts with the grant, before the registration and before the far end
    // rings.
    EXPECT_EQ(log.Of(u"Play"_s), QList<QStringList>({ { u"Rilo/Wave/PhonePrev.wav"_s } }));
    EXPECT_EQ(log.Of(u"RecentCall"_s),
        QList<QStringList>({ { u"张三丰大侠客"_s, u"862088880000"_s, QString(), u"862088880000@127.0.0.5"_s,
            u"0"_s, u"0"_s } }));
    EXPECT_EQ(sip.calls.Count(u"Call"_s), 0); // not before the registration

    auto call = AnsweredCall();
    ASSERT_EQ(sip.calls.Of(u"Call"_s).size(), 1);
    // The dialled number is the callee's with a 9 in front, at the control's server.
    EXPECT_EQ(sip.calls.Of(u"Call"_s)[0].value(1), u"sip:9862088880000@127.0.0.25"_s);
    // One call writes two records, told apart by the last value: 0 first and 1 for the answer. A
    // hang-up by the user after that adds a 2.
    EXPECT_EQ(log.Of(u"CallRecord"_s),
        QList<QStringList>({ { u"862088880000"_s, u"张三丰大侠客"_s, u"0"_s },
            { u"862088880000"_s, u"张三丰大侠客"_s, u"1"_s } }));
    EXPECT_TRUE(panel->IsTalking());
    // Without digits of the grant one "*" goes at the answer.
    EXPECT_EQ(DtmfSent(), QStringList { u"10"_s });
    EXPECT_EQ(Lines(), QStringList({ Voip("1525_msg") + u" 05:00"_s, QString(), QString(), QString() }));
    // A grant of five minutes less 61 seconds leaves 03:59.
    clock.Seconds(61);
    EXPECT_EQ(panel->status[0]->text(), Voip("1525_msg") + u" 03:59"_s);

    // The far end hangs up: the call ends and the panel closes itself five seconds later.
    sip.Ended(call);
    EXPECT_EQ(Lines(), QStringList({ Voip("1509_fac"), Countdown(5), QString(), QString() }));
    EXPECT_FALSE(panel->IsTalking());
    // Five ticks take the line from 4 to 0 with the devices still held, and the sixth clears the
    // panel. That is why other tests advance six seconds to get past an auto-close.
    for (int left = 4; left >= 0; --left) {
        clock.Second();
        EXPECT_EQ(panel->status[1]->text(), Countdown(left));
    }
    EXPECT_TRUE(AudioDeviceBusy().IsSet());
    clock.Second();
    EXPECT_EQ(Lines(), QStringList({ QString(), QString(), QString(), QString() }));
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    EXPECT_EQ(log.Of(u"Dock"_s).last(), QStringList { u"pagRoster"_s });
    EXPECT_EQ(panel->CalleeJid, QString());
}

TEST_F(VoipPanelTest, TheGrantsDigitsGoFiveSecondsAfterTheAnswerOneASecondThenTheKeypadOpens)
{
    MakeSimulatedPanel();
    StartCall(u"12#"_s);
    // Digits in the grant bring up the keypad, but it stays disabled until the last of them is
    // out, so the user's keys cannot mix with them.
    EXPECT_TRUE(panel->panPhoneNumber->isVisibleTo(panel.get()));
    AnsweredCall();
    EXPECT_FALSE(panel->panPhoneNumber->isEnabled());
    // The first digit is due at exactly 5000 milliseconds: nothing at 4999, "1" one millisecond
    // later.
    clock.Advance(4999);
    EXPECT_TRUE(DtmfSent().isEmpty());
    clock.Advance(1);
    EXPECT_EQ(DtmfSent(), QStringList { u"1"_s });
    clock.Second();
    EXPECT_EQ(DtmfSent(), QStringList({ u"1"_s, u"2"_s }));
    EXPECT_FALSE(panel->panPhoneNumber->isEnabled());
    clock.Second();
    EXPECT_EQ(DtmfSent(), QStringList({ u"1"_s, u"2"_s, u"11"_s }));
    EXPECT_TRUE(panel->panPhoneNumber->isEnabled());

    // The keys of the keyboard and the mouse send their digit while the keypad is open.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, u"5"_s);
    QCoreApplication::sendEvent(panel->edtNumberFocus, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_5, Qt::NoModifier, u"5"_s);
    QCoreApplication::sendEvent(panel->edtNumberFocus, &release);
    panel->imgNum[10]->OnClick();
    // The first three codes are the grant's own. A press with its release sends one code, and the
    // button at index 10 sends the star.
    EXPECT_EQ(DtmfSent().mid(3), QStringList({ u"5"_s, u"10"_s }));
    panel->SetKeypadEnabled(false);
    // With the keypad disabled the same press is dropped, and the count stays at three plus two.
    QCoreApplication::sendEvent(panel->edtNumberFocus, &press);
    EXPECT_EQ(DtmfSent().size(), 5);
}

// Each state the control reports, on a placed call: the lines, whether the panel hangs up
// (the auto-close countdown starts) and the voice-mail toast.
TEST_F(VoipPanelTest, EveryCallStateShowsItsLineHangsUpAndOffersVoiceMailAsItShould)
{
    // A row holds the reported state and what must follow: the four status lines, whether a
    // hang-up starts the auto-close, the toast text or nothing, and whether the panel still counts
    // as registered.
    struct Row {
        int state;
        QStringList lines;
        bool hangsUp;
        QString toast;
        bool registeredAfter;
    };
    const QString tail = Voip("1524_msg");
    // A text takes the next free line and the countdown follows it. State 102 has two texts, so
    // its countdown lands on the third line and its toast joins both texts with the common tail.
    // State 105 offers voice mail without hanging up, so the two effects are independent.
    const std::vector<Row> rows = {
        { 0, { Voip("1504_fac"), {}, {}, {} }, false, {}, false },
        { 1, { Voip("1505_fac"), {}, {}, {} }, false, {}, true },
        { 2, { Voip("1506_fac"), {}, {}, {} }, false, {}, true },
        { 5, { Voip("1507_fac"), {}, {}, {} }, false, {}, true },
        { 101, { Voip("1510_fac"), {}, {}, {} }, false, {}, true },
        { 102, { Voip("1511_fac"), Voip("1527_msg"), Countdown(5), {} }, true,
            Voip("1511_fac") + Voip("1527_msg") + tail, true },
        { 103, { Voip("1512_fac"), Countdown(5), {}, {} }, true, Voip("1512_fac") + tail, true },
        { 104, { Voip("1513_msg"), Countdown(5), {}, {} }, true, Voip("1513_msg") + tail, true },
        { 105, { Voip("1514_msg"), {}, {}, {} }, false, Voip("1514_msg") + tail, false },
        { 106, { Voip("1515_msg"), {}, {}, {} }, false, {}, true },
        // Not a held hang-up: the plain hang-up text takes the first line.
        { 107, { Voip("1503_fac"), Countdown(5), {}, {} }, true, Voip("1516_msg") + tail, false },
        { 201, { {}, {}, {}, {} }, false, {}, false },
        { 202, { Voip("1520_fac"), {}, {}, {} }, false, {}, true },
        { 205, { {}, {}, {}, {} }, false, {}, false },
    };
    MakeSimulatedPanel();
    for (const Row& row : rows) {
        // Ends the previous row's call first. An auto-close left running would make the panel
        // ignore the next row's state.
        panel->btnCloseClick();
        StartCall();
        // The row needs a placed call and a registered panel, otherwise the loss of the
        // registration in states such as 0 or 105 could not be seen.
        sip.Registration(callagent::kRegistrationRegistered); // placed
        log.Clear();
        State(row.state);
        EXPECT_EQ(Lines(), row.lines) << row.state;
        EXPECT_EQ(panel->Timer->IsActive(), row.hangsUp) << row.state;
        EXPECT_EQ(panel->btnPickup->XEnabled(), row.hangsUp) << row.state;
        const QList<QStringList> toasts = log.Of(u"VoiceMailToast"_s);
        if (row.toast.isEmpty())
            EXPECT_TRUE(toasts.isEmpty()) << row.state;
        else
            EXPECT_EQ(toasts, QList<QStringList>({ { row.toast, u"862088880000@127.0.0.5"_s } })) << row.state;
        EXPECT_EQ(panel->Registered, row.registeredAfter) << row.state;
    }
}

TEST_F(VoipPanelTest, AStateDuringTheAutoCloseChangesNeitherTheStateNorTheLines)
{
    MakeSimulatedPanel();
    StartCall();
    // State 103 hangs up and starts the auto-close. From then on the control's reports are not
    // taken, so the reason for the end stays readable.
    State(103);
    const QStringList lines = Lines();
    State(8);
    EXPECT_EQ(panel->State, 103);
    EXPECT_EQ(Lines(), lines);
    EXPECT_TRUE(log.Of(u"CallRecord"_s).isEmpty());
}

TEST_F(VoipPanelTest, RepeatedTextsKeepTheirLineAndTheFifthTextStartsOver)
{
    MakeSimulatedPanel();
    StartCall();
    // 202 fills line one and its repeat adds nothing; 5, 101 and 106 fill lines two to four, the
    // second 101 again adding nothing. With all four taken, the next text clears them and starts
    // at the top.
    for (int state : { 202, 202, 5, 101, 101, 106 })
        State(state);
    EXPECT_EQ(Lines(), QStringList({ Voip("1520_fac"), Voip("1507_fac"), Voip("1510_fac"), Voip("1515_msg") }));
    State(1);
    EXPECT_EQ(Lines(), QStringList({ Voip("1505_fac"), {}, {}, {} }));
}

TEST_F(VoipPanelTest, TheCallLimitCountsDownPlaysTheEndSoundFromTenSecondsBeforeAndCloses)
{
    QFile end(programFolder + u"Rilo/Wave/PhoneEnd.wav"_s);
    ASSERT_TRUE(end.open(QIODevice::WriteOnly));
    // An empty file is enough, since the test looks at the name in the log and not at the sound.
    end.close();
    MakeSimulatedPanel();
    StartCall(QString(), 5);
    AnsweredCall();
    log.Clear();
    // After 4:49 of five minutes 11 seconds are left, one more than the end sound waits for. The
    // next tick reaches 10 and starts it.
    clock.Seconds(4 * 60 + 49);
    EXPECT_EQ(panel->status[0]->text(), Voip("1525_msg") + u" 00:11"_s);
    EXPECT_TRUE(log.Of(u"Play"_s).isEmpty());
    clock.Second();
    EXPECT_EQ(log.Of(u"Play"_s), QList<QStringList>({ { u"Rilo/Wave/PhoneEnd.wav"_s } }));
    clock.Seconds(9);
    EXPECT_EQ(log.Count(u"Play"_s), 1); // started once
    EXPECT_TRUE(panel->IsTalking());
    sip.calls.Clear();
    // The limit closes the panel in the same tick: the page goes back to the roster and the
    // devices are free, without the auto-close that follows an ordinary hang-up.
    clock.Second();
    EXPECT_GE(sip.calls.Count(u"End"_s), 1); // dropped at 5:00
    EXPECT_FALSE(panel->TimerEnd->IsActive());
    EXPECT_EQ(log.Of(u"Dock"_s).last(), QStringList { u"pagRoster"_s });
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
}

TEST_F(VoipPanelTest, TheHotKeyRestartsTheCountdownAtThirtySeconds)
{
    QFile end(programFolder + u"Rilo/Wave/PhoneEnd.wav"_s);
    ASSERT_TRUE(end.open(QIODevice::WriteOnly));
    end.close();
    MakeSimulatedPanel();
    StartCall(QString(), 60);
    panel->HotKeyPressed(); // no countdown yet: nothing
    EXPECT_EQ(panel->LimitMinutes, 60);
    AnsweredCall();
    clock.Seconds(100);
    // The limit becomes one minute with half of it already used, whatever time has passed, so the
    // next tick shows 00:29.
    panel->HotKeyPressed();
    EXPECT_EQ(panel->LimitMinutes, 1);
    EXPECT_TRUE(panel->ThirtySecondMode);
    clock.Second();
    EXPECT_EQ(panel->status[0]->text(), Voip("1525_msg") + u" 00:29"_s);
    log.Clear();
    // 29 less 18 leaves 11 seconds, still silent. The sound starts at 10, and ten ticks later the
    // call is dropped.
    clock.Seconds(18);
    EXPECT_TRUE(log.Of(u"Play"_s).isEmpty());
    clock.Second();
    EXPECT_EQ(log.Count(u"Play"_s), 1);
    sip.calls.Clear();
    clock.Seconds(10);
    EXPECT_GE(sip.calls.Count(u"End"_s), 1);
    EXPECT_FALSE(panel->TimerEnd->IsActive());
}

TEST_F(VoipPanelTest, TheUserHangsUpAndAfterAnAnswerTheDropIsRecorded)
{
    MakeSimulatedPanel();
    StartCall();
    AnsweredCall();
    log.Clear();
    sip.calls.Clear();
    panel->btnHangupClick(true);
    EXPECT_EQ(sip.calls.Count(u"End"_s), 1);
    EXPECT_EQ(log.Of(u"CallRecord"_s), QList<QStringList>({ { u"862088880000"_s, u"张三"_s, u"2"_s } }));
    // A hang-up by the user leaves its text and the countdown on the panel, unlike a close, which
    // empties the lines.
    EXPECT_EQ(Lines(), QStringList({ Voip("1503_fac"), Countdown(5), {}, {} }));
    // A grant arriving after the hang-up is ignored.
    GiveGrant(u"862088880000"_s);
    EXPECT_TRUE(log.Of(u"RecentCall"_s).isEmpty());
}

TEST_F(VoipPanelTest, AGrantWithoutLimitNeverEndsTheCallAndTheHotKeyLeavesItAlone)
{
    MakeSimulatedPanel();
    // A timeout of 0 means no limit. The hot key then has no countdown to shorten and must not
    // create one.
    StartCall(QString(), 0);
    AnsweredCall();
    sip.calls.Clear();
    clock.Seconds(3600);
    panel->HotKeyPressed();
    clock.Seconds(60);
    EXPECT_TRUE(panel->IsTalking());
    EXPECT_EQ(sip.calls.Count(u"End"_s), 0);
    EXPECT_FALSE(panel->ThirtySecondMode);
    // Without a limit the first line counts the time talked.
    EXPECT_EQ(panel->status[0]->text(), Voip("1525_msg") + u" 61:00"_s);
}

TEST_F(VoipPanelTest, NoCallCountsAsInProgressOnceItIsHungUpOrClosed)
{
    MakeSimulatedPanel();
    // Both ways out run on the same panel, so the second pass also shows that a new call can
    // follow a finished hang-up.
    for (const bool close : { false, true }) {
        SCOPED_TRACE(close ? "close" : "hang up");
        StartCall();
        AnsweredCall();
        ASSERT_TRUE(panel->IsTalking());
        if (close)
            panel->btnCloseClick();
        else
            panel->btnHangupClick(true);
        // The control's own end of the call comes during the auto-close and is not taken.
        EXPECT_FALSE(panel->IsTalking());
        EXPECT_FALSE(panel->InCall());
        // Long enough for the auto-close after a hang-up; after a close the panel is already idle.
        clock.Seconds(6);
        EXPECT_FALSE(panel->IsTalking());
        EXPECT_FALSE(AudioDeviceBusy().IsSet());
    }
}

TEST_F(VoipPanelTest, AHiddenPanelStillPlacesTheCallAndTakesTheFarEndsHangUp)
{
    MakeSimulatedPanel();
    StartCall();
    // The main window went to the tray, or another page shows.
    panel->hide();
    // Hiding is not closing: close() gives up the devices and stops the animations, whereas a
    // hidden panel goes on with its call.
    auto call = AnsweredCall();
    EXPECT_EQ(sip.calls.Count(u"Call"_s), 1);
    EXPECT_TRUE(panel->IsTalking());
    sip.Ended(call);
    EXPECT_FALSE(panel->IsTalking());
    EXPECT_EQ(Lines(), QStringList({ Voip("1509_fac"), Countdown(5), QString(), QString() }));
    clock.Seconds(6);
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    // With no call on the panel, stray states change nothing.
    State(9);
    EXPECT_FALSE(panel->Timer->IsActive());
    EXPECT_EQ(Lines(), QStringList({ QString(), QString(), QString(), QString() }));
}

TEST_F(VoipPanelTest, OnlyTheResultOfTheCurrentRequestCounts)
{
    MakeSimulatedPanel();
    panel->StartPhoneCall(u"862088880000"_s, QString(), u"张三"_s, QString(), false, false);
    const int first = authorizer->lastRequest;
    panel->btnCloseClick();
    panel->StartPhoneCall(u"862088880000"_s, QString(), u"张三"_s, QString(), false, false);
    // The two requests are for the same number, so their identifiers are the one thing that tells
    // a late result from a current one.
    ASSERT_NE(authorizer->lastRequest, first);
    log.Clear();
    // The earlier request's failure and grant come late: the set-up in progress goes on.
    authorizer->ResultOf(first, -3000, nullptr);
    // This grant is complete and names the right callee. Matching by number alone would accept it
    // and start the call from an abandoned request.
    authorizer->ResultOf(first, 1000, Grant(u"862088880000"_s));
    EXPECT_FALSE(panel->Timer->IsActive());
    EXPECT_TRUE(log.Of(u"RecentCall"_s).isEmpty());
    EXPECT_TRUE(log.Of(u"VoiceMailToast"_s).isEmpty());
    GiveGrant(u"862088880000"_s);
    EXPECT_EQ(log.Count(u"RecentCall"_s), 1);
    EXPECT_TRUE(AudioDeviceBusy().IsSet());
    // After a hang-up even the current request's result changes nothing.
    panel->btnHangupClick(true);
    const QStringList lines = Lines();
    authorizer->Result(2104, nullptr);
    EXPECT_EQ(Lines(), lines);
}

TEST_F(VoipPanelTest, AGrantWithoutPasswordFailsTheSetUpClearly)
{
    MakeSimulatedPanel();
    panel->StartPhoneCall(u"862088880000"_s, QString(), u"张三"_s, QString(), false, false);
    log.Clear();
    sip.calls.Clear();
    auto grant = Grant(u"862088880000"_s);
    // The result code still says granted, so the panel has to look at the password itself before
    // it takes the devices or registers.
    grant->Password.clear();
    authorizer->Result(1000, std::move(grant));
    EXPECT_EQ(panel->status[0]->text(), Voip("1514_msg"));
    EXPECT_TRUE(panel->Timer->IsActive());
    EXPECT_EQ(sip.calls.Count(u"Register"_s), 0);
    EXPECT_TRUE(log.Of(u"Play"_s).isEmpty()); // no ring-back
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    // The failed set-up no longer waits for a registration, so one that arrives now dials nothing.
    sip.Registration(callagent::kRegistrationRegistered);
    EXPECT_EQ(sip.calls.Count(u"Call"_s), 0);
}

TEST_F(VoipPanelTest, ASetUpThatNeverRegistersEndsAfterAMinuteAsANetworkError)
{
    MakeSimulatedPanel();
    StartCall();
    EXPECT_TRUE(panel->SetUpTimerActive());
    // The minute runs from the set-up without a registration: nothing at 59 seconds, the network
    // error at 60.
    clock.Seconds(59);
    EXPECT_FALSE(panel->Timer->IsActive());
    clock.Second();
    EXPECT_EQ(panel->status[0]->text(), Voip("1516_msg"));
    EXPECT_TRUE(panel->Timer->IsActive());
    // value() gives an empty string when no toast was logged, so the comparison fails instead of
    // reading past the end.
    EXPECT_EQ(log.Of(u"VoiceMailToast"_s).value(0).value(0), Voip("1516_msg") + Voip("1524_msg"));
    clock.Seconds(6);
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    // A registration after it places nothing.
    sip.Registration(callagent::kRegistrationRegistered);
    EXPECT_EQ(sip.calls.Count(u"Call"_s), 0);

    // Once the call is placed the set-up limit is over.
    StartCall();
    AnsweredCall();
    EXPECT_FALSE(panel->SetUpTimerActive());
    // 120 seconds lie beyond the one-minute set-up limit and within the five minutes of the grant,
    // so either timer misbehaving would show here.
    clock.Seconds(120);
    EXPECT_TRUE(panel->IsTalking());
}

TEST_F(VoipPanelTest, CallingOneselfWritesNoRecentCallAndNoCallRecord)
{
    MakeSimulatedPanel();
    // The jid is the user's own, which marks the call as one to oneself. It is still dialled, but
    // leaves no trace in the histories.
    StartCall(QString(), 5, u"alice@example.net"_s);
    EXPECT_TRUE(panel->OwnCall);
    AnsweredCall();
    panel->btnHangupClick(true);
    EXPECT_EQ(sip.calls.Count(u"Call"_s), 1);
    EXPECT_TRUE(log.Of(u"CallRecord"_s).isEmpty());
    panel->btnCloseClick();
    // StartCall would clear the log after the grant and hide a recent-call entry, so the second
    // round makes its two steps by hand.
    panel->StartPhoneCall(u"862088880000"_s, QString(), u"张三"_s, u"alice@example.net"_s, false, false);
    GiveGrant(u"862088880000"_s);
    EXPECT_TRUE(log.Of(u"RecentCall"_s).isEmpty());
}

TEST_F(VoipPanelTest, TheCallRecordTakesTheOwnNameTheCalleeTheSipUserAndThePublicAddressWhenCalling)
{
    MakeSimulatedPanel();
    ASSERT_TRUE(panel->Sniffer());
    StartCall();
    sip.Registration(callagent::kRegistrationRegistered);
    // Placing the call makes no record yet; state 5 does. The record joins the user's name and the
    // callee's number with the SIP user and the public address.
    EXPECT_EQ(panel->Sniffer()->Record(), nullptr);
    State(5);
    const TReportInfo_VOIP* record = panel->Sniffer()->Record();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->callid, u"alice"_s);
    EXPECT_EQ(record->calledid, u"862088880000"_s);
    EXPECT_EQ(record->username, u"sip10001"_s);
    EXPECT_EQ(record->ipaddr, u"127.0.0.77"_s);
    EXPECT_EQ(record->siptype, u"brenvar"_s);
    EXPECT_EQ(record->keyid, u"rilo"_s);
}

TEST_F(VoipPanelTest, WithoutServerReportsNoCallRecordIsMade)
{
    session->DynamicConfig().ReportEnabled = false;
    MakeSimulatedPanel();
    StartCall();
    State(5);
    // The sniffer exists even with reports switched off; it just holds no record.
    EXPECT_EQ(panel->Sniffer()->Record(), nullptr);
}

TEST_F(VoipPanelTest, TheCallEntryStartsBothAnimationsAndClosingThePanelStopsThem)
{
    MakeSimulatedPanel();
    ASSERT_FALSE(panel->gifPhone->pixmap().isNull());
    ASSERT_FALSE(panel->gifDialing->pixmap().isNull());
    // Time passing before a call must not move the pictures.
    clock.Seconds(1);
    EXPECT_EQ(panel->AnimationFrame(), 0);
    // The cache key changes with the pixmap, which proves that the label got another picture and
    // not just that the counter moved.
    const qint64 firstFrame = panel->gifPhone->pixmap().cacheKey();
    StartCall();
    clock.Advance(250);
    EXPECT_EQ(panel->AnimationFrame(), 1);
    EXPECT_NE(panel->gifPhone->pixmap().cacheKey(), firstFrame);
    // A frame lasts 250 milliseconds, so 750 in all give frame 3.
    clock.Advance(500);
    EXPECT_EQ(panel->AnimationFrame(), 3);
    panel->close();
    EXPECT_FALSE(panel->AnimationsRunning());
    EXPECT_EQ(panel->AnimationFrame(), 0);
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
}

TEST_F(VoipPanelTest, TheGrantShowsTheCalleesPortraitAndTheDefaultOneStandsBefore)
{
    ASSERT_TRUE(QDir().mkpath(programFolder + u"Face"_s));
    QImage portrait(100, 100, QImage::Format_RGB32);
    portrait.fill(Qt::darkCyan);
    // Saved before the panel is made, because the default portrait is expected right after
    // creation.
    ASSERT_TRUE(portrait.save(programFolder + u"Face/06.jpg"_s));
    MakeSimulatedPanel();
    EXPECT_EQ(panel->imgAuioFace->pixmap().size(), QSize(100, 100));
    panel->StartPhoneCall(u"862088880000"_s, QString(), u"张三"_s, QString(), false, false);
    // The callee's portrait is not asked for until the grant has come.
    EXPECT_TRUE(log.Of(u"Portrait"_s).isEmpty());
    GiveGrant(u"862088880000"_s);
    EXPECT_EQ(log.Of(u"Portrait"_s),
        QList<QStringList>({ { u"alice@example.net"_s, u"862088880000@127.0.0.5"_s } }));
}

TEST_F(VoipPanelTest, AuthorisationRefusalsShowTheirTextHangUpAndOfferVoiceMail)
{
    struct Row {
        int code;
        QString line;
        QString toast;
    };
    // Codes 1008 and 1011 put their reason in the toast and leave the plain hang-up text on the
    // line, whereas 1002 and 1003 use both places. An empty toast means that no voice mail is
    // offered, as for 1004 or -2001.
    const std::vector<Row> rows = {
        { 1002, LangStr("SipAuth", "001_msg"), LangStr("SipAuth", "002_msg") },
        { 1003, LangStr("SipAuth", "003_msg"), LangStr("SipAuth", "002_msg") },
        { 1004, LangStr("SipAuth", "004_msg"), {} },
        { 1006, LangStr("SipAuth", "007_msg"), {} },
        { 1008, Voip("1503_fac"), LangStr("SipAuth", "014_msg") },
        { 1011, Voip("1503_fac"), LangStr("SipAuth", "017_msg") },
        { 2104, LangStr("SipAuth", "010_msg"), {} },
        { 2105, LangStr("SipAuth", "011_msg"), {} },
        { 2106, LangStr("SipAuth", "012_msg"), {} },
        { 3000, LangStr("SipAuth", "013_msg"), {} },
        { -2001, Voip("1503_fac"), {} },
        { -3000, Voip("1503_fac"), Voip("1516_msg") + Voip("1524_msg") },
    };
    MakeSimulatedPanel();
    for (const Row& row : rows) {
        panel->btnCloseClick();
        panel->StartPhoneCall(u"862088880000"_s, QString(), u"张三"_s, QString(), false, false);
        log.Clear();
        authorizer->Result(row.code, nullptr);
        EXPECT_EQ(panel->status[0]->text(), row.line) << row.code;
        EXPECT_TRUE(panel->Timer->IsActive()) << row.code;
        const QList<QStringList> toasts = log.Of(u"VoiceMailToast"_s);
        // The first toast is read after the check for an empty list, since indexing an empty one
        // would be invalid.
        EXPECT_EQ(toasts.isEmpty() ? QString() : toasts[0][0], row.toast) << row.code;
        EXPECT_FALSE(AudioDeviceBusy().IsSet()) << row.code;
    }
}

TEST_F(VoipPanelTest, AGrantForAnotherCalleeOrWithoutDataIsIgnoredAndNoKeyFailsClearly)
{
    MakeSimulatedPanel();
    panel->StartPhoneCall(u"862088880000"_s, QString(), u"张三"_s, QString(), false, false);
    // Neither result ends the set-up: the first names a number other than the expected callee, the
    // second says granted but carries no data. The panel goes on waiting.
    authorizer->Result(1000, Grant(u"400"_s));
    authorizer->Result(1000, nullptr);
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    EXPECT_TRUE(log.Of(u"RecentCall"_s).isEmpty());
    EXPECT_FALSE(panel->Timer->IsActive());

    // The user reads the program's own words; the log says what is missing.
    test::LogCapture warnings;
    authorizer->lastError = u"no cipher key is set"_s;
    authorizer->Result(-1, nullptr);
    EXPECT_EQ(panel->status[0]->text(), Voip("1528_msg"));
    EXPECT_TRUE(warnings.Contains(u"no cipher key is set"_s)) << warnings.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(panel->Timer->IsActive());
}

TEST_F(VoipPanelTest, TheCallEntryRefusesWithoutSessionSoundCardDeviceOrDiskSpace)
{
    MakeSimulatedPanel();
    soundCard = false;
    panel->StartPhoneCall(u"1"_s, QString(), u"a"_s, QString(), false, false);
    EXPECT_EQ(log.Names(), QStringList { u"NoSoundCard"_s });
    soundCard = true;
    log.Clear();
    {
        // The hold stands for another user of the sound devices and ends with this block. Lasting
        // longer, it would answer the disk-space case below with the busy toast.
        TAudioDeviceBusy::THold voiceChat = AudioDeviceBusy().TryHold();
        panel->StartPhoneCall(u"1"_s, QString(), u"a"_s, QString(), false, false);
        EXPECT_EQ(log.Of(u"Toast"_s), QList<QStringList>({ { LangStr("P2P", "120") } }));
    }
    log.Clear();
    diskSpace = false;
    panel->StartPhoneCall(u"1"_s, QString(), u"a"_s, QString(), false, false);
    EXPECT_EQ(log.Of(u"Toast"_s), QList<QStringList>({ { Voip("1523_msg") } }));
    EXPECT_TRUE(log.Of(u"Request"_s).isEmpty());
    diskSpace = true;
    log.Clear();
    // Without a session the entry returns silently, with no toast and no request.
    session->Disconnect();
    panel->StartPhoneCall(u"1"_s, QString(), u"a"_s, QString(), false, false);
    EXPECT_TRUE(log.IsEmpty());
}

TEST_F(VoipPanelTest, PickingUpNeverClearsTheSoundDevicesOfAnotherHolder)
{
    MakeSimulatedPanel();
    StartCall();
    AnsweredCall();
    panel->btnHangupClick(true);
    clock.Seconds(6); // closed: the panel let its hold go
    ASSERT_FALSE(AudioDeviceBusy().IsSet());
    // Now somebody else owns the devices. The refused pick-up must leave that hold alone, as the
    // panel may release its own and no other.
    TAudioDeviceBusy::THold voiceChat = AudioDeviceBusy().TryHold();
    log.Clear();
    panel->btnPickupClickEx();
    EXPECT_TRUE(AudioDeviceBusy().IsSet());
    EXPECT_EQ(log.Of(u"Toast"_s), QList<QStringList>({ { LangStr("P2P", "120") } }));
    // Once the other holder lets go, the next pick-up gets through and sends its request.
    voiceChat.Release();

    // The pick-up repeats the whole call entry with the same arguments.
    log.Clear();
    panel->btnPickupClickEx();
    EXPECT_EQ(log.Of(u"Request"_s),
        QList<QStringList>({ { u"alice"_s, u"862088880000"_s, u"Rilo 2.00.2405 Beta"_s } }));
}

TEST_F(VoipPanelTest, ARegistrationDialsOnlyWhileACallSetUpWaitsForIt)
{
    MakeSimulatedPanel();
    // Registered before any grant: nothing to dial.
    ASSERT_EQ(control->SetUserId(u"sip1", u"pw"), callagent::kBrenvarOk);
    // The control is registered here without a call set-up behind it, so the panel has nothing to
    // dial.
    sip.Registration(callagent::kRegistrationRegistered);
    EXPECT_EQ(sip.calls.Count(u"Call"_s), 0);

    StartCall();
    auto call = AnsweredCall();
    EXPECT_EQ(sip.calls.Count(u"Call"_s), 1);
    // A re-registration during the call and after it places no call again.
    sip.Registration(callagent::kRegistrationRegistered);
    // The call ends and the auto-close runs out before state 203 is reported, so that state meets
    // an idle panel.
    sip.Ended(call);
    clock.Seconds(6);
    State(203);
    EXPECT_EQ(sip.calls.Count(u"Call"_s), 1);
}

TEST_F(VoipPanelTest, BlockedUdpUsesTheLocalAgentAndAFailedRegistrationRetriesThroughIt)
{
    // Both flags are set before the panel is made, because the local agent is started during its
    // creation.
    withLocalAgent = true;
    udpBlocked = true;
    MakeSimulatedPanel();
    EXPECT_EQ(log.Of(u"AgentStart"_s), QList<QStringList>({ { u"127.0.0.24"_s } }));
    EXPECT_TRUE(panel->AgentAvailable);
    StartCall();
    // With UDP blocked the control is pointed at the local agent's address and port instead of the
    // SIP server.
    EXPECT_EQ(control->Agent().Server(), u"127.0.0.9:5070"_s);
    State(204);
    // The second failure arrives while a retry is pending and adds none, so a second later exactly
    // one registration goes out. The call set-up stays alive meanwhile.
    State(204); // one retry at a time
    EXPECT_TRUE(panel->AgentRetryPending);
    sip.calls.Clear();
    clock.Second();
    EXPECT_FALSE(panel->AgentRetryPending);
    EXPECT_EQ(sip.calls.Count(u"Register"_s), 1);
    EXPECT_FALSE(panel->Timer->IsActive());
}

TEST_F(VoipPanelTest, WithoutLocalAgentAFailedRegistrationHangsUp)
{
    MakeSimulatedPanel();
    EXPECT_FALSE(panel->AgentAvailable);
    StartCall();
    // The same state that leads to a retry with a local agent ends the call here, since there is
    // no other route to try.
    State(204);
    EXPECT_TRUE(panel->Timer->IsActive());
    EXPECT_EQ(panel->status[0]->text(), Voip("1503_fac"));
}

TEST_F(VoipPanelTest, ADisconnectedSessionClosesTheCall)
{
    MakeSimulatedPanel();
    StartCall();
    AnsweredCall();
    sip.calls.Clear();
    session->Disconnect();
    EXPECT_GE(sip.calls.Count(u"End"_s), 1);
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    // Losing the session closes the panel at once, so no hang-up text or countdown remains.
    EXPECT_EQ(Lines(), QStringList({ {}, {}, {}, {} }));
}

TEST_F(VoipPanelTest, TheSlidersShowAndSetTheVolumes)
{
    MakeSimulatedPanel();
    panel->RxSlWaveOutSetVolume->SetValue(0);
    panel->RxSlMicSetVolume->SetValue(0);
    // Setting the sliders to zero writes levels of its own, so the log is cleared before the part
    // under test.
    log.Clear();
    readLevels.clear();
    panel->LoadVolumes();
    // The levels are read off the GUI thread: the sliders show them once they come.
    ASSERT_EQ(readLevels.size(), 1u);
    EXPECT_EQ(panel->RxSlWaveOutSetVolume->Value(), 0);
    // The arguments are the playback level, then the microphone level. Showing them must not write
    // them back to the devices, hence the two empty logs.
    readLevels[0](200, 100);
    EXPECT_EQ(panel->RxSlWaveOutSetVolume->Value(), 200);
    EXPECT_EQ(panel->RxSlMicSetVolume->Value(), 100);
    EXPECT_TRUE(log.Of(u"WaveOut"_s).isEmpty());
    EXPECT_TRUE(log.Of(u"Mic"_s).isEmpty());
    panel->RxSlWaveOutSetVolume->SetValue(120);
    // The microphone value is limited to the top of the range: 300 is sent as 255.
    panel->RxSlMicSetVolume->SetValue(300);
    EXPECT_EQ(log.Of(u"WaveOut"_s), QList<QStringList>({ { u"120"_s } }));
    EXPECT_EQ(log.Of(u"Mic"_s), QList<QStringList>({ { u"255"_s } }));
}

TEST_F(VoipPanelTest, ASkinColoursTheTitleAndAMissingSkinChangesNothing)
{
    MakeSimulatedPanel();
    const QColor before = panel->labTitle->palette().color(QPalette::WindowText);
    panel->LoadSkin(dir.filePath(u"missing"_s));
    EXPECT_EQ(panel->labTitle->palette().color(QPalette::WindowText), before);
    const QString skin = dir.filePath(u"skin"_s);
    ASSERT_TRUE(QDir().mkpath(skin + u"/VoipTelForm"_s));
    QFile style(skin + u"/VoipTelForm/StyleSet.xml"_s);
    ASSERT_TRUE(style.open(QIODevice::WriteOnly));
    style.write("<style><labTitle fncolor=\"255\"/></style>");
    style.close();
    panel->LoadSkin(skin);
    // The colour number keeps red in its lowest byte, as Windows colour values do, so 255 is pure
    // red and not blue.
    EXPECT_EQ(panel->labTitle->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

TEST_F(VoipPanelTest, TheActiveSkinIsLoadedAtCreationUnlessItIsTheBuiltInOne)
{
    for (const test::TSkinNameCase& c : test::kSkinNameCases) {
        SCOPED_TRACE(::testing::Message() << c.program << " " << c.skin);
        // Each case gets its own program folder, so skin files laid out for an earlier case cannot
        // be found by a later one.
        programFolder = dir.filePath(QString::fromLatin1(c.program)) + u'/';
        ASSERT_TRUE(QDir().mkpath(programFolder + u"Rilo/Wave"_s));
        ASSERT_TRUE(test::LayOutSkinCandidates(
            programFolder, u"VoipTelForm/StyleSet.xml"_s, "<style><labTitle fncolor=\"255\"/></style>"));
        // The preference must be set before the panel is made, because the skin is chosen at
        // creation.
        session->Prefs().SetString(u"activeskin_path"_s, QString::fromLatin1(c.skin));
        panel.reset();
        MakeSimulatedPanel();
        // Red means that the skin was loaded. The comparison with the flag covers the cases that
        // must load it and those that must not.
        EXPECT_EQ(panel->labTitle->palette().color(QPalette::WindowText) == QColor(255, 0, 0), c.loaded);
    }
}

TEST(VoipPanelNameTest, NamesOfSixCharactersOrMoreAreShortened)
{
    EXPECT_EQ(TfrmVoip::ShortenCallName(u"abcde"_s), u"abcde"_s);
    // Six characters are already too many: five stay and three dots follow, even though the result
    // is longer than the name.
    EXPECT_EQ(TfrmVoip::ShortenCallName(u"abcdef"_s), u"abcde..."_s);
    EXPECT_EQ(TfrmVoip::ShortenCallName(QString()), QString());
}

} // namespace
} // namespace rilo::test
