/*
 * Logs each command as one string, a short name followed by the JID where the command takes one,
 * so a test can compare calls with an exact ordered list. Nothing is opened. The two commands that
 * return a value answer from public fields, which a test sets before the call.
 */
#pragma once

// Records the commands that a chat window's menus start in other subsystems.

#include "conversations/chat_services.h"

#include <QString>
#include <QStringList>

namespace rilo::test {

class RecordingChatCommands : public TChatCommands {
public:
    void ShowMessageHistory(const QString& jid) override { calls.append(QStringLiteral("History ") + jid); }
    void ShowProfile(const QString& jid) override { calls.append(QStringLiteral("Profile ") + jid); }
    void ShowOwnVCard() override { calls.append(QStringLiteral("OwnVCard")); }
    QString ChangeOwnPortrait(QWidget*, const QString& jid) override
    {
        // The widget argument is left out of the log.
        calls.append(QStringLiteral("ChangeOwnPortrait ") + jid);
        return chosenPortrait;
    }
    void RequestPortraitId(const QString& jid) override
    {
        calls.append(QStringLiteral("RequestPortraitId ") + jid);
    }
    void OpenHomePage() override { calls.append(QStringLiteral("HomePage")); }
    void ShowHelp() override { calls.append(QStringLiteral("Help")); }
    void ShowAbout() override { calls.append(QStringLiteral("About")); }
    bool WarnIfAlreadyContact(const QString& jid) override
    {
        calls.append(QStringLiteral("WarnIfAlreadyContact ") + jid);
        return alreadyContact;
    }

    QStringList calls;
    bool alreadyContact = false;
    // Empty until set, so ChangeOwnPortrait answers an empty string by default.
    QString chosenPortrait;
};

} // namespace rilo::test
