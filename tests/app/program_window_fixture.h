#pragma once

// The program's main window over a started client session, with its services in reach. The
// parts that the start-up makes before the main window are made in BeforeMainWindow and go in
// AfterMainWindow, after the window.

#include "app/program_main_window.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "shell/startup/client_fixture.h"
#include "support/gui_application.h"
#include "text/language_strings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>

#include <memory>

namespace rilo::test {

// The roster arrives (as the server's answer to the fetch) with bob in "Friends".
inline void LoadRosterWithBob(TJabberSession& session)
{
    TXMLTagParser parser;
    parser.ParseString(QStringLiteral(R"(<iq type="result" id="r"><query xmlns="jabber:iq:roster">)"
                                      R"(<item jid="bob@127.0.0.1" name="Bob" subscription="both">)"
                                      R"(<group>Friends</group></item></query></iq>)"),
        QString());
    const std::unique_ptr<TXMLTag> result = parser.PopTag();
    session.Roster().FetchCallback(EventXml, result.get());
}

class ProgramWindowFixture : public ClientFixture {
protected:
    class TTestMainWindow : public TProgramMainWindow {
    public:
        using TMainWindow::Services;
        using TProgramMainWindow::TProgramMainWindow;
    };

    void SetUp() override
    {
        EnsureGuiApplication();
        LoadLanguageStrings(QString(), 936);
        ClientFixture::SetUp();
        MakeClient({ u"-j"_s, Account() });
        ASSERT_TRUE(client->StartClientSession());
        BeforeMainWindow();
        window = std::make_unique<TTestMainWindow>(
            [this](const QString& line) { lines.append(line); }, clock.Source());
        window->SetClient(*client);
        window->CreateMainWindow();
    }

    void TearDown() override
    {
        window.reset();
        AfterMainWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ClientFixture::TearDown();
    }

    // The account the command line logs in.
    virtual QString Account() const { return u"100001001@127.0.0.1"_s; }
    virtual void BeforeMainWindow() { }
    virtual void AfterMainWindow() { }

    QStringList lines;
    std::unique_ptr<TTestMainWindow> window;
};

} // namespace rilo::test
