// The voice-mail list in the program's main window: docked on the voice-mail page, fed by the
// pushed notices, closed with the session.

#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "shell/client_fixture.h"
#include "shell/program/program_main_window.h"
#include "shell/program/voice_mail_part.h"
#include "shell/program/web_part.h"
#include "telephony/voice_mail_store.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The window's own voice-mail part is reached through its web part. The second test makes another
// part over the same store file, which is why StoredFiles can check its work through Part.
class VoiceMailPartTest : public test::MainWindowFixture<TProgramMainWindow> {
protected:
    TVoiceMailPart& Part() const { return window->Web()->VoiceMailList(); }

    // Builds a notice that adds one message. The sender fills both the item's jid and, with a
    // resource appended, the from attribute; the file name also goes into both links. The
    // two-argument arg replaces all places in one pass, so a percent sign in a value is not
    // expanded again. The caller owns the tag.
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

    // Loads the store again on each call, so it shows what has been saved and not what an open
    // list holds. Messages are kept under a node named after the account; without that node the
    // result is empty.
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
    // A null tag means there is no notice to merge: the call only makes the list or brings up the
    // one that exists.
    window->Web()->ShowVoiceMailList(nullptr);
    TAudioInfoForm* list = Part().List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->parentWidget(), window->Web()->Pane().panShowAudioWord);
    window->Web()->ShowVoiceMailList(nullptr);
    // The same pointer shows that the second call reused the list.
    EXPECT_EQ(Part().List(), list);
    Part().CloseVoiceMailList();
    EXPECT_EQ(Part().List(), nullptr);
}

TEST_F(VoiceMailPartTest, APushIsMergedWithTheToastOnceAndLeavesTheOpenListAlone)
{
    QStringList toasts;
    TVoiceMailListServices services;
    services.StorePath = VoiceMailStorePath(DataFolder());
    services.VoiceMailHost = u"127.0.0.28"_s;
    // The toast callback refers to the local toasts, which is declared earlier and so outlives the
    // part.
    TVoiceMailPart part(
        *client->Session(), {}, [&](const QString& text) { toasts << text; }, services);
    // The notice is a temporary that is freed at the end of this statement, so the part has to
    // take what it needs during the call.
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
    // The store has held one message since the first push, but the list showed 0 rows until the
    // call with a null tag read it again.
    EXPECT_EQ(part.List()->RowCount(), 1);
}

} // namespace
} // namespace rilo
