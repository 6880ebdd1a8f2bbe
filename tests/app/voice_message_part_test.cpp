// The voice messages in the program's main window: the voice-mail page's button opens the
// recorder on its panel, the session's end closes it, and the item view opens profiles.

#include "app/program_main_window.h"
#include "app/voice_message_part.h"
#include "app/web_part.h"

#include "contacts/contact_pickers.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "shell/main_window/main_form.h"
#include "shell/startup/client_fixture.h"
#include "support/fake_wave_devices.h"
#include "support/xml_fixture.h"
#include "telephony/leave_word_upload.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Drives the recorder and the item view as the main window's voice-message part hands them out. A
// recorder test logs the session in, clicks the page's button and then works the recorder's own
// buttons over fake wave devices; the disconnect event takes the recorder away. An item-view test
// passes a message and a callback that collects the reported actions. The tests own neither
// window, so they watch through QPointer where one is expected to be deleted.
class VoiceMessagePartTest : public test::ClientWindowFixture<TProgramMainWindow> {
protected:
    TJabberSession& Session() const { return *client->Session(); }
    QWidget* Panel() const { return window->Web()->Pane().panShowRecordWord; }
    // The recorders on the panel (the recorder has no meta-object of its own to look it up by).
    // Runs the step once the recipient picker is open (modal, inside the recorder's click).
    static void WhenPickerOpens(std::function<void(TfrmSelAudioRoster&)> step)
    {
        // Must be set up before the click that opens the picker, because that click does not
        // return while the picker is modal; the timer fires in the picker's own event loop. It has
        // no parent and deletes itself once it has found a picker. What the step captures by
        // reference must live until then.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, step] {
            if (auto* picker = dynamic_cast<TfrmSelAudioRoster*>(QApplication::activeModalWidget())) {
                // Stopped before the step runs, since the step may handle events itself and a
                // further tick would run it a second time on the same picker.
                poll->stop();
                poll->deleteLater();
                step(*picker);
            }
        });
        poll->start(5);
    }
    // Looks at the panel's direct children, hidden ones included, so a second recorder lying
    // unseen behind the first would be counted too.
    QList<TMsgAudioRecord*> Recorders() const
    {
        QList<TMsgAudioRecord*> recorders;
        for (QObject* child : Panel()->children())
            if (auto* recorder = dynamic_cast<TMsgAudioRecord*>(child))
                recorders << recorder;
        return recorders;
    }

    test::FakeSound sound;
};

TEST_F(VoiceMessagePartTest, TheVoiceMailPageOpensOneRecorderUntilTheSessionEnds)
{
    ASSERT_NE(window->VoiceMessages(), nullptr);
    // Logged out: the page refuses and nothing is made.
    window->Web()->Pane().imbleavemsgClick();
    EXPECT_TRUE(Recorders().isEmpty());

    Session().SetAuthenticated(true, nullptr);
    window->Web()->Pane().imbleavemsgClick();
    ASSERT_EQ(Recorders().size(), 1);
    QPointer<TMsgAudioRecord> recorder = Recorders().first();
    EXPECT_EQ(window->VoiceMessages()->Recorder(), recorder.data());
    EXPECT_FALSE(recorder->isHidden());
    EXPECT_EQ(recorder->FileNameBase(), u"100001001"_s);

    // Shown again: the same recorder, as it was.
    recorder->btnRecordClick();
    ASSERT_EQ(recorder->State(), TMsgAudioRecord::rsRecording);
    // The recorder is recording at this point, so a page click that made a new one or reset it
    // would show in the count or the state.
    window->Web()->Pane().imbleavemsgClick();
    EXPECT_EQ(Recorders().size(), 1);
    EXPECT_EQ(recorder->State(), TMsgAudioRecord::rsRecording);

    // Recording is still under way when the session ends, so closing must also stop the capture:
    // the device is closed exactly once and the busy mark is cleared. The pointer is checked
    // without running events first, so the recorder has to be deleted before FireEvent returns.
    Session().FireEvent(EventSessionDisconnected, nullptr);
    EXPECT_TRUE(recorder.isNull());
    EXPECT_EQ(window->VoiceMessages()->Recorder(), nullptr);
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    EXPECT_EQ(sound.devices.inCloses, 1);
}

TEST_F(VoiceMessagePartTest, TheItemViewOpensTheSendersProfileAndReportsItsAction)
{
    const auto message = test::XmlFixture(
        u"<message from='100001002@127.0.0.1/Vexa'><senddate>2024-01-31</senddate><state>1</state>"
        u"<filesize>10</filesize></message>"_s);
    QList<int> actions;
    // The message stays owned by the test. Its state of 1 makes the action button report kListen.
    QPointer<TSeeAudioInfoForm> view = window->VoiceMessages()->ShowVoiceMailItem(
        message.get(), [&](TSeeAudioInfoForm::TAction action) { actions << int(action); });
    ASSERT_FALSE(view.isNull());
    EXPECT_TRUE(view->isVisible());
    view->btnProfileClick();
    ASSERT_NE(view->ProfileWindow(), nullptr);
    EXPECT_TRUE(view->ProfileWindow()->isVisible());
    // The action is reported during the click, while the view itself goes later: it is null only
    // after the deferred deletions have run.
    view->btnActionClick();
    EXPECT_EQ(actions, QList<int> { TSeeAudioInfoForm::kListen });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
}

TEST_F(VoiceMessagePartTest, TheRecordersSendGoesThroughThePartsSenderOnceTheServiceIsKnown)
{
    Session().SetAuthenticated(true, nullptr);
    window->Web()->Pane().imbleavemsgClick();
    TMsgAudioRecord* recorder = window->VoiceMessages()->Recorder();
    ASSERT_NE(recorder, nullptr);
    TLeaveWordSending& sending = window->VoiceMessages()->Sending();
    EXPECT_FALSE(sending.Addresses().has_value());

    // Sent before the server answered the lookup: the send waits, and can be stopped.
    recorder->btnSendClick();
    EXPECT_TRUE(recorder->IsSending());
    EXPECT_TRUE(sending.Sending());
    // The same button starts and stops a send. The second click has to clear both the recorder's
    // state and that of the part's sender, or one would go on waiting without the other.
    recorder->btnSendClick();
    EXPECT_FALSE(recorder->IsSending());
    EXPECT_FALSE(sending.Sending());

    // The server never answers: the built-in addresses serve after the time-out.
    clock.Seconds(301);
    ASSERT_TRUE(sending.Addresses().has_value());
    EXPECT_EQ(
        sending.Addresses()->Upload, u"http://"_s + DefaultVoiceMailHost() + u"/UnloadFile/fileupload"_s);
    EXPECT_EQ(recorder->btnSend->text(), LangStr("MsgAudioRecorder", "010_fac"));
    // Nothing recorded: the send ends at once.
    recorder->btnSendClick();
    EXPECT_FALSE(recorder->IsSending());
    EXPECT_EQ(recorder->btnSend->text(), LangStr("MsgAudioRecorder", "010_fac"));
}

TEST_F(VoiceMessagePartTest, OneItemViewShowsTheLastMessageUntilItIsClosed)
{
    const auto waiting = test::XmlFixture(
        u"<message from='100001002@127.0.0.1'><senddate>2024-01-31</senddate><state>0</state></message>"_s);
    const auto received = test::XmlFixture(
        u"<message from='100001003@127.0.0.1'><senddate>2024-01-31</senddate><state>1</state></message>"_s);
    QList<int> actions;
    TVoiceMessagePart& part = *window->VoiceMessages();
    QPointer<TSeeAudioInfoForm> view
        = part.ShowVoiceMailItem(waiting.get(), [&](TSeeAudioInfoForm::TAction) { actions << 0; });
    ASSERT_FALSE(view.isNull());
    // The open view is reused, and the call must replace both the message and the callback. Mode 1
    // follows the state of the second message, and the click below must leave exactly one entry,
    // from the second callback.
    EXPECT_EQ(
        part.ShowVoiceMailItem(received.get(), [&](TSeeAudioInfoForm::TAction a) { actions << int(a); }),
        view.data());
    EXPECT_EQ(view->Mode(), 1);
    EXPECT_EQ(view->SenderJid(), u"100001003@127.0.0.1"_s);
    view->btnActionClick();
    EXPECT_EQ(actions, QList<int> { TSeeAudioInfoForm::kListen });

    // Closed by the user: the next message gets a new view; closed by the list: it goes.
    QPointer<TSeeAudioInfoForm> next = part.ShowVoiceMailItem(waiting.get(), {});
    ASSERT_FALSE(next.isNull());
    EXPECT_NE(next.data(), view.data());
    part.CloseVoiceMailItem();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(next.isNull());
    EXPECT_EQ(part.VoiceMailItem(), nullptr);
}

TEST_F(VoiceMessagePartTest, RecipientsAreCheckedInTheContactPicker)
{
    const auto push = test::XmlFixture(
        u"<iq type='set' id='push'><query xmlns='jabber:iq:roster'>"
        u"<item jid='100001002@127.0.0.1' name='amy' subscription='both'><group>A</group></item>"
        u"<item jid='100001003@127.0.0.1' name='bob' subscription='both'><group>A</group></item>"
        u"</query></iq>"_s);
    // Fills the roster through the packet event, as a server push would. This has to come before
    // the picker opens, because its rows are the contacts searched for below.
    Session().FireEvent(u"/packet"_s, push.get());
    ASSERT_NE(Session().Roster().Find(u"100001003@127.0.0.1"_s), nullptr);
    Session().SetAuthenticated(true, nullptr);
    window->Web()->Pane().imbleavemsgClick();
    TMsgAudioRecord* recorder = window->VoiceMessages()->Recorder();
    ASSERT_NE(recorder, nullptr);
    // Makes a short recording: the first click starts it, the captured bytes arrive, and the next
    // click stops it. The recipients button is enabled after that.
    recorder->btnRecordClick();
    sound.devices.position = 80;
    sound.devices.Capture(QByteArray(160, '\x01'));
    recorder->btnRecordClick();
    ASSERT_TRUE(recorder->btnRecipients->isEnabled());

    // The user checks bob in the picker and presses OK.
    QString title;
    WhenPickerOpens([&](TfrmSelAudioRoster& picker) {
        title = picker.windowTitle();
        for (int i = 0; i < picker.livRoster->count(); ++i) {
            QListWidgetItem* row = picker.livRoster->item(i);
            if (row->text() == u"bob"_s) {
                // Setting the check state in code does not count as a click on the row, so the
                // picker's click handler is called by hand with the new state.
                row->setCheckState(Qt::Checked);
                picker.RowClicked(row, true);
            }
        }
        picker.btnOKClick();
    });
    recorder->btnRecipientsClick();
    // Waits for the chosen contact to arrive and does not rely on the picker having finished when
    // the click returns. The row shows the name plus a language string, while the recipient keeps
    // the address from the roster.
    ASSERT_TRUE(test::PumpUntil([&] { return recorder->lstRecipients->count() == 1; }));
    EXPECT_EQ(title, LangStr("MsgAudioRecorder", "017_fac"));
    EXPECT_EQ(recorder->lstRecipients->item(0)->text(), u"bob"_s + LangStr("MsgAudioRecorder", "013_fac"));
    EXPECT_EQ(recorder->Recipients()[0].Jid, u"100001003@127.0.0.1"_s);
    EXPECT_TRUE(recorder->btnSend->isEnabled());

    // The session ends while the picker is open: the picker and the recorder go.
    WhenPickerOpens([&](TfrmSelAudioRoster&) { Session().FireEvent(EventSessionDisconnected, nullptr); });
    recorder->btnRecipientsClick();
    ASSERT_TRUE(test::PumpUntil([&] { return window->VoiceMessages()->Recorder() == nullptr; }));
    // Lets events left over from the closing picker run, so that a modal window still open after
    // them is a real leftover.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace rilo
