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

class VoiceMailPartTest : public test::ClientWindowFixture<TProgramMainWindow> {
protected:
    TVoiceMailPart& Part() const { return window->Web()->VoiceMailList(); }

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
    QFile file(VoiceMailFolder(path) + u"{R}.sqa"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(RecordFileBytes(TRecordCoding::G729A, QByteArray(30, '\x11')));
    file.close();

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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
}

TEST_F(VoiceMailPartTest, APushIsMergedWithTheToastOnceAndLeavesTheOpenListAlone)
{
    QStringList toasts;
    TVoiceMailListServices services;
    services.StorePath = VoiceMailStorePath(DataFolder());
    services.VoiceMailHost = u"127.0.0.28"_s;
    TVoiceMailPart part(
        *client->Session(), {}, [&](const QString& text) { toasts << text; }, services);
    part.ShowVoiceMailList(Notice(u"100001002@127.0.0.1"_s, u"{A}.sqa"_s).get());
    EXPECT_EQ(StoredFiles(), QStringList { u"{A}.sqa"_s });
    EXPECT_EQ(toasts, QStringList { LangStr("AudioInfoUnit", "003_msg") });
    // The open list is not read again by a push.
    ASSERT_NE(part.List(), nullptr);
    EXPECT_EQ(part.List()->RowCount(), 0);

    // Known already: nothing is added and no toast shows.
    part.ShowVoiceMailList(Notice(u"100001002@127.0.0.1"_s, u"{A}.sqa"_s).get());
    EXPECT_EQ(StoredFiles(), QStringList { u"{A}.sqa"_s });
    EXPECT_EQ(toasts.size(), 1);
    part.ShowVoiceMailList(nullptr);
    EXPECT_EQ(part.List()->RowCount(), 1);
}

} // namespace
} // namespace rilo
