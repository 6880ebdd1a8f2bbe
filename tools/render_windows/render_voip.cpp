// The phone-call panel in its main states.

#include "render_registry.h"

#include "telephony/voip_form.h"
#include "telephony/voip_hot_key.h"
#include "text/language_strings.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace {

// A control that does nothing: the panel's states are given by hand.
class TQuietControl final : public rilo::callagent::IBrenvar {
public:
    rilo::TResult QueryInterface(const rilo::TGuid&, void** object) override
    {
        *object = nullptr;
        // The out pointer is cleared first, so a caller that ignores the result finds null and not
        // a stale address.
        return rilo::kNoInterface;
    }
    uint32_t AddRef() override { return references_.Increment(); }
    uint32_t Release() override
    {
        // The count is kept in a local variable because the object, and references_ with it, is
        // gone after the delete.
        const uint32_t left = references_.Decrement();
        if (left == 0)
            delete this;
        return left;
    }
    int32_t get_nCallStatusCode() override { return 0; }
    void put_nCallStatusCode(int32_t) override { }
    int16_t AudioTuning() override { return 0; }
    int16_t InitComm() override { return 0; }
    int16_t MakeCallTo(const char16_t*) override { return 0; }
    int16_t SetProxyServer(const char16_t*) override { return 0; }
    int16_t DropCall() override { return 0; }
    int16_t SetUserId(const char16_t*, const char16_t*) override { return 0; }
    char16_t* GetVersion() override { return nullptr; }
    void SendDTMF(const char16_t*) override { }
    int32_t GetCallFailCode() override { return 0; }
    int32_t AnswerCall() override { return 0; }
    int16_t SetBandWidth(int16_t) override { return 0; }
    int16_t UnRegister() override { return 0; }
    // The listener is dropped, so this control never reports an event; states reach the panel only
    // through the calls in the renderer.
    void Advise(rilo::callagent::IBrenvarEvents*) override { }

private:
    rilo::TReferenceCount references_;
};

class TNoHotKey final : public rilo::TVoipHotKey {
public:
    bool Registered() const override { return false; }
    const char* Kind() const override { return "none"; }
};

} // namespace

RILO_RENDER("voip_panel")
{
    rilo::LoadLanguageStrings(QString(), 936);
    rilo::TVoipServices services;
    services.ProgramFolder = QStringLiteral(RILO_PROGRAM_DIR "/");
    // The new control is handed to the smart pointer, and nothing else here frees it: it deletes
    // itself on its last Release.
    services.Control = [] { return rilo::TComPtr<rilo::callagent::IBrenvar>::Attach(new TQuietControl); };
    services.HotKey = [](QWidget&, std::function<void()>) { return std::make_unique<TNoHotKey>(); };
    // Calls back before it returns, so the levels 180 and 120 are there without waiting.
    services.ReadLevels = [](std::function<void(int, int)> done) { done(180, 120); };
    // The services are moved into the panel, so they must be complete by here and are not used
    // afterwards.
    rilo::TfrmVoip panel(std::move(services));
    panel.resize(201, 430);
    panel.show();
    shots.Shot(u"idle"_s, panel);

    panel.LoadVolumes();
    panel.labMoney->setText(rilo::TfrmVoip::ShortenCallName(u"自动应答的演示联系人"_s));
    panel.PrepareCallView();
    // The panel goes through the states one after the other, as in a call, and the picture shows
    // it after the last one, 101.
    for (int state : { 202, 5, 101 })
        panel.sipCallStateChange(state);
    shots.Shot(u"ringing"_s, panel);

    // The digits are set before the keypad is shown, so that they can be seen in the picture of
    // the running call.
    panel.DtmfDigits = u"123"_s;
    panel.SetKeypadVisible(true);
    panel.sipCallStateChange(8);
    shots.Shot(u"talking_with_keypad"_s, panel);

    panel.sipCallStateChange(9);
    shots.Shot(u"ended_countdown"_s, panel);

    // Closes the ended call and prepares the view anew, so its countdown and keypad do not carry
    // over into the next picture. The same pair comes before the refused call.
    panel.btnCloseClick();
    panel.PrepareCallView();
    panel.sipCallStateChange(102);
    shots.Shot(u"verification_countdown"_s, panel);

    panel.btnCloseClick();
    panel.PrepareCallView();
    // The failure text is shown directly, without any state change before it, as for a call that
    // never got going.
    panel.ShowCallFailure(rilo::LangStr("SipAuth", "010_msg"));
    shots.Shot(u"refused"_s, panel);
}
