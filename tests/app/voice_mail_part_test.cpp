// The voice-mail list in the program's main window: docked on the voice-mail page, fed by the
// pushed notices, closed with the session.

#include "app/program_main_window.h"
#include "app/voice_mail_part.h"
#include "app/voice_message_part.h"
#include "app/web_part.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "media/audio_device_busy.h"
#include "shell/startup/client_fixture.h"
#include "support/event_loop.h"
#include "support/fake_wave_devices.h"
#include "support/xml_fixture.h"
#include "telephony/leave_word_recorder_file.h"
#include "telephony/voice_mail_store.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Checks the voice-mail list from both ends: what the open list shows, and what lies in the store
// file on disk. A notice built as XML goes into ShowVoiceMailList, which merges it into the store
// and opens the list if needed, and StoredFiles then reads the file back. Some tests use the main
// window's own part. Others build a second part over the same store path, so that they can catch
// its toasts. The store groups messages under the account, 100001001, which is the node the tests
// look up.
class VoiceMailPartTest : public test::ClientWindowFixture<TProgramMainWindow> {
protected:
    TVoiceMailPart& Part() const { return window->Web()->VoiceMailList(); }

    // Builds the packet by parsing text, as a received one would be. The two-argument arg() fills
    // both placeholders in one pass, so a percent sign in a file name is not expanded again. The
    // caller owns the result: in a call such as ShowVoiceMailList(Notice(...).get()) the packet is
    // destroyed when the statement ends.
    static std::unique_ptr<TXMLTag> Notice(const QString& from, const QString& fileName)
    {
        TXMLTagParser parser;
        parser.ParseString(
            u"<iq type='set' from='%1/Vexa' to='100001001@127.0.0.1/Vexa'><query xmlns='leaveword-temp'>"
            "<item jid='%1'><filename>%2</filename><filesize>10</filesize><senddate>2026/12/17</senddate>"
            "<downurl>http://127.0.0.28/UnloadFile/Download?filename=%2</downurl>"
            "<delfileurl>http://127.0.0.28/UnloadFile/Delete?filename=%2</delfileurl>"
            "<operation>add</operation></item></query></iq>"_s.arg(from, fileName),
            QString());
        return parser.PopTag();
    }

    // Loads the file anew at each call, so it shows what was saved and not what a list holds in
    // memory. Names come in file order, which some tests compare, and an account without a node
    // gives an empty list. The path is that of the window's part, which parts built in a test
    // share.
    QStringList StoredFiles() const
    {
        QStringList names;
        const auto store = LoadVoiceMailStore(Part().StorePath());
        if (const TXMLTag* node = store->FirstChild(u"100001001"_s))
            for (const TXMLTag* message : node->ChildTags())
                names << VoiceMailField(*message, u"filename"_s);
        return names;
    }
};

TEST_F(VoiceMailPartTest, TheListIsMadeOnceDockedOnTheVoiceMailPageOverTheDataFoldersStore)
{
    EXPECT_EQ(Part().StorePath(), DataFolder() + u"SaveAudio/SaveAudio.xml"_s);
    EXPECT_EQ(window->Web()->VoiceMailStoreFile(), Part().StorePath());
    // Asking for the path does not make the list; the first ShowVoiceMailList does. A null notice
    // means "just show it", and a second such call must return the same form and not a new one.
    EXPECT_EQ(Part().List(), nullptr);
    window->Web()->ShowVoiceMailList(nullptr);
    TAudioInfoForm* list = Part().List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->parentWidget(), window->Web()->Pane().panShowAudioWord);
    window->Web()->ShowVoiceMailList(nullptr);
    EXPECT_EQ(Part().List(), list);
    Part().CloseVoiceMailList();
    EXPECT_EQ(Part().List(), nullptr);
}

TEST_F(VoiceMailPartTest, TheListsItemViewOpensThroughTheVoiceMessagePartAndListensWithThePlayer)
{
    test::FakeSound sound;
    // A received message of three frames.
    const QString path = Part().StorePath();
    auto store = LoadVoiceMailStore(path);
    const auto message = test::XmlFixture(
        u"<message from='100001002@127.0.0.1' "
        u"type='audio'><filename>{R}.sqa</filename><filesize>90</filesize>"
        u"<senddate>2026/12/17</senddate><recdate>2026/12/17</recdate><state>1</state></message>"_s);
    store->AddChild(u"100001001"_s)->AddNode(TXMLTag::CreateCopy(*message));
    ASSERT_TRUE(SaveVoiceMailStore(path, *store, {}));
    // The recording lies in the folder derived from the store's path, under the file name that the
    // message carries.
    QFile file(VoiceMailFolder(path) + u"{R}.sqa"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // G.729A packs 10 ms of speech into 10 bytes, so 30 bytes are three frames. They come out as
    // the three buffers counted in `written` below.
    file.write(RecordFileBytes(TRecordCoding::G729A, QByteArray(30, '\x11')));
    // Closing flushes the buffered bytes to disk, so that the list finds the whole recording when
    // it plays.
    file.close();

    // The store and the recording must be on disk by now, because the opening list takes its row
    // from the saved file.
    window->Web()->ShowVoiceMailList(nullptr);
    TAudioInfoForm* list = Part().List();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->RowCount(), 1);
    list->SelectRow(0);
    list->ShowItemView();
    QPointer<TSeeAudioInfoForm> view = window->VoiceMessages()->VoiceMailItem();
    ASSERT_FALSE(view.isNull());
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->Mode(), 1);

    // Its listen button plays the message through the list on the sound device.
    view->btnActionClick();
    EXPECT_TRUE(list->Listening());
    EXPECT_TRUE(AudioDeviceBusy().IsSet());
    // Buffers are finished inside the condition, not once before it, because the player may queue
    // more while events run. A buffer left unfinished would keep the play waiting and the
    // condition would never hold.
    ASSERT_TRUE(test::PumpUntil([&] {
        while (sound.devices.Unfinished() > 0)
            sound.devices.Finish();
        return !list->Listening();
    }));
    EXPECT_EQ(sound.devices.written.size(), 3);
    EXPECT_FALSE(AudioDeviceBusy().IsSet());

    // The listen button again stops the play under way and lets go of the device.
    list->btnListenClick();
    ASSERT_TRUE(list->Listening());
    // The opens add up over the test: one for the first play, one for this. Waiting for the second
    // makes sure the stop below meets a device that is really open. No buffer is finished by hand
    // here, so the stop itself has to leave none outstanding.
    ASSERT_TRUE(test::PumpUntil([&] { return sound.devices.outOpens.size() == 2; }));
    list->btnListenClick();
    EXPECT_FALSE(list->Listening());
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    EXPECT_EQ(sound.devices.Unfinished(), 0);
    EXPECT_EQ(list->ActionText(0), LangStr("AudioInfoUnit", "018_fac"));

    // The list going takes its view along.
    list->ShowItemView();
    view = window->VoiceMessages()->VoiceMailItem();
    ASSERT_FALSE(view.isNull());
    Part().CloseVoiceMailList();
    // Runs the pending deleteLater calls now. The test body has no event loop to return to, so a
    // view deleted that way would otherwise still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
}

TEST_F(VoiceMailPartTest, TheMainWindowsListReplyIsWrittenByTheStoresOneWriter)
{
    TXMLTagParser parser;
    parser.ParseString(u"<iq type='result' id='v1'><query xmlns='leaveword-temp'>"
                       "<item jid='100001002@127.0.0.1'><filename>{L}.sqa</filename><filesize>10</filesize>"
                       "</item></query></iq>"_s,
        QString());
    const std::unique_ptr<TXMLTag> reply = parser.PopTag();
    // The reply alone both writes the store and opens the list, since nothing in this test calls
    // ShowVoiceMailList. The tag stays owned by `reply`.
    window->Web()->VoiceMail().VoiceMailListResult(u"xml"_s, reply.get());
    EXPECT_EQ(StoredFiles(), QStringList { u"{L}.sqa"_s });
    ASSERT_NE(Part().List(), nullptr);
    EXPECT_EQ(Part().List()->RowCount(), 1);

    // As the list itself writes it: CR LF line breaks, one at the end.
    QFile written(window->Web()->VoiceMailStoreFile());
    // Opened without the text flag, which would turn CR LF into LF on reading and hide the
    // difference. Comparing the two counts finds a bare LF anywhere: "a\r\nb\n" has two LF but
    // only one CR LF.
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n")) << bytes.constData();
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << bytes.constData();
}

TEST_F(VoiceMailPartTest, APushIsMergedWithTheToastOnceAndLeavesTheOpenListAlone)
{
    // Declared before the part, whose toast callback refers to it, so that it outlives the part.
    QStringList toasts;
    TVoiceMailListServices services;
    services.StorePath = VoiceMailStorePath(DataFolder());
    // The same host as in the download and delete addresses that Notice writes.
    services.VoiceMailHost = u"127.0.0.28"_s;
    TVoiceMailPart part(
        *client->Session(), {}, [&](const QString& text) { toasts << text; }, services);
    part.ShowVoiceMailList(Notice(u"100001002@127.0.0.1"_s, u"{A}.sqa"_s).get());
    EXPECT_EQ(StoredFiles(), QStringList { u"{A}.sqa"_s });
    EXPECT_EQ(toasts, QStringList { LangStr("AudioInfoUnit", "003_msg") });
    // The open list takes it into the store it saves and shows it.
    ASSERT_NE(part.List(), nullptr);
    EXPECT_EQ(part.List()->RowCount(), 1);

    // Known already: nothing is added and no toast shows.
    part.ShowVoiceMailList(Notice(u"100001002@127.0.0.1"_s, u"{A}.sqa"_s).get());
    EXPECT_EQ(StoredFiles(), QStringList { u"{A}.sqa"_s });
    EXPECT_EQ(toasts.size(), 1);
    part.ShowVoiceMailList(nullptr);
    EXPECT_EQ(part.List()->RowCount(), 1);
}

TEST_F(VoiceMailPartTest, APushWhileTheListIsOpenIsNotLostWhenTheListSavesAndTheStoreIsNoMessage)
{
    TVoiceMailListServices services;
    services.StorePath = VoiceMailStorePath(DataFolder());
    services.VoiceMailHost = u"127.0.0.28"_s;
    // A message already received lies in the store when the list opens.
    {
        // The store is prepared through a separate object that is gone before the part exists, so
        // the list can know the message only from disk. The state is changed after the merge,
        // which is why the store is saved once more.
        auto store = LoadVoiceMailStore(services.StorePath);
        TVoiceMailMergeHost host;
        host.VoiceMailHost = services.VoiceMailHost;
        ASSERT_TRUE(MergeVoiceMailItem(
            services.StorePath, u"100001001"_s, *store, *Notice(u"100001002@127.0.0.1"_s, u"{R}.sqa"_s), host));
        SetVoiceMailField(*store->FirstChild(u"100001001"_s)->FirstChild(u"message"_s), u"state"_s, u"1"_s);
        ASSERT_TRUE(SaveVoiceMailStore(services.StorePath, *store, {}));
    }
    QStringList toasts;
    TVoiceMailPart part(
        *client->Session(), {}, [&](const QString& text) { toasts << text; }, services);
    part.ShowVoiceMailList(nullptr);
    TAudioInfoForm* list = part.List();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->RowCount(), 1);

    part.ShowVoiceMailList(Notice(u"100001002@127.0.0.1"_s, u"{A}.sqa"_s).get());
    // The new message stands before the older one in the file. The row order of the open list is
    // not taken for granted, hence the lookup by file name below.
    EXPECT_EQ(StoredFiles(), (QStringList { u"{A}.sqa"_s, u"{R}.sqa"_s }));
    ASSERT_EQ(list->RowCount(), 2);

    // The list saves its store (the received message deleted here): the push stays.
    const int received = VoiceMailField(*list->RowMessage(0), u"filename"_s) == u"{R}.sqa"_s ? 0 : 1;
    list->RowAction(received);
    EXPECT_EQ(StoredFiles(), (QStringList { u"{A}.sqa"_s, u"{R}.sqa"_s }));
    const auto store = LoadVoiceMailStore(services.StorePath);
    // The first message in the file is {A}, by the order just checked. It must still be waiting:
    // saving the list may neither drop the push nor give it the state of the received message.
    EXPECT_EQ(VoiceMailStateOf(*store->FirstChild(u"100001001"_s)->FirstChild(u"message"_s)), kVoiceMailWaiting);

    // A notice naming the store itself is taken by nobody.
    for (const QString& name : { u"SaveAudio.xml"_s, u"SAVEAUDIO.xml"_s })
        part.ShowVoiceMailList(Notice(u"100001002@127.0.0.1"_s, name).get());
    EXPECT_EQ(StoredFiles(), (QStringList { u"{A}.sqa"_s, u"{R}.sqa"_s }));
    EXPECT_EQ(list->RowCount(), 2);
    EXPECT_EQ(toasts.size(), 1);
}

} // namespace
} // namespace rilo
