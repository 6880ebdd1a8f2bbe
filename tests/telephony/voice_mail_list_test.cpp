/*
 * Drives the voice mail list form against a store file on disk and checks its rows, labels, toasts
 * and what it saves. The fixture writes messages for the account alice, Open builds and loads a
 * form from the injected services, and the tests call its click handlers directly. Player, sound
 * card, date, disk space and speaker volume come in as functions, so a test changes the services
 * and writes the store before it calls Open. The hold on the sound devices is shared with the form
 * through AudioDeviceBusy(), so a test that takes it has to give it back.
 */
#include "telephony/voice_mail_list.h"

#include "core/xml_tag.h"
#include "media/audio_device_busy.h"
#include "support/gui_application.h"
#include "support/event_loop.h"
#include "support/gui_session_fixture.h"
#include "support/hostile_http_server.h"
#include "telephony/voice_mail_store.h"
#include "text/language_strings.h"
#include "ui/rx_slider.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>

#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Expected wording is looked up by key, so the checks follow whichever language strings are
// loaded.
QString Text(const char* key)
{
    return LangStr("AudioInfoUnit", key);
}

// Plays nothing; records what the list asks and reports what the test says.
class FakePlayer : public TVoiceMailPlayer {
public:
    // Only a reference to the log is held, so the log must outlive the player; TearDown sees to
    // that by dropping the list early.
    explicit FakePlayer(QStringList& log)
        : log_(log)
    {
    }
    // Keeps the form's callbacks so that a test can raise Begin, Peaks and Complete at the moment
    // it chooses.
    void SetEvents(TEvents events) override { Events = std::move(events); }
    // The bare file name is logged because the folder is a temporary one with a different path on
    // each run.
    void Play(const QString& file) override { log_ << u"play "_s + QFileInfo(file).fileName(); }
    void Stop() override { log_ << u"stop"_s; }
    void Seek(int frame) override { log_ << u"seek %1"_s.arg(frame); }
    void Pause(bool paused) override { log_ << (paused ? u"pause"_s : u"resume"_s); }
    TEvents Events;

private:
    QStringList& log_;
};

class VoiceMailListTest : public test::GuiSessionFixture {
protected:
    void SetUp() override
    {
        GuiSessionFixture::SetUp();
        MakeSession();
        // Looks the session up at each call instead of fixing one pointer when the services are
        // set up.
        services.Session = [this] { return session.get(); };
        services.StorePath = VoiceMailStorePath(dir.path() + u"/Rilo/"_s);
        services.VoiceMailHost = u"127.0.0.28"_s;
        services.Toast = [this](const QString& text) { toasts << text; };
        services.HasSoundCard = [] { return true; };
        // The caller owns the player; the fixture keeps a plain pointer to the latest one made, to
        // raise its events.
        services.MakePlayer = [this] {
            auto made = std::make_unique<FakePlayer>(played);
            player = made.get();
            return made;
        };
        services.Today = [] { return u"2026/12/17"_s; };
    }

    void TearDown() override
    {
        // The list is declared before the toasts and the play log, so member destruction alone
        // would end those first while its player still refers to the log. Resetting it here also
        // ends it before the base fixture is torn down.
        list.reset();
        SessionFixture::TearDown();
    }

    // The store holds messages of the states given, the first on top; file i is "{i}.sqa" of 20
    // bytes on the host.
    void WriteStore(const QList<QString>& states, const QString& downHost = u"127.0.0.28"_s)
    {
        TXMLTag store(u"UserList"_s);
        TXMLTag* node = store.AddChild(u"alice"_s);
        for (int i = 0; i < states.size(); ++i) {
            TXMLTag* message = node->AddChild(u"message"_s);
            message->SetAttr(u"from"_s, u"bob@example.net"_s);
            const QString name = u"{%1}.sqa"_s.arg(i);
            message->AddChildWithText(u"filename"_s, name);
            message->AddChildWithText(u"filesize"_s, u"20"_s);
            message->AddChildWithText(u"senddate"_s, u"2026/12/%1"_s.arg(i + 1));
            message->AddChildWithText(
                u"downurl"_s, u"http://%1/UnloadFile/Download?filename=%2"_s.arg(downHost, name));
            message->AddChildWithText(
                u"delfileurl"_s, u"http://%1/UnloadFile/Delete?filename=%2"_s.arg(downHost, name));
            message->AddChildWithText(u"usernick"_s, u"Bob %1"_s.arg(i));
            message->AddChildWithText(u"recdate"_s, Text("016_fac"));
            // A null state leaves the element out altogether, which gives a message without a
            // state as opposed to one with an unreadable state.
            if (!states[i].isNull())
                message->AddChildWithText(u"state"_s, states[i]);
        }
        // The folder has to exist before the store file can be written into it.
        QDir().mkpath(VoiceMailFolder(services.StorePath));
        ASSERT_TRUE(SaveVoiceMailStore(services.StorePath, store, {}));
    }

    TAudioInfoForm& Open()
    {
        // The new form replaces the one from an earlier call, so a reference returned before is
        // dead after the next Open.
        list = std::make_unique<TAudioInfoForm>(services);
        list->Reload();
        return *list;
    }

    // Where alice's copy of a message file lies.
    QString AliceFile(const QString& name) const
    {
        // The folder is made here as well, so that a test can open the returned path for writing
        // straight away.
        const QString folder = VoiceMailAccountFolder(services.StorePath, u"alice"_s);
        QDir().mkpath(folder);
        return folder + name;
    }

    // The states saved in the store, top first.
    QStringList SavedStates() const
    {
        // Reads the file again instead of asking the form, so a change the form shows but has not
        // saved is caught.
        QStringList states;
        const auto store = LoadVoiceMailStore(services.StorePath);
        if (const TXMLTag* node = store->FirstChild(u"alice"_s))
            for (const TXMLTag* message : node->ChildTags())
                states << VoiceMailField(*message, u"state"_s);
        return states;
    }

    TVoiceMailListServices services;
    std::unique_ptr<TAudioInfoForm> list;
    QStringList toasts;
    QStringList played;
    // Null until the list first asks for a player; the object belongs to the list and must not be
    // used after the list is gone.
    FakePlayer* player = nullptr;
};

TEST_F(VoiceMailListTest, MessagesArePagedByEight)
{
    // A page holds 8 rows: 8 messages still fit on one page, 9 give two pages with Next enabled,
    // and 17 give 8 + 8 + 1, so three. With no messages the label is 0/0, not 1/1.
    struct Case {
        int messages;
        QString label;
        int rows;
        bool next;
    };
    for (const Case& item :
        { Case { 0, u"0/0"_s, 0, false }, Case { 1, u"1/1"_s, 1, false }, Case { 8, u"1/1"_s, 8, false },
            Case { 9, u"1/2"_s, 8, true }, Case { 17, u"1/3"_s, 8, true } }) {
        WriteStore(QList<QString>(item.messages, u"0"_s));
        TAudioInfoForm& form = Open();
        EXPECT_EQ(form.lblPage->text(), item.label) << item.messages;
        EXPECT_EQ(form.RowCount(), item.rows) << item.messages;
        EXPECT_EQ(form.btnNext->isEnabled(), item.next) << item.messages;
        EXPECT_FALSE(form.btnPrev->isEnabled());
    }
}

TEST_F(VoiceMailListTest, NextPageShowsTheRestNumberedOnAndPreviousComesBack)
{
    WriteStore(QList<QString>(9, u"0"_s));
    TAudioInfoForm& form = Open();
    EXPECT_EQ(form.CellText(0, 0), u"1"_s);
    EXPECT_EQ(form.CellText(0, 1), u"Bob 0"_s);
    EXPECT_EQ(form.CellText(0, 2), u"2026/12/1"_s);
    EXPECT_EQ(form.CellText(0, 3), Text("016_fac"));
    form.btnNextClick();
    EXPECT_EQ(form.lblPage->text(), u"2/2"_s);
    ASSERT_EQ(form.RowCount(), 1);
    // Numbers run on over the pages: the first row of page two is 8 + 1 = 9.
    EXPECT_EQ(form.CellText(0, 0), u"9"_s);
    EXPECT_FALSE(form.btnNext->isEnabled());
    EXPECT_TRUE(form.btnPrev->isEnabled());
    // The direct call goes past the disabled button, so the handler itself has to stop at the last
    // page.
    form.btnNextClick();
    EXPECT_EQ(form.lblPage->text(), u"2/2"_s);
    form.btnPrevClick();
    EXPECT_EQ(form.lblPage->text(), u"1/2"_s);
    EXPECT_EQ(form.RowCount(), 8);
}

TEST_F(VoiceMailListTest, ReloadDropsDeletedAndBrokenMessagesAndResetsUnfinishedTransfers)
{
    // Of the seven messages, 2 is dropped as deleted, and the missing state and x as broken. The 3
    // and 4 are unfinished transfers and come back as waiting beside the 0, which gives three
    // waiting rows and one received row.
    WriteStore({ u"0"_s, u"2"_s, u"3"_s, QString(), u"x"_s, u"4"_s, u"1"_s });
    TAudioInfoForm& form = Open();
    ASSERT_EQ(form.RowCount(), 4);
    QStringList labels;
    for (int row = 0; row < form.RowCount(); ++row)
        labels << form.ActionText(row);
    EXPECT_EQ(labels, (QStringList { Text("017_fac"), Text("017_fac"), Text("017_fac"), Text("018_fac") }));

    form.cobShowWay->setCurrentIndex(TAudioInfoForm::kShowWaiting);
    // The filter works on the four kept messages: three waiting, one received, with the page label
    // counted anew.
    EXPECT_EQ(form.RowCount(), 3);
    form.cobShowWay->setCurrentIndex(TAudioInfoForm::kShowReceived);
    EXPECT_EQ(form.RowCount(), 1);
    EXPECT_EQ(form.lblPage->text(), u"1/1"_s);
}

TEST_F(VoiceMailListTest, DeletingAReceivedCopyRemovesTheFileAndTheMessageAtTheNextReload)
{
    WriteStore({ u"1"_s, u"0"_s });
    const QString file = AliceFile(u"{0}.sqa"_s);
    // Opening for writing is enough to create an empty file; the temporary closes it at the end of
    // the statement.
    QFile(file).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::exists(file));
    TAudioInfoForm& form = Open();
    form.RowAction(0);
    EXPECT_EQ(form.ActionText(0), Text("029_fac"));
    EXPECT_FALSE(form.ActionEnabled(0));
    EXPECT_EQ(form.RowMessage(0), nullptr);
    EXPECT_FALSE(QFile::exists(file));
    // Deleting happens in two steps: the message is first saved with state 2 while its row stays,
    // disabled, and the next reload takes it out of both the list and the store.
    EXPECT_EQ(SavedStates(), (QStringList { u"2"_s, u"0"_s }));
    form.Reload();
    EXPECT_EQ(form.RowCount(), 1);
    EXPECT_EQ(SavedStates(), (QStringList { u"0"_s }));
}

TEST_F(VoiceMailListTest, AccountsKeepTheirFilesApartAndACopyFromBeforeMovesIntoItsAccount)
{
    WriteStore({ u"1"_s, u"1"_s });
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The same file name as alice's first message, so a delete that ignored the account would hit
    // bob's file.
    const QString bobs = VoiceMailAccountFolder(services.StorePath, u"bob"_s) + u"{0}.sqa"_s;
    // This copy lies directly in the voice mail folder, beside the store and outside any account
    // folder.
    const QString before = VoiceMailFolder(services.StorePath) + u"{1}.sqa"_s;
    write(AliceFile(u"{0}.sqa"_s), "alice's");
    write(bobs, "bob's");
    write(before, "from before");
    TAudioInfoForm& form = Open();

    // Alice's copy goes; bob's message of the same name keeps its file.
    form.RowAction(0);
    EXPECT_FALSE(QFile::exists(AliceFile(u"{0}.sqa"_s)));
    ASSERT_TRUE(QFile::exists(bobs));

    // A copy kept beside the store before files were kept per account is still heard.
    form.SelectRow(1);
    form.btnListenClick();
    EXPECT_EQ(played, QStringList { u"play {1}.sqa"_s });
    EXPECT_FALSE(QFile::exists(before));
    // The content is compared as well, which shows that the old copy was moved and not just
    // replaced by an empty file.
    QFile moved(AliceFile(u"{1}.sqa"_s));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), "from before");
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u' ').toStdString();
}

TEST_F(VoiceMailListTest, ListeningRefusesWithoutSelectionFileOrFreeDevice)
{
    WriteStore({ u"1"_s, u"1"_s });
    // Only the second message gets a file, so row 0 fails for want of one and row 1 gets as far as
    // the device check.
    QFile(VoiceMailFolder(services.StorePath) + u"{1}.sqa"_s).open(QIODevice::WriteOnly);
    TAudioInfoForm& form = Open();
    // Each try gets one check further: nothing selected, then no file for row 0, then the devices
    // held by someone else. The toasts are compared in that order.
    form.btnListenClick();
    form.SelectRow(0);
    form.btnListenClick();
    form.SelectRow(1);
    TAudioDeviceBusy::THold taken = AudioDeviceBusy().TryHold();
    ASSERT_TRUE(taken);
    form.btnListenClick();
    // Given back before the checks, so that the hold doesn't stay on while the form is examined.
    taken.Release();
    EXPECT_EQ(
        toasts, (QStringList { Text("004_msg"), Text("009_msg"), LangStr("MsgAudioRecorder", "008_msg") }));
    EXPECT_FALSE(form.Listening());
    EXPECT_EQ(form.btnListen->text(), Text("014_fac"));
    EXPECT_TRUE(played.isEmpty());
}

TEST_F(VoiceMailListTest, ListeningHoldsTheSoundDevicesUntilThePlayerCompletes)
{
    WriteStore({ u"1"_s });
    // An empty file will do, because the fake player logs the request and reads nothing.
    QFile(AliceFile(u"{0}.sqa"_s)).open(QIODevice::WriteOnly);
    TAudioInfoForm& form = Open();
    form.SelectRow(0);
    EXPECT_TRUE(form.btnListen->isEnabled());
    form.btnListenClick();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(played, QStringList { u"play {0}.sqa"_s });
    EXPECT_TRUE(AudioDeviceBusy().IsSet());
    EXPECT_EQ(form.ActionText(0), Text("028_fac"));
    EXPECT_FALSE(form.panPlayer->isHidden());
    // Deleting the copy being played is refused.
    form.RowAction(0);
    EXPECT_EQ(toasts, QStringList { Text("019_msg") });
    // This action is refused during playback too, with a message of its own.
    form.ItemViewAction(2);
    EXPECT_EQ(toasts.last(), Text("016_msg"));

    player->Events.Begin(0, 250);
    EXPECT_EQ(form.tbPosition->maximum(), 250);
    // The volume slider's level band follows the left channel's peak.
    for (const auto& [left, band] : { std::pair { -1200, 1200 }, std::pair { 700, 700 }, std::pair { -32768, 32767 } }) {
        // The band shows the size of the peak without its sign: -1200 gives 1200. The size of
        // -32768 would be 32768, one more than 16 bits can hold with a sign, so it is capped at
        // 32767.
        player->Events.Peaks(std::int16_t(left), 5);
        EXPECT_EQ(form.tbVolume->SelStart(), band) << left;
    }
    EXPECT_EQ(form.tbVolume->SelEnd(), 32767);
    // The player's own end of playback must undo everything the start did: the band, the hold on
    // the devices, the row's label and the player panel.
    player->Events.Complete(2);
    EXPECT_EQ(form.tbVolume->SelStart(), 0);
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    EXPECT_FALSE(form.Listening());
    EXPECT_EQ(form.ActionText(0), Text("018_fac"));
    EXPECT_TRUE(form.panPlayer->isHidden());
}

TEST_F(VoiceMailListTest, TheSpeakerVolumeIsReadOffTheGuiThreadAndShownWithoutBeingSetAgain)
{
    // Requests are kept unanswered, so the test decides when a volume arrives, even after the form
    // is gone.
    std::vector<std::function<void(int)>> reads;
    QList<int> sets;
    services.ReadSpeakerVolume = [&](std::function<void(int)> done) { reads.push_back(std::move(done)); };
    services.SetSpeakerVolume = [&](int volume) { sets << volume; };
    WriteStore({ u"1"_s });
    QFile(AliceFile(u"{0}.sqa"_s)).open(QIODevice::WriteOnly);
    TAudioInfoForm& form = Open();
    form.SelectRow(0);
    form.btnListenClick();
    ASSERT_TRUE(form.Listening());
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(form.tbVolume->Value(), 0);
    // The slider runs at half the speaker's scale: a volume of 200 shows as 100, and moving the
    // slider to 60 sets 120.
    reads[0](200);
    EXPECT_EQ(form.tbVolume->Value(), 100);
    // Showing a volume that was read must not count as a move of the slider, or each read would
    // write the volume back.
    EXPECT_TRUE(sets.isEmpty());
    // Moving the slider sets it.
    form.tbVolume->SetValue(60);
    EXPECT_EQ(sets, QList<int> { 120 });
    // A volume read for a list gone meanwhile goes nowhere.
    player->Events.Complete(0);
    ASSERT_FALSE(form.Listening());
    form.btnListenClick();
    ASSERT_EQ(reads.size(), 2u);
    // The second read is still open when the form is destroyed; its late answer must not touch the
    // dead form.
    list.reset();
    reads[1](50);
}

TEST_F(VoiceMailListTest, UnderCodePage950TheLabelsAreAPointSmaller)
{
    WriteStore({ u"0"_s });
    // Returns the sizes by value, since the form they were read from is destroyed by the next
    // Open.
    const auto sizes = [](TAudioInfoForm& form) {
        return QList<qreal> { form.lblTitle->font().pointSizeF(), form.lblPage->font().pointSizeF(),
            form.lblDelete->font().pointSizeF(), form.asgAudioList->cellWidget(0, 4)->font().pointSizeF() };
    };
    const QList<qreal> simplified = sizes(Open());
    // The code page is switched before Open, so that the new form is built under it.
    LoadLanguageStrings(QString(), 950);
    const QList<qreal> traditional = sizes(Open());
    // Switched back before the checks, because a failed ASSERT leaves the test and would carry
    // code page 950 into the next one.
    LoadLanguageStrings(QString(), 936);
    ASSERT_EQ(simplified.size(), traditional.size());
    for (qsizetype i = 0; i < simplified.size(); ++i)
        EXPECT_DOUBLE_EQ(traditional[i], simplified[i] - 1) << i;
}

TEST_F(VoiceMailListTest, StoppingTheListeningLetsGoOfTheDevices)
{
    WriteStore({ u"1"_s });
    QFile(AliceFile(u"{0}.sqa"_s)).open(QIODevice::WriteOnly);
    TAudioInfoForm& form = Open();
    form.SelectRow(0);
    form.btnListenClick();
    ASSERT_TRUE(AudioDeviceBusy().IsSet());
    // The same button stops what it started. The devices are let go at once, without waiting for a
    // Complete from the player.
    form.btnListenClick();
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    EXPECT_EQ(played, (QStringList { u"play {0}.sqa"_s, u"stop"_s }));
}

TEST_F(VoiceMailListTest, DownloadFromAForeignAddressIsRefusedWithoutARequest)
{
    // The store already holds the foreign address here, so this shows that the form checks it
    // again at download time and doesn't rely on the check made when a notice is merged.
    WriteStore({ u"0"_s }, u"127.0.0.99"_s);
    TAudioInfoForm& form = Open();
    form.RowAction(0);
    EXPECT_EQ(toasts, QStringList { Text("011_msg") });
    EXPECT_FALSE(form.Downloading());
    EXPECT_EQ(form.ActionText(0), Text("017_fac"));
    EXPECT_FALSE(QFile::exists(VoiceMailFolder(services.StorePath) + u"{0}.sqa"_s));
}

TEST_F(VoiceMailListTest, DownloadWithoutRoomForTheAnnouncedSizeIsRefused)
{
    WriteStore({ u"0"_s });
    services.HasFreeDiskSpace = [](const QString&, qint64) { return false; };
    TAudioInfoForm& form = Open();
    form.RowAction(0);
    // The refusal comes before the transfer starts, so no download is left running.
    EXPECT_EQ(toasts, QStringList { Text("022_msg") });
    EXPECT_FALSE(form.Downloading());
}

TEST_F(VoiceMailListTest, DownloadLongerThanItsAnnouncedSizeFailsAndKeepsTheServersCopy)
{
    test::HostileHttpServer endless(test::HostileHttpServer::kEndless);
    // The test server's address with its port is used both as the service host and in the message,
    // so the address check passes and a request really goes out.
    services.VoiceMailHost = endless.HostPort();
    WriteStore({ u"0"_s }, endless.HostPort());
    TAudioInfoForm& form = Open();
    form.RowAction(0);
    // The server doesn't end its answer, so this wait is over only once the form gives up by
    // itself.
    ASSERT_TRUE(test::PumpUntil([&] { return !form.Downloading(); }));
    EXPECT_EQ(toasts, QStringList { Text("011_msg") });
    EXPECT_EQ(form.ActionText(0), Text("017_fac"));
    // The message goes back to waiting, in the row and in the saved store, so the user can try
    // again.
    EXPECT_EQ(SavedStates(), QStringList { u"0"_s });
    EXPECT_FALSE(QFile::exists(AliceFile(u"{0}.sqa"_s)));
    const QByteArray requests = endless.Requests();
    EXPECT_TRUE(requests.startsWith("GET /UnloadFile/Download?filename=")) << requests.constData();
    // A delete request after a failed download would lose the message for good, as no local copy
    // exists.
    EXPECT_FALSE(requests.contains("Delete")) << requests.constData();
}

TEST_F(VoiceMailListTest, MenuOffersWhatTheStateAllows)
{
    WriteStore({ u"0"_s, u"1"_s });
    TAudioInfoForm& form = Open();
    // The waiting message has one entry more, 017_fac, the label its row button also carries; the
    // received one no longer offers it.
    EXPECT_EQ(form.MenuItemsFor(0), (QStringList { Text("017_fac"), Text("018_fac"), Text("019_fac") }));
    EXPECT_EQ(form.MenuItemsFor(1), (QStringList { Text("018_fac"), Text("019_fac") }));
    // A row that doesn't exist gives an empty menu.
    EXPECT_TRUE(form.MenuItemsFor(5).isEmpty());
}

} // namespace
} // namespace rilo
