#pragma once

// Recording fakes of the seams: one recorder per service interface of the session context.
// Each keeps the calls it receives, in order, as the operation's name and its arguments as
// text (an element as its XML, a number in decimal, a handle or pointer in hex); its CallLog's
// OnCall hook runs inside every call, after it was recorded, for a test that must act there.

#include "core/session_context.h"
#include "core/session_services.h"
#include "core/xml_tag.h"
#include "support/call_log.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace rilo::test {

// ---- the session's user interface ----

class RecordingUi : public TSessionUi {
public:
    void ShowRiser(const QString& text) override { calls.Add(QStringLiteral("ShowRiser"), { text }); }
    // The texts of the toasts shown, in order.
    QStringList Toasts() const
    {
        QStringList texts;
        for (const QStringList& args : calls.Of(QStringLiteral("ShowRiser")))
            texts.append(args.value(0));
        return texts;
    }
    void PlayNotifySound(int kind) override
    {
        calls.Add(QStringLiteral("PlayNotifySound"), { QString::number(kind) });
    }

    CallLog calls;
};

// ---- call reports ----

// The controllers it makes record into the factory's log, their end ("Free") included; the
// factory outlives them.
class RecordingReportFactory : public TReportControllerFactory {
public:
    class Controller : public TSessionReportController {
    public:
        explicit Controller(CallLog& calls)
            : calls_(calls)
        {
        }
        ~Controller() override { calls_.Add(QStringLiteral("Free")); }
        void AddReport_VOIP(int keepDays) override
        {
            calls_.Add(QStringLiteral("AddReport_VOIP"), { QString::number(keepDays) });
        }

    private:
        CallLog& calls_;
    };

    std::unique_ptr<TSessionReportController> CreateReportController(const QString& dataFolder) override
    {
        calls.Add(QStringLiteral("CreateReportController"), { dataFolder });
        return std::make_unique<Controller>(calls);
    }

    CallLog calls;
};

// ---- contact list ----

class RecordingContacts : public TContactServices {
public:
    // A test that needs the subscription sent sets OnCall (the session is the one given here).
    void SendSubscribe(const QString& jid, TJabberSession& session) override
    {
        lastSession = &session;
        calls.Add(QStringLiteral("SendSubscribe"), { jid });
    }
    // The editor closes at once unless the test keeps it open.
    void ShowOwnVCardModal(std::function<void()> closed) override
    {
        calls.Add(QStringLiteral("ShowOwnVCardModal"));
        if (keepOwnVCardOpen)
            ownVCardClosed.push_back(std::move(closed));
        else if (closed)
            closed();
    }
    // The editor kept open goes: what waited for it runs.
    void CloseOwnVCardEditor()
    {
        for (const std::function<void()>& closed : std::exchange(ownVCardClosed, {}))
            if (closed)
                closed();
    }

    bool keepOwnVCardOpen = false;
    std::vector<std::function<void()>> ownVCardClosed;
    CallLog calls;
    TJabberSession* lastSession = nullptr;
};

// ---- conversations ----

class RecordingChatWindow : public TChatWindow {
public:
    std::uintptr_t Handle() const override
    {
        calls.Add(QStringLiteral("Handle"));
        return handle;
    }
    void SetStatusHint(const QString& text) override { calls.Add(QStringLiteral("SetStatusHint"), { text }); }

    std::uintptr_t handle = 0x5150;
    mutable CallLog calls;
};

// The received-SMS windows it makes record into its log.
class RecordingConversations : public TConversationServices {
public:
    class SmsWindow : public TRecSmsWindow {
    public:
        explicit SmsWindow(CallLog& calls)
            : calls_(calls)
        {
        }
        void AddMessage(const TXMLTag& message) override
        {
            calls_.Add(QStringLiteral("AddMessage"), { message.ToXml() });
        }
        void Show() override { calls_.Add(QStringLiteral("Show")); }

    private:
        CallLog& calls_;
    };

    void ShowReceivedBroadcast(const TXMLTag& message) override
    {
        calls.Add(QStringLiteral("ShowReceivedBroadcast"), { message.ToXml() });
    }
    std::unique_ptr<TRecSmsWindow> CreateRecSMS() override
    {
        calls.Add(QStringLiteral("CreateRecSMS"));
        return std::make_unique<SmsWindow>(calls);
    }
    void ShowSmsError(const QString& user, const QString& code) override
    {
        calls.Add(QStringLiteral("ShowSmsError"), { user, code });
    }

    CallLog calls;
};

// ---- plug-ins ----

class RecordingVexaChat : public TVexaChat {
public:
    void SetController(TChatController* value) override
    {
        controller = value;
        calls.Add(QStringLiteral("SetController"), { PointerArg(value) });
    }
    void NotifyNewWindow(std::uintptr_t handle) override
    {
        calls.Add(QStringLiteral("NotifyNewWindow"), { HandleArg(handle) });
    }

    // The controller bound now.
    TChatController* controller = nullptr;
    CallLog calls;
};

class RecordingPlugins : public TPluginServices {
public:
    std::shared_ptr<TVexaChat> CreateVexaChat() override
    {
        calls.Add(QStringLiteral("CreateVexaChat"));
        auto chat = std::make_shared<RecordingVexaChat>();
        created.push_back(chat);
        return chat;
    }

    CallLog calls;
    // The chat objects made, in order; held by their owners only.
    std::vector<std::weak_ptr<RecordingVexaChat>> created;
};

// ---- peer media ----

class RecordingMedia : public TMediaServices {
public:
    void HandleOobRequest(TXMLTag& iq) override
    {
        calls.Add(QStringLiteral("HandleOobRequest"), { iq.ToXml() });
    }
    void HandleUdpNegotiation(TXMLTag& iq) override
    {
        calls.Add(QStringLiteral("HandleUdpNegotiation"), { iq.ToXml() });
    }
    void HandleVoiceStreamRequest(TXMLTag& iq) override
    {
        calls.Add(QStringLiteral("HandleVoiceStreamRequest"), { iq.ToXml() });
    }
    void HandleIbbPacket(TXMLTag& iq) override
    {
        calls.Add(QStringLiteral("HandleIbbPacket"), { iq.ToXml() });
    }

    CallLog calls;
};

// ---- shell ----

class RecordingShell : public TShellServices {
public:
    void DoNotify(const QString& prefKey, const QString& text, int image) override
    {
        calls.Add(QStringLiteral("DoNotify"), { prefKey, text, QString::number(image) });
    }
    void OpenPage(const QString& caption, const QString& content, bool isText, int height, int width,
        int left, int top) override
    {
        calls.Add(QStringLiteral("OpenPage"),
            { caption, content, isText ? QStringLiteral("text") : QStringLiteral("address"),
                QString::number(height), QString::number(width), QString::number(left),
                QString::number(top) });
    }
    QString GetOSVersionText() override
    {
        calls.Add(QStringLiteral("GetOSVersionText"));
        return osVersion;
    }
    std::int64_t IdleMilliseconds() override
    {
        calls.Add(QStringLiteral("IdleMilliseconds"));
        return idle;
    }

    // What the queries answer.
    QString osVersion = QStringLiteral("TestOS 7");
    std::int64_t idle = 0;
    CallLog calls;
};

} // namespace rilo::test
