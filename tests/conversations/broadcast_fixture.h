/*
 * Fills a TBroadcastEnvironment with functions that write into two string lists, toasts and
 * started, so a test can drive the windows and compare what they did as plain text. The
 * environment points at the context and pictures of the roster fixture, so the base set-up runs
 * first and the base tear-down last. Outgoing stanzas gather in sent, from which SentOfType picks
 * those of one type.
 */
#pragma once

// A connected session with a roster, the broadcast and SMS windows' environment over it, and
// what the windows toast and start, recorded.

#include "contacts/contact_pickers.h"
#include "contacts/tree_fixture.h"
#include "conversations/broadcast_environment.h"
#include "conversations/message_display.h"
#include "support/list_rows.h"
#include "text/language_strings.h"

#include <QCoreApplication>
#include <QListWidget>

namespace rilo::test {

class BroadcastFixture : public RosterFixture {
protected:
    void SetUp() override
    {
        RosterFixture::SetUp();
        LoadLanguageStrings(QString(), 936);
        environment.Context = &context;
        environment.Display = &display;
        environment.StatusImages = &images;
        environment.SmsFolder = dir.filePath(QStringLiteral("sms"));
        environment.Toast = [this](QWidget*, const QString& text) { toasts << text; };
        environment.OpenChat = [this](const QString& jid, const QString& resource) {
            started << QStringLiteral("chat ") + jid + QStringLiteral("/") + resource;
            return QStringLiteral("Bob");
        };
        environment.ShowProfile = [this](const QString& jid) { started << QStringLiteral("profile ") + jid; };
        environment.StartPhoneCall = [this](const QString& number, const QString& name, const QString& jid) {
            started << QStringLiteral("call ") + number + QStringLiteral(" ") + name + QStringLiteral(" ")
                    + jid;
        };
        environment.OwnNick = [] { return QStringLiteral("Alice"); };
        environment.ImsDomain = [](const QString&) { return QStringLiteral("example.net"); };
        // Drops what setting up the session has already sent, so a test finds just the stanzas of
        // its own windows.
        sent.clear();
    }

    void TearDown() override
    {
        // The windows work through the environment's pointers to the context, the display and the
        // pictures, so they are closed and their posted deletions run while those still exist.
        for (QWidget* window : QApplication::topLevelWidgets())
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RosterFixture::TearDown();
    }

    // What was sent of a message type, in order.
    QStringList SentOfType(const QString& type) const
    {
        QStringList stanzas;
        for (const QString& text : sent) {
            // The search includes the opening quote, so asking for "chat" does not match
            // type="groupchat".
            if (text.contains(QStringLiteral("type=\"") + type + QStringLiteral("\"")))
                stanzas << text;
        }
        return stanzas;
    }

    TMessageDisplay display;
    TBroadcastEnvironment environment;
    QStringList toasts;
    QStringList started;
};

} // namespace rilo::test
