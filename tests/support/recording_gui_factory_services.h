#pragma once

// A recording fake of the windows the GUI factory opens, in the style of recording_services.h:
// every call is kept with its arguments as text, those of the chat and subscription forms it
// makes too, in one log.

#include "core/jabber_message.h"
#include "support/call_log.h"
#include "ui/gui_factory_services.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace rilo::test {

class RecordingGUIFactoryServices : public TGUIFactoryServices {
public:
    class ChatForm : public TChatForm {
    public:
        explicit ChatForm(QString nick)
            : nick_(std::move(nick))
        {
        }
        QString PeerNick() const override { return nick_; }

    private:
        QString nick_;
    };

    // Its rows are kept as "caption bareJid checked|unchecked".
    class SubscribeForm : public TSubscribeForm {
    public:
        explicit SubscribeForm(CallLog& calls)
            : calls_(calls)
        {
        }
        QStringList Groups() const override { return groups; }
        void SetGroups(const QStringList& value) override
        {
            groups = value;
            calls_.Add(QStringLiteral("SetGroups"), value);
        }
        void SetJid(const QString& value) override
        {
            jid = value;
            calls_.Add(QStringLiteral("SetJid"), { value });
        }
        void SetTitle(const QString& value) override
        {
            title = value;
            calls_.Add(QStringLiteral("SetTitle"), { value });
        }
        bool HasContact(const QString& bareJid) const override
        {
            for (const QStringList& row : rows) {
                if (row.at(1) == bareJid)
                    return true;
            }
            return false;
        }
        void AddContact(const QString& caption, const QString& bareJid, bool checked) override
        {
            rows.append(
                { caption, bareJid, checked ? QStringLiteral("checked") : QStringLiteral("unchecked") });
            calls_.Add(QStringLiteral("AddContact"), rows.back());
        }
        void Show() override { calls_.Add(QStringLiteral("Show")); }

        QStringList groups;
        QString jid;
        QString title;
        QList<QStringList> rows;

    private:
        CallLog& calls_;
    };

    bool ChatAutoPopEnabled() override
    {
        calls.Add(QStringLiteral("ChatAutoPopEnabled"));
        return autoPop;
    }
    // A window with the nickname chatNick, or none while chatBlocked is set.
    TChatForm* OpenChatWindow(
        const QString& bareJid, const QString& resource, bool popUp, const QString& nick) override
    {
        calls.Add(QStringLiteral("OpenChatWindow"),
            { bareJid, resource, popUp ? QStringLiteral("pop") : QStringLiteral("quiet"), nick });
        if (chatBlocked)
            return nullptr;
        chats.push_back(std::make_unique<ChatForm>(chatNick));
        return chats.back().get();
    }
    // The window is written as its PeerNick.
    void DoNotify(TChatForm& window, const QString& prefKey, const QString& text, int image) override
    {
        calls.Add(QStringLiteral("DoNotify"), { window.PeerNick(), prefKey, text, QString::number(image) });
    }
    TSubscribeForm* CreateSubscribeForm() override
    {
        calls.Add(QStringLiteral("CreateSubscribeForm"));
        forms.push_back(std::make_unique<SubscribeForm>(calls));
        if (!presetGroups.isEmpty())
            forms.back()->groups = presetGroups;
        return forms.back().get();
    }
    void ShowRiserAction(const QString& text, const QString& data, const QString& actionName) override
    {
        calls.Add(QStringLiteral("ShowRiserAction"), { text, data, actionName });
    }
    // The message as "from nick outgoing|incoming body".
    void AppendMessageToHisLog(const TJabberMessage& message) override
    {
        calls.Add(QStringLiteral("AppendMessageToHisLog"),
            { message.from, message.nick,
                message.outgoing ? QStringLiteral("outgoing") : QStringLiteral("incoming"), message.body });
    }

    bool autoPop = false;
    QString chatNick = QStringLiteral("Bob");
    bool chatBlocked = false;
    // Groups a new form already holds.
    QStringList presetGroups;
    CallLog calls;
    std::vector<std::unique_ptr<ChatForm>> chats;
    std::vector<std::unique_ptr<SubscribeForm>> forms;
};

} // namespace rilo::test
