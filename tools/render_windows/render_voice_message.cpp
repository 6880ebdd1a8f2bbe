// The voice messages: the recorder on the voice-mail page and the voice-mail item view.

#include "render_registry.h"

#include "core/jabber_session.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "platform/registry_store.h"
#include "telephony/leave_word_item.h"
#include "telephony/leave_word_recorder.h"
#include "text/language_strings.h"
#include "ui/rx_slider.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The recorder's outside: the picker answers with two contacts of the roster.
class TRenderRecorderServices : public rilo::TMsgAudioRecordServices {
public:
    void ShowToast(const QString&) override { }
    bool HasFreeDiskSpace(const QString&, qint64) override { return true; }
    bool ChooseRecipients(const std::vector<rilo::TPickerRecipient>&, QStringList& chosen) override
    {
        chosen = { u"100001002@127.0.0.5"_s, u"100001003@127.0.0.5"_s };
        return true;
    }
    void ForwardWheel(int) override { }
};

// Members are destroyed in reverse order: the recorder goes before the services and session it was
// given, and the folder goes last because the registry and session files lie in it.
struct TRenderRecorder {
    TRenderRecorder()
        : context(dir.path())
        , registry(dir.filePath(u"registry.ini"_s))
    {
        // Texts come first and the account is active before the recorder is built, so that its
        // constructor and FormShow find both.
        rilo::LoadLanguageStrings(QString(), 936);
        context.Registry = &registry;
        session = std::make_unique<rilo::TJabberSession>(dir.filePath(u"RILO.xml"_s), context);
        rilo::render::ActivateAccount(*session, u"100001001"_s, u"127.0.0.5"_s);
        recorder = std::make_unique<rilo::TMsgAudioRecord>(*session, services, nullptr);
        recorder->resize(520, 300);
        recorder->FormShow();
    }

    QTemporaryDir dir;
    rilo::TSessionContext context;
    rilo::TRegistryStore registry;
    std::unique_ptr<rilo::TJabberSession> session;
    TRenderRecorderServices services;
    std::unique_ptr<rilo::TMsgAudioRecord> recorder;
};

QString Text(const char* key)
{
    return rilo::LangStr("MsgAudioRecorder", key);
}

} // namespace

RILO_RENDER("voice_message_recorder")
{
    TRenderRecorder render;
    rilo::TMsgAudioRecord& recorder = *render.recorder;
    shots.Shot(u"ready"_s, recorder);

    // What a recording shows half a minute in.
    recorder.btnRecord->setText(Text("024_fac"));
    recorder.lblTotalTime->setText(u"31.27"_s + Text("007_fac"));
    recorder.pbRecord->setValue(5);
    recorder.sldVolume->SetValue(20000);
    // The selection starts at 14000, below the value of 20000 set just before, so the picture
    // shows the two apart.
    recorder.sldVolume->SetSelStart(14000);
    shots.Shot(u"recording"_s, recorder);

    // The recording is over: its button goes back to the first text but is disabled, while replay,
    // recording again and choosing recipients become available.
    recorder.btnRecord->setText(Text("001_fac"));
    recorder.btnRecord->setEnabled(false);
    recorder.btnReplay->setEnabled(true);
    recorder.btnReRecord->setEnabled(true);
    recorder.btnRecipients->setEnabled(true);
    recorder.sldVolume->SetSelStart(0);
    // Takes the way of a real click, so the recipients in the picture come from ChooseRecipients
    // above.
    recorder.btnRecipientsClick();
    QCoreApplication::processEvents();
    shots.Shot(u"recipients"_s, recorder);

    recorder.btnSend->setText(Text("003_msg"));
    // No upload runs; the steps are called by hand in the order of a real one: start, a line for
    // each recipient, upload begun, then progress at 62.
    recorder.SendingStarted();
    recorder.SetRecipientLine(0, Text("015_fac"));
    recorder.SetRecipientLine(1, Text("014_fac"));
    recorder.UploadBegan();
    recorder.UploadProgress(62);
    shots.Shot(u"sending"_s, recorder);
}

RILO_RENDER("voice_mail_item")
{
    rilo::LoadLanguageStrings(QString(), 936);
    // Builds a new view for each message, so nothing is left over from the state before. The XML
    // must contain an element, since ParseXml returns null otherwise.
    const auto shoot = [&shots](const QString& state, const QString& xml) {
        const auto message = rilo::render::ParseXml(xml);
        rilo::TSeeAudioInfoForm view(nullptr);
        // The view lives on the stack, so Qt must not delete it when it is closed.
        view.setAttribute(Qt::WA_DeleteOnClose, false);
        view.Fill(message.get());
        shots.Shot(state, view);
    };
    // The two messages cover both forms of recdate: a text saying that it was not received while
    // the state is 0, and a date once the state is 1.
    shoot(u"waiting"_s,
        u"<message from='100001002@127.0.0.5' to='100001001' type='audio'><filename>a.sqa</filename>"
        u"<filesize>48260</filesize><senddate>2024-01-31</senddate><recdate>未接收下载</recdate>"
        u"<state>0</state></message>"_s);
    shoot(u"received"_s,
        u"<message from='100001003@127.0.0.5' to='100001001' type='audio'><filename>b.sqa</filename>"
        u"<filesize>9000</filesize><senddate>2024-02-10</senddate><recdate>2024-02-11</recdate>"
        u"<state>1</state></message>"_s);
}
