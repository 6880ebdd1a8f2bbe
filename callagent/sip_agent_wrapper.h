#pragma once

// The control's side of the SIP component: the account settings, the component's creation and
// start, the provisioning document, registration, calls, tones and DTMF, and the turning of the
// component's events into the control's call-state codes.

#include "callagent/sip_component.h"
#include "core/life_token.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace rilo::callagent {

// The account settings the wrapper starts with.
struct TSipAgentSettings {
    QString Server; // the SIP proxy host
    QString Account; // a placeholder until SetAccount
    QString Password; // no built-in password: empty until SetPassword or a configured one
};

// From the build: the service's SIP proxy host, the placeholder account and the configured
// password (RILO_CALLAGENT_PASSWORD, empty unless set).
TSipAgentSettings DefaultSipAgentSettings();

// Names of the machine's sound devices, by device index.
struct TSoundCardNames {
    std::function<QStringList()> Inputs;
    std::function<QStringList()> Outputs;
};

// Where the wrapper reports: a call-state code (Brenvar's codes, plus 20 to 29 of the second
// leg) and a tone request (0 none, 1 incoming ring, 2 ringback, 3 or 4 stop the tones).
using TAgentStateCallback = std::function<void(int state, int toneRequest)>;

// Provision and Register refuse to send an account without a password.
inline constexpr TSipResult kAgentNoPassword = -2;
// SetBandwidth without a component.
inline constexpr TSipResult kAgentNoComponent = -1;

// The text of an XML attribute value between double quotes: the five special characters become
// entity references, so no value can end the attribute or open an element. Unlike EscapeXml, an
// entity already in the value is escaped too: a password "a&amp;b" must arrive as written.
QString EscapeAttribute(const QString& value);

class CSipAgentWrapper final : private ISipComponentEvents {
public:
    inline static constexpr int kReRegistrationSeconds = 1800;
    inline static constexpr int kWideBandwidth = 120000;
    inline static constexpr int kNarrowBandwidth = 56000;

    CSipAgentWrapper(TSipComponentFactory factory, TSoundCardNames soundCards, TSipAgentSettings settings);
    ~CSipAgentWrapper();
    CSipAgentWrapper(const CSipAgentWrapper&) = delete;
    CSipAgentWrapper& operator=(const CSipAgentWrapper&) = delete;

    // Makes, starts and sets up the component, reporting state 0 (and 106 without a usable
    // audio device); 0 when it already is, else the failing step's code. After the component
    // reported that it stopped, this makes a new one.
    TSipResult CreateComponent(TAgentStateCallback callback);
    bool Created() const { return created_; }
    bool Started() const { return started_; }

    void SetAccount(const QString& account);
    void SetPassword(const QString& password);
    void SetServer(const QString& server);
    const QString& Server() const { return server_; }
    const QString& Uri() const { return uri_; }
    bool HasPassword() const { return !password_.isEmpty(); }

    QString BuildProvisioningDocument() const;
    // The last document built by Provision.
    const QString& Document() const { return document_; }

    TSipResult Provision();
    TSipResult Register();
    TSipResult Unregister();

    TSipResult CreateCallSession();
    TSipResult CallUri(const QString& uri);
    TSipResult EndCall(int reason);
    TSipResult Answer();
    void PlayTone(int tone);
    void StartAudioTuning();
    void SendDtmf(int code);
    TSipResult SetBandwidth(bool wide);
    // Shuts the component down and lets it go; -1 when it was not started.
    TSipResult Stop();

private:
    // ISipComponentEvents
    void OnComponentState(int state) override;
    void OnRegistration(int kind, TSipResult code) override;
    TSipResult OnCall(const std::shared_ptr<ISipCall>& call, int kind, TSipResult status) override;
    void OnMedia(int32_t first, int32_t second) override;
    void OnSecondLeg(int flag, const std::string& text) override;

    TSipResult AdviseSink();
    void UnadviseSink();
    void ReleaseAll();
    void SelectLastDevice(int direction, const std::function<QStringList()>& names);
    void RebuildUri();
    // Reports to the control; false when the control went away meanwhile.
    bool Report(int state, int toneRequest = 0);
    void OnCallEnded(const std::shared_ptr<ISipCall>& call, TSipResult status);
    // Ends a leg; a leg that refuses to end is let go.
    static void EndLeg(std::shared_ptr<ISipCall>& leg, int reason);

    TSipComponentFactory factory_;
    TSoundCardNames soundCards_;
    bool started_ = false;
    bool created_ = false;
    std::unique_ptr<ISipComponent> component_;
    // The component let go by ReleaseAll.
    std::unique_ptr<ISipComponent> stoppedComponent_;
    std::shared_ptr<ISipCall> call_;
    std::shared_ptr<ISipCall> secondLeg_;
    int32_t registrationHandle_ = 0;
    TAgentStateCallback stateCallback_;
    QString server_;
    QString account_;
    QString password_;
    QString protocol_ = QStringLiteral("UDP");
    QString uri_;
    QString document_;
    int callState_ = 0;
    int secondLegState_ = 20;
    TLifeToken life_;
};

} // namespace rilo::callagent
