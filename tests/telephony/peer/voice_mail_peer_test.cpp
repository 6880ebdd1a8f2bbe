/*
 * Takes voice messages along their whole way between clients: a recording is uploaded to a local
 * HTTP store, a notice travels through a local Prosody server, and the recipient's list downloads,
 * plays or deletes the file. A pushed notice is first merged into the recipient's store file,
 * which the list reads on Reload, so a test has to keep that order. The suite shares one HTTP
 * store and one main Prosody server, and a prefix for each test keeps its accounts and recipients
 * apart from those of earlier tests. Network answers arrive through the event loop, so a test
 * starts an action, pumps until it has ended and only then checks both sides.
 */
#include "telephony/leave_word_item.h"
#include "telephony/leave_word_sending.h"
#include "telephony/leave_word_upload.h"
#include "telephony/voice_mail_list.h"
#include "telephony/voice_mail_player.h"
#include "telephony/voice_mail_store.h"

#include "core/jabber_iq.h"
#include "core/jabber_roster.h"
#include "core/xml_tag.h"
#include "media/audio_device_busy.h"
#include "support/fake_wave_devices.h"
#include "support/gui_application.h"
#include "support/prosody_fixture.h"
#include "support/speech_pcm.h"
#include "text/language_strings.h"
#include "voice_mail_server.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QtEndian>

#include <optional>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::Q;

// Texts of the list form. The recorder's texts are in a section of their own, MsgAudioRecorder,
// and are fetched with LangStr directly.
QString Text(const char* key)
{
    return LangStr("AudioInfoUnit", key);
}

// A recording's bytes: a header, then frames holding bytes a form could trip over.
QByteArray Recording(int frames)
{
    // The header has 4 + 56 = 60 bytes and each frame 6 + 4 = 10, so Recording(40) is 460 bytes
    // long. The length 6 is spelled out because the literal holds a zero byte, at which it would
    // otherwise be cut off. Line breaks and dashes are what separates the parts of a multipart
    // form.
    QByteArray bytes = QByteArray("RIFF") + QByteArray(56, '\0');
    for (int i = 0; i < frames; ++i)
        bytes += QByteArray("\r\n--\0\xff", 6) + QByteArray::number(1000 + i);
    return bytes;
}

// The recorder's side of an upload: what the uploader changed.
class RecordingUploadHost : public TLeaveWordUploadHost {
public:
    void UploadStarted() override { log << u"started"_s; }
    void RecipientChanged(int index, const QString& text, int state) override
    {
        log << u"line %1 %2 %3"_s.arg(index).arg(state).arg(text);
    }
    void SendBarBegin() override { ++barBegins; }
    void SendBarProgress(int percent) override { lastPercent = percent; }
    void SendBarEnd() override { ++barEnds; }
    void UploadFinished(bool sent) override
    {
        finished = true;
        allSent = sent;
    }
    QStringList log;
    int barBegins = 0;
    int barEnds = 0;
    // Starts at -1 so that no progress at all can be told from a progress of 0 percent.
    int lastPercent = -1;
    bool finished = false;
    bool allSent = false;
};

// The recorder's side of the program: recipients come from the test, nothing needs the disk.
class RecorderServices : public TMsgAudioRecordServices {
public:
    void ShowToast(const QString& text) override { toasts << text; }
    bool HasFreeDiskSpace(const QString&, qint64) override { return true; }
    bool ChooseRecipients(const std::vector<TPickerRecipient>&, QStringList& chosen) override
    {
        // Copies choice at the moment of the click, so a test sets it before it calls
        // btnRecipientsClick.
        chosen = choice;
        return true;
    }
    void ForwardWheel(int) override { }
    QStringList toasts;
    QStringList choice;
};

// The loudest sample of 16-bit PCM.
int Loudest(const QByteArray& pcm)
{
    int loudest = 0;
    // Steps through whole samples; an odd byte at the end is ignored. The sample is widened to int
    // before abs, because 32768, the magnitude of the lowest value, does not fit in 16 bits.
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        loudest = std::max(loudest, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i))));
    return loudest;
}

class VoiceMailPeerTest : public test::ProsodyClientTest {
protected:
    static void SetUpTestSuite()
    {
        test::EnsureGuiApplication();
        // The HTTP store comes first because its host and port go into the Prosody configuration
        // below.
        store_ = std::make_unique<peers::VoiceMailServer>();
        peers::ProsodyOptions options;
        // The download and delete paths end in "filename=", so a file's address is made by
        // appending its name.
        options.extraConfig = "rilo_voice_mail = { ping = \"" + store_->HostPort()
            + "\", upload = \"/UnloadFile/fileupload\", download = "
              "\"/UnloadFile/Download?filename=\", delfile = \"/UnloadFile/Delete?filename=\" }";
        server_ = std::make_unique<peers::ProsodyServer>(options);
    }
    static void TearDownTestSuite()
    {
        // The reverse of the set-up: the server whose configuration names the store goes before
        // the store.
        server_.reset();
        store_.reset();
    }

    void SetUp() override
    {
        ProsodyClientTest::SetUp();
        LoadLanguageStrings(QString(), 936);
        // The counter is static because each test runs in a new fixture object. In the first test
        // the role "sender" becomes the user "v1-sender", in the second "v2-sender".
        prefix_ = "v" + std::to_string(++tests_) + "-";
    }

    std::string User(const std::string& role) const { return prefix_ + role; }
    QString Jid(const std::string& role) const { return Q(server_->Jid(User(role))); }

    test::ProsodyClient& LoggedIn(const std::string& role, const QString& resource = u"rig"_s)
    {
        // The account has to exist before the log-in. A failed log-in is only recorded, and the
        // client is still returned, so the test goes on.
        server_->AddAccount(User(role), "Pw-" + role);
        test::ProsodyClient& client = AddClient(*server_, Q(User(role)), Q("Pw-" + role), resource);
        EXPECT_TRUE(client.LogIn()) << client.Events();
        return client;
    }

    // Sends an iq and waits for its answer.
    std::unique_ptr<TXMLTag> Ask(
        test::ProsodyClient& client, const QString& xmlns, const QString& type = u"get"_s)
    {
        std::unique_ptr<TXMLTag> answer;
        bool done = false;
        // The callback writes to this function's locals, so the function waits for it. The tag is
        // copied to outlive the callback, and a null tag also ends the wait, with a null answer.
        TJabberIQ* iq = TJabberIQ::Create(
            *client.session, 30,
            [&](const QString&, TXMLTag* tag) {
                answer = tag ? TXMLTag::CreateCopy(*tag) : nullptr;
                done = true;
            },
            client.session->NewID());
        iq->Namespace = xmlns;
        iq->Type = type;
        iq->Send();
        EXPECT_TRUE(test::PumpUntil([&] { return done; }));
        return answer;
    }

    // The files the server keeps notices of for the client's account.
    QStringList KeptNotices(test::ProsodyClient& client)
    {
        // Asks the server anew at each call and pumps until the answer is there, even when it is
        // called from inside another PumpUntil. A missing answer or query gives an empty list,
        // just like an account without notices.
        QStringList names;
        const std::unique_ptr<TXMLTag> answer = Ask(client, u"leaveword-temp"_s);
        if (const TXMLTag* query = answer ? answer->FirstChild(u"query"_s) : nullptr)
            for (const TXMLTag* item : query->ChildTags())
                names << VoiceMailField(*item, u"filename"_s);
        return names;
    }

    TLeaveWordAddresses LookUp(test::ProsodyClient& client, int* attempts = nullptr)
    {
        // The host passed to the service is the one the built-in addresses are made from. It
        // differs from the store's, so the resulting upload address tells whether the server
        // answered or the built-in ones were used.
        std::optional<TLeaveWordAddresses> found;
        TLeaveWordService service(
            *client.session, u"127.0.0.28"_s, [&](const TLeaveWordAddresses& got) { found = got; });
        service.Start();
        EXPECT_TRUE(test::PumpUntil([&] { return found.has_value(); }));
        if (attempts)
            *attempts = service.Attempts();
        return found.value_or(TLeaveWordAddresses {});
    }

    QString WriteRecording(const QByteArray& bytes)
    {
        // One fixed name in the test's folder: a second call replaces the first recording. The
        // file is closed when the function returns, so an uploader finds it complete.
        const QString path = dir.filePath(u"rec.sqa"_s);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The functions refer to the client and to this fixture, which therefore have to outlive the
    // list. Today is fixed so that the date shown for a received message can be compared. Player
    // and item view are left unset; a test that needs them adds its own.
    TVoiceMailListServices ListServices(test::ProsodyClient& client)
    {
        TVoiceMailListServices services;
        services.Session = [&client] { return client.session.get(); };
        services.StorePath = VoiceMailStorePath(dir.filePath(u"recipient/Rilo/"_s));
        services.VoiceMailHost = Q(store_->HostPort());
        services.Toast = [this](const QString& text) { toasts << text; };
        services.Today = [] { return u"2026/12/17"_s; };
        return services;
    }

    // Where the list keeps its account's copy of a file.
    static QString LocalFile(const TVoiceMailListServices& services, const QString& name)
    {
        return VoiceMailAccountFolder(services.StorePath, services.Session()->GetUsername()) + name;
    }

    // A waiting message of the client's account in the store, for a file on the test's store.
    void StoreWaiting(const TVoiceMailListServices& services, const QString& fileName, const QString& sender)
    {
        auto store = LoadVoiceMailStore(services.StorePath);
        const QString account = services.Session()->GetUsername();
        // An account's messages share one node, so it is added only when the account has none yet.
        TXMLTag* node = store->FirstChild(account) ? store->FirstChild(account) : store->AddChild(account);
        auto made = std::make_unique<TXMLTag>(u"message"_s);
        TXMLTag* message = made.get();
        // Inserted at the front, so the message stored last becomes row 0. The pointer taken
        // before stays valid, since the move hands over the same object.
        node->InsertNode(0, std::move(made));
        message->SetAttr(u"from"_s, sender);
        message->AddChildWithText(u"filename"_s, fileName);
        message->AddChildWithText(u"downurl"_s, Q(store_->Url("/UnloadFile/Download?filename=")) + fileName);
        message->AddChildWithText(u"delfileurl"_s, Q(store_->Url("/UnloadFile/Delete?filename=")) + fileName);
        message->AddChildWithText(u"recdate"_s, Text("016_fac"));
        // State 0 is a message still to be received; a received one has state 1.
        message->AddChildWithText(u"state"_s, u"0"_s);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(SaveVoiceMailStore(services.StorePath, *store, {}));
    }

    // The notices pushed to the client go into pushed.
    static TListenerHandle ListenForPush(test::ProsodyClient& client, std::unique_ptr<TXMLTag>& pushed)
    {
        // The handler writes through a reference, so pushed has to live as long as the listening.
        // A later notice replaces an earlier one.
        return client.session->Listen(u"/packet/iq[@type=\"set\"]/query[@xmlns=\"leaveword-temp\"]"_s,
            [&pushed](const QString&, TXMLTag* tag) { pushed = TXMLTag::CreateCopy(*tag); });
    }

    // A pushed notice merged into the local store of the list's account, as the main window does.
    bool MergePushed(const TVoiceMailListServices& services, const TXMLTag& pushed)
    {
        // The result reaches the list through the store file, so the merge has to come before the
        // list's Reload.
        auto localStore = LoadVoiceMailStore(services.StorePath);
        TVoiceMailMergeHost merge;
        merge.VoiceMailHost = services.VoiceMailHost;
        return MergeVoiceMailItem(
            services.StorePath, services.Session()->GetUsername(), *localStore, pushed, merge);
    }

    // The list over waiting messages of the files (the last on top), one of them on the service.
    TAudioInfoForm& ListWith(const TVoiceMailListServices& services, const std::string& onService,
        const std::string& bytes, const QStringList& waiting)
    {
        // Only onService gets a file in the HTTP store. Other names in waiting have a message but
        // no file behind it, which is how a test provokes a failing download or delete.
        store_->Put(onService, services.Session()->GetBareJid().toStdString(), bytes);
        for (const QString& name : waiting)
            StoreWaiting(services, name, Jid("someone"));
        list_ = std::make_unique<TAudioInfoForm>(services);
        list_->Reload();
        return *list_;
    }

    void TearDown() override
    {
        // The list goes first because its Session function refers to a client that the base class
        // handed out.
        list_.reset();
        ProsodyClientTest::TearDown();
    }

    std::unique_ptr<TAudioInfoForm> list_;
    // Static, because the suite's set-up fills them once and every test's own fixture object uses
    // them.
    static inline std::unique_ptr<peers::VoiceMailServer> store_;
    static inline std::unique_ptr<peers::ProsodyServer> server_;
    static inline int tests_ = 0;
    std::string prefix_;
    QStringList toasts;
};

TEST_F(VoiceMailPeerTest, MessageSentByOneClientIsListedDownloadedAndDeletedByAnother)
{
    test::ProsodyClient& sender = LoggedIn("sender");
    test::ProsodyClient& recipient = LoggedIn("recipient", u"Vexa"_s);
    std::unique_ptr<TXMLTag> pushed;
    TListenerHandle push = ListenForPush(recipient, pushed);

    const TLeaveWordAddresses addresses = LookUp(sender);
    // The store's own address, so it came from the server's configuration and is not the built-in
    // fallback.
    EXPECT_EQ(addresses.Upload, Q(store_->Url("/UnloadFile/fileupload")));
    const QByteArray recording = Recording(40);
    RecordingUploadHost host;
    TLeaveWordUploader uploader(*sender.session, host);
    ASSERT_TRUE(
        uploader.Start(addresses, WriteRecording(recording), u".sqa"_s, { { Jid("recipient"), u"乙"_s } }));
    // The end of the upload and the push to the recipient reach two different sessions, so neither
    // may be assumed to come first.
    ASSERT_TRUE(test::PumpUntil([&] { return host.finished && pushed; }));

    EXPECT_TRUE(host.allSent);
    EXPECT_EQ(host.log.last(), u"line 0 1 乙"_s + LangStr("MsgAudioRecorder", "015_fac"));
    EXPECT_EQ(host.barBegins, 1);
    EXPECT_EQ(host.barEnds, 1);
    EXPECT_EQ(host.lastPercent, 100);
    const TXMLTag* item = pushed->FirstChild(u"query"_s)->FirstChild(u"item"_s);
    const QString remote = VoiceMailField(*item, u"filename"_s);
    // The uploader gives the file a new name in braces and adds the extension passed to Start; the
    // local name "rec.sqa" is not passed on.
    EXPECT_TRUE(remote.startsWith(u'{') && remote.endsWith(u"}.sqa"_s)) << remote.toStdString();
    EXPECT_EQ(VoiceMailField(*item, u"filesize"_s), QString::number(recording.size()));
    EXPECT_EQ(store_->Stored(remote.toStdString()), recording.toStdString());
    EXPECT_EQ(store_->RecipientOf(remote.toStdString()), Jid("recipient").toStdString());
    EXPECT_TRUE(store_->UploadErrors().empty());
    EXPECT_EQ(KeptNotices(recipient), QStringList { remote });

    TVoiceMailListServices services = ListServices(recipient);
    ASSERT_TRUE(MergePushed(services, *pushed));
    TAudioInfoForm list(services);
    list.Reload();
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.CellText(0, 1), Q(User("sender")));
    // Starts the download of a waiting row. The same call on a row that is downloading cancels it,
    // so it is made once.
    list.RowAction(0);
    EXPECT_TRUE(list.Downloading());
    EXPECT_EQ(list.ActionText(0), Text("020_fac"));
    ASSERT_TRUE(test::PumpUntil([&] { return !list.Downloading(); }));

    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u' ').toStdString();
    EXPECT_EQ(list.ActionText(0), Text("018_fac"));
    // The date of receipt, taken from the Today function that ListServices fixes.
    EXPECT_EQ(list.CellText(0, 3), u"2026/12/17"_s);
    QFile local(LocalFile(services, remote));
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_EQ(local.readAll(), recording);
    // Received: the service drops the file (once the message is marked), the server its notice.
    EXPECT_TRUE(test::PumpUntil([&] { return !store_->Stored(remote.toStdString()); }));
    EXPECT_TRUE(test::PumpUntil([&] { return KeptNotices(recipient).isEmpty(); }));
    const auto saved = LoadVoiceMailStore(services.StorePath);
    // Read back from disk, to show that the received state was saved and not just displayed.
    EXPECT_EQ(VoiceMailStateOf(*saved->FirstChild(Q(User("recipient")))->FirstChild(u"message"_s)), 1);
}

TEST_F(VoiceMailPeerTest, SpeechRecordedAndSentByOneClientIsReceivedAndHeardByAnother)
{
    // Declared before the recorder and the list, so the fake devices are destroyed after their
    // users.
    test::FakeSound sound;
    test::ProsodyClient& sender = LoggedIn("sender");
    test::ProsodyClient& recipient = LoggedIn("recipient", u"Vexa"_s);
    std::unique_ptr<TXMLTag> pushed;
    TListenerHandle push = ListenForPush(recipient, pushed);

    // The recorder looks the service up as it is made.
    RecorderServices recorderServices;
    TLeaveWordSending sending(*sender.session, u"127.0.0.28"_s);
    // The recorder keeps working with sending through a pointer, so sending is declared first and
    // outlives it.
    TMsgAudioRecord recorder(*sender.session, recorderServices, &sending);
    recorder.FormShow();
    ASSERT_TRUE(test::PumpUntil([&] { return sending.Addresses().has_value(); }));
    EXPECT_EQ(sending.Addresses()->Upload, Q(store_->Url("/UnloadFile/fileupload")));

    // Two seconds of speech from the microphone, 10 ms a block.
    constexpr int kFrames = 200;
    // A block of 160 bytes holds 80 samples of 16 bits. At 10 ms a block that is 8000 samples a
    // second, and 200 blocks make 32000 bytes.
    const QByteArray speech = test::MakeSpeechPcm(test::kSpeechSentence).left(kFrames * 160);
    ASSERT_EQ(speech.size(), kFrames * 160);
    // The same button starts the recording here and ends it after the last block.
    recorder.btnRecordClick();
    ASSERT_EQ(recorder.State(), TMsgAudioRecord::rsRecording);
    for (int block = 0; block < kFrames; ++block) {
        // The device position moves by the block's 80 samples before the block is delivered, so
        // position and data stay in step.
        sound.devices.position += 80;
        sound.devices.Capture(speech.mid(block * 160, 160));
    }
    recorder.btnRecordClick();
    QFile saved(recorder.SavedPath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << recorder.SavedPath().toStdString();
    const QByteArray recording = saved.readAll();
    // Each block of 160 bytes became a frame of 10 bytes behind the 60-byte header: 60 + 10 * 200
    // = 2060.
    ASSERT_EQ(recording.size(), 60 + 10 * kFrames);

    recorderServices.choice = QStringList { Jid("recipient") };
    recorder.btnRecipientsClick();
    ASSERT_TRUE(test::PumpUntil([&] { return recorder.lstRecipients->count() == 1; }));
    ASSERT_TRUE(recorder.btnSend->isEnabled());
    recorder.btnSendClick();
    EXPECT_TRUE(recorder.IsSending());
    ASSERT_TRUE(test::PumpUntil([&] { return !recorder.IsSending() && pushed; }));
    EXPECT_EQ(recorder.lstRecipients->item(0)->text(),
        Q(User("recipient")) + LangStr("MsgAudioRecorder", "015_fac"));
    EXPECT_EQ(recorder.Recipients()[0].SendState, 1);
    // Everyone has it: nothing is left to send.
    EXPECT_FALSE(recorder.btnSend->isEnabled());
    EXPECT_TRUE(recorder.btnReplay->isEnabled());
    EXPECT_TRUE(recorderServices.toasts.isEmpty());
    const TXMLTag* item = pushed->FirstChild(u"query"_s)->FirstChild(u"item"_s);
    const QString remote = VoiceMailField(*item, u"filename"_s);
    EXPECT_EQ(store_->Stored(remote.toStdString()), recording.toStdString());
    EXPECT_EQ(VoiceMailField(*item, u"filesize"_s), QString::number(recording.size()));

    // The recipient's list takes the push, receives the file and plays it on its device.
    TVoiceMailListServices services = ListServices(recipient);
    services.MakePlayer = [] { return std::make_unique<TLeaveWordVoiceMailPlayer>(); };
    // Turns null by itself when the form is deleted, so the check before its use cannot meet a
    // dangling pointer.
    QPointer<TSeeAudioInfoForm> view;
    services.ShowItemView = [&](QWidget* list, const TXMLTag& message, std::function<void(int)> act) {
        view = new TSeeAudioInfoForm(nullptr, list);
        // act is copied into the handler, because the button is clicked after ShowItemView has
        // returned.
        view->OnAction = [act](TSeeAudioInfoForm::TAction action) { act(int(action)); };
        view->Fill(&message);
        view->show();
    };
    ASSERT_TRUE(MergePushed(services, *pushed));
    TAudioInfoForm list(services);
    list.Reload();
    ASSERT_EQ(list.RowCount(), 1);
    list.RowAction(0);
    ASSERT_TRUE(test::PumpUntil([&] { return !list.Downloading(); }));
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u' ').toStdString();
    QFile local(LocalFile(services, remote));
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_EQ(local.readAll(), recording);

    // The device finishes each buffer as it comes: every frame, and no header, is heard.
    const auto hearToTheEnd = [&] {
        // Buffers are finished inside the polled condition, since the player can queue more of
        // them between two checks.
        return test::PumpUntil([&] {
            while (sound.devices.Unfinished() > 0)
                sound.devices.Finish();
            return !list.Listening();
        });
    };
    list.SelectRow(0);
    list.btnListenClick();
    ASSERT_TRUE(list.Listening());
    EXPECT_TRUE(AudioDeviceBusy().IsSet());
    EXPECT_EQ(list.ActionText(0), Text("028_fac"));
    ASSERT_TRUE(hearToTheEnd());
    ASSERT_EQ(sound.devices.written.size(), kFrames);
    // The right number of buffers could still hold silence; a loud sample shows that the speech
    // was decoded.
    EXPECT_GT(Loudest(sound.devices.written.join()), 1000);
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    EXPECT_EQ(list.ActionText(0), Text("018_fac"));

    // The item view of the received message listens to it again.
    list.ShowItemView();
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(view->Mode(), 1);
    EXPECT_EQ(view->edtAuthor->text(), Q(User("sender")));
    view->btnActionClick();
    EXPECT_TRUE(list.Listening());
    ASSERT_TRUE(hearToTheEnd());
    // The list of written buffers is not cleared between the two playbacks, so it now holds 200 +
    // 200, and the output device was opened once for each.
    EXPECT_EQ(sound.devices.written.size(), 2 * kFrames);
    EXPECT_EQ(sound.devices.outOpens.size(), 2);
}

TEST_F(VoiceMailPeerTest, EveryRecipientGetsACopyOfItsOwnAndAFailedUploadMarksItsLine)
{
    test::ProsodyClient& sender = LoggedIn("sender");
    const TLeaveWordAddresses addresses = LookUp(sender);
    TLeaveWordAddresses failing = addresses;
    // The store answers with the status named in the query, so the upload fails although the
    // address is reachable.
    failing.Upload += u"?status=500"_s;
    const QString path = WriteRecording(Recording(5));

    RecordingUploadHost host;
    TLeaveWordUploader uploader(*sender.session, host);
    // The third recipient starts in state 1, already sent. It gets no second copy and does not
    // keep the upload from counting as fully sent.
    ASSERT_TRUE(uploader.Start(addresses, path, u".sqa"_s,
        { { Jid("one"), u"one"_s }, { Jid("two"), u"two"_s }, { Jid("done"), u"done"_s, 1 } }));
    ASSERT_TRUE(test::PumpUntil([&] { return host.finished; }));
    EXPECT_TRUE(host.allSent);
    const std::vector<std::string> files = store_->Files();
    // The store also holds files of earlier tests, so only those for this test's two recipients
    // are counted.
    std::vector<std::string> mine;
    for (const std::string& file : files)
        if (store_->RecipientOf(file) == Jid("one").toStdString()
            || store_->RecipientOf(file) == Jid("two").toStdString())
            mine.push_back(file);
    EXPECT_EQ(mine.size(), 2u);
    EXPECT_EQ(uploader.Recipients()[2].State, 1);

    RecordingUploadHost failed;
    TLeaveWordUploader second(*sender.session, failed);
    ASSERT_TRUE(second.Start(failing, path, u".sqa"_s, { { Jid("one"), u"one"_s } }));
    ASSERT_TRUE(test::PumpUntil([&] { return failed.finished; }));
    EXPECT_FALSE(failed.allSent);
    // A failed line ends in state 2 with a text of its own, where a sent one has state 1.
    EXPECT_EQ(failed.log.last(), u"line 0 2 one"_s + LangStr("MsgAudioRecorder", "016_fac"));
    EXPECT_EQ(second.Recipients()[0].State, 2);
}

TEST_F(VoiceMailPeerTest, NothingIsUploadedForContactsBlockedEitherWay)
{
    server_->AddAccount(User("sender"), "Pw-sender");
    server_->SetRoster(User("sender"),
        { { .jid = Jid("denied").toStdString(), .name = "denied", .action = "deny" },
            { .jid = Jid("blocker").toStdString(), .name = "blocker", .action = "block" } });
    test::ProsodyClient& sender = AddClient(*server_, Q(User("sender")), u"Pw-sender"_s);
    ASSERT_TRUE(sender.LogIn());
    sender.session->Roster().Fetch();
    // Until the roster has arrived the session does not know whom it denies, so starting the
    // upload earlier would test nothing.
    ASSERT_TRUE(test::PumpUntil([&] { return sender.session->IsDenied(Jid("denied")); }));
    // The store is shared by the suite, so the check compares the count before and after instead
    // of expecting zero.
    const size_t stored = store_->Files().size();
    RecordingUploadHost host;
    TLeaveWordUploader uploader(*sender.session, host);
    ASSERT_TRUE(uploader.Start(LookUp(sender), WriteRecording(Recording(3)), u".sqa"_s,
        { { Jid("denied"), u"甲"_s }, { Jid("blocker"), u"乙"_s } }));
    ASSERT_TRUE(test::PumpUntil([&] { return host.finished; }));
    EXPECT_FALSE(host.allSent);
    // Both lines stay in state 0, neither sent nor failed, and each direction of blocking has its
    // own text. As nothing is transferred, the progress bar never begins.
    EXPECT_EQ(host.log,
        (QStringList { u"started"_s, u"line 0 0 甲"_s + LangStr("MsgAudioRecorder", "014_msg"),
            u"line 1 0 乙"_s + LangStr("MsgAudioRecorder", "015_msg") }));
    EXPECT_EQ(store_->Files().size(), stored);
    EXPECT_EQ(host.barBegins, 0);
}

TEST_F(VoiceMailPeerTest, UploadWhoseNoticeCannotBeSentCountsAsFailed)
{
    test::ProsodyClient& sender = LoggedIn("sender");
    const TLeaveWordAddresses addresses = LookUp(sender);
    // This client has no account and never logs in. The addresses come from the other client, so
    // the HTTP upload can work while the notice has no connection to go through.
    test::ProsodyClient& offline = AddClient(*server_, Q(User("offline")), u"x"_s);
    RecordingUploadHost host;
    TLeaveWordUploader uploader(*offline.session, host);
    ASSERT_TRUE(uploader.Start(addresses, WriteRecording(Recording(3)), u".sqa"_s, { { Jid("r"), u"r"_s } }));
    ASSERT_TRUE(test::PumpUntil([&] { return host.finished; }));
    EXPECT_FALSE(host.allSent);
    EXPECT_EQ(uploader.Recipients()[0].State, 2);
}

TEST_F(VoiceMailPeerTest, ServerKeepsTheNoticeOfAnOfflineRecipientUntilItIsDeleted)
{
    test::ProsodyClient& sender = LoggedIn("sender");
    // The account exists, but no client is logged in to it when the notice is sent.
    server_->AddAccount(User("away"), "Pw-away");
    TLeaveWordNotice notice { Jid("away"), sender.session->GetBareJid(), u"{KEPT}.sqa"_s, 10, u"2026/12/17"_s,
        BuiltInLeaveWordAddresses(Q(store_->HostPort())) };
    sender.session->SendTag(MakeLeaveWordNotice(sender.session->NewID(), notice));
    test::ProsodyClient& away = AddClient(*server_, Q(User("away")), u"Pw-away"_s, u"Vexa"_s);
    ASSERT_TRUE(away.LogIn());
    // Nothing confirms when the server has stored the notice, so the list is asked for until it
    // appears.
    ASSERT_TRUE(test::PumpUntil([&] { return KeptNotices(away) == QStringList { u"{KEPT}.sqa"_s }; }));
    const std::unique_ptr<TXMLTag> listed = Ask(away, u"leaveword-temp"_s);
    const TXMLTag* item = listed->FirstChild(u"query"_s)->FirstChild(u"item"_s);
    EXPECT_EQ(item->GetAttr(u"jid"_s), sender.session->GetBareJid());
    // The notice carries the complete address, the download prefix with the file name appended, so
    // the recipient need not look the service up.
    EXPECT_EQ(VoiceMailField(*item, u"downurl"_s), notice.Addresses.Download + u"{KEPT}.sqa"_s);

    // Sent by the recipient itself; the notice is found by the sender's address and the file name.
    away.session->SendTag(
        MakeVoiceMailDeleteNotice(away.session->NewID(), sender.session->GetBareJid(), u"{KEPT}.sqa"_s));
    EXPECT_TRUE(test::PumpUntil([&] { return KeptNotices(away).isEmpty(); }));
}

TEST_F(VoiceMailPeerTest, ServerDeleteAnswersSucceedOnceAndErrorAfterwards)
{
    TVoiceMailListServices services = ListServices(LoggedIn("recipient"));
    // {GONE} was stored last and is row 0; {DEL}, the only one with a file on the service, is row
    // 1.
    TAudioInfoForm& list = ListWith(services, "{DEL}.sqa", "0123456789", { u"{DEL}.sqa"_s, u"{GONE}.sqa"_s });
    ASSERT_EQ(list.RowCount(), 2);
    // The later message is on top.
    list.DeleteOnServer(1);
    EXPECT_TRUE(list.DeletePanelShown());
    list.DeleteOnServer(0);
    // The second delete is turned away at once because the first is still running. This toast is
    // the only one so far.
    EXPECT_EQ(toasts, QStringList { Text("013_msg") });
    ASSERT_TRUE(test::PumpUntil([&] { return !list.DeletingOnServer(); }));
    // The deleted message keeps its row, disabled, until Reload drops it, so row numbers do not
    // shift in between.
    EXPECT_EQ(list.ActionText(1), Text("029_fac"));
    EXPECT_FALSE(list.ActionEnabled(1));
    EXPECT_FALSE(store_->Stored("{DEL}.sqa"));

    list.DeleteOnServer(0);
    ASSERT_TRUE(test::PumpUntil([&] { return !list.DeletingOnServer(); }));
    // The service has no file {GONE}, so it answers with an error. The row keeps its usual action
    // and survives the Reload below.
    EXPECT_EQ(toasts.last(), Text("018_msg"));
    EXPECT_EQ(list.ActionText(0), Text("017_fac"));
    list.Reload();
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(VoiceMailField(*list.RowMessage(0), u"filename"_s), u"{GONE}.sqa"_s);
}

TEST_F(VoiceMailPeerTest, FailedAndExpiredDownloadsKeepNoLocalFile)
{
    TVoiceMailListServices services = ListServices(LoggedIn("recipient"));
    TAudioInfoForm& list = ListWith(services, "{TINY}.sqa", "x", { u"{TINY}.sqa"_s, u"{MISSING}.sqa"_s });
    // Row 0 is {MISSING}, which has no file on the service: the download fails and the row goes
    // back to its waiting action.
    list.RowAction(0);
    ASSERT_TRUE(test::PumpUntil([&] { return !list.Downloading(); }));
    EXPECT_EQ(toasts, QStringList { Text("011_msg") });
    EXPECT_EQ(list.ActionText(0), Text("017_fac"));
    EXPECT_FALSE(QFile::exists(LocalFile(services, u"{MISSING}.sqa"_s)));

    // Row 1 is {TINY}, whose single byte is taken as the sign of an expired message and not as a
    // recording, so the toast and the row's text differ from a plain failure.
    list.RowAction(1);
    ASSERT_TRUE(test::PumpUntil([&] { return !list.Downloading(); }));
    EXPECT_EQ(toasts.last(), Text("023_msg"));
    EXPECT_EQ(list.ActionText(1), Text("029_fac"));
    EXPECT_FALSE(QFile::exists(LocalFile(services, u"{TINY}.sqa"_s)));
}

TEST_F(VoiceMailPeerTest, DownloadCancelledRightAfterItStartsKeepsTheServersCopyAndNoLocalOne)
{
    TVoiceMailListServices services = ListServices(LoggedIn("recipient"));
    TAudioInfoForm& list = ListWith(services, "{CANCEL}.sqa", "0123456789", { u"{CANCEL}.sqa"_s });
    list.RowAction(0);
    ASSERT_TRUE(list.Downloading());
    // Cancelled before the download's thread got anywhere.
    list.RowAction(0);
    // The text changes back at once, while the download itself still has to end; hence the wait
    // before the remaining checks.
    EXPECT_EQ(list.ActionText(0), Text("017_fac"));
    ASSERT_TRUE(test::PumpUntil([&] { return !list.Downloading(); }));
    EXPECT_EQ(toasts, QStringList { Text("011_msg") });
    EXPECT_EQ(list.ActionText(0), Text("017_fac"));
    // Cancelling must leave the message waiting, since only a waiting one can be fetched again
    // below.
    EXPECT_EQ(VoiceMailStateOf(*list.RowMessage(0)), kVoiceMailWaiting);
    EXPECT_FALSE(QFile::exists(LocalFile(services, u"{CANCEL}.sqa"_s)));
    // A completed download makes the service drop its file. A cancelled one must not, or the
    // message would be lost on both sides.
    EXPECT_EQ(store_->Stored("{CANCEL}.sqa"), "0123456789");

    // The message is still there to be received.
    list.RowAction(0);
    ASSERT_TRUE(test::PumpUntil([&] { return !list.Downloading(); }));
    EXPECT_EQ(list.ActionText(0), Text("018_fac"));
    QFile local(LocalFile(services, u"{CANCEL}.sqa"_s));
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_EQ(local.readAll(), "0123456789");
    EXPECT_TRUE(test::PumpUntil([&] { return !store_->Stored("{CANCEL}.sqa"); }));
}

TEST_F(VoiceMailPeerTest, ServerWithoutTheServiceLeadsToTheBuiltInAddressesAfterThreeQueries)
{
    // A server of its own, started without the voice mail settings, so queries for the addresses
    // find no service. Its account needs no prefix, as no other test uses this server.
    peers::ProsodyServer plain;
    plain.AddAccount("lonely", "Pw-lonely");
    test::ProsodyClient& client = AddClient(plain, u"lonely"_s, u"Pw-lonely"_s);
    ASSERT_TRUE(client.LogIn());
    int attempts = 0;
    const TLeaveWordAddresses addresses = LookUp(client, &attempts);
    EXPECT_EQ(attempts, 3);
    // Built from the host that LookUp passes in, not from the store's address.
    EXPECT_EQ(addresses.Upload, u"http://127.0.0.28/UnloadFile/fileupload"_s);
}

} // namespace
} // namespace rilo
